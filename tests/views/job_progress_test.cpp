// The test-progress step rule as a table, and the bar on a headless context.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/proxy_node.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/shell_clock.h"
#include "tests/support/headless_imgui.h"
#include "views/job_progress.h"

namespace {

struct StepCase {
    const char* what;
    bool operationRuns;
    std::uint8_t phase;
    float target, shown;
    std::uint32_t elapsedMs;
    std::int32_t timeoutSeconds;
    // After AdvanceJobProgress and FinishJobProgress.
    float wantTarget, wantShown;
    std::uint8_t wantPhase;
    bool wantSetValue;
    int wantEstimate, wantSpan;
};

TEST(JobProgress, StepTable)
{
    const StepCase cases[] = {
        // 20 + 2000 * 40 / 4000 = 40: the target jumps to 0.4, the shown value eases by a tenth.
        {"download 2 s of 10 s", true, 1, 0.01f, 0.001f, 2000, 10, 0.40f, 0.0409f, 1, true, 40, 4000},
        {"upload 1 s of 10 s", true, 2, 0.01f, 0.001f, 1000, 10, 0.70f, 0.0709f, 2, true, 70, 4000},
        // Estimate 0 in state 0: the target stays, the small gap closes by 0.02.
        {"state 0 waits", true, 0, 0.10f, 0.05f, 5000, 10, 0.10f, 0.07f, 0, false, 0, 0},
        {"estimate below target", true, 1, 0.90f, 0.85f, 0, 10, 0.90f, 0.87f, 1, false, 0, 0},
        // Nothing runs: a large gap closes by a tenth (0.1 + 0.04), no estimate.
        {"idle eases by a tenth", false, 1, 0.50f, 0.10f, 9000, 10, 0.50f, 0.14f, 1, false, 0, 0},
        {"idle small gap", false, 5, 0.50f, 0.45f, 0, 10, 0.50f, 0.46f, 5, false, 0, 0},
        // Shown above 0.99 during a run: full at once, and the display ends in the same call.
        {"almost full ends", true, 1, 0.50f, 0.995f, 0, 10, 0.0f, 0.0f, 255, false, 0, 0},
        {"target reached ends", true, 2, 1.0f, 0.3f, 0, 10, 0.0f, 0.0f, 255, false, 0, 0},
        {"target 1 and shown 0.98 ends", false, 6, 1.0f, 0.975f, 0, 10, 0.0f, 0.0f, 255, false, 0, 0},
        // A time-out of 0 or below spans 1 ms instead of dividing by zero; the estimate is
        // capped at 100 however long the phase has run.
        {"time-out 0", true, 1, 0.01f, 0.001f, 5, 0, 0.0f, 0.0f, 255, true, 100, 1},
        {"negative time-out", true, 2, 0.01f, 0.001f, 0, -3, 0.60f, 0.0609f, 2, true, 60, 1},
        // The tick wrapped between the start and now: elapsed is still 1000 ms.
        {"tick wrap", true, 1, 0.01f, 0.001f, 1000, 10, 0.30f, 0.0309f, 1, true, 30, 4000},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProxyNode node;
        node.testPhase = c.phase;
        node.progress = c.target;
        node.peak = c.shown;
        std::uint32_t start = std::string(c.what) == "tick wrap" ? 0xFFFFFF00u : 100000u;
        node.phaseTick = static_cast<std::int32_t>(start);
        JobProgressReport report = AdvanceJobProgress(node, c.operationRuns, start + c.elapsedMs, c.timeoutSeconds);
        FinishJobProgress(node);
        EXPECT_NEAR(node.progress, c.wantTarget, 1e-4);
        EXPECT_NEAR(node.peak, c.wantShown, 1e-4);
        EXPECT_EQ(node.testPhase, c.wantPhase);
        EXPECT_EQ(node.testDone, c.wantPhase == 255 ? 1 : 0);
        EXPECT_EQ(report.setValue, c.wantSetValue);
        if (c.wantSetValue) {
            EXPECT_EQ(report.estimate, c.wantEstimate);
            EXPECT_EQ(report.spanMs, c.wantSpan);
        }
        EXPECT_EQ(report.updateItem, c.operationRuns && !(c.phase <= 2));
    }
}

// Outside the speed phases a running batch hears the node's shown percent every frame.
TEST(JobProgress, LatencyRowReportsItsPercent)
{
    ProxyNode node;
    node.testPhase = 5;
    node.progress = 1.5f;
    node.peak = 0.5f;
    JobProgressReport report = AdvanceJobProgress(node, true, 0, 10);
    EXPECT_TRUE(report.updateItem);
    EXPECT_EQ(report.percent, 60);  // 0.5 eased by a tenth of the gap
}

std::uint32_t fakeNow = 0;
std::uint32_t FakeClock() { return fakeNow; }

int BarVertices(HeadlessImGui& ui, AppWindow& app, ProxyNode& node, bool draw)
{
    int vertices = 0;
    ui.Frame([&] {
        ImGui::Begin("bar");
        ImDrawList* list = ImGui::GetWindowDrawList();
        int before = list->VtxBuffer.Size;
        DrawJobProgress(app, node, true, 20.0f, 3, draw);
        vertices = list->VtxBuffer.Size - before;
        ImGui::End();
    });
    return vertices;
}

// A done node draws no bar but its values still move; a speed time-out of 0 neither crashes
// nor stalls the bar, and the running batch's record hears the estimate of row 3.
TEST(JobProgress, DrawnBarOnHeadlessContext)
{
    HeadlessImGui ui;
    AppWindow app;
    SetShellClock(&FakeClock);
    AppSettings& settings = GetSettings();
    std::int32_t savedTimeout = settings.speedtimeout;

    settings.speedtimeout = 10;
    ProxyNode drawn;
    drawn.testPhase = 5;
    drawn.progress = 0.5f;
    drawn.peak = 0.1f;
    EXPECT_GT(BarVertices(ui, app, drawn, true), 0);

    ProxyNode done = drawn;
    done.testDone = 1;
    done.peak = 0.1f;
    EXPECT_EQ(BarVertices(ui, app, done, true), 0);
    EXPECT_NEAR(done.peak, 0.14f, 1e-4);

    settings.speedtimeout = 0;
    fakeNow = 5000;
    ProxyNode zero;
    zero.testPhase = 1;
    zero.progress = 0.01f;
    zero.peak = 0.001f;
    zero.phaseTick = 4000;
    BarVertices(ui, app, zero, true);
    EXPECT_EQ(zero.testPhase, 255);
    EXPECT_EQ(zero.testDone, 1);
    float value = -1.0f;
    std::uint32_t span = 0;
    app.Progress.Inspect([&](const auto& records) {
        auto it = records.find("mainprogress");
        if (it == records.end()) return;
        value = it->second.Value;
        span = it->second.TimeoutMs;
    });
    EXPECT_EQ(value, 100.0f);
    EXPECT_EQ(span, 1u);

    settings.speedtimeout = savedTimeout;
    SetShellClock(nullptr);
}

}  // namespace
