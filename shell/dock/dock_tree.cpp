// The node tree: making and finding nodes, docking panes into leaves, pruning emptied parts
// and laying a tree out over a rectangle.
#include <algorithm>

#include "shell/dock/dock_internal.h"

namespace Dock {

DockNode* FindNode(ImGuiID id) {
    if (id == 0) return nullptr;
    DockContext& c = Ctx();
    auto it = c.Nodes.find(id);
    return it == c.Nodes.end() ? nullptr : it->second.get();
}

// Skips 0, which stands for no node, and ids already in the map, as callers of CreateNode may pick
// ids of their own.
ImGuiID GenerateNodeId() {
    DockContext& c = Ctx();
    while (c.NextNodeId == 0 || c.Nodes.count(c.NextNodeId)) ++c.NextNodeId;
    return c.NextNodeId++;
}

// The context owns the node and the returned pointer holds until its id is erased from the map.
// The id must not be in use. A caller making a root also has to add it to RootOrder.
DockNode* CreateNode(ImGuiID id) {
    DockContext& c = Ctx();
    if (id == 0) id = GenerateNodeId();
    IM_ASSERT(!c.Nodes.count(id));
    auto node = std::make_unique<DockNode>();
    node->Id = id;
    DockNode* raw = node.get();
    c.Nodes.emplace(id, std::move(node));
    return raw;
}

DockNode* GetRootNode(DockNode* node) {
    while (node && node->Parent) node = node->Parent;
    return node;
}

DockNode* FirstLeaf(DockNode* node) {
    while (node && !node->IsLeaf()) node = node->Child[0];
    return node;
}

// Appends to the list without clearing it, the first side's panes before the second's.
void CollectNodePanes(const DockNode* node, std::vector<DockPaneId>& out) {
    if (!node) return;
    out.insert(out.end(), node->Tabs.begin(), node->Tabs.end());
    CollectNodePanes(node->Child[0], out);
    CollectNodePanes(node->Child[1], out);
}

// Children go first, since erasing a node frees it and its child pointers. The parent's pointer to
// the deleted node is left as it is, so the caller must replace it or delete the parent too.
void DeleteNodeTree(DockNode* node) {
    if (!node) return;
    DockContext& c = Ctx();
    DeleteNodeTree(node->Child[0]);
    DeleteNodeTree(node->Child[1]);
    for (DockPaneId pane : node->Tabs) {
        DockPaneState& state = PaneState(pane);
        // A pane that has already moved to another node keeps its new id.
        if (state.NodeId == node->Id) state.NodeId = 0;
    }
    c.RootOrder.erase(std::remove(c.RootOrder.begin(), c.RootOrder.end(), node->Id), c.RootOrder.end());
    c.Nodes.erase(node->Id);
}

// Moves the pane out of its old node without pruning that node, so the caller must prune it if it
// may be empty. A pane already in this node is left at its place, so reordering needs a removal
// first. An index out of range appends.
void AddPaneToNode(DockNode* node, DockPaneId pane, int tabIndex) {
    IM_ASSERT(node && node->IsLeaf());
    DockPaneState& state = PaneState(pane);
    if (state.NodeId == node->Id) return;
    if (state.NodeId != 0) RemovePaneFromNode(pane, false);
    if (tabIndex < 0 || tabIndex > static_cast<int>(node->Tabs.size()))
        node->Tabs.push_back(pane);
    else
        node->Tabs.insert(node->Tabs.begin() + tabIndex, pane);
    if (node->Selected < 0) node->Selected = pane;
    state.NodeId = node->Id;
}

// The parent takes over what `keep` holds, so the ids of the parent and of every node above it
// stay valid for the panes that remember them.
static void MergeIntoParent(DockNode* parent, DockNode* keep) {
    DockContext& c = Ctx();
    // Must be picked before the child pointers are overwritten below; after that the parent no
    // longer leads to it.
    DockNode* gone = parent->Child[0] == keep ? parent->Child[1] : parent->Child[0];
    parent->SplitAxis = keep->SplitAxis;
    parent->SplitRatio = keep->SplitRatio;
    parent->Tabs = std::move(keep->Tabs);
    parent->Selected = keep->Selected;
    parent->HiddenTabBar = keep->HiddenTabBar;
    parent->Child[0] = keep->Child[0];
    parent->Child[1] = keep->Child[1];
    // The adopted children still point at the node that is about to be erased.
    for (DockNode* child : parent->Child)
        if (child) child->Parent = parent;
    for (DockPaneId pane : parent->Tabs) PaneState(pane).NodeId = parent->Id;
    keep->Child[0] = keep->Child[1] = nullptr;
    keep->Tabs.clear();
    DeleteNodeTree(gone);
    c.Nodes.erase(keep->Id);
}

void RemoveRoot(DockNode* root) {
    // Read before the deletion frees the root.
    DockHostId host = root->Host;
    DeleteNodeTree(root);
    ReleaseHostIfUnused(host);
}

// An empty part of a split gives way to its sibling, and an empty floating root is removed. An
// empty dock space root stays, so it can take tabs again. The node may be freed here, so its
// pointer must not be used afterwards.
void PruneEmptyNode(DockNode* node) {
    if (!node || !node->IsLeaf() || !node->Tabs.empty()) return;
    if (node->Parent) {
        DockNode* parent = node->Parent;
        MergeIntoParent(parent, parent->Child[0] == node ? parent->Child[1] : parent->Child[0]);
    } else if (!node->IsDockSpace) {
        RemoveRoot(node);
    }
}

// The pane's NodeId is cleared even when the node or tab cannot be found. With prune false an
// emptied node stays in the tree, which lets a caller keep using its pointers.
void RemovePaneFromNode(DockPaneId pane, bool prune) {
    DockPaneState& state = PaneState(pane);
    DockNode* node = FindNode(state.NodeId);
    state.NodeId = 0;
    if (!node) return;
    auto it = std::find(node->Tabs.begin(), node->Tabs.end(), pane);
    if (it == node->Tabs.end()) return;
    size_t index = static_cast<size_t>(it - node->Tabs.begin());
    node->Tabs.erase(it);
    if (node->Selected == pane) {
        // The neighbour that takes the place of a removed selected tab, as a tab bar does.
        node->Selected = node->Tabs.empty() ? -1 : node->Tabs[std::min(index, node->Tabs.size() - 1)];
        // The first live tab from the removed place onward is preferred. If there is none, the
        // neighbour chosen above stays selected.
        for (size_t i = index; i < node->Tabs.size(); ++i)
            if (IsPaneLive(node->Tabs[i])) { node->Selected = node->Tabs[i]; break; }
    }
    if (prune) PruneEmptyNode(node);
}

// The first child takes its share of the room left by the separator, rounded to whole pixels;
// both keep at least the minimum while there is room for two minimums.
void LayoutNodeTree(DockNode* node, ImVec2 pos, ImVec2 size) {
    node->Pos = ImTrunc(pos);
    node->Size = ImMax(ImTrunc(size), ImVec2(0.0f, 0.0f));
    if (node->IsLeaf()) return;
    const int axis = node->SplitAxis == ImGuiAxis_Y ? 1 : 0;
    const float total = axis ? node->Size.y : node->Size.x;
    const float avail = ImMax(0.0f, total - kSeparatorSize);
    for (int i = 0; i < 2; ++i) {
        // SizeRef is a wish in pixels for one layout. With 400 available, a second child asking
        // for 100 gives a ratio of 0.75; if both ask, the second wins. It is cleared afterwards,
        // or it would undo separator drags on every layout.
        float ref = axis ? node->Child[i]->SizeRef.y : node->Child[i]->SizeRef.x;
        if (ref > 0.0f && avail > 0.0f) node->SplitRatio = ImClamp(i == 0 ? ref / avail : 1.0f - ref / avail, 0.0f, 1.0f);
        node->Child[i]->SizeRef = ImVec2(0.0f, 0.0f);
    }
    // Adding a half rounds to the nearest pixel: 301 at a ratio of 0.5 gives 151, and the second
    // child gets the remaining 150, so no pixel is lost.
    float first = ImFloor(avail * node->SplitRatio + 0.5f);
    // The minimum changes this layout but not SplitRatio, so a tree that grows again gets its old
    // share back.
    if (avail >= 2.0f * kMinNodeSize) first = ImClamp(first, kMinNodeSize, avail - kMinNodeSize);
    ImVec2 size0 = node->Size, size1 = node->Size, pos1 = node->Pos;
    if (axis) {
        size0.y = first;
        size1.y = avail - first;
        pos1.y += first + kSeparatorSize;
    } else {
        size0.x = first;
        size1.x = avail - first;
        pos1.x += first + kSeparatorSize;
    }
    LayoutNodeTree(node->Child[0], node->Pos, size0);
    LayoutNodeTree(node->Child[1], pos1, size1);
}

// Panes of one floating tree call this in turn; the frame mark lets the first one do the layout.
// Dock spaces are laid out when they are submitted.
void LayoutRootIfDue(DockNode* root) {
    if (!root || root->IsDockSpace || root->LastSubmitFrame == FrameCount()) return;
    root->LastSubmitFrame = FrameCount();
    LayoutNodeTree(root, root->Pos, root->Size);
}

bool IsRootShown(const DockNode* root) {
    if (!root) return false;
    // Last frame counts too, so panes begun before their dock space is submitted in this frame
    // still show.
    return !root->IsDockSpace || root->LastSubmitFrame >= FrameCount() - 1;
}

}  // namespace Dock
