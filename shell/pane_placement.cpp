#include "shell/pane_placement.h"

#include <cstring>

#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/native_window.h"
#include "shell/pane_services.h"
#include "shell/shell_clock.h"
#include "shell/tab_open.h"

namespace {

constexpr std::uint32_t DoubleClickMs = 300;
constexpr float TitleStrip = 35.0f;

TabPane* PaneOfDockPane(DockPaneId index)
{
    return TabPaneAt(index);
}

ImRect PaneRect(const TabPane* pane)
{
    DockNode* node = PaneNode(pane);
    return node != nullptr ? node->Rect() : ImRect();
}

ImRect PaneHostRect(const TabPane* pane)
{
    const int index = PaneIndex(pane);
    return index >= 0 ? Dock::GetHostRect(Dock::GetPaneHost(index)) : ImRect();
}

bool SameSize(ImVec2 a, ImVec2 b)
{
    return a.x == b.x && a.y == b.y;
}

bool SameHost(const TabPane* a, const TabPane* b)
{
    return Dock::GetPaneHost(PaneIndex(a)) == Dock::GetPaneHost(PaneIndex(b));
}

bool IsLiveWindow(HWND window)
{
    return window != nullptr && IsWindow(window);
}

}  // namespace

ImVec2 ScreenToInterface(AppWindow& app, POINT point)
{
    POINT origin = {0, 0};
    if (app.Hwnd != nullptr) ClientToScreen(app.Hwnd, &origin);
    return ImVec2(static_cast<float>(point.x - origin.x), static_cast<float>(point.y - origin.y));
}

bool IsDoubleClick(AppWindow& app)
{
    const std::uint32_t now = ShellTicks();
    const bool twice = now - app.LastClickTick < DoubleClickMs;
    app.LastClickTick = now;
    return twice;
}

ImGuiWindow* FindWindowAtPoint(AppWindow& app, HWND window, POINT screenPoint)
{
    const DockPaneId index = Dock::PaneAtPoint(ScreenToInterface(app, screenPoint), HostIdOf(window));
    TabPane* pane = PaneOfDockPane(index);
    if (pane == nullptr || pane->Window == nullptr || std::strcmp(pane->Window->Name, "Debug##Default") == 0)
        return nullptr;
    return pane->Window;
}

TabPane* FindPaneAtCursor(AppWindow& app, ImGuiWindow* window)
{
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    const ImVec2 pointer = ScreenToInterface(app, cursor);
    TabPane* given = FindPaneByWindow(window);
    TabPane* result = nullptr;
    for (TabPane& pane : GetPaneList()) {
        if (pane.Window == nullptr || pane.Released || PaneNode(&pane) == nullptr) continue;
        const ImRect rect = PaneRect(&pane);
        const ImRect host = PaneHostRect(&pane);
        if (!SameSize(host.GetSize(), app.WorkAreaSize)) {
            pane.WindowPos = rect.Min;
            pane.WindowSize = rect.GetSize();
            pane.ViewportPos = host.Min;
            pane.InsideViewport = IsPaneInsideViewport(&pane);
            pane.ViewportSize = pane.InsideViewport ? rect.GetSize() : host.GetSize();
        }
        pane.Hovered = false;
        const ImRect strip(rect.Min, ImVec2(rect.Max.x, rect.Min.y + TitleStrip));
        if (given != nullptr && SameHost(&pane, given) && strip.Contains(pointer)) {
            pane.Hovered = true;
            result = &pane;
            const double ratio = app.WorkAreaSize.x != 0.0f ? static_cast<double>(pane.ViewportSize.x) / app.WorkAreaSize.x : 0.0;
            pane.GrabOffset = ImVec2(static_cast<float>(ratio * pointer.x), pointer.y);
        }
    }
    return result;
}

void ActivatePaneAtTab(AppWindow& app, HWND window, POINT screenPoint)
{
    const ImVec2 point = ScreenToInterface(app, screenPoint);
    for (TabPane& pane : GetPaneList()) {
        if (pane.Released || PaneHostWindow(&pane) != window) continue;
        if (!Dock::GetTabRect(PaneIndex(&pane)).Contains(point)) continue;
        app.PaneToActivate = &pane;
        app.SetCurrentPaneName(pane.WindowName);
        return;
    }
}

