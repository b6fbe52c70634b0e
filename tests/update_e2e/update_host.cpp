// The program as proxy.exe runs it, writing what the update shows into "update_state.txt" beside
// itself after every frame that changed it: the version the check reported, whether a pop-up is
// open, whether the update started, the corner notification, frames drawn since the update
// started, and the longest pause between two frames from then until the program quits
// (milliseconds), which says whether the interface kept drawing during the download; then the
// channels it read from its settings file, and each channel tab with its place (main window
// client coordinates) and whether it stands in the main window or a window of its own.
//   update_host --write-settings   writes a settings file of three channels and ends
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#include <mutex>
#include <string>

#include "common/paths.h"
#include "engine/channel_manager.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/dock_hooks.h"
#include "shell/main_frame.h"
#include "shell/session_end.h"
#include "shell/tab_open.h"
#include "shell/tab_pane.h"
#include "tests/support/three_channel_settings.h"

namespace {

// Interface thread only, as everything here.
std::string lastState;
std::uint32_t previousTick = 0;
std::uint32_t longestGap = 0;
// The longest pause between frames before the update started, once the start-up is over: what
// the machine itself does to the frames, to read the download's figure against.
std::uint32_t firstTick = 0;
std::uint32_t longestIdleGap = 0;
int updateFrames = 0;
int writes = 0;
int popupsOpen = 0;
unsigned framesDrawn = 0;
std::string toast;
AppWindow* program = nullptr;

void WriteState()
{
    const AppSettings& settings = GetSettings();
    char line[1024];
    std::snprintf(line, sizeof(line), "latest %d\npopups %d\nstarted %d\nupdate_frames %d\nlongest_gap_ms %u\nlongest_idle_gap_ms %u\ntoast %s\n",
                  settings.latestVersion, popupsOpen, settings.updateStarted, updateFrames, longestGap, longestIdleGap,
                  toast.c_str());
    std::string text = line;
    std::vector<std::string> names;
    for (const ChannelPtr& channel : GetChannelMap().Snapshot()) names.push_back(GetChannelName(*channel));
    std::sort(names.begin(), names.end());
    // In tens, so that the file is rewritten a few times a second, not every frame: the script
    // tells a program that draws from one that is busy.
    text += "frames " + std::to_string(framesDrawn / 10) + "\n";
    text += "channels " + std::to_string(names.size());
    for (const std::string& name : names) text += " " + name;
    text += "\n";
    if (program != nullptr && Dock::GetCurrentContext() != nullptr) {
        PaneList& panes = GetPaneList();
        for (std::size_t i = 0; i < panes.size(); ++i) {
            if (!panes[i].Open) continue;
            const ImRect tab = Dock::GetTabRect(static_cast<int>(i));
            const HWND host = PaneHostWindow(&panes[i]);
            std::snprintf(line, sizeof(line), "tab %zu %.0f %.0f %s\n", i, tab.GetCenter().x, tab.GetCenter().y,
                          host == nullptr ? "none" : host == program->Hwnd ? "main" : "own");
            text += line;
        }
    }
    if (text == lastState) return;
    lastState = text;
    const std::string path = GetExeDirectory() + "update_state.txt";
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return;
    std::fprintf(file, "%swrites %d\n", text.c_str(), ++writes);
    std::fclose(file);
    MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    if (std::strstr(commandLine, "--write-settings") != nullptr) {
        WriteThreeChannelSettings();
        TerminateProcess(GetCurrentProcess(), 0);
    }
    InstallDockFrame();
    DockHooks& hooks = GetDockHooks();
    auto drawFrame = hooks.drawMainFrame;
    hooks.drawMainFrame = [drawFrame](AppWindow& app, float scale) {
        drawFrame(app, scale);
        program = &app;
        popupsOpen = GImGui != nullptr ? GImGui->OpenPopupStack.Size : 0;
        std::lock_guard<std::mutex> lock(app.ToastMutex);
        std::string text = app.ToastText;
        // The first line is enough to tell the notification; a line break would end the record.
        toast = text.substr(0, text.find('\n'));
    };
    SetFrameObserver([](std::uint32_t tick) {
        // The shutdown after the updater started is no frame of the download.
        const bool quitting = program != nullptr && program->IsQuitting();
        if (GetSettings().updateStarted != 0 && !quitting) {
            if (updateFrames > 0 && tick - previousTick > longestGap) longestGap = tick - previousTick;
            ++updateFrames;
        }
        if (firstTick == 0) firstTick = tick;
        if (GetSettings().updateStarted == 0 && tick - firstTick > 3000 && tick - previousTick > longestIdleGap)
            longestIdleGap = tick - previousTick;
        previousTick = tick;
        ++framesDrawn;
        WriteState();
    });
    RunApplication();
    return 0;
}
