// A batch stopped with Escape goes on reporting: its tests in flight answer through the library's
// events, and the table reports the rows still under test. A job started under the standing stop
// (a paste's import) starts "mainprogress" of its own, and must take only its own reports: the
// stopped batch's would run its bar ahead and end it before the import does.
#include <gtest/gtest.h>

#include "engine/proxy_node.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/progress_tracker.h"
#include "tests/support/headless_imgui.h"
#include "views/job_progress.h"

namespace {

std::vector<int> Items(AppWindow& app)
{
    std::vector<int> items;
    app.Progress.Inspect([&items](const auto& records) {
        auto found = records.find("mainprogress");
        if (found == records.end() || !found->second.ItemPercents) return;
        for (int i = 0; i < found->second.ItemCount; ++i) items.push_back(found->second.ItemPercents[i]);
    });
    return items;
}

class StoppedBatchProgressTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = GetSettings().FinishedTestCount.load(); }
    void TearDown() override { GetSettings().FinishedTestCount.store(saved_); }

private:
    std::int32_t saved_ = 0;
};

TEST_F(StoppedBatchProgressTest, ARowOfAStoppedBatchDoesNotFeedAnImportStartedAfterIt)
{
    HeadlessImGui ui;
    AppWindow app;
    GetSettings().FinishedTestCount.store(ProgressStopValue);  // Escape: the batch stopped
    app.FinishAllProgress();
    // The import, started under the standing stop.
    app.StartProgress(4, "mainprogress", std::string(), 0, 1, 120000);
    // A node of the stopped batch, still under test, on row 2 of the table.
    ProxyNode node;
    node.testPhase = 5;
    node.progress = 0.9f;
    node.peak = 0.8f;
    for (int frame = 0; frame < 20; ++frame)
        ui.Frame([&] {
            ImGui::Begin("table");
            DrawJobProgress(app, node, true, 20.0f, 2, false);
            ImGui::End();
        });
    EXPECT_EQ(Items(app), (std::vector<int>{0, 0, 0, 0})) << "the stopped batch's row moved the import's bar";
    // The import's own reports are taken.
    app.UpdateProgressItem(100, "mainprogress", 1, -1);
    EXPECT_EQ(Items(app), (std::vector<int>{0, 100, 0, 0}));
}

// The reports of the library's events go to the record of the job that handed the library its
// work, and only while that record is the last such start.
TEST_F(StoppedBatchProgressTest, TheLibrarysReportsFeedOnlyTheJobThatHandedItTheWork)
{
    ProgressTracker tracker;
    GetSettings().FinishedTestCount.store(0);
    auto item = [&tracker](int index) {
        int percent = -1;
        tracker.Inspect([&](const auto& records) {
            auto found = records.find("mainprogress");
            if (found != records.end() && found->second.ItemPercents) percent = found->second.ItemPercents[index];
        });
        return percent;
    };
    tracker.StartProgress(3, "mainprogress", std::string(), 0, 1, 30000, ProgressFeed::Library);  // a batch
    tracker.UpdateProgressItem(40, "mainprogress", 0, -1, ProgressReport::Library);
    EXPECT_EQ(item(0), 40);
    tracker.StartProgress(3, "mainprogress", std::string(), 0, 1, 30000);  // a worker's own job
    tracker.UpdateProgressItem(40, "mainprogress", 0, -1, ProgressReport::Library);
    tracker.SetProgressValue(90, "mainprogress", std::string(), 1000, true, ProgressReport::Library);
    EXPECT_EQ(item(0), 0);
    tracker.UpdateProgressItem(70, "mainprogress", 2, -1);
    EXPECT_EQ(item(2), 70);
    tracker.StartProgress(3, "mainprogress", std::string(), 0, 1, 30000, ProgressFeed::Library);  // the next batch
    tracker.UpdateProgressItem(60, "mainprogress", 1, -1, ProgressReport::Library);
    EXPECT_EQ(item(1), 60);
}

}  // namespace
