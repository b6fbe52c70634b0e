#include "shell/pane_services.h"

#include <mutex>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/tab_open.h"
#include "shell/tab_view.h"

void LayoutPaneGrid(DockGridSpec)
{
}

void RebuildDockLayout(ImGuiID mainDockSpaceId, ImGuiID nodeId)
{
    if (mainDockSpaceId == nodeId) return;
    std::vector<DockPaneId> panes;
    Dock::CollectNodePanes(Dock::FindNode(nodeId), panes);
    Dock::BuilderRemoveNode(nodeId);
    for (DockPaneId index : panes) {
        Dock::BuilderDockPane(index, mainDockSpaceId);
        if (TabPane* pane = TabPaneAt(index)) pane->DockId = mainDockSpaceId;
    }
}

bool SyncPaneWindow(TabPane* pane, float, int, ImVec2&, bool)
{
    // No native placement to carry out: the request is served.
    if (pane != nullptr) pane->PlacementRequest = 1;
    return false;
}

void SetPaneRect(TabPane* pane, float left, float top, float width, float height, bool wholeNode)
{
    DockNode* node = PaneNode(pane);
    if (node == nullptr) return;
    if (wholeNode && node->Parent == nullptr) return;
    DockNode* target = wholeNode ? node->Parent : node;
    Dock::BuilderSetNodePos(target->Id, ImVec2(left, top));
    Dock::BuilderSetNodeSize(target->Id, ImVec2(width, height));
}

void TogglePaneDocking(ImGuiWindow*)
{
}

void DrawPaneNavigationBar(TabPane*, bool)
{
}

void ShowPaneToolbar(TabPane*)
{
}

void HidePaneToolbar()
{
}

void DiscardTabRequest(TabOpenRequest)
{
}

void UpdatePaneWindowVisibility(ImGuiWindow* window, bool hide)
{
    // Browser windows are the null browser's: there is nothing to hide or show.
    AppWindow* app = GetApp();
    if (app != nullptr && !hide && FindPaneByWindow(window) != nullptr) app->DropHiddenWindow = nullptr;
}

void ActivatePane(TabPane* pane)
{
    const int index = PaneIndex(pane);
    if (index >= 0 && PaneNode(pane) != nullptr) Dock::SelectPane(index);
}

void MovePaneBrowserWindow(TabPane*, const RECT&)
{
}

void AttachBrowserWindow(TabPane* pane)
{
    if (pane != nullptr && pane->Browser != nullptr) pane->Browser->SetHostWindow(pane->HostWindow);
}

void DrawChannelSummaryLines(Channel& channel)
{
    const std::string key = GetChannelKey(channel);
    std::size_t nodes = 0;
    std::string active, display;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        nodes = channel.nodes.size();
        active = channel.activeNode.name;
        display = channel.displayName;
    }
    ImGui::Text("%s: %s", GetText(15), key.c_str());
    ImGui::Text("%s: %s", GetText(43), display.empty() ? GetChannelName(channel).c_str() : display.c_str());
    ImGui::Text("%s: %zu", GetText(17), nodes);
    ImGui::Text("%s: %s", GetText(16), active.c_str());
}

void ProxyTableView(TabView*, AppWindow&, std::int32_t&, TabPane* pane, bool, ImGuiID)
{
    if (pane == nullptr) return;
    ImGui::SetCursorPos(ImVec2(16.0f, ImGui::GetCursorPosY() + 12.0f));
    ImGui::BeginGroup();
    ChannelPtr channel = pane->Kind == 3 ? FindChannel(pane->ChannelId) : nullptr;
    if (!channel) {
        ImGui::TextUnformatted(pane->Title.c_str());
        ImGui::EndGroup();
        return;
    }
    DrawChannelSummaryLines(*channel);
    ImGui::EndGroup();
}
