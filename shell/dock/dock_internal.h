#pragma once
// The dock layer's state and the tree operations its parts share.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/dock/dock.h"

struct DockPaneState {
    ImGuiID NodeId = 0;            // 0: docked nowhere
    ImGuiWindow* Window = nullptr;
    std::string Label;             // visible part of the window name
    ImGuiID TabId = 0;             // id of the pane's window
    int LastFrameBegun = -10;
    bool HasCloseButton = false;
    bool CloseRequested = false;   // the tab's close button was pressed
    bool OnceDockDone = false;
    ImRect LastRect;
};

// A host's foreground list and the frame it was last begun in.
struct DockHostForeground {
    DockHostId Host = 0;
    std::unique_ptr<ImDrawList> List;
    int Frame = -1;
};

struct DockContext {
    std::unordered_map<ImGuiID, std::unique_ptr<DockNode>> Nodes;
    std::vector<ImGuiID> RootOrder;  // roots in creation order
    std::vector<DockPaneState> Panes;
    ImGuiID NextNodeId = 0x0D0C0001;

    DockHostId MainHost = 1;
    ImRect MainHostRect;
    bool MainHostRectSet = false;
    DockHostProvider* Provider = nullptr;
    bool ExtraHostsEnabled = true;

    TabUiState OwnTabUi;
    TabUiState* TabUi = &OwnTabUi;

    ImGuiID NextDockNode = 0;
    ImGuiCond NextDockCond = 0;

    std::vector<DockPaneId> PaneStack;  // panes begun and not ended
    DockTabDrag Drag;
    DockDropResult LastDrop;
    int NewFrameCount = -1;
    std::vector<DockHostForeground> Foregrounds;
};

namespace Dock {
DockContext& Ctx();
DockPaneState& PaneState(DockPaneId pane);   // grows the table
const DockPaneState* FindPaneState(DockPaneId pane);
int FrameCount();
bool IsPaneLive(DockPaneId pane);  // begun this frame or the last

// Tree.
DockNode* CreateNode(ImGuiID id);
void DeleteNodeTree(DockNode* node);  // unlinks nothing; panes inside are undocked
void AddPaneToNode(DockNode* node, DockPaneId pane, int tabIndex = -1);
// Takes the pane out of its node. prune: an emptied split part merges into its parent and an
// emptied floating root goes away with its host.
void RemovePaneFromNode(DockPaneId pane, bool prune);
void PruneEmptyNode(DockNode* node);
void RemoveRoot(DockNode* root);
void LayoutNodeTree(DockNode* node, ImVec2 pos, ImVec2 size);
void LayoutRootIfDue(DockNode* root);
bool IsRootShown(const DockNode* root);
DockNode* FirstLeaf(DockNode* node);
DockHostId HostForFloatingRect(const ImRect& rect, bool* refused);
void SpanViewportOverHosts();
void ReleaseHostIfUnused(DockHostId host);

// Strip.
void DrawTabStrip(DockNode* node, ImGuiWindow* window);
void DrawDragGhost();
ImGuiID TabItemId(DockPaneId pane);
void FindDropTarget(ImVec2 point, ImGuiID* node, int* slot);
}  // namespace Dock