void SetPanePlacementRequest(ImGuiWindow* window, std::int32_t value, bool skip)
{
    TabPane* given = FindPaneByWindow(window);
    if (given == nullptr || skip) return;
    const bool inside = IsPaneInsideViewport(given);
    for (TabPane& pane : GetPaneList()) {
        if (pane.Window == nullptr || pane.Released || !SameHost(&pane, given)) continue;
        if ((inside && pane.Window == window) || (!inside && (pane.Window == window || IsDockNodeSplit(&pane))))
            pane.PlacementRequest = value;
    }
}

void ToggleMaximizeAtCursor(AppWindow& app, ImGuiWindow* window)
{
    TabPane* pane = FindPaneAtCursor(app, window);
    if (pane == nullptr) return;
    if (pane->Enlarged) pane->Open = false;
    pane->PlacementRequest = SameSize(PaneHostRect(pane).GetSize(), app.WorkAreaSize) ? 9 : 3;
    SetPanePlacementRequest(pane->Window, pane->PlacementRequest, false);
}

void ShowPaneBrowser(AppWindow& app, TabPane* pane)
{
    if (pane == nullptr || pane->Browser == nullptr || pane->Window == nullptr || PaneNode(pane) == nullptr) return;
    if (pane->Browser->GetParentWindow() != pane->HostWindow) AttachBrowserWindow(pane);
    MovePaneBrowserWindow(pane, RECT{0, 0, 0, 0});
    pane->BrowserShown = true;
    if (HWND browser = pane->Browser->GetWindowHandle())
        SetWindowPos(browser, nullptr, 0, 0, 0, 0,
                     SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    Dock::SelectPane(PaneIndex(pane));
    DockNode* node = PaneNode(pane);
    for (TabPane& other : GetPaneList()) {
        if (&other == pane || other.Released || PaneNode(&other) != node || other.HostWindow == app.DragHostWindow) continue;
        other.BrowserShown = false;
        if (other.Browser == nullptr) continue;
        if (HWND browser = other.Browser->GetWindowHandle())
            SetWindowPos(browser, nullptr, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    }
}

void UpdatePaneToolbarHover(AppWindow& app, TabPane* pane)
{
    if (pane == nullptr || pane->Window == nullptr || PaneNode(pane) == nullptr) return;
    if (!PaneRect(pane).Contains(ImGui::GetIO().MousePos)) return;
    app.SetDefaultToastPane(pane);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1.0f, 1.0f));
    if (pane->HostWindow == nullptr || !IsWindowObscured(pane->HostWindow)) ShowPaneToolbar(pane);
}

void BeginTabDrag(AppWindow& app)
{
    if (app.TabDragActive) return;
    const DockTabDrag& drag = Dock::GetTabDrag();
    TabPane* pane = PaneOfDockPane(drag.Pane);
    DockNode* node = PaneNode(pane);
    if (pane == nullptr || node == nullptr) return;
    const bool inside = IsPaneInsideViewport(pane);
    app.DragHostWindow = PaneHostWindow(pane);
    app.DragWindow = pane->Window;
    app.SetCurrentPaneName(pane->WindowName);
    Dock::GetTabUiState().PaneMaximised = inside ? 1 : 0;
    const DockStripLayout strip = Dock::LayoutStrip(node);
    const int k = drag.SourceSlot;
    if (strip.Tabs.size() > 1) {
        // The tab next to the dragged one shows its browser while the dragged one is away.
        DockPaneId neighbour = -1;
        if (k + 1 < static_cast<int>(strip.Tabs.size())) neighbour = strip.Tabs[static_cast<std::size_t>(k + 1)];
        else if (k - 1 >= 0) neighbour = strip.Tabs[static_cast<std::size_t>(k - 1)];
        ShowPaneBrowser(app, PaneOfDockPane(neighbour));
    }
    app.TabDragActive = 1;
}

