#pragma once
// The pane navigation bar: back, forward and reload, the address box, and the layout, channel,
// chain and layout-picker icons. The rules that decide without drawing (the address box's
// width, the timing of a layout the layout picker left pending) are plain functions; the bar
// itself draws into the pane's current interface window.
#include <string>

#include "imgui.h"

class AppWindow;
struct TabPane;

// The address box's width in a pane window `windowWidth` wide; never below 10 pixels.
float NavAddressBoxWidth(float windowWidth);

// The delay shared by every navigation bar, and the layout the picker left (0 rows: none).
struct NavLayoutState {
    int delay = 0;
    int pendingRows = 0;
    int pendingColumns = 0;
};

// What one frame of the layout icon asks for.
struct NavLayoutActions {
    bool foldToOnePane = false;     // SetPaneGridLayout 1 by 1
    bool closeGridPanes = false;    // the panes the grid opened close with the fold
    bool applyPending = false;      // SetPaneGridLayout with `rows` by `columns`
    bool applySettings = false;     // SetPaneGridLayout with the settings' Row and Col
    int rows = 0, columns = 0;
    bool notifyPicker = false;      // WM_PAINT and message 3124 (wParam 660) to the layout picker
};

constexpr unsigned LayoutPickerMessage = 3124;
constexpr unsigned LayoutPickerParam = 660;

// One frame: `clicked` is the icon's click, `inGrid` whether the pane is in a multi-pane layout.
// A pending layout in a grid folds it now and applies 11 frames later (so a switch from one grid
// to another first shows one pane); alone it applies at once. The picker is told 9 frames after.
NavLayoutActions StepNavLayout(NavLayoutState& state, bool clicked, bool inGrid);

// Draws the bar of `pane` into the current window, once a frame, and carries out what it was
// asked. The address text and the layout delay are shared by every bar.
void DrawNavigationBar(AppWindow& app, TabPane* pane);
// The shared address text; where the last bar drawn put its first button's square (x, y: the
// back button's box begins at x + 15, y - 3); a fresh start of the shared values (tests).
std::string NavigationBarAddress();
ImVec2 NavigationBarOrigin();
void ClearNavigationBarState();
