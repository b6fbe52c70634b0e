#pragma once
// What the frame asks of the proxy table view and of the browser-pane framework, which plug in
// through PaneServices. Without them each does the least that keeps the frame sound: the grid,
// placement and browser calls change nothing (the only browser is the null one), and a
// channel pane shows a summary of its channel where its table would be.
#include <cstdint>
#include <functional>
#include <string>

#include <windows.h>

#include "imgui.h"
#include "shell/tab_pane.h"

struct Channel;

class AppWindow;
class TabView;
struct ImGuiWindow;

class EmbeddedBrowser;

// The browser-pane framework (panes/) fills these in at start-up, as the dock layer fills
// DockHooks; the shell never includes its headers. An empty one keeps the stand-in behaviour
// of the call it serves. Interface thread only.
struct PaneServices {
    // Once a frame, after the tab request of the frame was opened and before the panes draw.
    std::function<void(AppWindow& app)> beginFrame;
    std::function<void(const DockGridSpec& spec)> layoutPaneGrid;
    std::function<void(ImGuiID target, ImGuiID source)> rebuildDockLayout;
    std::function<void(ImGuiWindow* window)> togglePaneDocking;
    std::function<void(AppWindow& app, TabPane* pane, int rows, int columns)> setPaneGridLayout;
    std::function<bool(AppWindow& app, TabPane* pane, int commandId)> onPaneCommand;
    std::function<void(AppWindow& app, const std::string& sourceName, const std::string& textB,
                       const std::string& textC, const std::int32_t rect[4], std::uint8_t flag)>
        onNewWindowRequest;
    std::function<void(AppWindow& app, const std::string& name, const std::string& textB, EmbeddedBrowser* browser)>
        onBrowserCreated;
    std::function<void(AppWindow& app, const std::string& name)> onBrowserClosed;
    std::function<RECT(AppWindow& app, const std::string& name)> onWindowPlacementRequest;
    std::function<void(AppWindow& app, HWND browserWindow)> onToggleEnlarge;
    std::function<void(TabPane* pane)> attachBrowserWindow;
    std::function<void(TabPane* pane)> activatePane;
    std::function<void(TabPane* pane, const RECT& rect)> movePaneBrowserWindow;
    std::function<void(ImGuiWindow* window, bool hide)> updatePaneWindowVisibility;
    // What a settings pane (kind 4) shows; the views fill it in.
    std::function<void(AppWindow& app, std::int32_t& counter, TabPane* pane)> settingsView;
    std::function<void(TabPane* pane)> drawNavigationBar;
    std::function<void(AppWindow& app, const std::string& url, const std::string& shareLink, TabPane* pane)>
        launchBrowserThroughNode;
    std::function<void(AppWindow& app)> launchHelpPages;
    // The proxy manager views (views/) draw a channel or settings pane; empty: the summary.
    std::function<void(TabView* view, AppWindow& app, std::int32_t& counter, TabPane* pane, bool inSplitLayout)>
        proxyTableView;
    // The floating pane tool bar and the native pop-ups.
    std::function<void(TabPane* pane)> showPaneToolbar;
    std::function<void()> hidePaneToolbar;
    std::function<void(TabPane* pane)> openChannelPicker;
    std::function<void(TabPane* pane)> openLayoutPopup;
    std::function<HWND()> layoutPopupWindow;
    // The "Relay_popup" body (views/); empty: the line naming it.
    std::function<void(AppWindow& app, std::int32_t& counter, TabPane* pane, bool firstFrame, void* candidates,
                       std::int32_t channelId, std::int32_t selectedRow)>
        proxyChainBuilder;
    // The "popupgroup" modal's body (views/); empty: the one-line stand-in.
    std::function<std::int32_t(AppWindow& app, ImVec2 position, std::int32_t& counter, std::int32_t channelId)>
        proxyGroups;
    // The node editor's body (views/); empty: the one-line stand-in. `nodeRecord` is the
    // opener's work list, `number` the requested record index.
    std::function<std::int32_t(AppWindow& app, std::int32_t& counter, bool firstFrame, void* nodeRecord,
                               std::int32_t number, std::int32_t channelId)>
        nodeEditor;
    // Escape pressed in the frame, with what could have taken the key as the frame found it;
    // the views decide whether it stops the running tests. Empty: the job abort alone, and only
    // when nothing else took the key.
    std::function<void(AppWindow& app, bool textInputActive, bool popupOpen)> escapePressed;
};

