// Cost of a 3 by 9 grid of channel panes on a headless interface context: the frame that
// builds it (27 cells, 26 new channel panes) and a frame once it stands. A program to run by
// hand under Wine beside the engine test double; it prints its figures and never fails.
//   bench_panes [frames]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "panes/pane_toolbar.h"
#include "panes/panes.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/main_frame.h"
#include "shell/tab_pane.h"
#include "tests/double/engine_double_client.h"
#include "tests/support/headless_imgui.h"

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
    auto* settings = new AppSettings();
    auto* app = new AppWindow(settings, true);
    app->Hwnd = CreateWindowExA(0, "STATIC", "bench", WS_POPUP, 0, 0, 1280, 720, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    app->TabUi = new TabUiState();
    app->WorkAreaSize = ImVec2(1920.0f, 1040.0f);
    SetAppIfNone(app);
    InstallDockFrame();
    InstallPaneServices();
    LoadLanguage(1);
    if (GetEngine() == nullptr) {
        std::printf("the engine test double is not loaded as proxy.dll\n");
        return 0;
    }
    EngineDoubleClient engine(GetEngine()->module);
    engine.Reset();
    engine.SetDefaultAnswer("GoGetPort", "2093");
    GetChannelManager().MarkEngineStarted();
    HeadlessImGui imgui(ImVec2(1280.0f, 720.0f));
    ImGui::GetStyle().WindowPadding = ImVec2(0.0f, 0.0f);
    Dock::SetCurrentContext(Dock::CreateContext());
    auto frame = [&] { imgui.Frame([app] { DrawMainFrame(*app); }); };
    for (int i = 0; i < 5; ++i) frame();

    using Clock = std::chrono::steady_clock;
    app->SetPaneGridLayout(&GetPaneList()[0], 3, 9);
    const auto buildStart = Clock::now();
    frame();
    const double build = std::chrono::duration<double>(Clock::now() - buildStart).count();
    for (int i = 0; i < 10; ++i) frame();
    std::printf("panes %zu, open %zu\n", GetPaneList().size(), CountOpenPanes());
    std::printf("3x9 grid: the building frame took %.2f ms\n", build * 1e3);

    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        imgui.MoveMouse(ImVec2(static_cast<float>(i % 1280), static_cast<float>((i * 7) % 720)));
        frame();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("main frame with a 3x9 grid: %.1f us per frame (NewFrame to Render, %d frames)\n",
                seconds * 1e6 / frames, frames);

    // The floating tool bar as the frame calls it, once a frame for the pane under the pointer:
    // resting on one pane, and a pointer crossing to another pane every frame (each call then
    // moves the window).
    std::vector<TabPane*> gridPanes;
    for (TabPane& pane : GetPaneList())
        if (pane.Open && !pane.Released && pane.Window != nullptr) gridPanes.push_back(&pane);
    if (!gridPanes.empty()) {
        SetCursorPos(0, 0);
        const struct {
            const char* name;
            bool crossing;
        } runs[] = {{"resting on one pane", false}, {"crossing panes", true}};
        for (const auto& run : runs) {
            const auto toolbarStart = Clock::now();
            for (int i = 0; i < frames; ++i)
                ShowPaneToolbar(*app, gridPanes[run.crossing ? static_cast<std::size_t>(i) % gridPanes.size() : 0]);
            const double toolbarSeconds = std::chrono::duration<double>(Clock::now() - toolbarStart).count();
            std::printf("ShowPaneToolbar, %s: %.1f us per frame (%d frames, %zu panes)\n", run.name,
                        toolbarSeconds * 1e6 / frames, frames, gridPanes.size());
        }
    }
    // Channel workers may still run: end without tearing the records down.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
