#pragma once
// The native windows of embedded browsers: a browser's window is a child of its pane's host
// window, kept on the pane's browser area (the pane's rectangle inside the host, below its tab
// bar and navigation bar). Pane rectangles are interface coordinates; the host's rectangle in
// the dock layer turns them into host-window coordinates here, so torn-off hosts work the same.
// With the null browser every handle is null and nothing moves. Interface thread only.
#include <windows.h>

#include "shell/tab_pane.h"

class AppWindow;

// The height of the tab bar and navigation bar above a browser.
constexpr int NavigationBarHeight = 70;

int GetPaneTopInset(AppWindow& app, const TabPane* pane);
// The pane's browser area in its host window's client coordinates; false (rect untouched)
// without a pane, a UI window or a host.
bool ComputePaneOrigin(AppWindow& app, const TabPane* pane, RECT& rect, bool forceTopInset);
void MovePaneBrowserWindow(AppWindow& app, TabPane* pane, RECT rect);
void AttachBrowserWindow(AppWindow& app, TabPane* pane);
void FitPaneWindowToParent(AppWindow& app, RECT rect, TabPane* pane);
bool ShowPaneWindow(AppWindow& app, TabPane* pane);
void ActivatePane(AppWindow& app, TabPane* pane);
void UpdatePaneWindowVisibility(AppWindow& app, ImGuiWindow* window, bool hide);
// Moves the browser's top window 70 pixels down (or up) while the pointer is over the pane.
void MovePaneWindow(AppWindow& app, TabPane* pane, bool down);
// Where a browser's own window goes: two thirds of a screen wider than 1000 pixels, else the
// rectangle's size (1280 by 720 when empty), centred by the work area's size.
RECT DefaultWindowRect(const RECT& rect, int screenWidth, int screenHeight, int workWidth, int workHeight);
RECT DefaultWindowRect(const RECT& rect);
