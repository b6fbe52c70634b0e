// A node's tab strip: laid out from the width rule, drawn slanted with icons, separators and
// close buttons, and the preview of where a dragged tab would land.
#include "shell/dock/dock_internal.h"
#include "shell/dock/tab_look.h"

// The index is not checked against the tab count: the drop preview asks for the slot just after
// the last tab.
ImRect DockStripLayout::TabRect(int index) const {
    const float left = Bar.Min.x + TabWidth * static_cast<float>(index);
    return ImRect(left, Bar.Min.y, left + TabWidth, Bar.Max.y);
}

namespace Dock {

ImGuiID TabItemId(DockPaneId pane) {
    // Independent of the window drawing the strip: the strip moves to another pane's window
    // when the selection changes while the tab is held.
    const ImGuiID tabId = PaneState(pane).TabId;
    return ImHashData(&tabId, sizeof(tabId), ImHashStr("##DockTab"));
}

// Panes that are not live stay in the node's list but take no slot in the strip.
int GetTabCount(const DockNode* node) {
    if (!node) return 0;
    int count = 0;
    for (DockPaneId pane : node->Tabs) count += IsPaneLive(pane) ? 1 : 0;
    return count;
}

// The one source of strip geometry: drawing, tab rectangles and indices all come from here, so
// they agree. A null or split node gives the default layout.
DockStripLayout LayoutStrip(const DockNode* node) {
    DockStripLayout layout;
    if (!node || !node->IsLeaf()) return layout;
    for (DockPaneId pane : node->Tabs)
        if (IsPaneLive(pane)) layout.Tabs.push_back(pane);
    layout.TabWidth = DockedTabWidth(node);
    // The host is read from the root of the tree, so the climb comes first.
    const DockNode* root = node;
    while (root->Parent) root = root->Parent;
    const ImRect host = GetHostRect(root->Host);
    // Left of the tabs sits the application icon, on a node at its host's origin or on a whole tree.
    const bool atOrigin = node->Pos.x == host.Min.x && node->Pos.y == host.Min.y;
    const float left = node->Pos.x + ((atOrigin || !node->Parent) ? kIconSpace : 0.0f);
    // The right end never falls left of the start, so a node narrower than the icon space gets a
    // bar of zero width, not a negative one.
    layout.Bar = ImRect(left, node->Pos.y, ImMax(left, node->Pos.x + node->Size.x), node->Pos.y + kTabBarHeight);
    return layout;
}

// Counts live tabs only, so the result can differ from the pane's place in the node's own list. It
// is -1 for a pane that is not shown.
int GetTabIndex(DockPaneId pane) {
    const DockStripLayout layout = LayoutStrip(GetPaneNode(pane));
    for (size_t i = 0; i < layout.Tabs.size(); ++i)
        if (layout.Tabs[i] == pane) return static_cast<int>(i);
    return -1;
}

ImRect GetTabRect(DockPaneId pane) {
    const DockStripLayout layout = LayoutStrip(GetPaneNode(pane));
    for (size_t i = 0; i < layout.Tabs.size(); ++i)
        if (layout.Tabs[i] == pane) return layout.TabRect(static_cast<int>(i));
    return ImRect();
}

float GetWidthAllTabs(const DockNode* node) { return LayoutStrip(node).WidthAllTabs(); }
ImRect GetTabBarRect(const DockNode* node) { return LayoutStrip(node).Bar; }

// A selection that is not live gives way to the first live tab, but the node itself is left
// unchanged. With no live tab the stored selection comes back as it is.
DockPaneId GetSelectedPane(const DockNode* node) {
    if (!node) return -1;
    if (node->Selected >= 0 && IsPaneLive(node->Selected)) return node->Selected;
    for (DockPaneId pane : node->Tabs)
        if (IsPaneLive(pane)) return pane;
    return node->Selected;
}

void SelectPane(DockPaneId pane) {
    DockNode* node = GetPaneNode(pane);
    if (node) node->Selected = pane;
}

bool IsTabBarHidden(const DockNode* node) { return node && node->HiddenTabBar; }
void SetTabBarHidden(DockNode* node, bool hidden) {
    if (node) node->HiddenTabBar = hidden;
}

namespace {

void DrawSeparator(ImDrawList* drawList, float x, float top, float bottom) {
    drawList->AddLine(ImVec2(x, top), ImVec2(x, bottom), ImGui::GetColorU32(ImGuiCol_TextDisabled), 1.5f);
}

void DrawDropPreview(DockNode* node, const DockStripLayout& layout, ImDrawList* drawList) {
    DockContext& c = Ctx();
    const int count = static_cast<int>(layout.Tabs.size());
    // A slot out of range means the end: with three tabs, both -1 and 7 become 3.
    const int slot = c.Drag.TargetSlot < 0 || c.Drag.TargetSlot > count ? count : c.Drag.TargetSlot;
    ImRect preview = layout.TabRect(slot);
    // The preview may start after the last tab, so it is cut at the node's right edge and dropped
    // when a pixel or less remains.
    preview.Max.x = ImMin(preview.Max.x, node->Pos.x + node->Size.x);
    if (preview.GetWidth() <= 1.0f) return;
    DrawTabShape(drawList, preview, 0, ImGui::GetColorU32(ImGuiCol_TabHovered), TabShape_SlantRight);
    ImRect label = preview;
    // Keeps the label off the slanted right edge, which takes 12 pixels on a tab of normal width.
    label.Max.x -= 12.0f;
    const float padY = ImMax(0.0f, (kTabBarHeight - GImGui->FontSize) * 0.5f);
    TabLabelAndCloseButton(drawList, label, 0, ImVec2(0.0f, padY), PaneState(c.Drag.Pane).Label.c_str(), 0, 0,
                           true, nullptr, nullptr);
}

}  // namespace

// Each tab handles its press first and is drawn afterwards, so a click shows in the same frame. A
// press both selects the tab and records a possible drag; closing is only noted on the pane.
void DrawTabStrip(DockNode* node, ImGuiWindow* window) {
    ImGuiContext& g = *GImGui;
    DockContext& c = Ctx();
    TabUiState& ui = *c.TabUi;
    const DockStripLayout layout = LayoutStrip(node);
    ImDrawList* drawList = window->DrawList;
    // The last argument replaces the current clip rectangle instead of intersecting with it, so
    // the strip can use the whole window.
    ImGui::PushClipRect(window->Pos, window->Pos + window->Size, false);
    const bool barFocused = g.NavWindow && g.NavWindow->RootWindow == window;
    const float padY = ImMax(0.0f, (kTabBarHeight - g.FontSize) * 0.5f);
    int selectedIndex = -1;
    // Found before the loop because a separator depends on the tabs at both sides of it. It stays
    // -1 when the selected pane is not live.
    for (size_t i = 0; i < layout.Tabs.size(); ++i)
        if (layout.Tabs[i] == node->Selected) selectedIndex = static_cast<int>(i);

    for (int i = 0; i < static_cast<int>(layout.Tabs.size()); ++i) {
        const DockPaneId pane = layout.Tabs[static_cast<size_t>(i)];
        DockPaneState& state = PaneState(pane);
        ImRect rect = layout.TabRect(i);
        const ImGuiID id = TabItemId(pane);
        // The close button is submitted later on top of the tab; without this the tab would keep
        // the hover.
        ImGui::SetNextItemAllowOverlap();
        if (!ImGui::ItemAdd(rect, id)) continue;
        bool hovered = false, held = false;
        // Reports the press on mouse down, not on release, so a drag can start from the same
        // click.
        if (ImGui::ButtonBehavior(rect, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick)) {
            node->Selected = pane;
            selectedIndex = i;
            if (state.Window) ImGui::FocusWindow(state.Window);
            // A fresh record keeps nothing of an earlier drag. With the node at (100, 50), the tab
            // at (315, 50) and a press at (330, 60), the offsets are (230, 10) into the node and
            // (15, 10) into the tab.
            DockTabDrag drag;
            drag.Pane = pane;
            drag.ItemId = id;
            drag.SourceNode = node->Id;
            drag.SourceSlot = i;
            drag.GrabOffset = g.IO.MousePos - node->Pos;
            drag.TabGrab = g.IO.MousePos - rect.Min;
            c.Drag = drag;
        }
        // Read after the press handling, which may have just changed the selection.
        const bool contentsVisible = pane == node->Selected;
        ImGuiCol colour;
        if (held || hovered)
            colour = contentsVisible ? ImGuiCol_TabActive : ImGuiCol_TabHovered;
        else
            colour = contentsVisible ? ImGuiCol_TabActive : barFocused ? ImGuiCol_Tab : ImGuiCol_TabUnfocused;
        if (!contentsVisible) rect.Max.y -= 1.0f;
        DrawTabShape(drawList, rect, 0, ImGui::GetColorU32(colour), TabShape_SlantRight);
        ImRect labelRect = rect;
        labelRect.Max.x -= 12.0f;

        ImRect shifted = rect;
        shifted.Translate(ImVec2(-layout.Bar.GetWidth(), 0.0f));
        // Separators stand between two unselected tabs only: with tab 2 of 0 to 4 selected and the
        // pointer elsewhere, tabs 1 and 4 get one at their left edge.
        if (i > 0 && i != selectedIndex && i - 1 != selectedIndex && !hovered && !shifted.Contains(g.IO.MousePos))
            DrawSeparator(drawList, rect.Min.x, rect.Min.y + 10.0f, rect.Max.y - 9.0f);

        if (layout.Bar.GetWidth() > 30.0f && ui.TabIcons) {
            auto icon = ui.TabIcons->find(state.TabId);
            if (icon != ui.TabIcons->end()) {
                drawList->AddImage(icon->second, rect.Min + ImVec2(5.0f, 10.0f), rect.Min + ImVec2(21.0f, 26.0f));
                // The icon ends 21 pixels in, so with the label's own inset the text starts at 26.
                // A tab without an icon keeps its full label width.
                labelRect.Min.x += 21.0f;
            }
        }

        // Seeded with the tab's id, so each tab's button has its own; zero means no button.
        const ImGuiID closeId = state.HasCloseButton ? ImHashStr("#CLOSE", 0, id) : 0;
        bool justClosed = false, clipped = false;
        TabLabelAndCloseButton(drawList, labelRect, 0, ImVec2(0.0f, padY), state.Label.c_str(), id, closeId,
                               contentsVisible, &justClosed, &clipped);
        if (justClosed) state.CloseRequested = true;
        if (hovered) ui.HoveredTabWindow = state.Window;
        // The last item is still the tab here, because the label code restored it after the close
        // button.
        if (clipped && hovered && !held && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal))
            ShowTabTooltip(state.Label.c_str());
    }
    // Drawn after the loop so that it lies over the tabs.
    if (IsTabDragActive() && c.Drag.TargetNode == node->Id) DrawDropPreview(node, layout, drawList);
    ImGui::PopClipRect();
}

}  // namespace Dock
