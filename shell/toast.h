#pragma once
// Where the corner notification of a pane stands, as plain values.
#include "imgui.h"
#include "imgui_internal.h"

// The notification's box in a pane window `pane` (interface coordinates) whose view keeps a
// strip `bottomStrip` pixels high along its bottom edge (the status bar; 0: none). The box of
// `width` by `height` stands in the bottom-right corner, `margin` in from the right edge; its
// bottom edge is the strip's top edge, or `margin` above the window's bottom without a strip,
// so that no text of the strip runs through the notice. While it rises, `risen` pixels of it
// (at most `height`) show, growing up out of that bottom edge.
ImRect ToastBoxRect(const ImRect& pane, float bottomStrip, float width, float height, float margin, float risen);
