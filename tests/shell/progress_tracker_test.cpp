#include <algorithm>
#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/progress_tracker.h"
#include "shell/tab_pane.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/headless_imgui.h"

namespace {

class ProgressTest : public ::testing::Test {
protected:
    ProgressTest()
    {
        GetSettings().FinishedTestCount = 0;
        pane.ChannelId = 7;
    }
    ~ProgressTest() override { GetSettings().FinishedTestCount = 0; }

    // One frame with the pane's window drawing the records.
    void Frame()
    {
        ui.Frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("pane");
            ImGuiWindow* window = ImGui::GetCurrentWindow();
            tracker.DrawProgress(window->Pos, window->Pos + window->Size, pane);
            ImGui::End();
        });
    }

    bool Has(const std::string& name)
    {
        bool found = false;
        tracker.Inspect([&](const auto& records) { found = records.count(name) != 0; });
        return found;
    }
    ProgressRecord Copy(const std::string& name)
    {
        ProgressRecord copy;
        tracker.Inspect([&](const auto& records) {
            const ProgressRecord& record = records.at(name);
            copy.Value = record.Value;
            copy.Shown = record.Shown;
            copy.TimeoutMs = record.TimeoutMs;
            copy.LingerFrames = record.LingerFrames;
            copy.ItemCount = record.ItemCount;
            copy.LastUpdateTick = record.LastUpdateTick;
            copy.ChannelId = record.ChannelId;
            copy.Message = record.Message;
            if (record.ItemPercents) {
                copy.ItemPercents.reset(new std::int32_t[record.ItemCount]);
                for (int i = 0; i < record.ItemCount; ++i) copy.ItemPercents[i] = record.ItemPercents[i];
            }
        });
        return copy;
    }

    FakeShellInput input;
    HeadlessImGui ui;
    ProgressTracker tracker;
    TabPane pane;
};

}  // namespace

TEST_F(ProgressTest, FinishedBarLingersTenFramesThenGoes)
{
    tracker.SetProgressValue(100, "import", "Import", 30000, false);
    tracker.Inspect([&](auto& records) { records.at("import").ChannelId = 7; });
    int frames = 0;
    while (Has("import") && frames < 50) {
        Frame();
        ++frames;
    }
    // Shown halves the gap: 50, 75, 87.5, 93.75, then above 95 it becomes 100 on frame 5;
    // frames 5 to 14 show 100 %, ten of them.
    EXPECT_EQ(frames, 14);
}

TEST_F(ProgressTest, MainProgressWaitsForEveryItem)
{
    tracker.StartProgress(3, MainProgressName, "Latency", 0, 7, 5000);
    EXPECT_TRUE(tracker.IsProgressRunning());
    tracker.UpdateProgressItem(100, MainProgressName, 0, -1);
    tracker.UpdateProgressItem(100, MainProgressName, 1, -1);
    tracker.SetProgressValue(100, MainProgressName, "", 5000, false);
    for (int i = 0; i < 40; ++i) Frame();
    // Item 2 is still below 100 and the record was updated within its time-out.
    EXPECT_TRUE(tracker.IsProgressRunning());
    tracker.UpdateProgressItem(100, MainProgressName, 2, -1);
    Frame();
    EXPECT_FALSE(tracker.IsProgressRunning());
}

TEST_F(ProgressTest, MainProgressEndsWhenItsItemsStopReporting)
{
    tracker.StartProgress(2, MainProgressName, "Speed", 0, 7, 5000);
    tracker.SetProgressValue(100, MainProgressName, "", 5000, false);
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_TRUE(tracker.IsProgressRunning());
    input.Advance(5001);
    Frame();
    EXPECT_FALSE(tracker.IsProgressRunning());
}

TEST_F(ProgressTest, MainProgressAveragesItsItems)
{
    tracker.StartProgress(4, MainProgressName, "Test", 0, 7, 30000);
    tracker.UpdateProgressItem(100, MainProgressName, 0, -1);
    tracker.UpdateProgressItem(50, MainProgressName, 1, -1);
    Frame();
    ProgressRecord record = Copy(MainProgressName);
    EXPECT_FLOAT_EQ(record.Value, 37.0f);  // (100 + 50) / 4, integer division
    EXPECT_FLOAT_EQ(record.Shown, 3.7f);   // a tenth of a gap above 10
}

