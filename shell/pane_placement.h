#pragma once
// Pane-level placement: hit tests on panes and on the borderless windows, the geometry a pane
// remembers, placement requests, maximising from the title strip, and the start and end of a
// docked-tab drag as the rest of the program sees it (the drag itself is the dock layer's).
#include <cstdint>

#include <windows.h>

#include "imgui.h"
#include "shell/tab_pane.h"

class AppWindow;
struct ImGuiWindow;

// Interface coordinates are the main window's client coordinates.
ImVec2 ScreenToInterface(AppWindow& app, POINT point);

bool IsDoubleClick(AppWindow& app);
ImGuiWindow* FindWindowAtPoint(AppWindow& app, HWND window, POINT screenPoint);
TabPane* FindPaneAtCursor(AppWindow& app, ImGuiWindow* window);
void ActivatePaneAtTab(AppWindow& app, HWND window, POINT screenPoint);
void SetPanePlacementRequest(ImGuiWindow* window, std::int32_t value, bool skip);
void ToggleMaximizeAtCursor(AppWindow& app, ImGuiWindow* window);
void ShowPaneBrowser(AppWindow& app, TabPane* pane);
void UpdatePaneToolbarHover(AppWindow& app, TabPane* pane);
void BeginTabDrag(AppWindow& app);
void EndTabDrag(AppWindow& app);
LRESULT HitTestBorderless(AppWindow& app, HWND window, int x, int y);
bool IsAtViewportOrigin(const TabPane* pane);
bool IsAtViewportTopRight(const TabPane* pane);

// The window procedure's pane messages: border and title-strip hit tests, tab activation on a
// press and the docking toggle on a double click of a title strip.
bool HandlePaneMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
