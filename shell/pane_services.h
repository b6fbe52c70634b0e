#pragma once
// What the frame asks of the proxy table view and of the browser-pane framework, neither of
// which is part of the program yet. Each does the least that keeps the frame sound: the grid,
// placement and browser calls change nothing (the only browser is the null one), and a
// channel pane shows a summary of its channel where its table would be.
#include <cstdint>

#include <windows.h>

#include "imgui.h"
#include "shell/tab_pane.h"

struct Channel;

class AppWindow;
class TabView;
struct ImGuiWindow;

void LayoutPaneGrid(DockGridSpec spec);
// Docks the panes of a node back into the main dock space.
void RebuildDockLayout(ImGuiID mainDockSpaceId, ImGuiID nodeId);
// Maximises or restores the window that shows the pane, at most once a frame for each window:
// the main window and a torn-off window fill their monitor's work area and go back to the
// rectangle they had before; a floating window inside the main window fills it and goes back.
// `force` only restores. A pane of a grid layout leaves it to HideInactivePaneWindows.
void SyncPaneWindow(TabPane* pane, bool force);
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
std::int32_t DrawProxyChainBuilder(AppWindow& app, ImVec2 callerPosition, std::int32_t& counter, TabPane* context,
                                   bool firstFrame, void* nodeRecord, std::int32_t channelId, std::int32_t number);