TEST_F(ProgressTest, ItemPercentsNeverDecreaseAndCapAtHundred)
{
    tracker.StartProgress(3, MainProgressName, "Test", 0, 7, 30000);
    tracker.UpdateProgressItem(60, MainProgressName, 0, -1);
    tracker.UpdateProgressItem(40, MainProgressName, 0, -1);
    tracker.UpdateProgressItem(150, MainProgressName, 1, 9000);
    tracker.UpdateProgressItem(30, MainProgressName, -5, -1);   // negative index: item 0
    tracker.UpdateProgressItem(80, MainProgressName, 3, -1);    // past the end: nothing stored
    tracker.UpdateProgressItem(80, "unknown", 0, -1);           // no record: ignored
    ProgressRecord record = Copy(MainProgressName);
    EXPECT_EQ(record.ItemPercents[0], 60);
    EXPECT_EQ(record.ItemPercents[1], 100);
    EXPECT_EQ(record.ItemPercents[2], 0);
    EXPECT_EQ(record.TimeoutMs, 9000u);
    EXPECT_FALSE(Has("unknown"));
}

TEST_F(ProgressTest, UpdatesAreDroppedWhileAStopIsRequested)
{
    // A finished test counted after the stop pushes the counter past the stop value: that is
    // still a stop, as the job queue sees it.
    const struct {
        std::int32_t count;
        bool dropped;
    } cases[] = {
        {ProgressStopValue - 1, false},
        {ProgressStopValue, true},
        {ProgressStopValue + 1, true},
        {ProgressStopValue + 500, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        GetSettings().FinishedTestCount = 0;
        tracker.FinishAllProgress();
        tracker.StartProgress(2, MainProgressName, "Test", 0, 7, 30000);
        GetSettings().FinishedTestCount = c.count;
        tracker.UpdateProgressItem(50, MainProgressName, 0, -1);
        tracker.SetProgressValue(50, "other", "x", 1000, false);
        EXPECT_EQ(Copy(MainProgressName).ItemPercents[0], c.dropped ? 0 : 50);
        EXPECT_EQ(Has("other"), !c.dropped);
    }
}

TEST_F(ProgressTest, SetValueOnlyIfLarger)
{
    tracker.SetProgressValue(40, "rec", "first", 1000, false);
    std::uint32_t tick = Copy("rec").LastUpdateTick;
    input.Advance(50);
    tracker.SetProgressValue(40, "rec", "second", 2000, true);  // equal: nothing, not even the tick
    ProgressRecord record = Copy("rec");
    EXPECT_FLOAT_EQ(record.Value, 40.0f);
    EXPECT_EQ(record.LastUpdateTick, tick);
    EXPECT_EQ(record.Message, "first");
    EXPECT_EQ(record.TimeoutMs, 1000u);
    tracker.SetProgressValue(41, "rec", "third", 2000, true);
    EXPECT_FLOAT_EQ(Copy("rec").Value, 41.0f);
    EXPECT_EQ(Copy("rec").LastUpdateTick, tick + 50);
}

TEST_F(ProgressTest, StartResetsAnExistingRecord)
{
    tracker.StartProgress(2, MainProgressName, "a", 0, 7, 30000);
    tracker.SetProgressValue(80, MainProgressName, "", 30000, false);
    tracker.UpdateProgressItem(90, MainProgressName, 1, -1);
    Frame();
    tracker.StartProgress(5, MainProgressName, "b", 0, 7, 30000);
    ProgressRecord record = Copy(MainProgressName);
    EXPECT_FLOAT_EQ(record.Value, 0.0f);
    EXPECT_FLOAT_EQ(record.Shown, 0.0f);
    EXPECT_EQ(record.ItemCount, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(record.ItemPercents[i], 0);
}

TEST_F(ProgressTest, BarsOfTheChannelSideBySideFromTheRight)
{
    tracker.StartProgress(1, "a", "first", 0, 7, 30000);
    tracker.StartProgress(1, "b", "second", 0, 7, 30000);
    tracker.StartProgress(1, "c", "elsewhere", 0, 8, 30000);
    tracker.SetProgressValue(30, "c", "", 30000, false);
    Frame();
    ImGuiWindow* first = nullptr;
    ImGuiWindow* second = nullptr;
    ImGuiWindow* third = nullptr;
    for (ImGuiWindow* window : GImGui->Windows) {
        std::string name = window->Name;
        if (name.find("/progress1_") != std::string::npos) first = window;
        if (name.find("/progress2_") != std::string::npos) second = window;
        if (name.find("/progress3_") != std::string::npos) third = window;
    }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_FLOAT_EQ(first->Pos.x, 800.0f - 152.0f);
    EXPECT_FLOAT_EQ(second->Pos.x, 800.0f - 2 * 152.0f);
    // The other channel's record was neither drawn nor advanced.
    EXPECT_FLOAT_EQ(Copy("c").Shown, 0.0f);
}

TEST_F(ProgressTest, StalledRecordExpires)
{
    tracker.SetProgressValue(20, "stalled", "x", 2000, false);
    tracker.Inspect([&](auto& records) { records.at("stalled").ChannelId = 7; });
    Frame();
    EXPECT_TRUE(Has("stalled"));
    input.Advance(2001);
    Frame();
    EXPECT_FALSE(Has("stalled"));
}

TEST_F(ProgressTest, RecordOfAChannelThatIsGoneIsRetired)
{
    tracker.StartProgress(10, MainProgressName, "Test", 0, 42, 30000);
    tracker.StartProgress(1, "settings", "Sub", 0, 0, 30000);
    tracker.RetireOrphans([](std::int32_t id) { return id == 0; });
    EXPECT_FALSE(tracker.IsProgressRunning());
    EXPECT_TRUE(Has("settings"));
}

TEST_F(ProgressTest, ChannelsAreLookedUpWithTheTrackerFree)
{
    // The look-up stands for the channel map, whose lock a worker may hold while it reports
    // progress: another thread must reach the tracker while the look-up runs.
    tracker.StartProgress(10, MainProgressName, "Test", 0, 42, 30000);
    tracker.StartProgress(1, "kept", "Sub", 0, 5, 30000);
    int looked = 0;
    bool reachable = true;
    tracker.RetireOrphans([&](std::int32_t id) {
        ++looked;
        auto report = std::async(std::launch::async, [&] { tracker.SetProgressValue(10, "kept", "", 1000, false); });
        reachable = reachable && report.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        return id != 42;
    });
    EXPECT_TRUE(reachable);
    EXPECT_EQ(looked, 2);  // once per channel, not per record
    EXPECT_FALSE(tracker.IsProgressRunning());
    EXPECT_TRUE(Has("kept"));
    EXPECT_FLOAT_EQ(Copy("kept").Value, 10.0f);
}

TEST_F(ProgressTest, FinishAllRemovesEverything)
{
    tracker.StartProgress(3, MainProgressName, "Test", 0, 7, 30000);
    tracker.SetProgressValue(5, "x", "", 1000, false);
    tracker.FinishAllProgress();
    EXPECT_FALSE(tracker.IsProgressRunning());
    EXPECT_FALSE(Has("x"));
}

// A job's bar goes within a second of its last report, at a loaded loop's pace of a frame every
// 30 ms, whether or not an Escape earlier (with no batch to stop) left the stop value standing:
// the chain test reports its one item through the engine's final event (index -1), the export
// one item per file written.
TEST_F(ProgressTest, AJobsBarGoesWithinASecondOfItsEnd)
{
    const struct {
        const char* job;
        const char* name;
        int items;
        int reportedIndex;  // -1: the chain test's event index; else each item in turn
    } jobs[] = {
        {"chain test", MainProgressName, 1, -1},
        {"export", "exportprogress", 3, 0},
    };
    for (const auto& job : jobs) {
        for (const bool staleStop : {false, true}) {
            SCOPED_TRACE(std::string(job.job) + (staleStop ? ", after an earlier Escape" : ""));
            tracker.FinishAllProgress();
            GetSettings().FinishedTestCount = staleStop ? ProgressStopValue : 0;
            tracker.StartProgress(job.items, job.name, "Job", 0, 7, 300000);
            for (int i = 0; i < 5; ++i) {
                Frame();
                input.Advance(30);
            }
            for (int i = 0; i < job.items; ++i)
                tracker.UpdateProgressItem(100, job.name, job.reportedIndex < 0 ? -1 : i, 300000);
            // The engine counts the chain test's final report as a finished test.
            if (job.reportedIndex < 0) GetSettings().FinishedTestCount.fetch_add(1);
            float shownMost = 0.0f;
            std::uint32_t elapsed = 0;
            while (Has(job.name) && elapsed <= 5000) {
                shownMost = std::max(shownMost, Copy(job.name).Shown);
                Frame();
                input.Advance(30);
                elapsed += 30;
            }
            EXPECT_LE(elapsed, 1000u) << "the bar stood " << elapsed << " ms after the job's end";
            EXPECT_FLOAT_EQ(shownMost, 100.0f) << "the finished bar showed its end";
            EXPECT_FALSE(tracker.IsProgressRunning());
        }
    }
}

// A stop that stands drops the reports of what ran when it came, never those of a job started
// after it.
TEST_F(ProgressTest, AStopDropsOnlyTheReportsOfWhatRanBeforeIt)
{
    tracker.StartProgress(2, MainProgressName, "Batch", 0, 7, 30000);
    GetSettings().FinishedTestCount = ProgressStopValue;
    tracker.StartProgress(2, "exportprogress", "Export", 0, 7, 30000);
    tracker.UpdateProgressItem(50, MainProgressName, 0, -1);
    tracker.UpdateProgressItem(50, "exportprogress", 0, -1);
    tracker.SetProgressValue(70, "exportprogress", "", 1000, false);
    tracker.SetProgressValue(50, "fresh", "x", 1000, false);
    EXPECT_EQ(Copy(MainProgressName).ItemPercents[0], 0);
    EXPECT_EQ(Copy("exportprogress").ItemPercents[0], 50);
    EXPECT_FLOAT_EQ(Copy("exportprogress").Value, 70.0f);
    EXPECT_FALSE(Has("fresh"));
}
