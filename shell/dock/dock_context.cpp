// The dock layer's context, its hosts and the per-pane records.
#include "shell/dock/dock_internal.h"

namespace Dock {
void UpdateTabDrag();  // tab_drag.cpp
void KeepFloatingPanesInFront();  // pane_window.cpp
}

namespace {
DockContext* gDock = nullptr;
}

namespace Dock {

// Only a context made while none is current becomes current; others need SetCurrentContext.
DockContext* CreateContext() {
    auto* context = new DockContext();
    if (!gDock) gDock = context;
    return context;
}

// Destroying the current context leaves none, and Ctx asserts until another is set.
void DestroyContext(DockContext* context) {
    if (gDock == context) gDock = nullptr;
    delete context;
}

void SetCurrentContext(DockContext* context) { gDock = context; }
DockContext* GetCurrentContext() { return gDock; }

DockContext& Ctx() {
    IM_ASSERT(gDock && "no current dock context");
    return *gDock;
}

int FrameCount() { return ImGui::GetFrameCount(); }

DockPaneState& PaneState(DockPaneId pane) {
    DockContext& c = Ctx();
    IM_ASSERT(pane >= 0);
    // Growing may move the table, so a reference from an earlier call must not be kept across a
    // call with a higher pane. With 3 entries, pane 5 grows it to 6.
    if (static_cast<size_t>(pane) >= c.Panes.size()) c.Panes.resize(static_cast<size_t>(pane) + 1);
    return c.Panes[static_cast<size_t>(pane)];
}

const DockPaneState* FindPaneState(DockPaneId pane) {
    DockContext& c = Ctx();
    if (pane < 0 || static_cast<size_t>(pane) >= c.Panes.size()) return nullptr;
    return &c.Panes[static_cast<size_t>(pane)];
}

bool IsPaneLive(DockPaneId pane) {
    const DockPaneState* state = FindPaneState(pane);
    // The frame of slack covers panes not yet begun this frame: at frame 100, one last begun at 99
    // is live and one at 98 is not.
    return state && state->LastFrameBegun >= FrameCount() - 1;
}

void NewFrame() {
    DockContext& c = Ctx();
    // A repeated call in the same frame does nothing, so a drag advances once per frame.
    if (c.NewFrameCount == FrameCount()) return;
    c.NewFrameCount = FrameCount();
    if (c.MainHostRectSet == false) c.MainHostRect = ImRect(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
    // The drag comes first because it can move floating roots, and the viewport has to span where
    // they end up.
    UpdateTabDrag();
    SpanViewportOverHosts();
}

void EndFrame() {
    KeepFloatingPanesInFront();
    DrawDragGhost();
}

void SetMainHost(DockHostId host, const ImRect& rect) {
    DockContext& c = Ctx();
    // Roots under the old main id are relabelled before MainHost changes; otherwise they would
    // count as shown by an extra host.
    for (auto& entry : c.Nodes)
        if (entry.second->IsRoot() && entry.second->Host == c.MainHost) entry.second->Host = host;
    c.MainHost = host;
    c.MainHostRect = rect;
    c.MainHostRectSet = true;
}

DockHostId GetMainHost() { return Ctx().MainHost; }

void SetHostProvider(DockHostProvider* provider) { Ctx().Provider = provider; }
void SetExtraHostsEnabled(bool enabled) { Ctx().ExtraHostsEnabled = enabled; }
bool AreExtraHostsEnabled() { return Ctx().ExtraHostsEnabled; }

std::vector<ImGuiID> GetHostRoots(DockHostId host) {
    std::vector<ImGuiID> roots;
    for (ImGuiID id : Ctx().RootOrder) {
        DockNode* root = FindNode(id);
        if (root && root->Host == host) roots.push_back(id);
    }
    return roots;
}

ImRect GetHostRect(DockHostId host) {
    DockContext& c = Ctx();
    if (host == c.MainHost) return c.MainHostRect;
    // An extra host has the rectangle of its first root, so the loop returns on its first pass; a
    // host without roots gives an empty rectangle.
    for (ImGuiID id : GetHostRoots(host)) return FindNode(id)->Rect();
    return ImRect();
}

void SetHostRect(DockHostId host, const ImRect& rect) {
    DockContext& c = Ctx();
    if (host == c.MainHost) {
        c.MainHostRect = rect;
        c.MainHostRectSet = true;
        return;
    }
    for (ImGuiID id : GetHostRoots(host)) {
        DockNode* root = FindNode(id);
        if (!root->IsDockSpace) LayoutNodeTree(root, rect.Min, rect.GetSize());
    }
}

// A floating root fully inside the main window stays in it, as the library merges a window
// into the viewport that contains it; anything else needs a native window of its own.
DockHostId HostForFloatingRect(const ImRect& rect, bool* refused) {
    DockContext& c = Ctx();
    if (refused) *refused = false;
    // With a main window from 0,0 to 800,600, a rectangle from 700,100 to 900,300 sticks out and
    // asks for a host. Without a provider, or with extra hosts off, it gets the main host and is
    // not reported as refused.
    if (c.MainHostRect.Contains(rect) || !c.Provider || !c.ExtraHostsEnabled) return c.MainHost;
    DockHostId host = c.Provider->CreateHost(rect);
    if (host == 0 && refused) *refused = true;
    return host;
}

void ReleaseHostIfUnused(DockHostId host) {
    DockContext& c = Ctx();
    // Call this after the root has been removed or given another host, since one remaining root
    // keeps the host alive.
    if (host == 0 || host == c.MainHost || !GetHostRoots(host).empty()) return;
    if (c.Provider) c.Provider->DestroyHost(host);
}

void SetTabUiState(TabUiState* state) {
    DockContext& c = Ctx();
    // The record is borrowed, so it must outlive its use here; null falls back to the context's
    // own, which keeps TabUi from being null.
    c.TabUi = state ? state : &c.OwnTabUi;
}

TabUiState& GetTabUiState() { return *Ctx().TabUi; }

const DockTabDrag& GetTabDrag() { return Ctx().Drag; }
// A pressed tab that has not passed the drag threshold has a pane but is not active, so it does
// not count.
bool IsTabDragActive() { return Ctx().Drag.Pane >= 0 && Ctx().Drag.Active; }
const DockDropResult& GetLastDrop() { return Ctx().LastDrop; }

}  // namespace Dock
