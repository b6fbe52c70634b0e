#pragma once
// Opening, focusing, numbering and closing tab panes, and the look-ups on panes that the frame,
// the title bar and the window procedure share. A pane's window lives in the dock layer under
// the pane's index in the pane list; a host window is the native window of the dock root that
// shows the pane. Interface thread only, except where a function says otherwise.
#include <cstdint>
#include <string>

#include <windows.h>

#include "imgui.h"
#include "shell/dock/dock.h"
#include "shell/tab_pane.h"

class AppWindow;
struct ImGuiWindow;

// What a new channel tab shows when the engine finds no free port.
extern const char* const NoFreePortMessage;

// Native window of a dock host; the shell gives the dock layer window handles as host ids.
HWND HostWindowOf(DockHostId host);
DockHostId HostIdOf(HWND window);

// The pane's index, its dock node and its host window as the dock layer sees them now.
int PaneIndex(const TabPane* pane);
DockNode* PaneNode(const TabPane* pane);
HWND PaneHostWindow(const TabPane* pane);

// Requests.
void OpenTab(AppWindow& app, TabOpenRequest request);
TabOpenRequest PopTabOpenRequest(AppWindow& app);  // any thread
std::string NextPaneTitle(AppWindow& app);
void NumberPanesOfKind(const TabPane* pane);
bool SelectPaneByKind(AppWindow& app, std::int32_t kind);

// Closing. A closed pane is finished by ProcessClosedPane after the frame drew every pane.
void FocusNeighbourPane(AppWindow& app, TabPane* pane);
void RemovePane(AppWindow& app, TabPane* pane);
void ProcessClosedPane(AppWindow& app);

// Look-ups.
TabPane* FindPaneByWindow(const ImGuiWindow* window);
TabPane* GetActivePane(AppWindow& app);
ImGuiWindow* GetActivePaneWindow(AppWindow& app);
HWND GetActiveHostWindow(AppWindow& app);
// The pane a native window shows in front: the active pane when the window shows it, else the
// first open pane of the window that is its node's visible tab; null when the window shows none.
TabPane* ActivePaneOfWindow(AppWindow& app, HWND window);
bool IsDockNodeSplit(const TabPane* pane);
// The node is one side of a split (false without a dock layer).
bool IsOneSideOfSplit(const DockNode* node);
bool IsWindowMaximized(AppWindow& app, HWND window);
bool IsOnMainViewport(AppWindow& app, const TabPane* pane);
bool IsPaneInsideViewport(const TabPane* pane);
bool IsPaneSelectedTab(const TabPane* pane);
void FitPaneWindow(TabPane* pane, float left, float top, float right, float bottom);
