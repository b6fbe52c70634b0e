// Frame cost of the main frame with many open channel tabs, on a headless interface context:
// the dock space, every pane's window, the selected pane's title bar and view. A program to run
// by hand (under Wine beside the engine test double); it prints its figures and never fails.
//   bench_frame [tabs] [frames]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/main_frame.h"
#include "shell/tab_pane.h"
#include "tests/support/headless_imgui.h"

int main(int argc, char** argv)
{
    const int tabs = argc > 1 ? std::atoi(argv[1]) : 50;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 2000;
    auto* settings = new AppSettings();
    auto* app = new AppWindow(settings, true);
    app->TabUi = new TabUiState();
    app->WorkAreaSize = ImVec2(1920.0f, 1040.0f);
    SetAppIfNone(app);
    InstallDockFrame();
    LoadLanguage(1);
    HeadlessImGui imgui(ImVec2(1280.0f, 720.0f));
    ImGui::GetStyle().WindowPadding = ImVec2(0.0f, 0.0f);
    Dock::SetCurrentContext(Dock::CreateContext());
    for (int i = 0; i < tabs; ++i) {
        auto channel = std::make_shared<Channel>();
        SetChannelListenHost(*channel, "127.0.0.1");
        channel->port = 2080 + i;
        SetChannelName(*channel, GetChannelKey(*channel));
        channel->id = MakeChannelId();
        GetChannelMap().Insert(channel);
    }
    for (int i = 0; i < 10; ++i) imgui.Frame([app] { DrawMainFrame(*app); });
    std::printf("panes %zu, open %zu\n", GetPaneList().size(), CountOpenPanes());

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        // The pointer wanders over the strip, so hover and tooltips are part of the cost.
        imgui.MoveMouse(ImVec2(40.0f + static_cast<float>(i % 1200), 17.0f));
        imgui.Frame([app] { DrawMainFrame(*app); });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("main frame with %d tabs: %.1f us per frame (NewFrame to Render, %d frames)\n", tabs,
                seconds * 1e6 / frames, frames);
    // Workers of the start-up may still run: end without tearing the records down.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
