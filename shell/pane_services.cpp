/*
 * Passes pane operations on to optional callbacks kept in one shared PaneServices record; where a
 * callback is not set, a simple fallback runs or nothing happens. It also places the native
 * windows: SyncPaneWindow and HideInactivePaneWindows switch a window between its monitor's work
 * area and its earlier place, and DragMaximisedWindow carries an armed strip drag on, one step per
 * call. Both ways go back through RestoredHostRect, which depends on ToggleHostWindow having saved
 * RestoreRect before it maximised the window.
 */
#include "shell/pane_services.h"

#include <mutex>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/pane_placement.h"
#include "shell/shell_clock.h"
#include "shell/tab_open.h"
#include "shell/tab_view.h"

// One record for the whole program, built on the first call. It is handed out by reference, so a
// callback set through it takes effect for the next operation.
PaneServices& GetPaneServices()
{
    static PaneServices services;
    return services;
}

void LayoutPaneGrid(DockGridSpec spec)
{
    if (GetPaneServices().layoutPaneGrid) GetPaneServices().layoutPaneGrid(spec);
}

// The fallback moves the panes of `nodeId` into the main dock space and removes the node. Equal
// ids are refused, because the node to be removed would then be the target itself.
void RebuildDockLayout(ImGuiID mainDockSpaceId, ImGuiID nodeId)
{
    if (GetPaneServices().rebuildDockLayout) {
        GetPaneServices().rebuildDockLayout(mainDockSpaceId, nodeId);
        return;
    }
    if (mainDockSpaceId == nodeId) return;
    std::vector<DockPaneId> panes;
    // The panes are listed before the node is removed, since the node could not be asked for them
    // afterwards.
    Dock::CollectNodePanes(Dock::FindNode(nodeId), panes);
    Dock::BuilderRemoveNode(nodeId);
    for (DockPaneId index : panes) {
        Dock::BuilderDockPane(index, mainDockSpaceId);
        // The pane's own record of its dock follows the move.
        if (TabPane* pane = TabPaneAt(index)) pane->DockId = mainDockSpaceId;
    }
}

