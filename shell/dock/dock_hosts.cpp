// Hosts beyond the main window: which one shows an interface window, the interface space that
// spans them all, and each host's share of a rendered frame.
#include <unordered_map>

#include "shell/dock/dock_internal.h"

namespace {

// Windows begun inside each other rarely nest deeper; the bound only guards a broken chain.
constexpr int kMaxParentSteps = 64;

using PaneByWindow = std::unordered_map<const ImGuiWindow*, DockPaneId>;

PaneByWindow MapPaneWindows() {
    PaneByWindow map;
    const auto& panes = Dock::Ctx().Panes;
    for (size_t i = 0; i < panes.size(); ++i)
        if (panes[i].Window) map[panes[i].Window] = static_cast<DockPaneId>(i);
    return map;
}

DockHostId HostOfPaneOrMain(DockPaneId pane) {
    const DockHostId host = Dock::GetPaneHost(pane);
    return host != 0 ? host : Dock::Ctx().MainHost;
}

DockHostId WindowHost(const ImGuiWindow* window, const PaneByWindow& panes) {
    DockContext& c = Dock::Ctx();
    const ImGuiWindow* step = window;
    for (int i = 0; step && i < kMaxParentSteps; ++i) {
        const ImGuiWindow* root = step->RootWindow ? step->RootWindow : step;
        auto found = panes.find(root);
        if (found != panes.end()) return HostOfPaneOrMain(found->second);
        // A popup or tooltip opened from a pane's contents shows with that pane.
        const ImGuiWindow* parent = root->ParentWindowInBeginStack;
        if (parent == root || parent == step) break;
        step = parent;
    }
    if (!window || c.MainHostRect.Contains(window->Pos)) return c.MainHost;
    for (ImGuiID id : c.RootOrder) {
        const DockNode* root = Dock::FindNode(id);
        if (root && root->Host != c.MainHost && root->Host != 0 && root->Rect().Contains(window->Pos)) return root->Host;
    }
    return c.MainHost;
}

void AddList(ImDrawData& data, ImDrawList* list) {
    data.CmdLists.push_back(list);
    data.CmdListsCount = data.CmdLists.Size;
    data.TotalVtxCount += list->VtxBuffer.Size;
    data.TotalIdxCount += list->IdxBuffer.Size;
}

}  // namespace

