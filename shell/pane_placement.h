#pragma once
// Pane-level placement: hit tests on panes and on the borderless windows, the geometry a pane
// remembers, placement requests, maximising from the title strip, and the start and end of a
// docked-tab drag as the rest of the program sees it (the drag itself is the dock layer's).
#include <cstdint>

#include <windows.h>

#include "imgui.h"
#include "imgui_internal.h"
#include "shell/tab_pane.h"

struct TitleStripDrag;

class AppWindow;
struct ImGuiWindow;

// Interface coordinates are the main window's client coordinates; the pointer and the desktop
// come in screen coordinates and are converted here, at the edge, before any rule compares them.
ImVec2 ScreenToInterface(AppWindow& app, POINT point);
// Measured from the main window (GetApp); unchanged while there is none.
ImVec2 ScreenToInterface(ImVec2 screen);
ImRect ScreenToInterface(const RECT& screen);
// The desktop's work area (SPI_GETWORKAREA) in interface coordinates.
ImRect WorkAreaInInterface();

// Where the pointer that pressed a maximised window's strip at `press` holds the window once it
// is restored from `filled` to `size` (all interface coordinates): at the same share of the
// width, the same height below the top. The window goes back under the pointer there.
ImVec2 RestoredGrab(const ImRect& filled, ImVec2 size, ImVec2 press);

// What a frame does with a title-strip drag, from the pointer (interface coordinates) and the
// left button: nothing while none is armed; the drag ends when the button is up; it waits until
// the pointer has moved `threshold` pixels from the press, then restores the window, which from
// then on follows the pointer.
enum class StripDragStep { None, End, Wait, Restore, Follow };
StripDragStep NextStripDragStep(const TitleStripDrag& drag, ImVec2 pointer, bool leftDown, float threshold);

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
// The window object of a native window: `app` for the main one, the extra host's own for a
// torn-off one (`app` when the window is neither).
AppWindow& HostWindowObject(AppWindow& app, HWND window);
bool IsAtViewportOrigin(const TabPane* pane);
bool IsAtViewportTopRight(const TabPane* pane);

// The window procedure's pane messages: border and title-strip hit tests, tab activation on a
// press and the docking toggle on a double click of a title strip.
bool HandlePaneMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
