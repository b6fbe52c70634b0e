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
bool SyncPaneWindow(TabPane* pane, float workWidth, int workHeight, ImVec2& viewportPos, bool toggle);
void SetPaneRect(TabPane* pane, float left, float top, float width, float height, bool wholeNode);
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