void EndTabDrag(AppWindow& app)
{
    if (!app.TabDragActive) return;
    TabPane* pane = FindPaneByName(app.GetCurrentPaneName());
    if (pane != nullptr && PaneNode(pane) != nullptr) {
        const HWND host = PaneHostWindow(pane);
        const HWND mainWindow = HostWindowOf(Dock::GetMainHost());
        if (host != mainWindow && IsLiveWindow(host)) {
            app.SetAppWindowBorderless(host, app.Borderless != 0);
            app.SetShadow(host, app.Shadow != 0);
        }
        if (host != app.DragHostWindow) {
            if (pane->StepCounter < 0) pane->HostWindow = host;
            if (!app.IsPaneInSplitLayout(pane)) ActivatePane(pane);
            app.TabDragActive = 0;
            TabPane* former = FindPaneByHostWindow(app.DragHostWindow);
            if (former != nullptr && former->Kind == 1) {
                pane->Grid.Rows = 1;
                pane->Grid.Columns = 1;
            } else {
                for (TabPane& other : GetPaneList()) {
                    if (other.Released || other.WindowName == pane->WindowName || PaneHostWindow(&other) != host) continue;
                    pane->Grid.Rows = other.Grid.Rows;
                    pane->Grid.Columns = other.Grid.Columns;
                    break;
                }
            }
        } else if (pane->StepCounter == 0) {
            pane->StepCounter = -2;
        } else if (++pane->StepCounter == 0) {
            app.TabDragActive = 0;
        }
    } else {
        app.TabDragActive = 0;
    }
    if (app.TabDragActive) return;

    ShowPaneBrowser(app, pane);
    app.DragWindow = nullptr;
    if (pane != nullptr) pane->StepCounter = 0;
    TabUiState& ui = Dock::GetTabUiState();
    ui.DraggedWindowPos = ImVec2(0.0f, 0.0f);
    ui.TabOffsetX = 0.0f;
    ui.DragSlot = -1.0f;
    ui.PaneMaximised = 0;
    ui.HoveredDropSlot = -1;
    if (IsLiveWindow(app.DragHostWindow)) app.SetWindowAlpha(app.DragHostWindow, 1.0f);
    if (app.DropHiddenWindow != nullptr) UpdatePaneWindowVisibility(app.DropHiddenWindow, false);
    app.DragHostWindow = nullptr;
}

bool IsAtViewportOrigin(const TabPane* pane)
{
    const int index = PaneIndex(pane);
    return index >= 0 && Dock::IsAtHostOrigin(index);
}

bool IsAtViewportTopRight(const TabPane* pane)
{
    const int index = PaneIndex(pane);
    return index >= 0 && Dock::IsAtHostTopRight(index);
}

