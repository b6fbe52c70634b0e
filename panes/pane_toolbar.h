#pragma once
// The floating pane tool bar: one native window for the program ("FloatToolBarClass", 350 x 35)
// with eleven owner-drawn buttons, placed at the top right of the grid pane under the cursor.
// It is 70 % opaque until the cursor is over it; a 10 ms timer (on the interface thread, only
// while the cursor is over it) keeps the hover look, the pressed look and the buttons' tooltips.
// A click hands the button's id to the pane commands, but change IP (301), which opens the
// channel picker. Its state is the tool bar part of NativePopupHost (popup_host.h).
#include <windows.h>

class AppWindow;
struct TabPane;

// Interface thread, from the frame (the shell's ShowPaneToolbar and HidePaneToolbar come here):
// create on first use, place for the pane, set the transparency, show. `app` is the main window,
// whose client coordinates the pane's interface window is in.
void ShowPaneToolbar(AppWindow& app, TabPane* pane);
void HidePaneToolbar(AppWindow& app);
// The pane the tool bar serves, found by its stored window name; null when gone.
TabPane* FindToolbarPane();
// The button under the cursor and its id (0 none); back and forward only while the pane's
// browser can go that way, and they are enabled or disabled by what it says.
HWND FindHoveredToolbarButton(int& id);
void SetToolbarButtonEnabled(HWND button, bool enabled);
void RefreshPaneToolbarButtons();
void ShowPaneToolbarTooltip(const RECT& rect, int id);

constexpr UINT_PTR ToolbarTimerId = 5109;
constexpr UINT ToolbarTimerMs = 10;
