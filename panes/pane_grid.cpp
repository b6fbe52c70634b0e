#include "panes/pane_grid.h"

#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include <windows.h>

#include "common/language_table.h"
#include "imgui_internal.h"
#include "panes/browser_windows.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/tab_open.h"

namespace {

constexpr int MaxGrowthSteps = 100;
constexpr UINT HideFlags = SWP_HIDEWINDOW | SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE;

// Panes a layout switch closed, by index, waiting for the next frame to release them.
std::vector<int>& SwitchedPanes()
{
    static std::vector<int> panes;
    return panes;
}

HWND HostOf(const TabPane& pane)
{
    HWND host = PaneHostWindow(&pane);
    return host != nullptr ? host : pane.HostWindow;
}

// Splits `node` into `count` equal parts along the axis of `towardFirst` (Up or Left), first
// part first; the last part is what remains, so no split is left with an empty side.
std::vector<ImGuiID> SplitEqually(ImGuiID node, int count, ImGuiDir towardFirst)
{
    std::vector<ImGuiID> parts;
    const bool vertical = towardFirst == ImGuiDir_Up;
    DockNode* whole = Dock::FindNode(node);
    const float total = whole != nullptr ? (vertical ? whole->Size.y : whole->Size.x) : 0.0f;
    const std::vector<float> sizes = EqualCellSizes(total, count, Dock::kSeparatorSize);
    ImGuiID remainder = node;
    float left = total;
    for (int i = 0; i < count - 1; ++i) {
        // The layer rounds the first side's share of the room left by the separator.
        const float avail = left - Dock::kSeparatorSize;
        const float ratio = avail > 0.0f ? sizes[static_cast<std::size_t>(i)] / avail : 1.0f / static_cast<float>(count - i);
        ImGuiID first = 0, rest = 0;
        Dock::BuilderSplitNode(remainder, towardFirst, ratio, &first, &rest);
        if (first == 0) break;
        parts.push_back(first);
        remainder = rest;
        left -= sizes[static_cast<std::size_t>(i)] + Dock::kSeparatorSize;
    }
    parts.push_back(remainder);
    return parts;
}

}  // namespace

ImGuiID GetDockSpaceId(const std::string& name)
{
    static std::unordered_map<std::string, ImGuiID> cache;
    auto found = cache.find(name);
    if (found != cache.end()) return found->second;
    const ImGuiID id = ImHashStr(name.c_str(), 0, 0);
    cache.emplace(name, id);
    return id;
}

std::string GridDockSpaceName(HWND__* hostWindow)
{
    char name[64];
    std::snprintf(name, sizeof(name), "DockSpace-%lld",
                  static_cast<long long>(reinterpret_cast<std::intptr_t>(hostWindow)));
    return name;
}

void GrowGrid(int paneCount, int& rows, int& columns)
{
    for (int counter = MaxGrowthSteps; rows * columns < paneCount && counter >= 1; --counter) {
        if (counter % 2 == 0)
            ++rows;
        else
            ++columns;
    }
}

std::vector<float> EqualCellSizes(float total, int count, float separator)
{
    std::vector<float> sizes;
    if (count <= 0) return sizes;
    const float room = total - separator * static_cast<float>(count - 1);
    float given = 0.0f;
    for (int i = 0; i < count; ++i) {
        // Whole pixels, the remainder spread over the first cells.
        const float end = ImFloor(room * static_cast<float>(i + 1) / static_cast<float>(count) + 0.5f);
        sizes.push_back(end - given);
        given = end;
    }
    return sizes;
}

void SetGridLayout(AppWindow& app, TabPane* pane, int rows, int columns)
{
    if (pane == nullptr) return;
    const HWND host = HostOf(*pane);
    const ImGuiID id = GetDockSpaceId(GridDockSpaceName(host));
    // A grid already in force for this window is built once and kept: closing the panes it
    // opened would only leave its cells empty.
    if (rows > 1 || columns > 1)
        for (const DockGridSpec& spec : app.DockGridSpecs)
            if (spec.DockSpaceId == id) return;
    PaneList& panes = GetPaneList();
    for (std::size_t i = 0; i < panes.size() && !app.IsQuitting(); ++i) {
        TabPane& other = panes[i];
        if (other.Released) continue;
        if (HostOf(other) == host) other.Grid = DockGridSpec{id, rows, columns, other.WindowName};
        // Every pane an earlier grid opened goes; the frame releases them all at once.
        if (other.GridCreated && other.Open) {
            other.Open = false;
            SwitchedPanes().push_back(static_cast<int>(i));
        }
    }
    if (rows > 1 || columns > 1) {
        pane->Grid = DockGridSpec{id, rows, columns, pane->WindowName};
        app.DockGridSpecs.push_back(pane->Grid);
        return;
    }
    app.PendingDockRebuild = id;
    for (auto it = app.DockGridSpecs.begin(); it != app.DockGridSpecs.end(); ++it) {
        if (it->DockSpaceId != id) continue;
        app.DockGridSpecs.erase(it);
        break;
    }
}

