// Submitting a dock space: its tree is laid out over a rectangle every frame and the
// separators between split parts can be dragged.
#include "shell/dock/dock_internal.h"

namespace {

// The line is one pixel; the pointer may miss it by this much on either side.
constexpr float kSeparatorGrab = 4.0f;

// Pane windows lie over the host window and cover the grab band beside the line, so hovering a
// pane of this tree must count as well. A window of another tree in front of the separator blocks
// it.
bool HoverBelongsTo(const DockNode* root) {
    ImGuiContext& g = *GImGui;
    if (!g.HoveredWindow) return false;
    ImGuiWindow* hovered = g.HoveredWindow->RootWindow;
    if (hovered == root->HostWindow) return true;
    DockPaneId pane = Dock::FindPaneByWindow(hovered);
    return pane >= 0 && Dock::GetRootNode(Dock::GetPaneNode(pane)) == root;
}

// Handles the node's own separator before its children's, because a drag here lays the subtree out
// again and the children must be read at their new places. Needs a tree that has already been laid
// out.
void SeparatorsOf(DockNode* node, DockNode* root, ImDrawList* drawList) {
    if (node->IsLeaf()) return;
    ImGuiContext& g = *GImGui;
    const int axis = node->SplitAxis == ImGuiAxis_Y ? 1 : 0;
    DockNode* first = node->Child[0];
    ImRect line = node->Rect();
    if (axis) {
        line.Min.y = first->Pos.y + first->Size.y;
        line.Max.y = line.Min.y + Dock::kSeparatorSize;
    } else {
        line.Min.x = first->Pos.x + first->Size.x;
        line.Max.x = line.Min.x + Dock::kSeparatorSize;
    }
    ImRect grab = line;
    grab.Min[axis] -= kSeparatorGrab;
    grab.Max[axis] += kSeparatorGrab;
    // Seeding the hash with the node's id tells the separators of one tree apart and keeps the id
    // the same from frame to frame, which a drag relies on.
    const ImGuiID id = ImHashStr("##DockSeparator", 0, node->Id);
    const bool dragging = Dock::GetTabDrag().Pane >= 0;
    bool hovered = false;
    // A separator is not taken while another item is active or a tab is being dragged. The false
    // turns off clipping to the current window, since the test is about the tree's rectangle.
    if (g.ActiveId == 0 && !dragging && ImGui::IsMouseHoveringRect(grab.Min, grab.Max, false) && HoverBelongsTo(root)) {
        hovered = true;
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            ImGui::SetActiveID(id, g.CurrentWindow);
            // Remembers where on the line the press landed, so the line does not jump to the
            // pointer. A press 3 pixels left of it stores -3, and subtracting that later gives the
            // line's old position again.
            g.ActiveIdClickOffset = g.IO.MousePos - line.Min;
        }
    }
    const bool active = g.ActiveId == id;
    if (active) {
        // The library drops an active id that is not kept alive during a frame, which would end
        // the drag.
        ImGui::KeepAliveID(id);
        if (g.IO.MouseDown[ImGuiMouseButton_Left]) {
            const float avail = node->Size[axis] - Dock::kSeparatorSize;
            const float wanted = g.IO.MousePos[axis] - g.ActiveIdClickOffset[axis] - node->Pos[axis];
            if (avail > 0.0f) {
                // The position is stored as a share of the room: 100 wanted out of 400 gives 0.25,
                // and a pointer far outside stops at 0 or 1. The minimum part size is applied
                // later, in the layout.
                node->SplitRatio = ImClamp(wanted, 0.0f, avail) / avail;
                // Only this subtree changes, so it is laid out again in its own rectangle; nodes
                // above and beside it stay put.
                Dock::LayoutNodeTree(node, node->Pos, node->Size);
            }
        } else {
            ImGui::ClearActiveID();
        }
    }
    if (hovered || active) ImGui::SetMouseCursor(axis ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
    // The drag may just have moved the first child, so the line is measured again before it is
    // drawn.
    if (axis) {
        line.Min.y = first->Pos.y + first->Size.y;
        line.Max.y = line.Min.y + Dock::kSeparatorSize;
    } else {
        line.Min.x = first->Pos.x + first->Size.x;
        line.Max.x = line.Min.x + Dock::kSeparatorSize;
    }
    const ImGuiCol colour = active ? ImGuiCol_SeparatorActive : hovered ? ImGuiCol_SeparatorHovered : ImGuiCol_Separator;
    drawList->AddRectFilled(line.Min, line.Max, ImGui::GetColorU32(colour));
    SeparatorsOf(node->Child[0], root, drawList);
    SeparatorsOf(node->Child[1], root, drawList);
}

}  // namespace

namespace Dock {

ImGuiID DockSpace(ImGuiID id, const ImVec2& size) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 pos = window->DC.CursorPos;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ImVec2 wanted = size;
    // Zero or less means the room left plus that value: -20 with 300 available gives 280. The
    // floor of 4 keeps the rectangle from vanishing or turning inside out.
    if (wanted.x <= 0.0f) wanted.x = ImMax(avail.x + wanted.x, 4.0f);
    if (wanted.y <= 0.0f) wanted.y = ImMax(avail.y + wanted.y, 4.0f);
    const ImRect rect(pos, pos + wanted);
    DockSpaceOverRect(id, rect, Ctx().MainHost);
    ImGui::ItemSize(rect);
    return id;
}

void DockSpaceOverRect(ImGuiID id, const ImRect& rect, DockHostId host) {
    DockContext& c = Ctx();
    DockNode* root = FindNode(id);
    if (root && !root->IsRoot()) return;  // an id that names a part of another tree
    if (!root) {
        root = CreateNode(id);
        c.RootOrder.push_back(id);
    }
    // Set on every submission, so an existing root with this id becomes a dock space and follows
    // the window it is now submitted from.
    root->IsDockSpace = true;
    root->Host = host;
    root->HostWindow = ImGui::GetCurrentWindow();
    // IsRootShown reads this mark; a dock space that is no longer submitted stops showing its
    // panes.
    root->LastSubmitFrame = FrameCount();
    LayoutNodeTree(root, rect.Min, rect.GetSize());
    SeparatorsOf(root, root, root->HostWindow->DrawList);
}

}  // namespace Dock
