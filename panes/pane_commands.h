#pragma once
// The pane tool bar commands (ids 300 to 310) and the events an embedded browser reports,
// behind the window object's second interface. Interface thread only.
#include <cstdint>
#include <string>

#include <windows.h>

#include "shell/tab_pane.h"

class AppWindow;
class EmbeddedBrowser;

enum PaneCommand {
    PaneCommandLayout = 300,
    PaneCommandChangeIp = 301,
    PaneCommandTitleBar = 302,
    PaneCommandSound = 303,
    PaneCommandEnlarge = 304,
    PaneCommandClose = 305,
    PaneCommandSettings = 306,
    PaneCommandBack = 307,
    PaneCommandForward = 308,
    PaneCommandReload = 309,
    PaneCommandInformation = 310,
};

// Carries out the command for the pane; always false, so a window procedure goes on with the
// message.
bool OnPaneCommand(AppWindow& app, TabPane* pane, int commandId);
void OnNewWindowRequest(AppWindow& app, const std::string& sourceName, const std::string& textB,
                        const std::string& textC, const std::int32_t rect[4], std::uint8_t flag);
void OnBrowserCreated(AppWindow& app, const std::string& name, const std::string& textB, EmbeddedBrowser* browser);
void OnBrowserClosed(AppWindow& app, const std::string& name);
RECT OnWindowPlacementRequest(AppWindow& app, const std::string& name);
// A browser asks to enlarge or restore its pane; requests within 300 ms of the last one
// carried out are ignored. `nowTick` is GetTickCount's.
void OnToggleEnlarge(AppWindow& app, HWND browserWindow, std::uint32_t nowTick);
