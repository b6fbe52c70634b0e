// The program as proxy.exe runs it, with the dock frame installed, for the end-to-end test of
// the channel tabs. Five times a second it writes what the frame shows into "frame_state.txt"
// (each pane, whether it is open, its host, its tab's place and rectangle and its node's
// rectangle, in the main window's client coordinates, then its host window's screen rectangle;
// and the main window's screen rectangle), so the script knows where to drag and can check where
// tabs and windows landed.
// Once RunApplication returns it writes "host_log.txt": the shutdown's steps, the engine calls
// and the windows titled Corvo still standing.
//   frame_host --write-settings   writes a settings file of three channels and ends
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/paths.h"
#include "engine/engine_binding.h"
#include "shell/app_rules.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_internal.h"
#include "shell/main_frame.h"
#include "shell/session_end.h"
#include "shell/tab_open.h"
#include "tests/double/engine_double_client.h"
#include "tests/support/three_channel_settings.h"

namespace {

// Runs on the interface thread between frames, where the pane list may be read.
void WriteFrameState(std::uint32_t tick)
{
    static std::uint32_t written = 0;
    if (tick - written < 200 || Dock::GetCurrentContext() == nullptr) return;
    written = tick;
    AppWindow* app = GetApp();
    if (app == nullptr) return;
    // Counts the writes, so the script can tell a state that stands still because the frame
    // shows it from one that stands still because no frame was drawn (a loaded machine).
    static unsigned long writes = 0;
    char line[512];
    std::snprintf(line, sizeof(line), "writes %lu\n", ++writes);
    // Whether torn-off tabs get native windows of their own in this build.
    std::string text = line;
    text += Dock::Ctx().Provider != nullptr ? "hosts 1\n" : "hosts 0\n";
    // The driver's clicks are measured from this window: a torn-off window can be as large as
    // the main one, so size does not tell them apart.
    std::snprintf(line, sizeof(line), "main %llu\n",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(app->Hwnd)));
    text += line;
    // Where the main window stands on the screen (GetWindowRect), for maximise and restore.
    RECT mainRect = {0, 0, 0, 0};
    GetWindowRect(app->Hwnd, &mainRect);
    std::snprintf(line, sizeof(line), "mainrect %ld %ld %ld %ld\n", static_cast<long>(mainRect.left),
                  static_cast<long>(mainRect.top), static_cast<long>(mainRect.right), static_cast<long>(mainRect.bottom));
    text += line;
    PaneList& panes = GetPaneList();
    for (std::size_t i = 0; i < panes.size(); ++i) {
        TabPane& pane = panes[i];
        const ImRect tab = Dock::GetTabRect(static_cast<int>(i));
        const HWND host = PaneHostWindow(&pane);
        const char* where = host == nullptr ? "none" : host == app->Hwnd ? "main" : "own";
        DockNode* node = PaneNode(&pane);
        const ImRect area = node != nullptr ? node->Rect() : ImRect();
        RECT hostRect = {0, 0, 0, 0};
        if (host != nullptr) GetWindowRect(host, &hostRect);
        std::snprintf(line, sizeof(line), "pane %zu %d %s %d %.0f %.0f %.0f %.0f %.0f %.0f %.0f %.0f %s %ld %ld %ld %ld\n",
                      i, pane.Open ? 1 : 0, where, Dock::GetTabIndex(static_cast<int>(i)), tab.Min.x, tab.Min.y,
                      tab.Max.x, tab.Max.y, area.Min.x, area.Min.y, area.Max.x, area.Max.y, pane.Title.c_str(),
                      static_cast<long>(hostRect.left), static_cast<long>(hostRect.top), static_cast<long>(hostRect.right),
                      static_cast<long>(hostRect.bottom));
        text += line;
    }
    const std::string path = GetExeDirectory() + "frame_state.txt";
    const std::string temp = path + ".tmp";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::vector<std::string> shutdownSteps;  // interface thread only
std::vector<DWORD> shutdownTicks;        // when each step began

BOOL CALLBACK CountCorvoWindow(HWND window, LPARAM count)
{
    char title[16] = {};
    GetWindowTextA(window, title, sizeof(title));
    if (std::strcmp(title, "Corvo") == 0 && IsWindowVisible(window)) ++*reinterpret_cast<int*>(count);
    return TRUE;
}

void WriteHostLog()
{
    std::string text;
    for (const std::string& step : shutdownSteps) text += "step " + step + "\n";
    for (std::size_t i = 0; i < shutdownTicks.size(); ++i)
        text += "took " + std::to_string(GetTickCount() - shutdownTicks[i]) + " ms from " + shutdownSteps[i] + "\n";
    if (EngineBinding* engine = GetEngine()) {
        EngineDoubleClient client(engine->module);
        if (client.Ready())
            for (const std::string& name : client.CallNames()) text += "call " + name + "\n";
    }
    int windows = 0;
    EnumWindows(CountCorvoWindow, reinterpret_cast<LPARAM>(&windows));
    text += "windows " + std::to_string(windows) + "\n";
    FILE* file = std::fopen((GetExeDirectory() + "host_log.txt").c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    if (std::strstr(commandLine, "--write-settings") != nullptr) {
        WriteThreeChannelSettings();
        TerminateProcess(GetCurrentProcess(), 0);
    }
    InstallDockFrame();
    SetFrameObserver(WriteFrameState);
    SetShutdownObserver([](const char* step) {
        shutdownSteps.emplace_back(step);
        shutdownTicks.push_back(GetTickCount());
        // Written as each step begins, so a step that never ends is still named.
        if (FILE* file = std::fopen((GetExeDirectory() + "shutdown_steps.txt").c_str(), "ab")) {
            std::fprintf(file, "%lu %s\n", static_cast<unsigned long>(shutdownTicks.back()), step);
            std::fclose(file);
        }
    });
    RunApplication();
    WriteHostLog();
    // Detached workers may still run; end as the exit watchdog would, without waiting for it.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