namespace Dock {

std::vector<DockHostId> GetExtraHosts() {
    DockContext& c = Ctx();
    std::vector<DockHostId> hosts;
    for (ImGuiID id : c.RootOrder) {
        const DockNode* root = FindNode(id);
        if (!root || root->Host == 0 || root->Host == c.MainHost) continue;
        bool seen = false;
        for (DockHostId host : hosts) seen = seen || host == root->Host;
        if (!seen) hosts.push_back(root->Host);
    }
    return hosts;
}

bool IsHostDragged(DockHostId host) {
    DockContext& c = Ctx();
    if (host == 0 || host == c.MainHost || !IsTabDragActive() || !c.Drag.MovesWindow) return false;
    return GetPaneHost(c.Drag.Pane) == host;
}

void RequestHostClose(DockHostId host) {
    DockContext& c = Ctx();
    if (host == 0 || host == c.MainHost) return;
    // A window closed while it was dragged stops following the pointer.
    if (IsHostDragged(host)) c.Drag.MovesWindow = false;
    // The close asks the visible pane of the window to close, as a close button would.
    DockPaneId closing = -1;
    for (ImGuiID id : GetHostRoots(host)) {
        const DockPaneId visible = GetSelectedPane(FirstLeaf(FindNode(id)));
        if (visible >= 0 && IsPaneLive(visible)) {
            closing = visible;
            break;
        }
    }
    if (closing >= 0 && PaneState(closing).HasCloseButton) PaneState(closing).CloseRequested = true;
    else closing = -1;
    // The native window goes. A floating window with other panes gets a window of its own
    // again where it stood; one refused or left with the closing pane only shows in the main
    // window until that pane is gone.
    for (ImGuiID id : GetHostRoots(host)) {
        DockNode* root = FindNode(id);
        std::vector<DockPaneId> panes;
        CollectNodePanes(root, panes);
        int staying = 0;
        for (DockPaneId pane : panes) staying += (pane != closing && IsPaneLive(pane)) ? 1 : 0;
        root->Host = c.MainHost;
        if (staying == 0) continue;
        bool refused = false;
        const DockHostId again = HostForFloatingRect(root->Rect(), &refused);
        if (again != 0 && !refused) {
            root->Host = again;
            continue;
        }
        if (!c.MainHostRect.Contains(root->Rect())) {
            const ImVec2 size = ImMin(root->Size, c.MainHostRect.GetSize());
            const ImVec2 pos = ImMax(c.MainHostRect.Min, ImMin(c.MainHostRect.Min + ImVec2(60.0f, 60.0f), c.MainHostRect.Max - size));
            LayoutNodeTree(root, pos, size);
        }
    }
    ReleaseHostIfUnused(host);
}

DockHostId GetWindowHost(const ImGuiWindow* window) { return WindowHost(window, MapPaneWindows()); }

// The library knows one viewport. Windows of other hosts lie outside the main window, where
// the library would clip them away, so the viewport is widened over every host; its work
// rectangle stays the main window's.
void SpanViewportOverHosts() {
    ImGuiContext& g = *GImGui;
    DockContext& c = Ctx();
    ImGuiViewportP* viewport = g.Viewports[0];
    ImRect space(viewport->Pos, viewport->Pos + viewport->Size);
    const ImRect before = space;
    for (ImGuiID id : c.RootOrder) {
        const DockNode* root = FindNode(id);
        if (root && root->Host != 0 && root->Host != c.MainHost) space.Add(root->Rect());
    }
    if (space.Min.x == before.Min.x && space.Min.y == before.Min.y && space.Max.x == before.Max.x &&
        space.Max.y == before.Max.y)
        return;
    viewport->Pos = space.Min;
    viewport->Size = space.GetSize();
    g.DrawListSharedData.ClipRectFullscreen = space.ToVec4();
}

std::vector<DockHostDrawData> SplitDrawDataByHost(ImDrawData* drawData) {
    DockContext& c = Ctx();
    std::vector<DockHostDrawData> hosts;
    for (DockHostId host : GetExtraHosts()) {
        DockHostDrawData entry;
        entry.Host = host;
        entry.Rect = GetHostRect(host);
        hosts.push_back(entry);
    }
    if (!drawData) return hosts;

    std::unordered_map<const ImDrawList*, DockHostId> hostOfList;
    if (!hosts.empty()) {
        const PaneByWindow panes = MapPaneWindows();
        for (ImGuiWindow* window : GImGui->Windows) {
            if (!window->Active || window->Hidden) continue;
            const DockHostId host = WindowHost(window, panes);
            if (host != c.MainHost) hostOfList[window->DrawList] = host;
        }
    }
    // Lists of hosts no longer shown go; the others are drawn last, over their host's windows.
    std::vector<ImDrawList*> foregrounds;
    for (size_t i = 0; i < c.Foregrounds.size();) {
        DockHostForeground& entry = c.Foregrounds[i];
        bool shown = false;
        for (const DockHostDrawData& host : hosts) shown = shown || host.Host == entry.Host;
        if (!shown) {
            c.Foregrounds.erase(c.Foregrounds.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
        if (entry.Frame != FrameCount()) continue;
        entry.List->_PopUnusedDrawCmd();
        if (entry.List->CmdBuffer.Size == 0 || entry.List->VtxBuffer.Size == 0) continue;
        hostOfList[entry.List.get()] = entry.Host;
        foregrounds.push_back(entry.List.get());
    }
    ImVector<ImDrawList*> lists;
    lists.swap(drawData->CmdLists);
    for (ImDrawList* list : foregrounds) lists.push_back(list);
    drawData->CmdListsCount = 0;
    drawData->TotalVtxCount = 0;
    drawData->TotalIdxCount = 0;
    for (ImDrawList* list : lists) {
        auto found = hostOfList.find(list);
        DockHostDrawData* target = nullptr;
        if (found != hostOfList.end())
            for (DockHostDrawData& entry : hosts)
                if (entry.Host == found->second) target = &entry;
        AddList(target ? target->DrawData : *drawData, list);
    }
    drawData->DisplayPos = c.MainHostRect.Min;
    drawData->DisplaySize = c.MainHostRect.GetSize();
    for (DockHostDrawData& entry : hosts) {
        entry.DrawData.Valid = true;
        entry.DrawData.DisplayPos = entry.Rect.Min;
        entry.DrawData.DisplaySize = entry.Rect.GetSize();
        entry.DrawData.FramebufferScale = drawData->FramebufferScale;
        entry.DrawData.OwnerViewport = drawData->OwnerViewport;
    }
    return hosts;
}

ImDrawList* GetHostForegroundDrawList(DockHostId host) {
    DockContext& c = Ctx();
    ImGuiContext& g = *GImGui;
    // The main window shows the library's own foreground list.
    if (host == 0 || host == c.MainHost) return ImGui::GetForegroundDrawList();
    DockHostForeground* found = nullptr;
    for (DockHostForeground& entry : c.Foregrounds)
        if (entry.Host == host) found = &entry;
    if (!found) {
        c.Foregrounds.emplace_back();
        found = &c.Foregrounds.back();
        found->Host = host;
        found->List.reset(new ImDrawList(&g.DrawListSharedData));
        found->List->_OwnerName = "##HostForeground";
    }
    if (found->Frame != FrameCount()) {
        // Begun on first use in a frame, over the whole interface space that spans the hosts.
        found->Frame = FrameCount();
        ImDrawList* list = found->List.get();
        list->_ResetForNewFrame();
        list->PushTextureID(g.IO.Fonts->TexID);
        list->PushClipRectFullScreen();
    }
    return found->List.get();
}

ImDrawList* GetForegroundDrawList(const ImGuiWindow* window) {
    return GetHostForegroundDrawList(GetWindowHost(window));
}

}  // namespace Dock
