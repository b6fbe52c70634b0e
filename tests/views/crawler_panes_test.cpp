// The crawler panes' row estimate, auto-close rule and menu, and the panes on a headless
// context with the engine double.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "engine/channel.h"
#include "engine/engine_binding.h"
#include "engine/job_queue.h"
#include "imgui.h"
#include "shell/app_window.h"
#include "shell/shell_clock.h"
#include "tests/double/engine_double_client.h"
#include "tests/support/headless_imgui.h"
#include "views/crawler_panes.h"

namespace {

TestResultRecord Row(float progress, float shown, std::uint32_t tick)
{
    TestResultRecord row;
    row.progress = progress;
    row.secondProgress = shown;
    row.tick = tick;
    return row;
}

TEST(CrawlerRows, EstimateTable)
{
    struct Case {
        const char* what;
        float progress, shown;
        std::uint32_t elapsedMs;
        std::int32_t timeoutSeconds;
        bool paused;
        CrawlerCell cell;
        float wantProgress, wantShown;
    };
    const Case cases[] = {
        // 6000 / 12001.12 raises the progress; the shown value moves halfway toward the old one.
        {"half of the time-out", 0.2f, 0.0f, 6000, 12, false, CrawlerCell::Bar, 0.49995f, 0.1f},
        {"reported above estimate", 0.8f, 0.4f, 1000, 12, false, CrawlerCell::Bar, 0.8f, 0.6f},
        {"paused stands still", 0.2f, 0.1f, 6000, 12, true, CrawlerCell::Bar, 0.2f, 0.1f},
        // A time-out of 0 divides by 1 ms: the estimate is the elapsed milliseconds.
        {"time-out 0", 0.5f, 0.0f, 3, 0, false, CrawlerCell::Bar, 3.0f, 0.25f},
        {"negative time-out", 0.5f, 0.0f, 3, -5, false, CrawlerCell::Bar, 3.0f, 0.25f},
        {"finished shows percent", 1.0f, 0.5f, 6000, 12, false, CrawlerCell::Percent, 1.0f, 0.5f},
        {"not started shows percent", 0.0f, 0.0f, 6000, 12, false, CrawlerCell::Percent, 0.0f, 0.0f},
        {"shown out of range draws nothing", 0.5f, 1.0f, 6000, 12, false, CrawlerCell::Nothing, 0.5f, 1.0f},
        {"negative shown draws nothing", 0.5f, -0.1f, 6000, 12, false, CrawlerCell::Nothing, 0.5f, -0.1f},
        // The start tick was taken just before the tick count wrapped.
        {"tick wrap", 0.2f, 0.0f, 6000, 12, false, CrawlerCell::Bar, 0.49995f, 0.1f},
    };
    for (const Case& c : cases) {
        std::uint32_t start = std::strcmp(c.what, "tick wrap") == 0 ? 0xFFFFF000u : 50000u;
        TestResultRecord row = Row(c.progress, c.shown, start);
        EXPECT_EQ(AdvanceCrawlerRow(row, start + c.elapsedMs, c.timeoutSeconds, c.paused), c.cell) << c.what;
        EXPECT_NEAR(row.progress, c.wantProgress, 1e-4) << c.what;
        EXPECT_NEAR(row.secondProgress, c.wantShown, 1e-4) << c.what;
    }
}

// With a 12 s time-out, a page started 6 s ago and reported at 0.2 shows close to 0.5 after a
// few frames.
TEST(CrawlerRows, ShownProgressConvergesOnTheEstimate)
{
    TestResultRecord row = Row(0.2f, 0.0f, 1000);
    for (int frame = 0; frame < 8; ++frame) AdvanceCrawlerRow(row, 7000 + frame * 16, 12, false);
    EXPECT_NEAR(row.secondProgress, 0.5f, 0.01f);
}

TEST(CrawlerPanes, AutoCloseRule)
{
    std::vector<TestResultRecord> started = {Row(0.1f, 0.0f, 0), Row(0.0f, 0.0f, 0)};
    std::vector<TestResultRecord> early = {Row(0.09f, 0.0f, 0), Row(0.9f, 0.0f, 0)};
    const struct {
        bool autoClose, running;
        const std::vector<TestResultRecord>* rows;
        bool close;
    } cases[] = {
        {true, false, &started, true},
        {false, false, &started, false},
        {true, true, &started, false},
        {true, false, &early, false},  // only the first row counts
        {true, false, nullptr, false},
    };
    const std::vector<TestResultRecord> none;
    for (const auto& c : cases) {
        CrawlerPaneFlags flags;
        flags.shown = true;
        flags.autoClose = c.autoClose;
        EXPECT_EQ(ShouldAutoCloseCrawlerPanes(flags, c.running, c.rows ? *c.rows : none), c.close);
    }
}

// The pause item follows the library's state; the texts are those of the loaded table.
TEST(CrawlerPanes, MenuOffersContinueWhilePaused)
{
    LoadLanguage(1);
    ASSERT_STRNE(GetText(261), GetText(262));
    EXPECT_STREQ(CrawlerMenuItems(false).items[1], GetText(260));
    CrawlerMenu running = CrawlerMenuItems(false);
    CrawlerMenu paused = CrawlerMenuItems(true);
    EXPECT_STREQ(running.items[3], GetText(261));
    EXPECT_STREQ(paused.items[3], GetText(262));
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(running.items[i], paused.items[i]);
    const std::int32_t codes[4] = {90, 92, 41, 44};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(paused.codes[i], codes[i]);
}

// Each choice's exact library call or job; close hides the panes; none does nothing.
TEST(CrawlerPanes, MenuChoices)
{
    EngineBinding* engine = GetEngine();
    ASSERT_NE(engine, nullptr);
    EngineDoubleClient client(engine->module);
    ASSERT_TRUE(client.Ready());
    std::vector<JobRecord> started;
    std::uint32_t tick = 0;
    JobQueue jobs([&tick] { return tick += 10; }, [&started](JobRecord job) { started.push_back(job); });

    struct Case {
        std::int32_t code;
        bool errorPane;
        const char* call;     // the one library call made, "" none
        const char* callArg;  // its argument
        std::int32_t job;     // the job queued, 0 none
        const char* jobChannel;
        bool shownAfter;
    };
    const Case cases[] = {
        {41, false, "GoCrawlerStop", nullptr, 0, "", true},
        {44, true, "GoCrawlerPause", "1", 0, "", true},
        {90, false, "", nullptr, 53, "0", true},
        {90, true, "", nullptr, 54, "77", true},
        {92, true, "", nullptr, 0, "", false},
        {0, false, "", nullptr, 0, "", true},
        {-1, false, "", nullptr, 0, "", true},
    };
    for (const Case& c : cases) {
        client.Reset();
        started.clear();
        CrawlerPaneFlags flags;
        flags.shown = true;
        ApplyCrawlerMenuChoice(c.code, c.errorPane, 77, flags, jobs);
        jobs.StartDueJobs();
        EXPECT_EQ(flags.shown, c.shownAfter) << c.code;
        std::vector<DoubleCall> calls;
        for (DoubleCall& call : client.Calls()) {
            if (call.name != "GoCrawlerIsPause") calls.push_back(call);
        }
        if (*c.call == '\0') {
            EXPECT_TRUE(calls.empty()) << c.code;
        } else {
            ASSERT_EQ(calls.size(), 1u) << c.code;
            EXPECT_EQ(calls[0].name, c.call);
            if (c.callArg) {
                ASSERT_EQ(calls[0].args.size(), 1u);
                EXPECT_EQ(calls[0].args[0], c.callArg);
            }
        }
        if (c.job == 0) {
            EXPECT_TRUE(started.empty()) << c.code;
        } else {
            ASSERT_EQ(started.size(), 1u) << c.code;
            EXPECT_EQ(started[0].code, c.job);
            EXPECT_EQ(started[0].text, "");
            EXPECT_EQ(started[0].channelId, c.jobChannel);
            EXPECT_EQ(started[0].number, -1);
        }
    }
    client.Reset();
}

std::uint32_t paneNow = 0;
std::uint32_t PaneClock() { return paneNow; }

// Drawn panes advance their rows under the channel's mutex, stand still while the library is
// paused, and close by themselves once the pasted address's first row reached 0.1.
TEST(CrawlerPanes, DrawnPanesAdvanceAndCloseByThemselves)
{
    EngineBinding* engine = GetEngine();
    ASSERT_NE(engine, nullptr);
    EngineDoubleClient client(engine->module);
    ASSERT_TRUE(client.Ready());
    client.Reset();
    SetShellClock(&PaneClock);
    HeadlessImGui ui;
    AppWindow app;
    Channel channel;
    channel.progressRows.push_back(Row(0.05f, 0.0f, 1000));
    channel.errorRows.resize(5000);
    for (std::size_t i = 0; i < channel.errorRows.size(); ++i) channel.errorRows[i].s9 = "timeout";
    CrawlerPaneFlags flags;
    flags.shown = true;
    flags.autoClose = true;
    std::int32_t counter = 0;
    auto frame = [&] {
        ui.Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1000, 700));
            ImGui::Begin("pane");
            DrawCrawlerPanes(app, channel, flags, counter);
            ImGui::End();
        });
    };

    client.SetDefaultAnswer("GoCrawlerIsPause", "1");
    paneNow = 7000;
    frame();
    EXPECT_FLOAT_EQ(channel.progressRows[0].progress, 0.05f);
    EXPECT_TRUE(flags.shown);

    client.SetDefaultAnswer("GoCrawlerIsPause", "0");
    frame();  // the estimate 6000 / 12001 lifts the first row past 0.1
    EXPECT_GT(channel.progressRows[0].progress, 0.1f);
    EXPECT_FALSE(flags.shown);
    EXPECT_FALSE(flags.autoClose);
    EXPECT_GT(ProgressPaneWidth, 0);

    SetShellClock(nullptr);
    client.Reset();
}

}  // namespace
