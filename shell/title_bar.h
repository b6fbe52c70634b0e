#pragma once
// The title bar of a docked tab pane (application icon, the add-channel button after the tabs,
// and the minimise, maximise and close buttons) and the closing of a pane's tab group.
#include "imgui.h"
#include "shell/tab_pane.h"

class AppWindow;

constexpr float TitleBarHeight = 35.0f;
constexpr float TitleButtonSpacing = 8.5f;
constexpr float TitleButtonGap = 5.0f;
constexpr float DefaultTabRowWidth = 180.0f;
constexpr float AddButtonGap = 20.0f;

// Glyph kinds of the title bar's buttons.
enum TitleGlyph { GlyphAdd = 0, GlyphMinimise = 1, GlyphMaximise = 2, GlyphClose = 3, GlyphRestore = 22 };

// Which window buttons a title bar of `freeWidth` pixels beside its tabs has room for.
struct TitleButtonRoom {
    bool minimise = false;
    bool maximise = false;
    bool close = false;
};
TitleButtonRoom RoomForTitleButtons(int freeWidth, float buttonSize, bool buttonsShown);

void DrawTitleBar(AppWindow& app, TabPane* pane, float left, float top, float right, float bottom, float barHeight);
void CloseTab(AppWindow& app, TabPane* pane, bool wholeHost);
