#pragma once
// The custom buttons the views build their tool bars, lists and settings pages from: an icon
// button, label buttons with a corner check box or icon, an icon list entry, the settings page
// entry, a text-only card button, a round-cornered push button, a card background and a plain
// icon image. They share one look: no frame of their own, the theme's button colours for hover
// and press, and their content one pixel right and down while held. The drawing lives in the
// AppWindowBase members (image_buttons.cpp); the size rules below take plain values.
#include "imgui.h"
#include "imgui_internal.h"

// The icon box of a label button: the given size when there is an image (or room reserved for
// one), else none; a box with no side becomes a text line square, a box with one side takes
// the other's value.
ImVec2 LabelButtonBox(ImVec2 given, bool hasImage, float lineHeight);

// The label measured up to a "##" and raised to the minimum width and height.
ImVec2 LabelButtonTextSize(ImVec2 measured, int minWidth, int minHeight);

// The tool bar icon button's rectangle: 26 pixels square from pos - (5, 5), wider by the label
// and by 26 more for an icon beside a label, and a little taller with a label beside an icon.
ImRect ToolbarButtonRect(ImVec2 pos, ImVec2 labelSize, bool hasLabel, float iconWidth);

// The card colour: red, green and blue of the child background times 1.2, capped at 1; alpha
// kept.
ImVec4 CardColour(ImVec4 childBackground);

// The size RoundedButton gives a button asked for without a positive size.
constexpr float RoundedButtonDefaultWidth = 50.0f;
constexpr float RoundedButtonDefaultHeight = 25.0f;
