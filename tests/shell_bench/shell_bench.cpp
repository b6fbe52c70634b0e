// One interface frame of a channel pane on a headless context: the pane's window, its progress
// bars (one "mainprogress" batch over many items and several plain records) and the corner
// notification, against the same frame without them. Figures are microseconds per frame,
// the median of several runs. The notification reads the pointer every frame (GetCursorPos,
// a server round trip under Wine); one row stubs it to show that share.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/shell_clock.h"
#include "tests/support/headless_imgui.h"

namespace {

class PlainWindow : public AppWindowBase {
public:
    void RenderFrame(float) override {}
};

double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Scene {
    int bars = 0;        // plain progress records besides "mainprogress"
    int batchItems = 0;  // items of "mainprogress"; 0 for none
    bool toast = false;
    bool fixedPointer = false;  // the pointer from a stub instead of GetCursorPos
};

ImVec2 StubPointer()
{
    return ImVec2(-1000.0f, -1000.0f);
}

// Microseconds per frame over `frames` frames of the scene.
double MeasureFrames(const Scene& scene, int frames)
{
    SetShellMouseSource(scene.fixedPointer ? &StubPointer : nullptr);
    HeadlessImGui ui;
    PlainWindow window;
    ProgressTracker tracker;
    TabPane pane;
    pane.ChannelId = 7;
    window.SetDefaultToastPane(&pane);
    if (scene.batchItems > 0) tracker.StartProgress(scene.batchItems, "mainprogress", "Latency", 0, 7, 30000);
    for (int i = 0; i < scene.bars; ++i)
        tracker.StartProgress(1, "bar" + std::to_string(i), "Import " + std::to_string(i), 0, 7, 30000);

    auto frame = [&](int n) {
        // Workers report between frames, as the job threads and the engine callbacks do.
        if (scene.batchItems > 0) tracker.UpdateProgressItem(n % 90, "mainprogress", n % scene.batchItems, -1);
        for (int i = 0; i < scene.bars; ++i)
            tracker.SetProgressValue(10 + (n + i * 7) % 80, "bar" + std::to_string(i), "", 30000, true);
        if (scene.toast && window.ToastText[0] == '\0') window.ShowToast(n % 2 ? u8"测速完成\n3 个节点" : u8"已保存", nullptr);
        ui.Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 720));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
            pane.Window = ImGui::GetCurrentWindow();
            for (int row = 0; row < 20; ++row) ImGui::Text("node %d  127.0.0.1:%d  %d ms", row, 2080 + row, 40 + row);
            tracker.DrawProgress(pane.Window->Pos, pane.Window->Pos + pane.Window->Size, pane);
            ImGui::End();
            window.DrawToast(&pane);
        });
    };
    for (int n = 0; n < 60; ++n) frame(n);  // warm-up: windows created, glyphs cached
    double start = Now();
    for (int n = 0; n < frames; ++n) frame(n);
    double cost = (Now() - start) * 1e6 / frames;
    SetShellMouseSource(nullptr);
    return cost;
}

double Median(const Scene& scene, int frames)
{
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) runs.push_back(MeasureFrames(scene, frames));
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
    AppSettings settings;
    InstallSettings(&settings);
    LoadLanguage(1);

    struct Row {
        const char* name;
        Scene scene;
    } rows[] = {
        {"pane only (20 text rows)", {0, 0, false, false}},
        {"+ corner notification", {0, 0, true, false}},
        {"+ corner notification, pointer stubbed", {0, 0, true, true}},
        {"+ mainprogress of 1000 items", {0, 1000, false, false}},
        {"+ mainprogress and 5 bars", {5, 1000, false, false}},
        {"+ notification, mainprogress and 5 bars", {5, 1000, true, false}},
        {"+ notification, mainprogress and 20 bars", {20, 1000, true, false}},
    };
    std::printf("bench_shell: %d frames per run, median of 5 runs, headless interface context\n", frames);
    double base = 0.0;
    for (const Row& row : rows) {
        double cost = Median(row.scene, frames);
        if (base == 0.0) base = cost;
        std::printf("  %-44s %8.1f us/frame  (%+.1f us)\n", row.name, cost, cost - base);
    }

    // Start-up builds the font atlas before the first frame (the common Chinese ranges) and
    // the full one on a worker; both with the CJK font the program ships under Wine.
    const char* const CjkFont = "Z:\\usr\\share\\fonts\\truetype\\wqy\\wqy-microhei.ttc";
    if (GetFileAttributesA(CjkFont) != INVALID_FILE_ATTRIBUTES) {
        settings.FontFile = CjkFont;
        AppWindow fonts(nullptr, false);
        for (int mode : {1, 3}) {
            double start = Now();
            ImFontAtlas* atlas = fonts.LoadFonts(18.0f, nullptr, mode);
            double ms = (Now() - start) * 1e3;
            std::printf("  font atlas at 18 px, mode %d: %8.1f ms, %d glyphs, texture %dx%d\n", mode, ms,
                        atlas->Fonts[0]->Glyphs.Size, atlas->TexWidth, atlas->TexHeight);
            IM_DELETE(atlas);
        }
    }
    InstallSettings(nullptr);
    return 0;
}
