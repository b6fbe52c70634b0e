// A pane's window: begun on its node's rectangle every frame, shown only while it is the
// visible tab of its node, with the node's tab strip across its top.
#include <unordered_map>

#include "shell/dock/dock_internal.h"

namespace {

const ImVec2 kDefaultFloatingSize(480.0f, 320.0f);

ImGuiID MakeFloatingRootWithId(ImGuiID id, DockPaneId pane, const ImRect& rect, DockHostId host) {
    DockContext& c = Dock::Ctx();
    if (host == 0) {
        bool refused = false;
        host = Dock::HostForFloatingRect(rect, &refused);
        if (host == 0) host = c.MainHost;  // not a tear-off: the pane must show somewhere
    }
    if (id != 0 && Dock::FindNode(id)) Dock::BuilderRemoveNode(id);
    DockNode* root = Dock::CreateNode(id);
    root->Host = host;
    c.RootOrder.push_back(root->Id);
    Dock::LayoutNodeTree(root, rect.Min, rect.GetSize());
    if (pane >= 0) {
        DockNode* old = Dock::GetPaneNode(pane);
        Dock::RemovePaneFromNode(pane, old && old->IsFloatingRoot());
        Dock::AddPaneToNode(root, pane);
    }
    return root->Id;
}

void ApplyDockRequest(DockPaneId pane, DockPaneState& state, const ImRect& fallbackRect) {
    DockContext& c = Dock::Ctx();
    const ImGuiCond cond = c.NextDockCond;
    const ImGuiID id = c.NextDockNode;
    c.NextDockCond = 0;
    c.NextDockNode = 0;
    if (cond == 0) return;
    bool apply = cond == ImGuiCond_Always || (cond == ImGuiCond_FirstUseEver && state.NodeId == 0) ||
                 ((cond == ImGuiCond_Once || cond == ImGuiCond_Appearing) && !state.OnceDockDone);
    if (cond == ImGuiCond_Once || cond == ImGuiCond_Appearing) state.OnceDockDone = true;
    if (!apply || id == 0) return;
    DockNode* target = Dock::FindNode(id);
    if (!target) {
        MakeFloatingRootWithId(id, pane, fallbackRect, 0);
        return;
    }
    target = Dock::FirstLeaf(target);
    if (state.NodeId == target->Id) return;
    DockNode* old = Dock::FindNode(state.NodeId);
    Dock::RemovePaneFromNode(pane, old && old->IsFloatingRoot());
    Dock::AddPaneToNode(target, pane);
}

// The library puts a new window that never comes to the front at the very back, behind the
// window its dock space lives in, where it would never be hovered.
void KeepAboveHostWindow(ImGuiWindow* window, ImGuiWindow* host) {
    if (!host || host == window) return;
    ImGuiContext& g = *GImGui;
    int index = ImGui::FindWindowDisplayIndex(window);
    int hostIndex = ImGui::FindWindowDisplayIndex(host);
    if (index < 0 || hostIndex < 0 || index > hostIndex) return;
    g.Windows.erase(g.Windows.Data + index);
    --hostIndex;
    g.Windows.insert(g.Windows.Data + hostIndex + 1, window);
}

}  // namespace