namespace {

constexpr float NoPendingPos = -88888.0f;

// Compares width and height only. A window counts as maximised by its size, wherever it stands.
bool SameSize(const RECT& a, const RECT& b)
{
    return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

bool SameRect(const ImRect& a, const ImRect& b)
{
    return a.Min.x == b.Min.x && a.Min.y == b.Min.y && a.Max.x == b.Max.x && a.Max.y == b.Max.y;
}

// The work area of the monitor the window is on; the primary one's when that cannot be read.
RECT MonitorWorkArea(HWND window)
{
    MONITORINFO info = {};
    // GetMonitorInfoW fails unless the size is filled in first.
    info.cbSize = sizeof(info);
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) return info.rcWork;
    RECT work = {0, 0, 0, 0};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// Where a window maximised since it was made goes back to: three quarters of the work area,
// centred.
RECT DefaultRestoreRect(const RECT& work)
{
    // For a work area of 1920 by 1040 at (0, 0) this gives 1440 by 780 at (240, 130). The work
    // area's own origin is added, so on a monitor that begins at x = 1920 the left edge is 2160.
    const LONG width = (work.right - work.left) * 3 / 4, height = (work.bottom - work.top) * 3 / 4;
    const LONG left = work.left + (work.right - work.left - width) / 2;
    const LONG top = work.top + (work.bottom - work.top - height) / 2;
    return RECT{left, top, left + width, top + height};
}

// The main window is moved itself; a torn-off one shows a floating window, which is moved with
// it so that the frame keeps the native window where it now stands.
void PlaceHostWindow(AppWindow& app, HWND window, const RECT& rect)
{
    // The dock layer works in interface coordinates and SetWindowPos in screen coordinates, so
    // only the first of the two gets the converted rectangle.
    if (window != app.Hwnd && Dock::GetCurrentContext() != nullptr)
        Dock::SetHostRect(HostIdOf(window), ScreenToInterface(rect));
    SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Toggle goes either way. RestoreOnly leaves a window alone unless it has the work area's size,
// and MaximiseOnly leaves it alone if it does, so asking twice for the same state does not flip
// it.
enum class Placement { Toggle, RestoreOnly, MaximiseOnly };

// Maximises the native window to its monitor's work area, or restores it when it has that size
// already.
void ToggleHostWindow(AppWindow& app, HWND window, Placement placement)
{
    if (window == nullptr || !IsWindow(window)) return;
    AppWindow& object = HostWindowObject(app, window);
    RECT now = {0, 0, 0, 0};
    if (!GetWindowRect(window, &now)) return;
    const RECT work = MonitorWorkArea(window);
    // The state is read from the size, not from the system's maximised style: these windows are
    // maximised by being given the work area's rectangle.
    if (SameSize(now, work)) {
        if (placement == Placement::MaximiseOnly) return;
        PlaceHostWindow(app, window, RestoredHostRect(app, window));
        return;
    }
    if (placement == Placement::RestoreOnly) return;
    // Saved just before the window grows, and only when it does not have the work area's size, so
    // the maximised rectangle does not replace the place to go back to.
    object.RestoreRect = now;
    PlaceHostWindow(app, window, work);
}

// A floating window inside the main window fills it, or goes back to where it stood.
void ToggleFloatingRoot(DockNode* root, const ImRect& host, bool restoreOnly)
{
    std::vector<DockPaneId> panes;
    Dock::CollectNodePanes(root, panes);
    // Filling the host is recognised by exact equality with its rectangle, the values the last two
    // calls of this function set.
    if (SameRect(root->Rect(), host)) {
        for (DockPaneId index : panes) {
            TabPane* pane = TabPaneAt(index);
            // The first pane with a saved size decides. A tab that joined after the window was
            // enlarged may have none, so it is skipped; when no pane has one, the window stays as
            // it is.
            if (pane == nullptr || pane->RestoreWindowSize.x <= 0.0f || pane->RestoreWindowSize.y <= 0.0f) continue;
            Dock::BuilderSetNodeSize(root->Id, pane->RestoreWindowSize);
            Dock::BuilderSetNodePos(root->Id, pane->RestoreWindowPos);
            return;
        }
        return;
    }
    if (restoreOnly) return;
    // Each pane of the tree gets the same values, so the way back survives the closing of some of
    // them.
    for (DockPaneId index : panes) {
        if (TabPane* pane = TabPaneAt(index)) {
            pane->RestoreWindowPos = root->Pos;
            pane->RestoreWindowSize = root->Size;
        }
    }
    Dock::BuilderSetNodePos(root->Id, host.Min);
    Dock::BuilderSetNodeSize(root->Id, host.GetSize());
}

}  // namespace

RECT RestoredHostRect(AppWindow& app, HWND window)
{
    const RECT work = MonitorWorkArea(window);
    const RECT& saved = HostWindowObject(app, window).RestoreRect;
    // An empty rectangle means nothing was saved. One of the work area's size is refused too,
    // since going back to it would leave the window maximised.
    const bool known = saved.right > saved.left && saved.bottom > saved.top && !SameSize(saved, work);
    return known ? saved : DefaultRestoreRect(work);
}

// Meant to be called once per frame; it does nothing while no drag is armed. The first step past
// the threshold shrinks the window to its restored size, and later steps only move it, with the
// grabbed place kept under the pointer.
void DragMaximisedWindow(AppWindow& app)
{
    TitleStripDrag& drag = app.StripDrag;
    const HWND window = drag.window;
    if (window == nullptr) return;
    TabPane* pane = TabPaneAt(drag.pane);
    RECT now = {0, 0, 0, 0};
    // The window or the pane can disappear in the middle of a drag; the drag is then dropped.
    if (!IsWindow(window) || pane == nullptr || !GetWindowRect(window, &now)) {
        drag = TitleStripDrag();
        return;
    }
    const ImVec2 cursor = ShellMousePos();
    const POINT screen = {static_cast<LONG>(cursor.x), static_cast<LONG>(cursor.y)};
    // Two forms of one position: the interface one is compared with the stored press, the screen
    // one places the native window.
    const ImVec2 pointer = ScreenToInterface(app, screen);
    RECT target = now;
    switch (NextStripDragStep(drag, pointer, ShellLeftButtonDown() || drag.held, ImGui::GetIO().MouseDragThreshold)) {
    case StripDragStep::None:
    case StripDragStep::Wait: return;
    case StripDragStep::End: drag = TitleStripDrag(); return;
    case StripDragStep::Restore:
        // Restored meanwhile (its button, a double click): nothing to bring back.
        if (!SameSize(now, MonitorWorkArea(window))) {
            drag = TitleStripDrag();
            return;
        }
        // Only the size of this rectangle is used below; the position comes from the pointer.
        target = RestoredHostRect(app, window);
        // From now on the steps come out as Follow, where `target` stays the current rectangle and
        // the size no longer changes.
        drag.restored = true;
        break;
    case StripDragStep::Follow: break;
    }
    // The grab is a place in the window: the same in any coordinates.
    const LONG left = screen.x - static_cast<LONG>(pane->GrabOffset.x);
    const LONG top = screen.y - static_cast<LONG>(pane->GrabOffset.y);
    const RECT placed = {left, top, left + target.right - target.left, top + target.bottom - target.top};
    // Frames in which the pointer rests make no call to the window system.
    if (placed.left != now.left || placed.top != now.top || !SameSize(placed, now)) PlaceHostWindow(app, window, placed);
}

// Switches the window that shows `pane` between filling its area and its earlier place; `force`
// allows only the way back. Panes in a grid of more than one cell take the other route, where
// PlacementRequest decides instead of `force`.
void SyncPaneWindow(TabPane* pane, bool force)
{
    // Frame and host of the last switch, shared by the panes. Without them two panes of a split
    // would maximise the window and restore it again within one frame.
    static int syncedFrame = -1;
    static DockHostId syncedHost = 0;
    AppWindow* app = GetApp();
    DockNode* node = PaneNode(pane);
    if (app == nullptr || pane == nullptr || pane->Window == nullptr || node == nullptr) return;
    pane->PendingPos.x = NoPendingPos;
    if (pane->Grid.Rows > 1 || pane->Grid.Columns > 1) {
        HideInactivePaneWindows(pane);
        return;
    }
    const DockHostId host = Dock::GetPaneHost(PaneIndex(pane));
    // Every pane of a split asks; the window toggles once.
    if (syncedFrame == ImGui::GetFrameCount() && syncedHost == host) return;
    syncedFrame = ImGui::GetFrameCount();
    syncedHost = host;
    DockNode* root = Dock::GetRootNode(node);
    // A floating tree in the main host has no native window of its own, so the dock layer resizes
    // it; in other cases the native window changes.
    if (root->IsFloatingRoot() && host == Dock::GetMainHost())
        ToggleFloatingRoot(root, Dock::GetHostRect(host), force);
    else
        ToggleHostWindow(*app, PaneHostWindow(pane), force ? Placement::RestoreOnly : Placement::Toggle);
}

// Hides the browsers in the pane's host window, its own included, when the pane has one, and then
// maximises or restores that window.
void HideInactivePaneWindows(TabPane* pane)
{
    AppWindow* app = GetApp();
    if (app == nullptr || pane == nullptr) return;
    const HWND host = PaneHostWindow(pane);
    if (pane->Browser != nullptr) {
        for (TabPane& other : GetPaneList()) {
            if (other.Released || other.Browser == nullptr || PaneHostWindow(&other) != host) continue;
            if (HWND browser = other.Browser->GetWindowHandle())
                SetWindowPos(browser, nullptr, 0, 0, 0, 0,
                             SWP_HIDEWINDOW | SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
        }
    }
    // 9 is the request ToggleMaximizeAtCursor makes for a host of work-area size. It is used up
    // here by setting 1, so a later call without a new request does not restore the window again.
    const bool restore = pane->PlacementRequest == 9;
    if (restore) pane->PlacementRequest = 1;
    ToggleHostWindow(*app, host, restore ? Placement::RestoreOnly : Placement::MaximiseOnly);
}

// With `viaViewport` the whole tree holding the pane is moved, otherwise only its own node. `pos`
// counts only for a root, because a node inside a split gets its position from the split.
void SetPaneRect(TabPane* pane, ImVec2 pos, ImVec2 size, bool viaViewport)
{
    DockNode* node = PaneNode(pane);
    if (node == nullptr) return;
    DockNode* target = viaViewport ? Dock::GetRootNode(node) : node;
    if (target->IsRoot()) {
        Dock::BuilderSetNodeSize(target->Id, size);
        Dock::BuilderSetNodePos(target->Id, pos);
        return;
    }
    // A part of a split takes the size it asks for at the tree's next layout.
    Dock::BuilderSetNodeSize(target->Id, size);
    Dock::BuilderFinish(target->Id);
}

void TogglePaneDocking(ImGuiWindow* window)
{
    if (GetPaneServices().togglePaneDocking) GetPaneServices().togglePaneDocking(window);
}

void DrawPaneNavigationBar(TabPane* pane, bool visible)
{
    if (visible && GetPaneServices().drawNavigationBar) GetPaneServices().drawNavigationBar(pane);
}

void ShowPaneToolbar(TabPane* pane)
{
    if (GetPaneServices().showPaneToolbar) GetPaneServices().showPaneToolbar(pane);
}

void HidePaneToolbar()
{
    if (GetPaneServices().hidePaneToolbar) GetPaneServices().hidePaneToolbar();
}

void OpenChannelPicker(TabPane* pane)
{
    if (GetPaneServices().openChannelPicker) GetPaneServices().openChannelPicker(pane);
}

void OpenLayoutPopup(TabPane* pane)
{
    if (GetPaneServices().openLayoutPopup) GetPaneServices().openLayoutPopup(pane);
}

// Null when no callback is set, so callers have to allow for there being no popup window.
HWND GetLayoutPopupWindow()
{
    return GetPaneServices().layoutPopupWindow ? GetPaneServices().layoutPopupWindow() : nullptr;
}

// The body is empty on purpose of the signature: the request is taken by value and destroyed when
// the call ends.
void DiscardTabRequest(TabOpenRequest)
{
}

void UpdatePaneWindowVisibility(ImGuiWindow* window, bool hide)
{
    if (GetPaneServices().updatePaneWindowVisibility) {
        GetPaneServices().updatePaneWindowVisibility(window, hide);
        return;
    }
    // Browser windows are the null browser's: there is nothing to hide or show.
    AppWindow* app = GetApp();
    // EndTabDrag passes DropHiddenWindow here with `hide` false; clearing the field stops later
    // drags from asking for the same window again.
    if (app != nullptr && !hide && FindPaneByWindow(window) != nullptr) app->DropHiddenWindow = nullptr;
}

// The fallback selects the pane's tab, and only if the pane is docked.
void ActivatePane(TabPane* pane)
{
    if (GetPaneServices().activatePane) {
        GetPaneServices().activatePane(pane);
        return;
    }
    const int index = PaneIndex(pane);
    if (index >= 0 && PaneNode(pane) != nullptr) Dock::SelectPane(index);
}

void MovePaneBrowserWindow(TabPane* pane, const RECT& rect)
{
    if (GetPaneServices().movePaneBrowserWindow) GetPaneServices().movePaneBrowserWindow(pane, rect);
}

// The fallback hands over pane->HostWindow as it stands, so that field has to be up to date before
// the call; EndTabDrag sets it before it shows the browser.
void AttachBrowserWindow(TabPane* pane)
{
    if (GetPaneServices().attachBrowserWindow) {
        GetPaneServices().attachBrowserWindow(pane);
        return;
    }
    if (pane != nullptr && pane->Browser != nullptr) pane->Browser->SetHostWindow(pane->HostWindow);
}

void BrowseThroughNode(AppWindow& app, const std::string& url, const std::string& shareLink, TabPane* pane)
{
    if (GetPaneServices().launchBrowserThroughNode) GetPaneServices().launchBrowserThroughNode(app, url, shareLink, pane);
}

void OpenHelpPages(AppWindow& app)
{
    if (GetPaneServices().launchHelpPages) GetPaneServices().launchHelpPages(app);
}

void DrawChannelSummaryLines(Channel& channel)
{
    const std::string key = GetChannelKey(channel);
    std::size_t nodes = 0;
    std::string active, display;
    {
        // The values are copied under the lock and drawn after it is released, so drawing does not
        // hold up other threads that use the channel, and the strings cannot change while they are
        // being drawn.
        std::lock_guard<std::mutex> lock(channel.mutex);
        nodes = channel.nodes.size();
        active = channel.activeNode.name;
        display = channel.displayName;
    }
    ImGui::Text("%s: %s", GetText(15), key.c_str());
    // A name made for this line lives until the Text call returns, which is long enough for its
    // c_str().
    ImGui::Text("%s: %s", GetText(43), display.empty() ? GetChannelName(channel).c_str() : display.c_str());
    ImGui::Text("%s: %zu", GetText(17), nodes);
    ImGui::Text("%s: %s", GetText(16), active.c_str());
}

// Tries three things in turn: the settings callback for Kind 4, the table callback, and last a
// plain summary. A Kind 4 pane without a settings callback goes on to the table callback.
void ProxyTableView(TabView* view, AppWindow& app, std::int32_t& counter, TabPane* pane, bool inSplitLayout, ImGuiID)
{
    if (pane == nullptr) return;
    if (pane->Kind == 4 && GetPaneServices().settingsView) {
        GetPaneServices().settingsView(app, counter, pane);
        return;
    }
    if (GetPaneServices().proxyTableView) {
        GetPaneServices().proxyTableView(view, app, counter, pane, inSplitLayout);
        return;
    }
    ImGui::SetCursorPos(ImVec2(16.0f, ImGui::GetCursorPosY() + 12.0f));
    ImGui::BeginGroup();
    // Only a pane of Kind 3 is looked up by channel id. Other kinds, and an id that finds no
    // channel, show the pane's title instead.
    ChannelPtr channel = pane->Kind == 3 ? FindChannel(pane->ChannelId) : nullptr;
    if (!channel) {
        // Drawn unformatted, so a percent sign in a title is not read as a format code.
        ImGui::TextUnformatted(pane->Title.c_str());
        // Closes the group on the early way out too; ImGui needs an EndGroup for each BeginGroup.
        ImGui::EndGroup();
        return;
    }
    DrawChannelSummaryLines(*channel);
    ImGui::EndGroup();
}

// The fallback raises `counter` by one, draws a label in place of the groups and returns -1.
std::int32_t DrawProxyGroups(AppWindow& app, ImVec2 position, std::int32_t& counter, std::int32_t channelId)
{
    if (GetPaneServices().proxyGroups) return GetPaneServices().proxyGroups(app, position, counter, channelId);
    ++counter;
    ImGui::TextUnformatted("Proxy groups");
    return -1;
}

std::int32_t DrawNodeEditor(AppWindow& app, ImVec2, std::int32_t& counter, bool firstFrame, void* nodeRecord,
                            std::int32_t number, std::int32_t channelId, std::int32_t)
{
    if (GetPaneServices().nodeEditor)
        return GetPaneServices().nodeEditor(app, counter, firstFrame, nodeRecord, number, channelId);
    ++counter;
    ImGui::TextUnformatted("Node editor");
    return -1;
}

// Returns -1 with or without the callback, so the result says nothing about what the builder did.
std::int32_t DrawProxyChainBuilder(AppWindow& app, ImVec2, std::int32_t& counter, TabPane* context, bool firstFrame,
                                   void* nodeRecord, std::int32_t channelId, std::int32_t number)
{
    if (GetPaneServices().proxyChainBuilder) {
        GetPaneServices().proxyChainBuilder(app, counter, context, firstFrame, nodeRecord, channelId, number);
        return -1;
    }
    ++counter;
    ImGui::TextUnformatted("Proxy chain builder");
    return -1;
}

// The second interface's pane operations belong to the browser-pane framework.
void AppWindow::OnNewWindowRequest(const std::string& sourceName, const std::string& textB, const std::string& textC,
                                   const std::int32_t rect[4], std::uint8_t flag)
{
    if (GetPaneServices().onNewWindowRequest) GetPaneServices().onNewWindowRequest(*this, sourceName, textB, textC, rect, flag);
}

void AppWindow::OnBrowserCreated(const std::string& name, const std::string& textB, EmbeddedBrowser* browser)
{
    if (GetPaneServices().onBrowserCreated) GetPaneServices().onBrowserCreated(*this, name, textB, browser);
}

void AppWindow::OnBrowserClosed(const std::string& name)
{
    if (GetPaneServices().onBrowserClosed) GetPaneServices().onBrowserClosed(*this, name);
}

RECT AppWindow::OnWindowPlacementRequest(const std::string& name)
{
    if (GetPaneServices().onWindowPlacementRequest) return GetPaneServices().onWindowPlacementRequest(*this, name);
    // Without a callback the caller gets a rectangle with no width or height.
    return RECT{0, 0, 0, 0};
}

bool AppWindow::OnPaneCommand(TabPane* pane, int commandId)
{
    if (GetPaneServices().onPaneCommand) return GetPaneServices().onPaneCommand(*this, pane, commandId);
    return false;
}

void AppWindow::OnToggleEnlarge(HWND browserWindow)
{
    if (GetPaneServices().onToggleEnlarge) GetPaneServices().onToggleEnlarge(*this, browserWindow);
}

void AppWindow::SetPaneGridLayout(TabPane* pane, int rows, int columns)
{
    if (GetPaneServices().setPaneGridLayout) GetPaneServices().setPaneGridLayout(*this, pane, rows, columns);
}