void BuildPaneGrid(AppWindow& app, const DockGridSpec& spec)
{
    if (Dock::GetCurrentContext() == nullptr || Dock::FindNode(spec.DockSpaceId) != nullptr) return;
    // The rectangle the dock space of this record is about to take (Dock::DockSpace), so that
    // the cells are split equal at their real size.
    ImRect rect = Dock::GetHostRect(Dock::GetMainHost());
    if (ImGuiWindow* window = ImGui::GetCurrentWindowRead()) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        rect = ImRect(window->DC.CursorPos, window->DC.CursorPos + ImMax(avail, ImVec2(4.0f, 4.0f)));
    }
    Dock::BuilderAddNode(spec.DockSpaceId, DockNodeFlags_DockSpace);
    Dock::BuilderSetNodeSize(spec.DockSpaceId, rect.GetSize());
    Dock::BuilderSetNodePos(spec.DockSpaceId, rect.Min);

    PaneList& panes = GetPaneList();
    // Only open panes take cells: panes are never removed, and closed ones would leave holes.
    std::vector<int> indexes;
    for (std::size_t i = 0; i < panes.size(); ++i)
        if (panes[i].Open && !panes[i].Released) indexes.push_back(static_cast<int>(i));
    int rows = spec.Rows, columns = spec.Columns;
    GrowGrid(static_cast<int>(indexes.size()), rows, columns);

    std::vector<ImGuiID> cells;
    for (ImGuiID row : SplitEqually(spec.DockSpaceId, rows, ImGuiDir_Up))
        for (ImGuiID cell : SplitEqually(row, columns, ImGuiDir_Left)) cells.push_back(cell);

    const std::string channelText = GetText(187, true);
    for (std::size_t p = 0; p < cells.size(); ++p) {
        while (indexes.size() < cells.size()) {
            const std::size_t before = panes.size();
            TabOpenRequest request;
            request.FromGrid = true;
            OpenTab(app, request);
            // No pane (no free port): the cell stays empty rather than asking again forever.
            if (panes.size() == before) break;
            indexes.push_back(static_cast<int>(panes.size()) - 1);
        }
        if (p >= indexes.size()) break;
        const int index = indexes[p];
        TabPane& pane = panes[static_cast<std::size_t>(index)];
        pane.DockId = cells[p];
        pane.DockPending = true;
        pane.Title = channelText + "-" + std::to_string(p + 1);
        pane.Grid = DockGridSpec{spec.DockSpaceId, rows, columns, pane.WindowName};
        Dock::BuilderDockPane(index, cells[p]);
        const bool lowerRow = static_cast<int>(p) >= columns;
        Dock::SetTabBarHidden(Dock::FindNode(cells[p]), lowerRow);
        pane.TitleBarHidden = lowerRow;
        if (pane.Browser != nullptr) {
            pane.ActivationBlock = -5;
            if (HWND browser = pane.Browser->GetWindowHandle()) SetWindowPos(browser, nullptr, 0, 0, 0, 0, HideFlags);
        }
    }
    Dock::BuilderFinish(spec.DockSpaceId);
}

void FoldGridBack(AppWindow& app, ImGuiID target, ImGuiID source)
{
    if (Dock::GetCurrentContext() == nullptr) return;
    std::vector<DockPaneId> collected;
    Dock::CollectNodePanes(Dock::FindNode(source), collected);
    if (collected.empty()) return;
    if (target == source)
        Dock::BuilderRemoveNodeDockedPanes(target);
    else
        Dock::BuilderRemoveNode(source);
    const std::string current = app.GetCurrentPaneName();
    for (std::size_t i = 0; i < collected.size(); ++i) {
        TabPane* pane = TabPaneAt(collected[i]);
        if (pane == nullptr || !pane->Open || pane->Released) continue;
        pane->Grid.Rows = 1;
        pane->Grid.Columns = 1;
        Dock::BuilderDockPane(collected[i], target);
        DockNode* node = Dock::GetPaneNode(collected[i]);
        Dock::SetTabBarHidden(node, false);
        pane->DockId = node != nullptr ? node->Id : target;
        pane->DockPending = true;
        pane->TitleBarHidden = false;
        const bool last = i + 1 == collected.size();
        if (pane->Browser != nullptr && (pane->WindowName == current || (app.PaneToActivate == nullptr && last))) {
            pane->ActivationBlock = -1;
            app.PaneToActivate = pane;
            if (HWND browser = pane->Browser->GetWindowHandle()) {
                RECT host = {0, 0, 0, 0};
                if (pane->HostWindow != nullptr) GetWindowRect(pane->HostWindow, &host);
                SetWindowPos(browser, nullptr, app.GetPaneInsetX(), GetPaneTopInset(app, pane), host.right - host.left,
                             host.bottom - host.top, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
            }
        }
    }
}

void ReleaseSwitchedPanes(AppWindow& app)
{
    std::vector<int> switched;
    switched.swap(SwitchedPanes());
    // Last first: a closed pane at the end of the list is removed along with whichever pane is
    // released before it, without its channel being let go.
    for (auto it = switched.rbegin(); it != switched.rend(); ++it) {
        const int index = *it;
        TabPane* pane = TabPaneAt(index);
        if (pane == nullptr || pane->Open || pane->Released) continue;
        app.ClosedPane = pane;
        ProcessClosedPane(app);
    }
}
