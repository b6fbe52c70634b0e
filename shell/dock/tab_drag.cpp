// Dragging a tab: it starts once the pointer leaves the drag threshold, follows the strip and
// slot under the pointer, and on release reorders, moves to another strip or tears off into a
// floating root of its own.
#include "shell/dock/dock_internal.h"
#include "shell/dock/tab_look.h"

namespace Dock {

// Node 0 means no target, and a drop there tears the tab off. A node with slot -1 is a target that
// takes the tab at its end.
void FindDropTarget(ImVec2 point, ImGuiID* nodeId, int* slot) {
    ImGuiContext& g = *GImGui;
    *nodeId = 0;
    *slot = -1;
    // The pointer may be over a child window inside a pane; its root window is the one a pane is
    // known by.
    ImGuiWindow* hovered = g.HoveredWindow ? g.HoveredWindow->RootWindow : nullptr;
    if (!hovered) return;
    const DockPaneId pane = FindPaneByWindow(hovered);
    if (pane >= 0) {
        DockNode* node = GetPaneNode(pane);
        if (!node || node->HiddenTabBar || !IsRootShown(GetRootNode(node))) return;
        // A window that follows the pointer is under it until the library skips it for input.
        const DockTabDrag& drag = Ctx().Drag;
        if (drag.MovesWindow && node == GetPaneNode(drag.Pane)) return;
        const float stripHeight = ImMax(kTabBarHeight, g.FontSize);
        const ImRect strip(node->Pos, ImVec2(node->Pos.x + node->Size.x, node->Pos.y + stripHeight));
        // Only the strip takes tabs. Over a pane's contents the result stays empty, so a drop
        // there tears off.
        if (!strip.Contains(point)) return;
        const DockStripLayout layout = LayoutStrip(node);
        *nodeId = node->Id;
        const int count = static_cast<int>(layout.Tabs.size());
        const float x = point.x - layout.Bar.Min.x;
        if (x < 0.0f) {
            *slot = 0;  // over the icon: in front of the first tab
        } else if (layout.TabWidth > 0.0f) {
            // With tabs 100 wide and three of them, x = 250 gives slot 2, while x = 320 gives 3,
            // which is past the last tab and becomes -1, append.
            const int k = static_cast<int>(x / layout.TabWidth);
            *slot = k < count ? k : -1;
        }
        return;
    }
    // An emptied part of a dock space still takes a tab.
    DockContext& c = Ctx();
    for (ImGuiID rootId : c.RootOrder) {
        DockNode* root = FindNode(rootId);
        if (!root || !root->IsDockSpace || root->HostWindow != hovered || !IsRootShown(root)) continue;
        DockNode* node = root;
        // Goes down to a leaf, taking the second side whenever the first does not hold the point.
        // That guess may be wrong on a separator or outside the tree, so the leaf's rectangle is
        // tested afterwards.
        while (!node->IsLeaf()) {
            DockNode* first = node->Child[0];
            node = first->Rect().Contains(point) ? first : node->Child[1];
        }
        if (node->Rect().Contains(point) && GetTabCount(node) == 0) {
            *nodeId = node->Id;
            return;
        }
    }
}

namespace {

// A slot counts the live tabs without the dragged one, while Tabs also holds panes that are not
// live, so the slot is translated. With tabs A, H, B where H is not live, slot 1 means B, and the
// pane goes in at index 2, just before it.
void MovePaneToSlot(DockPaneId pane, DockNode* target, int slot) {
    std::vector<DockPaneId> shown;
    for (DockPaneId other : target->Tabs)
        if (other != pane && IsPaneLive(other)) shown.push_back(other);
    DockNode* source = GetPaneNode(pane);
    // Removed before the index is looked up, so the index fits the list it is inserted into. It
    // also keeps AddPaneToNode from returning early when source and target are the same node.
    RemovePaneFromNode(pane, false);
    int index = -1;
    if (slot >= 0 && slot < static_cast<int>(shown.size()))
        for (size_t i = 0; i < target->Tabs.size(); ++i)
            if (target->Tabs[i] == shown[static_cast<size_t>(slot)]) index = static_cast<int>(i);
    AddPaneToNode(target, pane, index);
    target->Selected = pane;
    // Pruning last: the target may be the source's sibling, which merges into their parent.
    if (source != target) PruneEmptyNode(source);
}

// Either moves a whole floating window or takes the pane out into a new floating root. The
// rectangle is where the window should land.
DockDropKind TearOff(DockPaneId pane, const ImRect& rect) {
    DockContext& c = Ctx();
    DockNode* source = GetPaneNode(pane);
    if (source && source->IsFloatingRoot() && source->IsLeaf() && GetTabCount(source) <= 1) {
        // The only tab of a floating window drags the whole window.
        const DockHostId oldHost = source->Host;
        // The window must lie wholly inside the main host to join it. One that already has a host
        // of its own keeps it while outside, and one leaving the main host has to ask for a host,
        // which may be refused.
        const bool inMain = c.MainHostRect.Contains(rect);
        DockHostId host = oldHost;
        if (inMain) {
            host = c.MainHost;
        } else if (oldHost == c.MainHost) {
            bool refused = false;
            host = HostForFloatingRect(rect, &refused);
            if (refused) {
                // It followed the pointer: back to where the drag found it.
                if (c.Drag.MovesWindow) LayoutNodeTree(source, c.Drag.StartPos, source->Size);
                return DockDropKind::TearOffRefused;
            }
        }
        // The root changes host before the old one is offered for release, so it no longer names
        // the old host at that point.
        source->Host = host;
        LayoutNodeTree(source, rect.Min, rect.GetSize());
        if (host != oldHost) ReleaseHostIfUnused(oldHost);
        return DockDropKind::TearOff;
    }
    bool refused = false;
    // The host is settled before anything is touched, so a refusal leaves the tree unchanged.
    const DockHostId host = HostForFloatingRect(rect, &refused);
    if (refused) return DockDropKind::TearOffRefused;  // the pane stays where it was
    // This may free the source node, which is not used below.
    RemovePaneFromNode(pane, true);
    DockNode* root = CreateNode(0);
    root->Host = host;
    c.RootOrder.push_back(root->Id);
    LayoutNodeTree(root, rect.Min, rect.GetSize());
    AddPaneToNode(root, pane);
    return DockDropKind::TearOff;
}

// Carries out the drop and records it in LastDrop. The target is the one found by the last update
// before the release, while a torn-off window is placed from the pointer's present position.
void DropTab() {
    DockContext& c = Ctx();
    const DockTabDrag drag = c.Drag;
    DockNode* source = GetPaneNode(drag.Pane);
    if (!source) return;
    DockDropResult result;
    result.Pane = drag.Pane;
    // The origin is noted before the move, which may free the source node.
    result.FromNode = source->Id;
    result.FromSlot = GetTabIndex(drag.Pane);
    DockNode* target = FindNode(drag.TargetNode);
    if (target && target->IsLeaf()) {
        result.Kind = target == source ? DockDropKind::Reorder : DockDropKind::Move;
        MovePaneToSlot(drag.Pane, target, drag.TargetSlot);
    } else {
        // Taking off the grab offset turns the pointer position into the window's corner, so the
        // window lands where it was held. It keeps the size of the node it leaves.
        const ImVec2 pos = ImGui::GetIO().MousePos - drag.GrabOffset;
        result.Kind = TearOff(drag.Pane, ImRect(pos, pos + source->Size));
    }
    // Looked up again because pruning may have merged the target into its parent, freeing that
    // node and giving the pane another id.
    DockNode* landed = GetPaneNode(drag.Pane);
    result.ToNode = landed ? landed->Id : 0;
    result.ToSlot = GetTabIndex(drag.Pane);
    result.Host = GetPaneHost(drag.Pane);
    result.Frame = FrameCount();
    c.LastDrop = result;
    if (ImGuiWindow* window = GetPaneWindow(drag.Pane)) ImGui::FocusWindow(window);
}

void ResetDrag() {
    DockContext& c = Ctx();
    TabUiState& ui = *c.TabUi;
    // Done while the drag still knows its item, and only if that item is the active one, so
    // another item's hold is not broken.
    if (GImGui->ActiveId == c.Drag.ItemId && c.Drag.ItemId != 0) ImGui::ClearActiveID();
    c.Drag = DockTabDrag();
    ui.DraggedTabId = static_cast<ImGuiID>(-1);
    ui.DragSlot = -1.0f;
    ui.TabOffsetX = 0.0f;
    ui.DraggedWindowPos = ImVec2(0.0f, 0.0f);
    ui.HoveredDropSlot = -1;
}

}  // namespace

// Runs one frame of a drag: a press waits for the threshold, an active drag follows the pointer,
// and a release drops the tab and resets the state.
void UpdateTabDrag() {
    DockContext& c = Ctx();
    ImGuiContext& g = *GImGui;
    DockTabDrag& drag = c.Drag;
    if (drag.Pane < 0) return;
    if (g.ActiveId == drag.ItemId) ImGui::KeepAliveID(drag.ItemId);
    // A pane that lost its node ends the drag too; DropTab then returns without recording a
    // result. A press that never passed the threshold resets without a drop.
    if (!g.IO.MouseDown[ImGuiMouseButton_Left] || !GetPaneNode(drag.Pane)) {
        if (drag.Active) DropTab();
        ResetDrag();
        return;
    }
    TabUiState& ui = *c.TabUi;
    if (!drag.Active && ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left)) {
        drag.Active = true;
        DockNode* source = GetPaneNode(drag.Pane);
        ui.DraggedTabId = GetPaneTabId(drag.Pane);
        ui.DragSlot = static_cast<float>(drag.SourceSlot);
        ui.TabOffsetX = drag.TabGrab.x;
        ui.DraggedWindowPos = source->Pos;
        // The same test as in TearOff: a floating window with a single tab moves as a whole
        // instead of giving up its tab.
        drag.MovesWindow = source->IsFloatingRoot() && source->IsLeaf() && GetTabCount(source) <= 1;
        // Kept so TearOff can put the window back if no host is granted.
        drag.StartPos = source->Pos;
    }
    if (drag.Active && drag.MovesWindow) {
        DockNode* root = GetPaneNode(drag.Pane);
        // Moving the root itself makes the pane's window follow, since it is begun on its node's
        // rectangle.
        LayoutNodeTree(root, g.IO.MousePos - drag.GrabOffset, root->Size);
    }
    if (drag.Active) {
        // Searched afresh on every update, so leaving a strip clears the target again.
        FindDropTarget(g.IO.MousePos, &drag.TargetNode, &drag.TargetSlot);
        ui.HoveredDropSlot = drag.TargetNode != 0 ? drag.TargetSlot : -1;
        ui.LabelPos.x = -1.0f;
    }
}