PaneServices& GetPaneServices();

void LayoutPaneGrid(DockGridSpec spec);
// Docks the panes of a node back into the main dock space.
void RebuildDockLayout(ImGuiID mainDockSpaceId, ImGuiID nodeId);
// Maximises or restores the window that shows the pane, at most once a frame for each window:
// the main window and a torn-off window fill their monitor's work area and go back to the
// rectangle they had before; a floating window inside the main window fills it and goes back.
// `force` only restores. A pane of a grid layout leaves it to HideInactivePaneWindows.
void SyncPaneWindow(TabPane* pane, bool force);
// The rectangle (screen) a window maximised to its monitor's work area goes back to: the one it
// had before, or three quarters of the work area, centred, when it never had another.
RECT RestoredHostRect(AppWindow& app, HWND window);
// Once a frame: a drag from the title strip of a maximised window (TitleStripDrag) restores the
// window under the pointer past the drag threshold, then moves it with the pointer until the
// button goes up.
void DragMaximisedWindow(AppWindow& app);
// Hides the browser windows of the other panes of the pane's host window, then fits that window
// to the work area, or back to its rectangle from before when the pane's request is 9.
void HideInactivePaneWindows(TabPane* pane);
// Places the pane's node (interface coordinates); `viaViewport` places the whole floating
// window the node is part of.
void SetPaneRect(TabPane* pane, ImVec2 pos, ImVec2 size, bool viaViewport);
void TogglePaneDocking(ImGuiWindow* window);
void DrawPaneNavigationBar(TabPane* pane, bool visible);
void ShowPaneToolbar(TabPane* pane);
void HidePaneToolbar();
void DiscardTabRequest(TabOpenRequest request);
void UpdatePaneWindowVisibility(ImGuiWindow* window, bool hide);
void ActivatePane(TabPane* pane);
void MovePaneBrowserWindow(TabPane* pane, const RECT& rect);
void AttachBrowserWindow(TabPane* pane);
// The outside browser as the views start it: `url` through a temporary channel of the node with
// `shareLink` (none without a link; a refusal is shown to `pane`), and the help pages.
void BrowseThroughNode(AppWindow& app, const std::string& url, const std::string& shareLink, TabPane* pane);
void OpenHelpPages(AppWindow& app);

// The channel's key, name, node count and active node, one line each (the stand-in table view).
void DrawChannelSummaryLines(Channel& channel);
// The view of a channel or settings pane.
void ProxyTableView(TabView* view, AppWindow& app, std::int32_t& counter, TabPane* pane, bool inSplitLayout,
                    ImGuiID mainDockSpaceId);

// The proxy manager views' modal bodies, drawn by DrawModal inside its child region. Until the
// views exist each enters the counter, draws one line naming itself and decides nothing (-1).
std::int32_t DrawProxyGroups(AppWindow& app, ImVec2 position, std::int32_t& counter, std::int32_t channelId);
std::int32_t DrawNodeEditor(AppWindow& app, ImVec2 position, std::int32_t& counter, bool firstFrame, void* nodeRecord,
                            std::int32_t number, std::int32_t channelId, std::int32_t reserved);
// The chain builder's body is PaneServices::proxyChainBuilder once the views installed it.
std::int32_t DrawProxyChainBuilder(AppWindow& app, ImVec2 callerPosition, std::int32_t& counter, TabPane* context,
                                   bool firstFrame, void* nodeRecord, std::int32_t channelId, std::int32_t number);
