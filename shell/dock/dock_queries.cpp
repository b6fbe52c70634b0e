// Where panes stand: in a split, floating, at their host's corners, under a point.
#include "shell/dock/dock_internal.h"

namespace Dock {

bool HasSplitParent(const DockNode* node) {
    // Every parent of this tree is a split with two sides.
    return node && node->Parent && node->Parent->Child[0] && node->Parent->Child[1];
}

// The answer comes from the root, so a part of a split inside a floating tree counts as floating
// too. A null node gives false.
bool IsFloating(const DockNode* node) {
    const DockNode* root = GetRootNode(const_cast<DockNode*>(node));
    return root && !root->IsDockSpace;
}

// The host is read from the root, the node on which DockSpaceOverRect and TearOff set it. Without
// a node the result is an empty rectangle.
static ImRect HostRectOf(const DockNode* node) {
    const DockNode* root = GetRootNode(const_cast<DockNode*>(node));
    return root ? GetHostRect(root->Host) : ImRect();
}

bool IsAtHostOrigin(DockPaneId pane) {
    const DockNode* node = GetPaneNode(pane);
    if (!node) return false;
    const ImRect host = HostRectOf(node);
    return node->Pos.x == host.Min.x && node->Pos.y == host.Min.y;
}

bool IsNodeAtHostTopRight(const DockNode* node) {
    if (!node) return false;
    const ImRect host = HostRectOf(node);
    // Ten pixels of slack on both edges: with the host's right edge at 800, a node ending at 791
    // passes and one ending at 790 does not. Reaching past the edge passes as well.
    return host.Min.y > node->Pos.y - 10.0f && node->Pos.x + node->Size.x + 10.0f > host.Max.x;
}

bool IsAtHostTopRight(DockPaneId pane) { return IsNodeAtHostTopRight(GetPaneNode(pane)); }

bool IsPaneInSplit(DockPaneId pane) {
    const DockNode* node = GetPaneNode(pane);
    return node && (node->Parent || node->Child[0]);
}

static bool SameRect(const ImRect& a, const ImRect& b) {
    return a.Min.x == b.Min.x && a.Min.y == b.Min.y && a.Max.x == b.Max.x && a.Max.y == b.Max.y;
}

bool IsPaneInsideHost(DockPaneId pane) {
    const DockNode* node = GetPaneNode(pane);
    if (!node) return false;
    const ImRect host = HostRectOf(node);
    if (!host.Contains(node->Rect())) return false;
    // A part of a split is smaller than its host even when the tree fills it, so for a split the
    // whole tree is measured.
    if (IsPaneInSplit(pane)) {
        const ImRect tree = GetRootNode(const_cast<DockNode*>(node))->Rect();
        return !SameRect(tree, host) && host.Contains(tree);
    }
    return !SameRect(node->Rect(), host);
}

// Walks from the end of the window list, where the frontmost window is, so the topmost matching
// pane wins. Windows that are no pane are passed over rather than ending the search. Host 0
// accepts every host, and -1 means no pane was found.
DockPaneId PaneAtPoint(ImVec2 point, DockHostId host) {
    ImGuiContext& g = *GImGui;
    for (int i = g.Windows.Size - 1; i >= 0; --i) {
        ImGuiWindow* window = g.Windows[i];
        // WasActive keeps windows that were begun last frame but have not been begun yet in this
        // one.
        if (!(window->Active || window->WasActive) || window->Hidden) continue;
        if (!window->Rect().Contains(point)) continue;
        const DockPaneId pane = FindPaneByWindow(window);
        if (pane < 0 || !IsPaneLive(pane)) continue;
        if (host != 0 && GetPaneHost(pane) != host) continue;
        return pane;
    }
    return -1;
}

}  // namespace Dock