// Off every strip, the tab follows the pointer on top of everything.
void DrawDragGhost() {
    DockContext& c = Ctx();
    // Over a strip there is a target, and a moving window already follows the pointer, so neither
    // case needs a ghost.
    if (!IsTabDragActive() || c.Drag.TargetNode != 0 || c.Drag.MovesWindow) return;
    DockNode* source = GetPaneNode(c.Drag.Pane);
    if (!source) return;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const ImVec2 windowPos = mouse - c.Drag.GrabOffset;
    const float width = DockedTabWidth(source);
    // The outline hangs from the grab point in the window and the tab from the grab point in the
    // tab, so both keep their place under the pointer.
    const ImVec2 tabPos = mouse - c.Drag.TabGrab;
    const ImRect tab(tabPos, tabPos + ImVec2(width, kTabBarHeight));
    ImRect label = tab;
    label.Max.x -= 12.0f;
    // Half the spare height centres the label: a bar of 24 with a font of 14 would give 5. A font
    // taller than the bar gives 0.
    const float padY = ImMax(0.0f, (kTabBarHeight - GImGui->FontSize) * 0.5f);
    // The ghost may lie over any window, and over several at once: each host draws its part.
    std::vector<DockHostId> hosts = GetExtraHosts();
    hosts.insert(hosts.begin(), c.MainHost);
    for (DockHostId host : hosts) {
        const ImRect hostRect = GetHostRect(host);
        // The outline and the tab are tested separately, as the tab may reach a host that the
        // outline misses.
        if (!hostRect.Overlaps(ImRect(windowPos, windowPos + source->Size)) && !hostRect.Overlaps(tab)) continue;
        ImDrawList* drawList = GetHostForegroundDrawList(host);
        drawList->AddRect(windowPos, windowPos + source->Size, ImGui::GetColorU32(ImGuiCol_TabHovered), 0.0f, 0, 1.0f);
        DrawTabShape(drawList, tab, 0, ImGui::GetColorU32(ImGuiCol_TabHovered), TabShape_SlantRight);
        TabLabelAndCloseButton(drawList, label, 0, ImVec2(0.0f, padY), PaneState(c.Drag.Pane).Label.c_str(), 0, 0, true,
                               nullptr, nullptr);
    }
}

}  // namespace Dock
