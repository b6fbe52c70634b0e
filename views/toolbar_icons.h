#pragma once
// The tool bar's icons. The program carries no image files of its own: each button's icon is
// drawn from interface primitives into the 16 by 16 box at its place, in the text colour, so it
// follows the theme and needs no resource. An image-pack picture of the same name, when the
// installation has one, is drawn instead.
#include "imgui.h"
#include "views/toolbar_rules.h"

class AppWindow;

// The image-pack name of a button's picture; null for a button that has none.
const char* ToolbarImageName(ToolbarButton button);
// The icon of `button` with its top-left corner at `at` (screen coordinates).
void DrawToolbarGlyph(ImDrawList* draw, ToolbarButton button, ImVec2 at, ImU32 colour);
