/*
 * Adds, focuses and closes the tab panes in the shared pane list and answers questions about them
 * from the dock layer. OpenTab either queues a deferred request, which PopTabOpenRequest hands out
 * later, or adds or reopens a record and points app.PaneToActivate at it. Closing starts from
 * app.ClosedPane: ProcessClosedPane ends in RemovePane, or leaves the record as a placeholder in
 * its split part. Closed records stay in the list because the dock layer knows a pane by its
 * index, so look-ups turn the pointer into an index first.
 */
#include "shell/tab_open.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "shell/tab_view.h"

const char* const NoFreePortMessage =
    u8"没有可用的端口，通道未创建。\nNo free port was found; the channel was not created.";

namespace {

// ImGui takes a window's identity from "###" onwards, so a title put in front of it can change
// without making a new window.
const char* const WindowNamePrefix = "###corvo_tab";
const char* const LocalHost = "127.0.0.1";
constexpr int FirstChannelPort = 2080;

std::string WindowNameFor(std::int32_t number)
{
    return WindowNamePrefix + std::to_string(number);
}

bool AllDigits(const std::string& text)
{
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool HasDockContext()
{
    return Dock::GetCurrentContext() != nullptr;
}

// Null only cancels a pending activation; the current pane name then stays as it was.
void SetCurrentPane(AppWindow& app, TabPane* pane)
{
    app.PaneToActivate = pane;
    if (pane != nullptr) app.SetCurrentPaneName(pane->WindowName);
}

// A channel pane for every stored channel, in the map's order.
void OpenStoredChannelPanes(AppWindow& app)
{
    PaneList& panes = GetPaneList();
    std::int32_t ordinal = 0;
    TabPane* last = nullptr;
    for (const ChannelPtr& channel : GetChannelMap().Snapshot()) {
        TabPane& pane = panes.Add();
        pane.View = std::make_unique<TabView>();
        pane.Browser = &app.Browser;
        pane.Title = GetChannelName(*channel);
        // A channel without a name shows its key, so the tab is not blank.
        if (pane.Title.empty()) pane.Title = GetChannelKey(*channel);
        pane.WindowName = WindowNameFor(app.TabCounter++);
        pane.Kind = 3;
        pane.Ordinal = ordinal++;
        pane.ChannelId = channel->id;
        last = &pane;
    }
    // The last stored channel ends up in front.
    app.PaneToActivate = last;
}

// A new channel on the local host with a port the engine finds free; null when it finds none.
ChannelPtr CreateLocalChannel()
{
    EngineBinding* engine = GetEngine();
    const int port = engine != nullptr ? engine->GetPort(FirstChannelPort, LocalHost) : -1;
    // The engine answers -1 when it has no free port (or no entry point): a channel on such a
    // port would listen nowhere while its tab claimed otherwise.
    if (port <= 0 || port > 65535) return nullptr;
    auto channel = std::make_shared<Channel>();
    SetChannelListenHost(*channel, LocalHost);
    channel->port = port;
    SetChannelPortText(*channel, std::to_string(port));
    channel->id = MakeChannelId();
    char name[64];
    std::snprintf(name, sizeof(name), "%s:%d", LocalHost, port);
    SetChannelName(*channel, name);
    return channel;
}

}  // namespace

HWND HostWindowOf(DockHostId host)
{
    return reinterpret_cast<HWND>(host);
}

DockHostId HostIdOf(HWND window)
{
    return reinterpret_cast<DockHostId>(window);
}

// Compares addresses, so a pane that is not yet in the list gives -1, as null does. The dock
// look-ups below rely on that to answer null or false.
int PaneIndex(const TabPane* pane)
{
    return pane != nullptr ? GetPaneList().IndexOf(pane) : -1;
}

DockNode* PaneNode(const TabPane* pane)
{
    const int index = PaneIndex(pane);
    return index >= 0 && HasDockContext() ? Dock::GetPaneNode(index) : nullptr;
}

HWND PaneHostWindow(const TabPane* pane)
{
    const int index = PaneIndex(pane);
    return index >= 0 && HasDockContext() ? HostWindowOf(Dock::GetPaneHost(index)) : nullptr;
}

std::string NextPaneTitle(AppWindow& app)
{
    for (TabPane& pane : GetPaneList()) {
        const std::size_t dash = pane.Title.rfind('-');
        if (dash == std::string::npos) continue;
        const std::string last = pane.Title.substr(dash + 1);
        // Long digit runs are not counters of ours; they must not overflow the counter.
        if (!AllDigits(last) || last.size() > 9) continue;
        // Nine digits give at most 999999999, which fits in 32 bits; ten digits might not, and
        // std::stoi would throw.
        const std::int32_t number = std::stoi(last);
        if (number > app.TabCounter) app.TabCounter = number;
    }
    ++app.TabCounter;
    return std::string(GetText(187, true)) + "-" + std::to_string(app.TabCounter);
}

// Open panes of the same kind get 0, 1, 2 in list order. Closed ones are skipped and keep their
// old number, so open, closed, open gives 0 and 1 to the open ones.
void NumberPanesOfKind(const TabPane* pane)
{
    if (pane == nullptr) return;
    std::int32_t number = 0;
    for (TabPane& other : GetPaneList())
        if (other.Open && other.Kind == pane->Kind) other.Ordinal = number++;
}

void OpenTab(AppWindow& app, TabOpenRequest request)
{
    PaneList& panes = GetPaneList();
    // Direct path: the pane gets no channel and no dock target, even for kind 3. With the counter
    // at 5 and no higher title, a generated title ends in "-6", the window name in 6, and Ordinal
    // is 7.
    if (!request.Deferred && request.Kind != 0 && request.Kind != 1 && request.Kind != 4) {
        TabPane& pane = panes.Add();
        if (request.Kind == 3) {
            pane.View = std::make_unique<TabView>();
            pane.Browser = &app.Browser;
        }
        pane.Title = request.Title.empty() ? NextPaneTitle(app) : request.Title;
        pane.WindowName = WindowNameFor(app.TabCounter++);
        pane.Kind = request.Kind;
        pane.GridCreated = request.FromGrid;
        pane.Ordinal = app.TabCounter;
        pane.Floating = request.Floating;
        app.PaneToActivate = &pane;
        return;
    }
    if (request.Deferred) {
        // The source is kept by pane name as well as by window pointer. Clearing Deferred matters:
        // a request passed to OpenTab again with the flag set would only go back into the queue.
        if (TabPane* source = FindPaneByWindow(request.TargetWindow)) request.SourcePaneName = source->WindowName;
        request.Deferred = false;
        std::lock_guard<std::mutex> lock(app.TabRequestMutex);
        app.TabRequestQueue.push_back(std::move(request));
        return;
    }

    TabPane* target = FindPaneByWindow(request.TargetWindow);
    if (request.TargetWindow != nullptr && target != nullptr) {
        // A closed pane kept in the node (the only tab of a split part) is opened again.
        for (TabPane& pane : panes) {
            // A dock id of -1 marks a pane that RemovePane took out of the layout, so it has no
            // place to be reopened in. ProcessClosedPane leaves the id intact on a placeholder.
            if (pane.Open || pane.DockId != target->DockId || pane.DockId == static_cast<ImGuiID>(-1)) continue;
            pane.Open = true;
            pane.Released = false;
            pane.Title = "A" + std::to_string(app.TabCounter++);
            pane.WindowName = WindowNameFor(app.TabCounter);
            SetCurrentPane(app, &pane);
            return;
        }
    }

    // Applies just while the list has no records at all; closed panes count as records, so closing
    // every tab does not bring the stored channels back through here.
    if (request.TargetWindow == nullptr && !GetChannelMap().Empty() && panes.empty()) {
        OpenStoredChannelPanes(app);
        return;
    }

    TabPane pane;
    // Each new pane takes its own number, so that two tabs opened in a row never share a name.
    pane.WindowName = WindowNameFor(app.TabCounter++);
    if (target != nullptr) {
        pane.DockPending = true;
        pane.DockId = target->DockId;
        // The tab count of the target's node is the slot after its last tab: with three tabs in
        // slots 0 to 2, the new one asks for slot 3.
        if (DockNode* node = PaneNode(target)) pane.TabSlot = Dock::GetTabCount(node);
        pane.PendingPos = pane.WindowPos = target->WindowPos;
        pane.PendingSize = pane.WindowSize = target->WindowSize;
        pane.ViewportPos = target->ViewportPos;
        pane.ViewportSize = target->ViewportSize;
        pane.PlacementRequest = target->PlacementRequest;
    } else if (app.WorkAreaSize.x == ImGui::GetMainViewport()->Size.x) {
        pane.PlacementRequest = 3;
    }
    pane.View = std::make_unique<TabView>();
    pane.Browser = &app.Browser;
    pane.GridCreated = request.FromGrid;
    if (request.Kind == 4) {
        pane.Title = request.Title;
        pane.Page = request.Page;
        pane.Kind = 4;
    } else {
        // Counted before the new channel is registered, so it serves as the zero-based Ordinal:
        // with two channels present, the new pane gets 2.
        const std::int32_t channelsBefore = static_cast<std::int32_t>(GetChannelCount());
        ChannelPtr channel = CreateLocalChannel();
        if (!channel) {
            app.ShowToast(NoFreePortMessage, nullptr);
            if (!panes.empty()) return;
            // A window without any tab has nowhere to show the message nor an add button to
            // try again: the first tab opens as a plain pane.
            pane.View.reset();
            pane.Browser = nullptr;
            pane.Kind = 2;
            pane.Title = NextPaneTitle(app);
        } else {
            pane.Kind = 3;
            pane.Title = GetChannelName(*channel);
            pane.ChannelId = channel->id;
            GetChannelManager().RegisterChannel(channel, GroupLines{{std::string(), {}}});
            NumberPanesOfKind(target);
            pane.Ordinal = channelsBefore;
        }
    }
    TabPane& added = panes.Add(std::move(pane));
    // Must point at the stored record; the local pane was moved from and ends with this function.
    app.PaneToActivate = &added;
}

// Requests leave in the order they were queued. An empty queue gives a default-constructed
// request, not an error.
TabOpenRequest PopTabOpenRequest(AppWindow& app)
{
    std::lock_guard<std::mutex> lock(app.TabRequestMutex);
    if (app.TabRequestQueue.empty()) return TabOpenRequest();
    TabOpenRequest request = std::move(app.TabRequestQueue.front());
    app.TabRequestQueue.pop_front();
    return request;
}

bool SelectPaneByKind(AppWindow& app, std::int32_t kind)
{
    PaneList& panes = GetPaneList();
    // Searches from the newest pane down and stops before index 0: with three panes it looks at 2,
    // then 1. An empty list ends the loop at the first test, before the wrapped index is used.
    for (std::size_t i = panes.size(); i-- > 1;) {
        if (panes[i].Kind != kind || panes[i].Released) continue;
        app.PaneToActivate = &panes[i];
        return true;
    }
    return false;
}

// Prefers the nearest later open pane with the same dock id, then the nearest earlier one. If
// panes 0, 1, 2 and 4 share a node, leaving 2 picks 4; without 4 it picks 1. If there is no such
// pane, PaneToActivate stays null.
void FocusNeighbourPane(AppWindow& app, TabPane* pane)
{
    DockNode* node = PaneNode(pane);
    if (node == nullptr || node->HiddenTabBar) return;
    if (!(Dock::GetTabCount(node) > 1 || app.IsPaneInSplitLayout(pane))) return;
    app.PaneToActivate = nullptr;
    PaneList& panes = GetPaneList();
    const int index = panes.IndexOf(pane);
    TabPane* chosen = nullptr;
    for (std::size_t i = static_cast<std::size_t>(index) + 1; i < panes.size() && chosen == nullptr; ++i)
        if (panes[i].Open && panes[i].DockId == pane->DockId) chosen = &panes[i];
    for (int i = index - 1; i >= 0 && chosen == nullptr; --i)
        if (panes[static_cast<std::size_t>(i)].Open && panes[static_cast<std::size_t>(i)].DockId == pane->DockId)
            chosen = &panes[static_cast<std::size_t>(i)];
    if (chosen != nullptr) SetCurrentPane(app, chosen);
}

void RemovePane(AppWindow& app, TabPane* pane)
{
    if (pane == nullptr || PaneIndex(pane) < 0) return;
    // Makes a second removal harmless. A released placeholder still has its dock id and passes
    // this test, so it can be removed later.
    if (pane->Released && pane->DockId == static_cast<ImGuiID>(-1)) return;
    pane->View.reset();
    // Has to run before the undocking and before DockId is overwritten, since the neighbour is
    // found through the node and that id.
    FocusNeighbourPane(app, pane);
    if (HasDockContext()) Dock::UndockPane(PaneIndex(pane));
    if (pane->Browser != nullptr) pane->Browser->Close();
    // The record stays: its index is the pane's identity in the dock layer.
    pane->Browser = nullptr;
    pane->Open = false;
    pane->Released = true;
    pane->DockId = static_cast<ImGuiID>(-1);
    pane->DockPending = false;
    pane->Window = nullptr;
    pane->HostWindow = nullptr;
    // A neighbour chosen above is kept; just a reference to the removed pane itself is dropped.
    if (app.PaneToActivate == pane) app.PaneToActivate = nullptr;
    if (app.ResizingPane == pane) app.ResizingPane = nullptr;
}

void ProcessClosedPane(AppWindow& app)
{
    TabPane* closed = app.ClosedPane;
    if (closed == nullptr) return;
    if (closed->Browser != nullptr) closed->Browser->Close();
    if (closed->Kind == 3 && !app.IsQuitting()) {
        // The view goes before the channel it belongs to is released. While quitting, this step is
        // skipped and no channel is released here.
        closed->View.reset();
        // The channel goes once no batch test walks its nodes any more.
        ReleasePaneChannel(closed->ChannelId);
        NumberPanesOfKind(closed);
    }
    for (TabPane& pane : GetPaneList())
        if (pane.Open) pane.DockPending = true;
    DockNode* node = PaneNode(closed);
    // The sole tab of a split part keeps its record and dock id, so that OpenTab can reopen it in
    // place. In other cases the pane is removed fully.
    if (!app.IsPaneInSplitLayout(closed) || Dock::GetTabCount(node) > 1) {
        RemovePane(app, closed);
    } else {
        FocusNeighbourPane(app, closed);
        closed->Released = true;
    }
    app.ClosedPane = nullptr;
    PaneList& panes = GetPaneList();
    // A closed pane at the end of the list is removed too, even if it was just kept as a
    // placeholder; for one already removed, RemovePane returns at once.
    if (!panes.empty() && !panes.back().Open) RemovePane(app, &panes.back());
}

TabPane* FindPaneByWindow(const ImGuiWindow* window)
{
    if (window == nullptr) return nullptr;
    for (TabPane& pane : GetPaneList())
        if (pane.Window == window) return &pane;
    if (std::strstr(window->Name, "DockSpaceForm") != nullptr) {
        // The dock space's own window: the first pane shown in the same host.
        for (TabPane& pane : GetPaneList())
            if (pane.Window != nullptr && pane.Window->Viewport == window->Viewport &&
                PaneHostWindow(&pane) == HostWindowOf(Dock::GetMainHost()))
                return &pane;
    }
    return nullptr;
}

bool IsPaneSelectedTab(const TabPane* pane)
{
    DockNode* node = PaneNode(pane);
    return node != nullptr && Dock::GetSelectedPane(node) == PaneIndex(pane);
}

// Tries the current pane name, then the selected tab in the active host window, then the first
// record. The name match does not look at Open, so the result can be a closed pane;
// ActivePaneOfWindow checks for that itself.
TabPane* GetActivePane(AppWindow& app)
{
    PaneList& panes = GetPaneList();
    const std::string current = app.GetCurrentPaneName();
    if (!current.empty())
        if (TabPane* pane = FindPaneByName(current)) return pane;
    for (TabPane& pane : panes)
        if (pane.HostWindow == app.ActiveHostWindow && pane.Window != nullptr && IsPaneSelectedTab(&pane))
            return &pane;
    return panes.empty() ? nullptr : &panes[0];
}

ImGuiWindow* GetActivePaneWindow(AppWindow& app)
{
    if (app.IsQuitting()) return nullptr;
    TabPane* pane = GetActivePane(app);
    return pane != nullptr ? pane->Window : nullptr;
}

HWND GetActiveHostWindow(AppWindow& app)
{
    return app.ActiveHostWindow;
}

TabPane* ActivePaneOfWindow(AppWindow& app, HWND window)
{
    if (window == nullptr) return nullptr;
    TabPane* active = GetActivePane(app);
    if (active != nullptr && active->Open && PaneHostWindow(active) == window) return active;
    for (TabPane& pane : GetPaneList())
        if (pane.Open && PaneHostWindow(&pane) == window && IsPaneSelectedTab(&pane)) return &pane;
    return nullptr;
}

bool IsDockNodeSplit(const TabPane* pane)
{
    DockNode* node = PaneNode(pane);
    return node != nullptr && (node->Parent != nullptr || node->Child[0] != nullptr);
}

bool IsOneSideOfSplit(const DockNode* node)
{
    return HasDockContext() && Dock::HasSplitParent(node);
}

bool IsWindowMaximized(AppWindow& app, HWND window)
{
    if (window == nullptr) return false;
    if (IsZoomed(window)) return true;
    // A window sized to the work area by hand is not zoomed for Windows, so its size is compared
    // as well; its position is not.
    RECT rect;
    if (!GetWindowRect(window, &rect)) return false;
    return static_cast<float>(rect.right - rect.left) == app.WorkAreaSize.x &&
           static_cast<float>(rect.bottom - rect.top) == app.WorkAreaSize.y;
}

bool IsOnMainViewport(AppWindow& app, const TabPane* pane)
{
    const int index = PaneIndex(pane);
    return index >= 0 && HasDockContext() && PaneNode(pane) != nullptr &&
           Dock::GetPaneHost(index) == Dock::GetMainHost();
}

bool IsPaneInsideViewport(const TabPane* pane)
{
    const int index = PaneIndex(pane);
    return index >= 0 && HasDockContext() && Dock::IsPaneInsideHost(index);
}

void FitPaneWindow(TabPane* pane, float left, float top, float right, float bottom)
{
    if (pane == nullptr || pane->HostWindow == nullptr) return;
    DockNode* node = PaneNode(pane);
    const ImVec2 size = node != nullptr ? node->Size : pane->WindowSize;
    // Acts when the rectangle exceeds the pane in either direction, then applies all of it: for a
    // pane of 800 by 600, a rectangle of 900 by 500 sets the host window to 900 by 500.
    if (right - left > size.x || bottom - top > size.y)
        SetWindowPos(pane->HostWindow, nullptr, static_cast<int>(left), static_cast<int>(top),
                     static_cast<int>(right - left), static_cast<int>(bottom - top), SWP_NOZORDER | SWP_NOACTIVATE);
}