namespace Dock {

void SetNextPaneDock(ImGuiID nodeId, ImGuiCond cond) {
    DockContext& c = Ctx();
    c.NextDockNode = nodeId;
    c.NextDockCond = cond == 0 ? ImGuiCond_Always : cond;
}

ImGuiID MakeFloatingRoot(DockPaneId pane, const ImRect& rect, DockHostId host) {
    return MakeFloatingRootWithId(0, pane, rect, host);
}

void UndockPane(DockPaneId pane) {
    if (pane < 0) return;
    RemovePaneFromNode(pane, true);
}

DockNode* GetPaneNode(DockPaneId pane) {
    const DockPaneState* state = FindPaneState(pane);
    return state ? FindNode(state->NodeId) : nullptr;
}

ImGuiWindow* GetPaneWindow(DockPaneId pane) {
    const DockPaneState* state = FindPaneState(pane);
    return state ? state->Window : nullptr;
}

ImGuiID GetPaneTabId(DockPaneId pane) {
    const DockPaneState* state = FindPaneState(pane);
    return state ? state->TabId : 0;
}

DockPaneId FindPaneByWindow(const ImGuiWindow* window) {
    if (!window) return -1;
    const auto& panes = Ctx().Panes;
    for (size_t i = 0; i < panes.size(); ++i)
        if (panes[i].Window == window) return static_cast<DockPaneId>(i);
    return -1;
}

DockHostId GetPaneHost(DockPaneId pane) {
    DockNode* root = GetRootNode(GetPaneNode(pane));
    return root ? root->Host : 0;
}

bool BeginPaneWindow(DockPaneId pane, const char* name, bool* open, ImGuiWindowFlags flags) {
    IM_ASSERT(pane >= 0 && name);
    DockContext& c = Ctx();
    ImGuiContext& g = *GImGui;
    DockPaneState& state = PaneState(pane);
    state.Label.assign(name, ImGui::FindRenderedTextEnd(name));
    state.TabId = ImHashStr(name);
    state.HasCloseButton = open != nullptr;
    state.LastFrameBegun = FrameCount();
    if (state.CloseRequested) {
        if (open) *open = false;
        state.CloseRequested = false;
    }

    // A placement asked with SetNextWindowPos/Size moves a floating pane; a docked one keeps its node.
    const bool hasPos = (g.NextWindowData.Flags & ImGuiNextWindowDataFlags_HasPos) != 0;
    const bool hasSize = (g.NextWindowData.Flags & ImGuiNextWindowDataFlags_HasSize) != 0;
    ImRect wanted = state.LastRect;
    if (wanted.GetWidth() <= 0.0f || wanted.GetHeight() <= 0.0f)
        wanted = ImRect(c.MainHostRect.Min + ImVec2(60.0f, 60.0f), c.MainHostRect.Min + ImVec2(60.0f, 60.0f) + kDefaultFloatingSize);
    if (hasPos) wanted.Translate(g.NextWindowData.PosVal - wanted.Min);
    if (hasSize && g.NextWindowData.SizeVal.x > 0.0f && g.NextWindowData.SizeVal.y > 0.0f)
        wanted.Max = wanted.Min + g.NextWindowData.SizeVal;

    ApplyDockRequest(pane, state, wanted);
    DockNode* node = GetPaneNode(pane);
    if (!node) {
        MakeFloatingRootWithId(0, pane, wanted, 0);
        node = GetPaneNode(pane);
    }
    DockNode* root = GetRootNode(node);
    if (root == node && root->IsFloatingRoot() && (hasPos || hasSize)) LayoutNodeTree(root, wanted.Min, wanted.GetSize());
    LayoutRootIfDue(root);

    const DockPaneId selected = GetSelectedPane(node);
    if (selected >= 0) node->Selected = selected;
    const bool visible = IsRootShown(root) && selected == pane;

    ImGui::SetNextWindowPos(node->Pos, ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImMax(node->Size, ImVec2(1.0f, 1.0f)), ImGuiCond_Always);
    // A floating window shown inside the main window is sized at its edges like any window (a
    // native one is sized by its own borders); one riding on the pointer is not.
    const bool following = IsTabDragActive() && c.Drag.MovesWindow && c.Drag.Pane == pane;
    const bool sizable = root == node && root->IsFloatingRoot() && root->Host == c.MainHost && !following;
    flags |= ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
             ImGuiWindowFlags_NoSavedSettings;
    if (!sizable) flags |= ImGuiWindowFlags_NoResize;
    // Docked panes stay under the floating ones, as they would inside their dock space's window.
    if (root->IsDockSpace) flags |= ImGuiWindowFlags_NoBringToFrontOnFocus;
    // A window following the pointer lets the pointer find the strips under it.
    if (following) flags |= ImGuiWindowFlags_NoMouseInputs;
    const bool shown = ImGui::Begin(name, open, flags);
    ImGuiWindow* window = g.CurrentWindow;
    // Sized at an edge this frame: the floating window takes the new rectangle.
    if (sizable && visible && (window->Pos.x != node->Pos.x || window->Pos.y != node->Pos.y ||
                               window->Size.x != node->Size.x || window->Size.y != node->Size.y))
        LayoutNodeTree(root, window->Pos, window->Size);
    if (root->IsDockSpace) KeepAboveHostWindow(window, root->HostWindow);
    state.Window = window;
    state.LastRect = node->Rect();
    c.PaneStack.push_back(pane);
    if (!visible) {
        ImGui::SetWindowHiddenAndSkipItemsForCurrentFrame(window);
        return false;
    }
    if (!shown) return false;
    if (!node->HiddenTabBar) {
        DrawTabStrip(node, window);
        // The contents start under the strip, as under a title bar.
        const float bar = kTabBarHeight;
        window->DC.CursorPos.y += bar;
        window->DC.CursorStartPos.y += bar;
        window->DC.CursorMaxPos.y += bar;
        window->DC.CursorPosPrevLine.y += bar;
    }
    return true;
}

void EndPaneWindow() {
    DockContext& c = Ctx();
    IM_ASSERT(!c.PaneStack.empty() && "EndPaneWindow without BeginPaneWindow");
    if (!c.PaneStack.empty()) c.PaneStack.pop_back();
    ImGui::End();
}

// Docked panes never come to the front on focus, but a pane window made after a floating one
// starts in front of it; floating panes are lifted back over them.
void KeepFloatingPanesInFront() {
    ImGuiContext& g = *GImGui;
    DockContext& c = Ctx();
    std::unordered_map<const ImGuiWindow*, DockPaneId> paneOf;
    for (size_t i = 0; i < c.Panes.size(); ++i)
        if (c.Panes[i].Window) paneOf[c.Panes[i].Window] = static_cast<DockPaneId>(i);
    int highestDocked = -1;
    std::vector<ImGuiWindow*> floating;
    for (int i = 0; i < g.Windows.Size; ++i) {
        auto it = paneOf.find(g.Windows[i]);
        if (it == paneOf.end()) continue;
        DockNode* root = GetRootNode(GetPaneNode(it->second));
        if (!root) continue;
        if (root->IsDockSpace)
            highestDocked = i;
        else
            floating.push_back(g.Windows[i]);
    }
    // Once one is lifted, every later one follows, so the floating panes keep their own order.
    bool lifting = false;
    for (ImGuiWindow* window : floating) {
        lifting = lifting || ImGui::FindWindowDisplayIndex(window) < highestDocked;
        if (lifting) ImGui::BringWindowToDisplayFront(window);
    }
}

}  // namespace Dock
