/*
 * Connects the shell to the browser panes by filling its table of callbacks with small forwarding
 * lambdas and plain functions. An entry that needs the main window but is not handed one looks it
 * up at each call and does nothing while there is none. Grid layouts and pane commands go to the
 * main window even when another window object passes them on. The frame hook also runs the pane
 * work that is spread over frames: releasing closed panes, counting down activation holds and
 * stepping the animation.
 */
#include "panes/panes.h"

#include <windows.h>

#include "panes/browser_launch.h"
#include "panes/browser_windows.h"
#include "panes/channel_picker.h"
#include "panes/hover_tooltip.h"
#include "panes/layout_picker.h"
#include "panes/nav_bar.h"
#include "panes/pane_commands.h"
#include "panes/pane_enlarge.h"
#include "panes/pane_grid.h"
#include "panes/pane_toolbar.h"
#include "shell/app_window.h"
#include "shell/pane_services.h"

namespace {

// A pane held back from activation (a negative ActivationBlock) counts up to 0, a step a
// frame, and can be focused again from then on.
void ReleaseActivationHolds()
{
    // A hold of -2 becomes -1 in one frame and 0 in the next, so it lasts two frames. Zero and
    // positive values are left alone.
    for (TabPane& pane : GetPaneList())
        if (pane.ActivationBlock < 0) ++pane.ActivationBlock;
}

}  // namespace

void InstallPaneServices()
{
    PaneServices& services = GetPaneServices();
    // The release of switched panes comes first, so the hold count and the animation step run
    // after any change it makes.
    services.beginFrame = [](AppWindow& app) {
        ReleaseSwitchedPanes(app);
        ReleaseActivationHolds();
        AdvancePaneAnimation(app);
    };
    services.layoutPaneGrid = [](const DockGridSpec& spec) {
        // The main window is looked up at call time and not captured here, because the table is
        // filled before the first window is made.
        if (AppWindow* app = GetApp()) BuildPaneGrid(*app, spec);
    };
    services.rebuildDockLayout = [](ImGuiID target, ImGuiID source) {
        if (AppWindow* app = GetApp()) FoldGridBack(*app, target, source);
    };
    services.togglePaneDocking = [](ImGuiWindow* window) {
        if (AppWindow* app = GetApp()) TogglePaneDocking(*app, window);
    };
    services.setPaneGridLayout = [](AppWindow& app, TabPane* pane, int rows, int columns) {
        // Grids are kept by the main window, whichever window object is asked.
        AppWindow* main = GetApp();
        // With no main window yet, the window that asked takes the request, so it is not dropped.
        SetGridLayout(main != nullptr ? *main : app, pane, rows, columns);
    };
    services.onPaneCommand = [](AppWindow& app, TabPane* pane, int id) {
        AppWindow* main = GetApp();
        return OnPaneCommand(main != nullptr ? *main : app, pane, id);
    };
    services.onNewWindowRequest = OnNewWindowRequest;
    services.onBrowserCreated = OnBrowserCreated;
    services.onBrowserClosed = OnBrowserClosed;
    services.onWindowPlacementRequest = OnWindowPlacementRequest;
    // The tick count is read at the moment of the call and handed on as the time of the toggle.
    services.onToggleEnlarge = [](AppWindow& app, HWND window) { OnToggleEnlarge(app, window, GetTickCount()); };
    services.attachBrowserWindow = [](TabPane* pane) {
        if (AppWindow* app = GetApp()) AttachBrowserWindow(*app, pane);
    };
    services.activatePane = [](TabPane* pane) {
        if (AppWindow* app = GetApp()) ActivatePane(*app, pane);
    };
    services.movePaneBrowserWindow = [](TabPane* pane, const RECT& rect) {
        if (AppWindow* app = GetApp()) MovePaneBrowserWindow(*app, pane, rect);
    };
    services.updatePaneWindowVisibility = [](ImGuiWindow* window, bool hide) {
        if (AppWindow* app = GetApp()) UpdatePaneWindowVisibility(*app, window, hide);
    };
    services.drawNavigationBar = [](TabPane* pane) {
        if (AppWindow* app = GetApp()) DrawNavigationBar(*app, pane);
    };
    services.launchBrowserThroughNode = [](AppWindow& app, const std::string& url, const std::string& shareLink,
                                           TabPane* pane) { LaunchBrowserThroughNode(app, url, shareLink, pane); };
    services.launchHelpPages = [](AppWindow& app) { LaunchHelpPages(app); };
    services.showPaneToolbar = [](TabPane* pane) {
        if (AppWindow* app = GetApp()) ShowPaneToolbar(*app, pane);
    };
    services.hidePaneToolbar = [] {
        if (AppWindow* app = GetApp()) HidePaneToolbar(*app);
    };
    services.openChannelPicker = [](TabPane* pane) { ShowChannelPicker(pane); };
    services.openLayoutPopup = [](TabPane* pane) { ShowLayoutPopup(pane); };
    services.layoutPopupWindow = [] { return LayoutPopupWindow(); };
    InstallHoverTooltipWindows();
}