LRESULT HitTestBorderless(AppWindow& app, HWND window, int x, int y)
{
    const int fx = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    const int fy = GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    RECT rect;
    if (!GetWindowRect(window, &rect)) return 0;
    const LRESULT fallback = app.Draggable ? HTCAPTION : HTCLIENT;
    const int code = (x < rect.left + fx ? 1 : 0) + (x >= rect.right - fx ? 2 : 0) + (y < rect.top + fy ? 4 : 0) +
                     (y >= rect.bottom - fy ? 8 : 0);
    switch (code) {
    case 0: break;
    case 1: return app.Resizable ? HTLEFT : fallback;
    case 2: return app.Resizable ? HTRIGHT : fallback;
    case 4: return app.Resizable ? HTTOP : fallback;
    case 5: return app.Resizable ? HTTOPLEFT : fallback;
    case 6: return app.Resizable ? HTTOPRIGHT : fallback;
    case 8: return app.Resizable ? HTBOTTOM : fallback;
    case 9: return app.Resizable ? HTBOTTOMLEFT : fallback;
    case 10: return app.Resizable ? HTBOTTOMRIGHT : fallback;
    default: return 0;
    }

    const bool maximised = IsWindowMaximized(app, window);
    const ImVec2 point = ScreenToInterface(app, POINT{x, y});
    const float side = app.TitleButtonSize;
    const float padding = ImGui::GetCurrentContext() != nullptr ? ImGui::GetStyle().WindowPadding.x : 0.0f;
    const HWND mainWindow = app.Hwnd;
    for (TabPane& pane : GetPaneList()) {
        if (pane.Window == nullptr || pane.Released) continue;
        DockNode* node = PaneNode(&pane);
        if (node == nullptr || Dock::GetTabCount(node) == 0) continue;
        const ImRect nodeRect = node->Rect();
        if (node->Size.x < 180.0f) return HTCLIENT;
        if (node->HiddenTabBar && nodeRect.Contains(point)) return HTCLIENT;
        const ImRect r = nodeRect;
        const ImRect host = PaneHostRect(&pane);
        const float widthAllTabs = Dock::GetWidthAllTabs(node);
        float inset = 90.0f;
        if (HasSplitParent(node)) {
            const bool atTopRight = host.Min.y > node->Pos.y - 10.0f && node->Pos.x + node->Size.x + 10.0f > host.Max.x;
            inset = 38.0f;
            if (atTopRight && !(3.0f * side > static_cast<float>(static_cast<int>(node->Size.x - widthAllTabs - 2.0f * padding))))
                inset = 90.0f;
        }
        const bool roomy = node->Size.x - widthAllTabs > 5.0f * side;
        ImRect strip(r.Min, ImVec2(r.Max.x, r.Min.y + TitleStrip));
        if (IsPaneInsideViewport(&pane)) {
            const float leftOffset = !HasSplitParent(node) || (node->Pos.x == host.Min.x && node->Pos.y == host.Min.y) ? 35.0f : 0.0f;
            strip.Min.x = r.Min.x + leftOffset + widthAllTabs + (roomy ? 31.0f : 0.0f);
            strip.Max.x = node->Pos.x + node->Size.x - inset - 3.0f;
            // Every pane of a node shares the node's placement, so none of them lies outside.
            continue;
        }
        strip.Max.x = r.Max.x - (roomy ? inset : 31.0f);
        if (!strip.Contains(point)) continue;
        const bool shared = app.IsPaneInSplitLayout(&pane);
        const bool atOrigin = IsAtViewportOrigin(&pane);
        ImRect tabs = r;
        if (!shared || atOrigin) tabs.Min.x += 35.0f;
        tabs.Max.x = tabs.Min.x + widthAllTabs;
        if (tabs.Contains(point))
            return !shared && Dock::GetTabCount(node) == 1 && PaneHostWindow(&pane) == mainWindow ? HTCAPTION : HTCLIENT;
        if (maximised) return HTCLIENT;
        if (point.x > tabs.Max.x && point.x < tabs.Max.x + 31.0f) return HTCLIENT;
        if (window != mainWindow) return HTCLIENT;
        if (!shared) return HTCAPTION;
        if (r.Min.y == host.Min.y) return atOrigin && tabs.Min.x > point.x ? HTCLIENT : HTCAPTION;
        return HTCLIENT;
    }
    return HTCLIENT;
}

bool HandlePaneMessage(HWND window, UINT message, WPARAM, LPARAM lParam, LRESULT& result)
{
    AppWindow* app = GetApp();
    if (app == nullptr || ImGui::GetCurrentContext() == nullptr || Dock::GetCurrentContext() == nullptr) return false;
    POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    switch (message) {
    case WM_NCHITTEST:
        result = HitTestBorderless(*app, window, point.x, point.y);
        return true;
    case WM_LBUTTONDOWN:
        ClientToScreen(window, &point);
        ActivatePaneAtTab(*app, window, point);
        return false;
    case WM_LBUTTONDBLCLK:
        ClientToScreen(window, &point);
        [[fallthrough]];
    case WM_NCLBUTTONDBLCLK:
        if (TabPane* pane = FindPaneAtCursor(*app, FindWindowAtPoint(*app, window, point))) {
            TogglePaneDocking(pane->Window);
            result = 0;
            return true;
        }
        return false;
    default: return false;
    }
}
