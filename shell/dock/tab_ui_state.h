#pragma once
// What the tab strip shares with the rest of the program about the tabs it drew: the title bar
// keeps its add button clear of a previewed label, the drag code learns where a tab would land,
// and the strip finds each tab's icon. One record per application window, created zeroed.
#include <unordered_map>

#include "imgui.h"

struct ImGuiWindow;

// Icon texture of a tab, by the tab's id (the id of the pane window it stands for).
using TabIconMap = std::unordered_map<ImGuiID, ImTextureID>;

struct TabUiState {
    ImGuiID DraggedTabId = static_cast<ImGuiID>(-1);  // tab being dragged; -1 when none
    ImVec2 DraggedWindowPos;      // position of the dragged tab's window when the drag began
    float TabOffsetX = 0.0f;      // pointer offset into the dragged tab
    float DragSlot = -1.0f;       // slot the dragged tab came from; -1 when no drag
    ImVec2 LabelPos{-1.0f, 0.0f}; // label of the drop-preview tab drawn without a drag; X -1 once a real tab was drawn
    ImVec2 LabelSize;
    unsigned char PaneMaximised = 0;  // the dragged pane fills its host
    int HoveredDropSlot = -1;     // slot of the drop preview under the pointer; -1 when none
    const TabIconMap* TabIcons = nullptr;  // set every frame by the main frame
    ImGuiWindow* HoveredTabWindow = nullptr;  // window of the tab under the pointer
};
