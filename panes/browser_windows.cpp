/*
 * Keeps the native browser window of each pane in step with the docked UI window that stands for
 * it: parent, position, size and visibility. AttachBrowserWindow makes the browser a child of the
 * pane's host and then places it; panes in a split layout are placed by FitPaneWindowToParent,
 * others by MovePaneBrowserWindow. Both rely on ComputePaneOrigin, which turns the UI layout into
 * a rectangle relative to the host. ShowPaneWindow switches between tabs of one dock node and
 * records the result in BrowserShown, while ActivatePane chooses between that switch and refitting
 * a whole split. Screen and host coordinates both occur here, so check which one a rectangle holds
 * before passing it on.
 */
#include "panes/browser_windows.h"

#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/pane_placement.h"
#include "shell/tab_open.h"

namespace {

// With these flags SetWindowPos ignores the zero position, zero size and null order window that
// SetVisible passes, and the focus stays where it is.
constexpr UINT VisibilityFlags = SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE;

HWND BrowserWindowOf(const TabPane* pane)
{
    return pane != nullptr && pane->Browser != nullptr ? pane->Browser->GetWindowHandle() : nullptr;
}

// The fallback reads the pane itself, so callers rule out a null pane first.
HWND HostOf(const TabPane* pane)
{
    HWND host = PaneHostWindow(pane);
    return host != nullptr ? host : pane->HostWindow;
}

// Compares in screen coordinates. When the window's rectangle cannot be read the answer is false,
// so a caller goes on to move the window rather than skip it.
bool HasRect(HWND window, const RECT& rect)
{
    RECT now;
    if (!GetWindowRect(window, &now)) return false;
    return now.left == rect.left && now.top == rect.top && now.right - now.left == rect.right - rect.left &&
           now.bottom - now.top == rect.bottom - rect.top;
}

void SetVisible(HWND window, bool visible)
{
    if (window != nullptr)
        SetWindowPos(window, nullptr, 0, 0, 0, 0, VisibilityFlags | (visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

// A null window, or one whose rectangle cannot be read, gives an all-zero rectangle.
RECT ScreenRectOf(HWND window)
{
    RECT rect = {0, 0, 0, 0};
    if (window != nullptr) GetWindowRect(window, &rect);
    return rect;
}

}  // namespace

// The navigation bar takes room unless the pane hides its title bar; a null pane is treated as one
// that shows it.
int GetPaneTopInset(AppWindow& app, const TabPane* pane)
{
    const int inset = app.GetPaneInsetX();
    return pane != nullptr && pane->TitleBarHidden ? inset : inset + NavigationBarHeight;
}

// Fills rect relative to the host's top-left corner. On false, rect is left exactly as it was
// passed, which MovePaneBrowserWindow depends on. With a host starting at (100, 50) and a UI
// window at (100, 80) sized 800 by 600, the rectangle begins as left 0, top 30, right 800, bottom
// 630; the insets are then taken off.
bool ComputePaneOrigin(AppWindow& app, const TabPane* pane, RECT& rect, bool forceTopInset)
{
    const int index = PaneIndex(pane);
    if (index < 0 || pane->Window == nullptr || Dock::GetCurrentContext() == nullptr) return false;
    const DockHostId host = Dock::GetPaneHost(index);
    if (host == 0) return false;
    const ImRect hostRect = Dock::GetHostRect(host);
    const ImGuiWindow* window = pane->Window;
    const ImVec2 offset = window->Pos - hostRect.Min;
    rect.left = static_cast<LONG>(offset.x);
    rect.top = static_cast<LONG>(offset.y);
    rect.right = rect.left + static_cast<LONG>(window->Size.x);
    rect.bottom = rect.top + static_cast<LONG>(window->Size.y);
    DockNode* node = PaneNode(pane);
    // Only the top edge moves down, so the height shrinks by the same amount and the bottom stays
    // in place.
    if (forceTopInset || (node != nullptr && !Dock::IsTabBarHidden(node))) rect.top += GetPaneTopInset(app, pane);
    const int inset = app.GetPaneInsetX();
    // The margin is kept only along the host's outer edges, where the window's edge equals the
    // host's. Edges between neighbours in a split get none, so the browsers there use the full
    // room.
    if (window->Pos.x == hostRect.Min.x) rect.left += inset;
    if (window->Pos.x + window->Size.x == hostRect.Max.x) rect.right -= inset;
    if (window->Pos.y + window->Size.y == hostRect.Max.y) rect.bottom -= inset;
    return true;
}

void MovePaneBrowserWindow(AppWindow& app, TabPane* pane, RECT rect)
{
    // A rectangle lying wholly at negative x leaves the browser as it is; Windows parks minimized
    // windows at such coordinates.
    if (rect.left < 0 && rect.right < 0) return;
    if (app.IsPaneInSplitLayout(pane)) {
        FitPaneWindowToParent(app, rect, pane);
        return;
    }
    if (pane == nullptr || pane->Browser == nullptr) return;
    const HWND host = HostOf(pane);
    // An empty rectangle at the origin, for example, is replaced by the host's own, so the move
    // still has a size to work with.
    if (rect.left < 1 && rect.right < 1) rect = ScreenRectOf(host);
    const HWND browser = BrowserWindowOf(pane);
    if (browser == nullptr || host == nullptr) return;
    // The result is not needed: on failure rect keeps the caller's or the host's size, and the
    // move below takes only width and height from it.
    ComputePaneOrigin(app, pane, rect, false);
    // The high bit means the left button is down. While it is held, the window is moved even if
    // the rectangle looks unchanged.
    if (!(GetKeyState(VK_LBUTTON) & 0x8000) && HasRect(browser, rect)) return;
    MoveWindow(browser, app.GetPaneInsetX(), GetPaneTopInset(app, pane), rect.right - rect.left, rect.bottom - rect.top,
               FALSE);
}

void AttachBrowserWindow(AppWindow& app, TabPane* pane)
{
    if (pane == nullptr || pane->Browser == nullptr) return;
    const HWND host = HostOf(pane);
    pane->Browser->SetHostWindow(host);
    const HWND browser = BrowserWindowOf(pane);
    if (browser == nullptr) return;
    const LONG style = GetWindowLongW(browser, GWL_STYLE);
    // SetParent does not change these style bits itself, so a popup has to become a child window
    // before it gets its new parent. A window that already has the right style is left alone.
    if ((style & WS_POPUP) != 0 || (style & WS_CHILD) == 0)
        SetWindowLongW(browser, GWL_STYLE, (style & ~static_cast<LONG>(WS_POPUP)) | WS_CHILD);
    SetParent(browser, host);
    MovePaneBrowserWindow(app, pane, ScreenRectOf(host));
}

// The rectangle comes in as screen coordinates. Outside a tab drag it serves only for the
// comparison with the browser's present place; the position then comes from ComputePaneOrigin,
// relative to the host, as MoveWindow expects for a child window.
void FitPaneWindowToParent(AppWindow& app, RECT rect, TabPane* pane)
{
    if (pane == nullptr || pane->Browser == nullptr) return;
    const HWND browser = BrowserWindowOf(pane);
    if (browser == nullptr) return;
    if (Dock::GetCurrentContext() != nullptr && Dock::IsTabDragActive()) {
        // While a tab is dragged the browser follows only a window it was taken out to.
        const HWND parent = pane->Browser->GetParentWindow();
        if (parent != nullptr && parent != HostOf(pane)) {
            // From screen to parent coordinates: a left edge at 500 with the parent's at 300
            // becomes 200.
            const RECT origin = ScreenRectOf(parent);
            MoveWindow(browser, rect.left - origin.left, rect.top - origin.top, rect.right - rect.left,
                       rect.bottom - rect.top, TRUE);
        }
        return;
    }
    if (HasRect(browser, rect)) return;
    if (!ComputePaneOrigin(app, pane, rect, false)) return;
    MoveWindow(browser, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

// Makes the pane the visible tab of its dock node. The result is true only when its browser is
// really visible and the one it replaces is not, so a caller can tell a switch that did not take
// effect.
bool ShowPaneWindow(AppWindow& app, TabPane* pane)
{
    const HWND browser = BrowserWindowOf(pane);
    if (pane == nullptr || pane->Browser == nullptr) return false;
    DockNode* node = PaneNode(pane);
    HWND hideLater = nullptr;
    if (node != nullptr && Dock::GetTabCount(node) > 1) {
        for (TabPane& other : GetPaneList()) {
            if (other.Released || other.Browser == nullptr || PaneNode(&other) != node) continue;
            const HWND otherWindow = BrowserWindowOf(&other);
            // The browser on show is only noted here and stays visible until the new tab is
            // selected and the host shown; tabs not on show are hidden at once. The loop also
            // meets the pane itself, whose flag and visibility are set again below.
            if (other.BrowserShown && otherWindow != browser)
                hideLater = otherWindow;
            else if (!other.BrowserShown)
                SetVisible(otherWindow, false);
            other.BrowserShown = false;
        }
    }
    app.SetCurrentPaneName(pane->WindowName);
    pane->BrowserShown = true;
    if (node != nullptr) Dock::SelectPane(PaneIndex(pane));
    if (HWND host = HostOf(pane)) ShowWindow(host, SW_SHOWNA);
    SetVisible(hideLater, false);
    SetVisible(browser, true);
    return browser != nullptr && IsWindowVisible(browser) && (hideLater == nullptr || !IsWindowVisible(hideLater));
}

// In a split several panes are visible together, so all panes under the root node are refitted and
// none is hidden. Without a split this is a plain tab switch.
void ActivatePane(AppWindow& app, TabPane* pane)
{
    DockNode* node = PaneNode(pane);
    if (pane == nullptr || pane->Window == nullptr || node == nullptr) return;
    if (!IsDockNodeSplit(pane)) {
        ShowPaneWindow(app, pane);
        return;
    }
    std::vector<DockPaneId> panes;
    Dock::CollectNodePanes(Dock::GetRootNode(node), panes);
    for (DockPaneId index : panes) {
        TabPane* other = TabPaneAt(index);
        if (other == nullptr || other->Window == nullptr) continue;
        RECT screen = {0, 0, 0, 0};
        if (HWND host = HostOf(other)) {
            // The UI window's rectangle on the screen: its offset in the host plus the host's.
            const ImRect hostRect = Dock::GetHostRect(Dock::GetPaneHost(index));
            const RECT hostScreen = ScreenRectOf(host);
            // A host at screen x 200 whose UI rectangle starts at 100, with a window at 400, gives
            // 200 + (400 - 100) = 500.
            screen.left = hostScreen.left + static_cast<LONG>(other->Window->Pos.x - hostRect.Min.x);
            screen.top = hostScreen.top + static_cast<LONG>(other->Window->Pos.y - hostRect.Min.y);
            screen.right = screen.left + static_cast<LONG>(other->Window->Size.x);
            screen.bottom = screen.top + static_cast<LONG>(other->Window->Size.y);
        }
        FitPaneWindowToParent(app, screen, other);
    }
}

void UpdatePaneWindowVisibility(AppWindow& app, ImGuiWindow* window, bool hide)
{
    if (TabPane* pane = FindPaneByWindow(window)) {
        const bool layout = app.IsPaneInSplitLayout(pane);
        const HWND host = HostOf(pane);
        for (TabPane& other : GetPaneList()) {
            if (other.Released || other.Browser == nullptr) continue;
            // In a split layout all browsers on the same host change together; otherwise only
            // those that belong to the given UI window.
            if (layout ? HostOf(&other) != host : other.Window != window) continue;
            SetVisible(BrowserWindowOf(&other), !hide);
        }
    }
    // Showing ends the hidden state even when no pane was found for the window.
    if (!hide) app.DropHiddenWindow = nullptr;
}

// Shifts the browser's top window by the height of the navigation bar, down or up, with its size
// unchanged. Nothing happens unless the pointer is inside the pane's work rectangle.
void MovePaneWindow(AppWindow& app, TabPane* pane, bool down)
{
    if (pane == nullptr || pane->Window == nullptr || pane->Browser == nullptr) return;
    const HWND top = pane->Browser->GetTopWindow();
    if (top == nullptr) return;
    // The pointer as the interface last saw it (a command may come between frames), in the
    // coordinates of the pane's work rectangle.
    ImVec2 point;
    if (ImGui::GetCurrentContext() != nullptr) {
        point = ImGui::GetIO().MousePos;
    } else {
        POINT cursor;
        if (!GetCursorPos(&cursor)) return;
        point = ScreenToInterface(app, cursor);
    }
    if (!pane->Window->WorkRect.Contains(point)) return;
    const RECT rect = ScreenRectOf(top);
    POINT origin = {rect.left, rect.top};
    // MoveWindow takes a child's position in its parent's client coordinates, so the screen
    // position is converted first; without a parent it stays in screen coordinates.
    if (HWND parent = GetParent(top)) ScreenToClient(parent, &origin);
    MoveWindow(top, origin.x, origin.y + (down ? NavigationBarHeight : -NavigationBarHeight), rect.right - rect.left,
               rect.bottom - rect.top, TRUE);
}

// Only the size of rect counts, and only on screens up to 1000 wide; wider ones get two thirds of
// the screen. A 1920 by 1080 screen with a work area of 1920 by 1040 gives 1280 by 720 at left
// 320, top 160.
RECT DefaultWindowRect(const RECT& rect, int screenWidth, int screenHeight, int workWidth, int workHeight)
{
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0) {
        width = 1280;
        height = 720;
    }
    if (screenWidth > 1000) {
        width = screenWidth * 2 / 3;
        height = screenHeight * 2 / 3;
    }
    const int left = (workWidth - width) / 2, top = (workHeight - height) / 2;
    return RECT{left, top, left + width, top + height};
}

RECT DefaultWindowRect(const RECT& rect)
{
    RECT work = {0, 0, 0, 0};
    // The work area is the primary monitor without the taskbar, so centring uses the room that is
    // really free.
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return DefaultWindowRect(rect, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), work.right - work.left,
                             work.bottom - work.top);
}
