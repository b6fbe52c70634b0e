// Building dock trees from code: the grid layouts and the layout rebuilds use these.
#include "shell/dock/dock_internal.h"

namespace Dock {

// An id already in use is removed first, along with what is below it, so the result is a fresh
// root.
ImGuiID BuilderAddNode(ImGuiID id, DockNodeFlags flags) {
    DockContext& c = Ctx();
    if (id != 0 && FindNode(id)) BuilderRemoveNode(id);
    DockNode* node = CreateNode(id);
    node->IsDockSpace = (flags & DockNodeFlags_DockSpace) != 0;
    node->Host = c.MainHost;
    if (!node->IsDockSpace) {
        node->Pos = c.MainHostRect.Min;
        node->Size = ImVec2(400.0f, 300.0f);
    }
    // Host queries such as GetHostRoots walk RootOrder, so a root left out of it would belong to
    // no host's list.
    c.RootOrder.push_back(node->Id);
    return node->Id;
}

void BuilderRemoveNode(ImGuiID id) {
    DockNode* node = FindNode(id);
    if (!node) return;
    if (node->IsRoot()) {
        RemoveRoot(node);
        return;
    }
    // The sibling takes the parent's place, so no split is left with one side.
    BuilderRemoveNodeDockedPanes(id);
    // The children go before the prune, so that PruneEmptyNode gets an empty leaf.
    DeleteNodeTree(node->Child[0]);
    DeleteNodeTree(node->Child[1]);
    node->Child[0] = node->Child[1] = nullptr;
    node->SplitAxis = ImGuiAxis_None;
    PruneEmptyNode(node);
}

void BuilderRemoveNodeDockedPanes(ImGuiID id) {
    DockNode* node = FindNode(id);
    if (!node) return;
    std::vector<DockPaneId> panes;
    CollectNodePanes(node, panes);
    // The panes were collected into a separate list because each removal edits the tab lists.
    // Without pruning, the emptied nodes keep their place in the tree.
    for (DockPaneId pane : panes) RemovePaneFromNode(pane, false);
}

// Fails with 0, in both outputs too, for an unknown id, a node already split or no direction. The
// split node keeps its id but holds no tabs afterwards.
ImGuiID BuilderSplitNode(ImGuiID id, ImGuiDir dir, float ratioAtDir, ImGuiID* outAtDir, ImGuiID* outOpposite) {
    if (outAtDir) *outAtDir = 0;
    if (outOpposite) *outOpposite = 0;
    DockNode* node = FindNode(id);
    if (!node || !node->IsLeaf() || dir == ImGuiDir_None) return 0;
    const bool firstAtDir = dir == ImGuiDir_Left || dir == ImGuiDir_Up;
    DockNode* first = CreateNode(0);
    DockNode* second = CreateNode(0);
    first->Parent = second->Parent = node;
    node->Child[0] = first;
    node->Child[1] = second;
    node->SplitAxis = (dir == ImGuiDir_Left || dir == ImGuiDir_Right) ? ImGuiAxis_X : ImGuiAxis_Y;
    // SplitRatio is the first child's share, so a split to the right or down stores the
    // complement: 0.25 to the right gives the left side 0.75.
    node->SplitRatio = ImClamp(firstAtDir ? ratioAtDir : 1.0f - ratioAtDir, 0.0f, 1.0f);
    DockNode* atDir = firstAtDir ? first : second;
    DockNode* opposite = firstAtDir ? second : first;
    // The panes already here stay on the side away from the new one.
    opposite->Tabs = std::move(node->Tabs);
    opposite->Selected = node->Selected;
    opposite->HiddenTabBar = node->HiddenTabBar;
    node->Tabs.clear();
    node->Selected = -1;
    for (DockPaneId pane : opposite->Tabs) PaneState(pane).NodeId = opposite->Id;
    LayoutNodeTree(node, node->Pos, node->Size);
    if (outAtDir) *outAtDir = atDir->Id;
    if (outOpposite) *outOpposite = opposite->Id;
    return atDir->Id;
}

void BuilderDockPane(DockPaneId pane, ImGuiID nodeId) {
    // Panes sit in leaves, so the id of a split node is resolved to a leaf below it.
    DockNode* node = FirstLeaf(FindNode(nodeId));
    if (!node || pane < 0) return;
    DockNode* old = FindNode(PaneState(pane).NodeId);
    if (old == node) return;
    // A floating root made only to hold the pane goes with it; docked nodes stay for the builder.
    const bool pruneOld = old && old->IsFloatingRoot();
    RemovePaneFromNode(pane, pruneOld);
    AddPaneToNode(node, pane);
}

void BuilderSetNodePos(ImGuiID id, ImVec2 pos) {
    DockNode* node = FindNode(id);
    if (!node) return;
    // A child's position follows from its parent's layout, so only roots can be moved.
    if (node->IsRoot()) LayoutNodeTree(node, pos, node->Size);
}

void BuilderSetNodeSize(ImGuiID id, ImVec2 size) {
    DockNode* node = FindNode(id);
    if (!node) return;
    // A root is laid out at once; a child's size is only a request that waits for the next layout,
    // such as the one in BuilderFinish.
    if (node->IsRoot())
        LayoutNodeTree(node, node->Pos, size);
    else
        node->SizeRef = size;
}

void BuilderFinish(ImGuiID rootId) {
    // Any node of the tree will do as the id, since the layout starts from its root.
    DockNode* root = GetRootNode(FindNode(rootId));
    if (root) LayoutNodeTree(root, root->Pos, root->Size);
}

}  // namespace Dock
