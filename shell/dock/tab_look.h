#pragma once
// How a docked tab looks: its width rule, its shape, its label and its tooltip.
#include "imgui.h"
#include "imgui_internal.h"

struct DockNode;

// Width of one tab of a strip of `tabCount` tabs on a node at nodeRect in a host at hostRect.
// compact: the node is a split part away from its host's top-right corner, where the tabs
// leave no room for the window buttons. The result is not floored; a docked tab takes at
// least 25 pixels (DockedTabWidth).
float CalcDockedTabWidth(const ImRect& nodeRect, const ImRect& hostRect, int tabCount, bool compact);
// The same for a node as laid out, with its shown tabs and its host.
float CalcDockedTabWidth(const DockNode* node, bool compact, bool insideViewport);
float DockedTabWidth(const DockNode* node);

// Tab shape modes.
enum TabShapeMode { TabShape_Rounded = 0, TabShape_SlantRight = 1, TabShape_SlantBoth = 2 };
// Leaves the tab's outline in the draw list's path (not filled); false draws nothing.
bool BuildTabShapePath(ImDrawList* drawList, const ImRect& rect, ImGuiTabItemFlags flags, int mode);
void DrawTabShape(ImDrawList* drawList, const ImRect& rect, ImGuiTabItemFlags flags, ImU32 colour, int mode);

// The library's tab label and close button with a fixed 5-pixel inset. A null outJustClosed
// marks the label of a drop preview.
void TabLabelAndCloseButton(ImDrawList* drawList, const ImRect& rect, ImGuiTabItemFlags flags,
                            ImVec2 framePadding, const char* label, ImGuiID tabId, ImGuiID closeButtonId,
                            bool contentsVisible, bool* outJustClosed, bool* outTextClipped);

// The full title of a clipped tab, near the pointer.
void ShowTabTooltip(const char* label);
