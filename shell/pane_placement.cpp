/*
 * Turns a point on the screen into the pane under it and carries out what a press there asks for:
 * activating a tab, toggling placement, starting a drag. HandlePaneMessage is the way in for
 * window messages; it answers hit tests through HitTestWindow and passes presses to
 * HandleTitleStripClick. A press on a maximised window's strip only arms app.StripDrag, and
 * NextStripDragStep then decides what becomes of it. BeginTabDrag records the pane and its host in
 * `app`; EndTabDrag has to be called again until it clears app.TabDragActive, because it may wait
 * for the pane's host to change.
 */
#include "shell/pane_placement.h"

#include <cstring>

#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/dock_viewports.h"
#include "shell/native_window.h"
#include "shell/pane_services.h"
#include "shell/shell_clock.h"
#include "shell/tab_open.h"

namespace {

// The limit is exclusive: a press 299 ms after the last one makes a double click, one after 300 ms
// does not. HandleTitleStripClick relies on that when it winds the stored tick back by exactly
// this much.
constexpr std::uint32_t DoubleClickMs = 300;
// Height of the strip at the top of a pane, in interface pixels. The hover test, the hit test and
// the click handler measure with it, so they agree on where the strip ends.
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

// A pane without an index gets an empty rectangle, so callers can compare sizes without checking
// the index first.
ImRect PaneHostRect(const TabPane* pane)
{
    const int index = PaneIndex(pane);
    return index >= 0 ? Dock::GetHostRect(Dock::GetPaneHost(index)) : ImRect();
}

// The comparison is exact: sizes that differ by a fraction of a pixel count as different.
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

// Subtracts the screen position of the main window's client origin: with that origin at (200,
// 100), the screen point (250, 130) becomes (50, 30). Without a window the origin stays (0, 0) and
// the point keeps its values.
ImVec2 ScreenToInterface(AppWindow& app, POINT point)
{
    POINT origin = {0, 0};
    if (app.Hwnd != nullptr) ClientToScreen(app.Hwnd, &origin);
    return ImVec2(static_cast<float>(point.x - origin.x), static_cast<float>(point.y - origin.y));
}

// Converting the screen point (0, 0) gives the negated client origin, which is why it is added:
// (-200, -100) for a client area at (200, 100). Going this way keeps the fractions of `screen`,
// which a POINT would cut off.
ImVec2 ScreenToInterface(ImVec2 screen)
{
    AppWindow* app = GetApp();
    if (app == nullptr) return screen;
    const ImVec2 origin = ScreenToInterface(*app, POINT{0, 0});
    return screen + origin;
}

ImRect ScreenToInterface(const RECT& screen)
{
    return ImRect(ScreenToInterface(ImVec2(static_cast<float>(screen.left), static_cast<float>(screen.top))),
                  ScreenToInterface(ImVec2(static_cast<float>(screen.right), static_cast<float>(screen.bottom))));
}

ImRect WorkAreaInInterface()
{
    RECT work = {0, 0, 0, 0};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return ScreenToInterface(work);
}

// A window 1920 wide pressed 480 from its left edge gives a share of 0.25, so a restored width of
// 1200 is held at 300; a press 20 below the top stays at 20. The clamps keep the result inside the
// restored window when the press lies outside `filled`, and a zero width gives share 0 instead of
// a division by zero.
ImVec2 RestoredGrab(const ImRect& filled, ImVec2 size, ImVec2 press)
{
    const float width = filled.GetWidth();
    const float share = width > 0.0f ? ImClamp((press.x - filled.Min.x) / width, 0.0f, 1.0f) : 0.0f;
    return ImVec2(share * size.x, ImClamp(press.y - filled.Min.y, 0.0f, size.y));
}

// The order of the tests matters: a released button ends the drag even after the restore, and a
// restored window keeps following even when the pointer comes back close to the press. Distances
// are compared squared, which saves the root: with a threshold of 6, a move of (4, 4) gives 32
// against 36 and waits, (4, 5) gives 41 and restores.
StripDragStep NextStripDragStep(const TitleStripDrag& drag, ImVec2 pointer, bool leftDown, float threshold)
{
    if (drag.window == nullptr) return StripDragStep::None;
    if (!leftDown) return StripDragStep::End;
    if (drag.restored) return StripDragStep::Follow;
    const ImVec2 moved = pointer - drag.press;
    return moved.x * moved.x + moved.y * moved.y >= threshold * threshold ? StripDragStep::Restore
                                                                           : StripDragStep::Wait;
}

// Each call stores the current tick, so it must run once per press: a second call for the same
// press would report a double click.
bool IsDoubleClick(AppWindow& app)
{
    const std::uint32_t now = ShellTicks();
    const bool twice = now - app.LastClickTick < DoubleClickMs;
    app.LastClickTick = now;
    return twice;
}

// Searches only the host that belongs to `window`, because panes of several native windows share
// the interface space. ImGui's own fallback window, "Debug##Default", counts as no window at all.
ImGuiWindow* FindWindowAtPoint(AppWindow& app, HWND window, POINT screenPoint)
{
    const DockPaneId index = Dock::PaneAtPoint(ScreenToInterface(app, screenPoint), HostIdOf(window));
    TabPane* pane = PaneOfDockPane(index);
    if (pane == nullptr || pane->Window == nullptr || std::strcmp(pane->Window->Name, "Debug##Default") == 0)
        return nullptr;
    return pane->Window;
}

// Besides finding the pane, this refreshes the remembered geometry and the Hovered flag of the
// docked panes it walks, so it is not a pure query. It reads the current pointer, not the position
// of a message. When `window` belongs to no pane, the flags are cleared and the result is null.
TabPane* FindPaneAtCursor(AppWindow& app, ImGuiWindow* window)
{
    const ImVec2 cursor = ShellMousePos();
    const ImVec2 pointer = ScreenToInterface(app, POINT{static_cast<LONG>(cursor.x), static_cast<LONG>(cursor.y)});
    TabPane* given = FindPaneByWindow(window);
    TabPane* result = nullptr;
    for (TabPane& pane : GetPaneList()) {
        if (pane.Window == nullptr || pane.Released || PaneNode(&pane) == nullptr) continue;
        const ImRect rect = PaneRect(&pane);
        const ImRect host = PaneHostRect(&pane);
        // While the host has the work area's size, the stored values are left alone, so a pane in
        // a maximised window still carries the geometry from before.
        if (!SameSize(host.GetSize(), app.WorkAreaSize)) {
            pane.WindowPos = rect.Min;
            pane.WindowSize = rect.GetSize();
            pane.ViewportPos = host.Min;
            pane.InsideViewport = IsPaneInsideViewport(&pane);
            pane.ViewportSize = pane.InsideViewport ? rect.GetSize() : host.GetSize();
        }
        pane.Hovered = false;
        const ImRect strip(rect.Min, ImVec2(rect.Max.x, rect.Min.y + TitleStrip));
        // Only panes in the same host as the given window can match; a strip of another native
        // window may lie at the same interface coordinates.
        if (given != nullptr && SameHost(&pane, given) && strip.Contains(pointer)) {
            pane.Hovered = true;
            result = &pane;
        }
    }
    return result;
}

// Only records the pane in PaneToActivate and as the current name; the selection itself is not
// made here. The first pane in list order whose tab holds the point wins, and a point on no tab
// changes nothing.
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

// Writes the request to the pane of `window` and, unless that pane floats inside the viewport,
// also to the panes of the same host that sit in a split, since these share one native window and
// have to change together.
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

// Works only with the pointer on a title strip, because FindPaneAtCursor finds nothing elsewhere.
// The size of the host, not of the pane, picks the request: 9 when it already equals the work
// area, which HideInactivePaneWindows reads as a restore, and 3 otherwise. The request then
// spreads to the panes sharing the split.
void ToggleMaximizeAtCursor(AppWindow& app, ImGuiWindow* window)
{
    TabPane* pane = FindPaneAtCursor(app, window);
    if (pane == nullptr) return;
    if (pane->Enlarged) pane->Open = false;
    pane->PlacementRequest = SameSize(PaneHostRect(pane).GetSize(), app.WorkAreaSize) ? 9 : 3;
    SetPanePlacementRequest(pane->Window, pane->PlacementRequest, false);
}

// Shows the browser of `pane`, selects its tab and hides the browsers of the other tabs in the
// same dock node, since they are native windows lying over the same area. A pane without a
// browser, a window or a node is left untouched.
void ShowPaneBrowser(AppWindow& app, TabPane* pane)
{
    if (pane == nullptr || pane->Browser == nullptr || pane->Window == nullptr || PaneNode(pane) == nullptr) return;
    // The browser gets its new parent before it is moved and shown; otherwise it would appear in
    // the window it came from.
    if (pane->Browser->GetParentWindow() != pane->HostWindow) AttachBrowserWindow(pane);
    MovePaneBrowserWindow(pane, RECT{0, 0, 0, 0});
    pane->BrowserShown = true;
    // Size, position and stacking order stay as they are and only the visibility changes;
    // SWP_NOACTIVATE keeps the keyboard focus where it is.
    if (HWND browser = pane->Browser->GetWindowHandle())
        SetWindowPos(browser, nullptr, 0, 0, 0, 0,
                     SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    Dock::SelectPane(PaneIndex(pane));
    DockNode* node = PaneNode(pane);
    for (TabPane& other : GetPaneList()) {
        // Panes whose HostWindow is the window a tab drag started in are passed over, so their
        // browsers are not hidden while that drag is on.
        if (&other == pane || other.Released || PaneNode(&other) != node || other.HostWindow == app.DragHostWindow) continue;
        // Cleared before the browser is looked at, so a pane that has no browser yet does not keep
        // a stale flag.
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
    // The pointer can be over the pane's rectangle while another program's window covers it, so
    // the toolbar is held back when the host is fully covered. A pane without a host window skips
    // that test.
    if (pane->HostWindow == nullptr || !IsWindowObscured(pane->HostWindow)) ShowPaneToolbar(pane);
}

// Repeated calls during one drag return at once, so the recorded start is not overwritten by later
// positions of the tab.
void BeginTabDrag(AppWindow& app)
{
    if (app.TabDragActive) return;
    const DockTabDrag& drag = Dock::GetTabDrag();
    TabPane* pane = PaneOfDockPane(drag.Pane);
    DockNode* node = PaneNode(pane);
    if (pane == nullptr || node == nullptr) return;
    const bool inside = IsPaneInsideViewport(pane);
    // Set before ShowPaneBrowser runs below, which reads it to decide whose browsers to leave
    // alone. EndTabDrag later compares the pane's host with it to see whether the tab changed
    // windows.
    app.DragHostWindow = PaneHostWindow(pane);
    app.DragWindow = pane->Window;
    app.SetCurrentPaneName(pane->WindowName);
    Dock::GetTabUiState().PaneMaximised = inside ? 1 : 0;
    const DockStripLayout strip = Dock::LayoutStrip(node);
    const int k = drag.SourceSlot;
    if (strip.Tabs.size() > 1) {
        // The tab next to the dragged one shows its browser while the dragged one is away.
        DockPaneId neighbour = -1;
        // The right neighbour comes first, then the left one: with three tabs, dragging slot 0
        // shows slot 1, and dragging slot 2 shows slot 1 because slot 3 does not exist.
        if (k + 1 < static_cast<int>(strip.Tabs.size())) neighbour = strip.Tabs[static_cast<std::size_t>(k + 1)];
        else if (k - 1 >= 0) neighbour = strip.Tabs[static_cast<std::size_t>(k - 1)];
        ShowPaneBrowser(app, PaneOfDockPane(neighbour));
    }
    app.TabDragActive = 1;
}

// Finishes at once when the pane has a new host, or when it is gone or no longer docked. Otherwise
// it waits: StepCounter goes from 0 to -2 on the first call, to -1 on the second and to 0 on the
// third, which ends the drag with the pane in its old window. Each call that still waits leaves
// the drag state in place for the next one.
void EndTabDrag(AppWindow& app)
{
    if (!app.TabDragActive) return;
    // Looked up by the name BeginTabDrag stored, which gives null if the pane has gone since.
    TabPane* pane = FindPaneByName(app.GetCurrentPaneName());
    if (pane != nullptr && PaneNode(pane) != nullptr) {
        const HWND host = PaneHostWindow(pane);
        const HWND mainWindow = HostWindowOf(Dock::GetMainHost());
        // A window torn off by the drag takes over the main object's border and shadow settings;
        // the main window itself is left out.
        if (host != mainWindow && IsLiveWindow(host)) {
            app.SetAppWindowBorderless(host, app.Borderless != 0);
            app.SetShadow(host, app.Shadow != 0);
        }
        if (host != app.DragHostWindow) {
            // A counter below zero means an earlier call found the pane still in its old host and
            // began to wait; the new host window is recorded here in that case.
            if (pane->StepCounter < 0) pane->HostWindow = host;
            if (!app.IsPaneInSplitLayout(pane)) ActivatePane(pane);
            app.TabDragActive = 0;
            TabPane* former = FindPaneByHostWindow(app.DragHostWindow);
            // A pane that leaves a window whose pane has Kind 1 starts with a 1 by 1 grid.
            // Otherwise it takes the grid of the first other pane in its new host, and keeps its
            // own when it is alone there.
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
    // Past this point the drag is over, and `pane` may be null.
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
    // The old host may have been destroyed when its last tab left, so the handle is tested before
    // the window is made opaque again.
    if (IsLiveWindow(app.DragHostWindow)) app.SetWindowAlpha(app.DragHostWindow, 1.0f);
    if (app.DropHiddenWindow != nullptr) UpdatePaneWindowVisibility(app.DropHiddenWindow, false);
    // Cleared last, because ShowPaneBrowser and the opacity reset above still read it.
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

AppWindow& HostWindowObject(AppWindow& app, HWND window)
{
    if (window == app.Hwnd) return app;
    if (DockViewportHosts* hosts = GetDockViewportHosts())
        if (AppWindow* host = hosts->FindHostWindow(window)) return *host;
    return app;
}

namespace {

// `asRestored` answers for the window as if it were not maximised: whether a point of its strip
// moves the window.
LRESULT HitTestWindow(AppWindow& app, HWND window, int x, int y, bool asRestored)
{
    // F8 and F9 switch the window they were pressed in.
    const AppWindow& self = HostWindowObject(app, window);
    // Windows has no vertical counterpart to SM_CXPADDEDBORDER, so the same padding is added to
    // both border thicknesses.
    const int fx = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    const int fy = GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    RECT rect;
    if (!GetWindowRect(window, &rect)) return 0;
    // Borders of a window that cannot be resized answer with this instead: they move a draggable
    // window and are plain client area in any other.
    const LRESULT caption = self.Draggable ? HTCAPTION : HTCLIENT;
    // Each edge adds its own bit: left 1, right 2, top 4, bottom 8. A corner is the sum of two, so
    // top left is 5 and bottom right is 10. With the left edge at 100 and a border of 8, x = 107
    // is on the border and 108 is not. Sums such as 3 or 12 need a window thinner than two borders
    // and give 0, which is HTNOWHERE.
    const int code = (x < rect.left + fx ? 1 : 0) + (x >= rect.right - fx ? 2 : 0) + (y < rect.top + fy ? 4 : 0) +
                     (y >= rect.bottom - fy ? 8 : 0);
    switch (code) {
    case 0: break;
    case 1: return self.Resizable ? HTLEFT : caption;
    case 2: return self.Resizable ? HTRIGHT : caption;
    case 4: return self.Resizable ? HTTOP : caption;
    case 5: return self.Resizable ? HTTOPLEFT : caption;
    case 6: return self.Resizable ? HTTOPRIGHT : caption;
    case 8: return self.Resizable ? HTBOTTOM : caption;
    case 9: return self.Resizable ? HTBOTTOMLEFT : caption;
    case 10: return self.Resizable ? HTBOTTOMRIGHT : caption;
    default: return 0;
    }

    const bool maximised = !asRestored && IsWindowMaximized(app, window);
    const ImVec2 point = ScreenToInterface(app, POINT{x, y});
    const float side = app.TitleButtonSize;
    const float padding = ImGui::GetCurrentContext() != nullptr ? ImGui::GetStyle().WindowPadding.x : 0.0f;
    const HWND mainWindow = app.Hwnd;
    // The pane shown under the point in this window decides; the interface space spans every
    // window, so panes of other windows (or hidden behind a floating one) never do.
    TabPane* pane = PaneOfDockPane(Dock::PaneAtPoint(point, HostIdOf(window)));
    if (pane == nullptr || pane->Window == nullptr || pane->Released) return HTCLIENT;
    DockNode* node = PaneNode(pane);
    if (node == nullptr || Dock::GetTabCount(node) == 0) return HTCLIENT;
    const ImRect r = node->Rect();
    if (node->Size.x < 180.0f) return HTCLIENT;
    if (node->HiddenTabBar) return HTCLIENT;
    const ImRect host = PaneHostRect(pane);
    const float widthAllTabs = Dock::GetWidthAllTabs(node);
    // Width at the right end of the strip that stays client area. In a split it is 38, and 90
    // again for the top right pane when at least three button widths are free. With buttons of 30,
    // padding of 8 and a node 600 wide, tabs of 400 leave 184, more than 90, so the inset is 90;
    // tabs of 500 leave 84 and it stays 38.
    float inset = 90.0f;
    if (IsOneSideOfSplit(node)) {
        // Within 10 pixels of the host's top and right edges counts as touching them.
        const bool atTopRight = host.Min.y > node->Pos.y - 10.0f && node->Pos.x + node->Size.x + 10.0f > host.Max.x;
        inset = 38.0f;
        if (atTopRight && !(3.0f * side > static_cast<float>(static_cast<int>(node->Size.x - widthAllTabs - 2.0f * padding))))
            inset = 90.0f;
    }
    // With five button widths or less beside the tabs, the inset chosen above is dropped and 31 is
    // used instead.
    const bool roomy = node->Size.x - widthAllTabs > 5.0f * side;
    // A floating window inside its host is moved by the interface itself, not as a caption.
    if (IsPaneInsideViewport(pane)) return HTCLIENT;
    ImRect strip(r.Min, ImVec2(r.Max.x - (roomy ? inset : 31.0f), r.Min.y + TitleStrip));
    if (!strip.Contains(point)) return HTCLIENT;
    const bool shared = app.IsPaneInSplitLayout(pane);
    const bool atOrigin = IsAtViewportOrigin(pane);
    // Tabs begin 35 pixels further in when the pane has the window to itself or sits at its top
    // left. With the node at x = 0 and 200 pixels of tabs, they span 35 to 235, and the add button
    // reaches to 266.
    ImRect tabs = r;
    if (!shared || atOrigin) tabs.Min.x += 35.0f;
    tabs.Max.x = tabs.Min.x + widthAllTabs;
    // The only tab of the main window moves it; a floating window's only tab is dragged by the
    // dock layer, which carries the window along.
    if (tabs.Contains(point))
        return !shared && Dock::GetTabCount(node) == 1 && window == mainWindow ? caption : HTCLIENT;
    // Answering client area makes the press arrive as WM_LBUTTONDOWN, from which
    // HandleTitleStripClick arms the drag. The only tab of the main window has already answered as
    // caption above; its press comes as WM_NCLBUTTONDOWN.
    if (maximised) return HTCLIENT;
    // The add button right after the tabs.
    if (point.x > tabs.Max.x && point.x < tabs.Max.x + 31.0f) return HTCLIENT;
    if (window != mainWindow) {
        // A torn-off window is moved by the free part of its top strip, whatever its tabs.
        return r.Min.y == host.Min.y ? caption : HTCLIENT;
    }
    if (!shared) return caption;
    // In a split main window only panes touching the top edge move it, and the gap left of the
    // first tab at the window's origin stays client area.
    if (r.Min.y == host.Min.y) return atOrigin && tabs.Min.x > point.x ? HTCLIENT : caption;
    return HTCLIENT;
}

}  // namespace

LRESULT HitTestBorderless(AppWindow& app, HWND window, int x, int y)
{
    return HitTestWindow(app, window, x, y, false);
}

bool IsHostAtWorkAreaSize(AppWindow& app, const TabPane* pane)
{
    const ImVec2 size = PaneHostRect(pane).GetSize();
    const ImVec2 work = app.GetWorkAreaSize();
    return size.x == work.x && size.y == work.y;
}

// The press at `point` (interface coordinates) on the strip of `pane`, in the maximised `window`,
// starts a title-strip drag; the pane remembers where the pointer will hold the restored window.
void ArmStripDrag(AppWindow& app, HWND window, TabPane* pane, ImVec2 point)
{
    // Reset before the null test, so a press that finds no pane leaves no earlier drag armed.
    app.StripDrag = TitleStripDrag();
    if (pane == nullptr) return;
    const RECT restore = RestoredHostRect(app, window);
    RECT now = {0, 0, 0, 0};
    GetWindowRect(window, &now);
    const ImVec2 size(static_cast<float>(restore.right - restore.left), static_cast<float>(restore.bottom - restore.top));
    // Only the size of the restore rectangle matters here; its position gives way to the pointer
    // during the drag.
    pane->GrabOffset = RestoredGrab(ScreenToInterface(now), size, point);
    // A non-null window is what marks the drag as armed. The pane is kept by index and looked up
    // again each frame, so a pane that has gone is noticed.
    app.StripDrag.window = window;
    app.StripDrag.pane = PaneIndex(pane);
    app.StripDrag.press = point;
    // Under Wine the system's button state can still read up in the frames after the press
    // (a non-client press above all): the window's own messages say when the button goes up.
    app.StripDrag.held = true;
}

// Sorts a press into three cases: outside a strip only a double click acts, and it toggles
// docking; a single press on a strip may arm a drag; a double click on a strip toggles maximising
// or docking. Both kinds of press on a strip then activate the tab under the pointer.
void HandleTitleStripClick(AppWindow& app, HWND window, UINT message, POINT screenPoint)
{
    // Each press starts anew: one outside a strip (in a table) never drags the window.
    app.StripDrag = TitleStripDrag();
    ImGuiWindow* found = FindWindowAtPoint(app, window, screenPoint);
    if (found == nullptr) return;
    const ImVec2 point = ScreenToInterface(app, screenPoint);
    const ImRect strip(found->Pos, ImVec2(found->Pos.x + found->Size.x, found->Pos.y + TitleStrip));
    if (!strip.Contains(point)) {
        if (message == WM_LBUTTONDBLCLK) TogglePaneDocking(found);
        return;
    }
    TabPane* pane = message == WM_LBUTTONDOWN ? FindPaneAtCursor(app, found) : FindPaneByWindow(found);
    // A press always counts towards the next double click; a double click is used up, so that
    // a third press starts anew.
    const bool twice = IsDoubleClick(app) || message == WM_LBUTTONDBLCLK;
    // A press on the part of a maximised window's strip that moves the window once restored: a
    // drag from it brings the window back under the pointer.
    if (!twice && IsWindowMaximized(app, window) &&
        HitTestWindow(app, window, screenPoint.x, screenPoint.y, true) == HTCAPTION)
        ArmStripDrag(app, window, pane, point);
    if (twice) {
        // Moves the stored tick back by the whole limit: after a double click at 5000 it holds
        // 4700, so a third press at 5100 is 400 ms away and counts as single.
        app.LastClickTick = ShellTicks() - DoubleClickMs;
        // A floating pane or a window of work-area size changes its size; other panes are docked
        // or undocked.
        if (pane != nullptr && (IsPaneInsideViewport(pane) || IsHostAtWorkAreaSize(app, pane)))
            ToggleMaximizeAtCursor(app, found);
        else
            TogglePaneDocking(found);
    }
    ActivatePaneAtTab(app, window, screenPoint);
}

// True means that `result` holds the answer; false leaves the message to the caller, even where a
// press has already been acted on here. Messages can arrive while a window is being created or
// destroyed, so nothing is done until the window object and both contexts exist.
bool HandlePaneMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    AppWindow* app = GetApp();
    if (app == nullptr || ImGui::GetCurrentContext() == nullptr || Dock::GetCurrentContext() == nullptr) return false;
    // The casts to short keep the sign: on a monitor left of the primary one, x = -5 arrives as
    // 65531 and would otherwise be read as far to the right.
    POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    switch (message) {
    case WM_NCHITTEST:
        result = HitTestBorderless(*app, window, point.x, point.y);
        return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // These two messages carry client coordinates, while the non-client ones and WM_NCHITTEST
        // already carry screen coordinates.
        ClientToScreen(window, &point);
        HandleTitleStripClick(*app, window, message, point);
        return false;
    case WM_NCLBUTTONDOWN: {
        // The caption part of a maximised window's strip (the main window's only tab) restores
        // the window under the pointer like the rest of its strip, rather than having the system
        // move the window at its full size.
        if (wParam != HTCAPTION || !IsWindowMaximized(*app, window)) return false;
        ImGuiWindow* found = FindWindowAtPoint(*app, window, point);
        if (found == nullptr) return false;
        ArmStripDrag(*app, window, FindPaneByWindow(found), ScreenToInterface(*app, point));
        // Taken from the system, the press leaves the pointer uncaptured: the release would
        // reach whatever window it happens over.
        SetCapture(window);
        result = 0;
        return true;
    }
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
        // The back end lets the capture go with the release.
        if (app->StripDrag.window == window) app->StripDrag.held = false;
        return false;
    case WM_NCLBUTTONDBLCLK:
        // A double click on a caption part of a title strip.
        if (ImGuiWindow* found = FindWindowAtPoint(*app, window, point)) ToggleMaximizeAtCursor(*app, found);
        // Reported as handled even when no pane was found, since the system's default for a
        // caption double click is to maximise or restore the window itself.
        result = 0;
        return true;
    default: return false;
    }
}
