/*
 * Carries out the tool bar commands of a pane and answers what its embedded browser reports.
 * Commands arrive with the pane itself, while browser events name it by text or window, so those
 * handlers look it up first and must cope with finding none. OnBrowserCreated and OnBrowserClosed
 * keep the pane's Browser pointer current, and the commands test that pointer before they use it.
 * Tab bar visibility is held twice, in the dock node and in each pane's TitleBarHidden, and the
 * code here changes both together.
 */
#include "panes/pane_commands.h"

#include "panes/browser_windows.h"
#include "panes/pane_enlarge.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/tab_open.h"
#include "shell/title_bar.h"

namespace {

constexpr std::uint32_t EnlargeRepeatMs = 300;

void OpenDefault(AppWindow& app, std::int32_t kind)
{
    TabOpenRequest request;
    request.Kind = kind;
    OpenTab(app, request);
}

// Hides or shows the tab bar and navigation bar of the pane's node, for every pane of it.
void ToggleTitleBar(AppWindow& app, TabPane* pane)
{
    DockNode* node = PaneNode(pane);
    // A pane without a window or a dock node has no tab bar to switch.
    if (pane->Window == nullptr || node == nullptr) return;
    RECT host = {0, 0, 0, 0};
    if (HWND window = PaneHostWindow(pane)) GetWindowRect(window, &host);
    // Either record counts as hidden. If the pane's flag says shown but the node's bar is hidden,
    // the command shows it, and both agree afterwards.
    const bool show = pane->TitleBarHidden || Dock::IsTabBarHidden(node);
    Dock::SetTabBarHidden(node, !show);
    pane->TitleBarHidden = !show;
    MovePaneBrowserWindow(app, pane, host);
    // The tab bar belongs to the node, so each live pane docked there takes the same flag;
    // otherwise the next toggle from a neighbour would start from a stale state.
    for (TabPane& other : GetPaneList())
        if (!other.Released && other.Window != nullptr && PaneNode(&other) == node) other.TitleBarHidden = pane->TitleBarHidden;
    MovePaneWindow(app, pane, show);
}

}  // namespace

bool OnPaneCommand(AppWindow& app, TabPane* pane, int commandId)
{
    // Without a pane the browser is null too, and only the commands that open a tab of their own
    // still do something.
    EmbeddedBrowser* browser = pane != nullptr ? pane->Browser : nullptr;
    switch (commandId) {
    case PaneCommandLayout:
        if (pane == nullptr) break;
        if (app.IsPaneInSplitLayout(pane))
            app.SetPaneGridLayout(pane, 1, 1);
        else
            app.SetPaneGridLayout(pane, GetSettings().Row, GetSettings().Col);
        break;
    case PaneCommandChangeIp:
    case PaneCommandInformation:
        OpenDefault(app, 5);
        break;
    case PaneCommandSettings:
        OpenDefault(app, 4);
        break;
    case PaneCommandTitleBar:
        if (pane != nullptr) ToggleTitleBar(app, pane);
        break;
    case PaneCommandSound:
        // The direction comes from the browser's present state, so no separate sound flag has to
        // be kept in step.
        if (browser != nullptr) browser->SetVolume(browser->IsMuted() ? -1.0f : 0.0f);
        break;
    case PaneCommandEnlarge:
        // One command serves both ways: TogglePaneDocking decides whether to enlarge or to
        // restore.
        if (pane != nullptr) TogglePaneDocking(app, pane->Window);
        break;
    case PaneCommandClose:
        if (pane != nullptr) CloseTab(app, pane, false);
        break;
    case PaneCommandBack:
        if (browser != nullptr && browser->CanGoBack()) browser->GoBack();
        break;
    case PaneCommandForward:
        if (browser != nullptr && browser->CanGoForward()) browser->GoForward();
        break;
    case PaneCommandReload:
        if (browser != nullptr) browser->Reload();
        break;
    default:
        break;
    }
    return false;
}

void OnNewWindowRequest(AppWindow& app, const std::string& sourceName, const std::string& textB,
                        const std::string& textC, const std::int32_t rect[4], std::uint8_t flag)
{
    TabPane* pane = FindPaneByName(sourceName);
    TabOpenRequest request;
    request.Deferred = true;
    request.Kind = 1;
    request.SourcePaneName = sourceName;
    request.Page = textB;
    request.Address = textC;
    // A missing rectangle is passed on as four zeros.
    for (int i = 0; i < 4; ++i) request.PlacementRect[i] = rect != nullptr ? rect[i] : 0;
    request.Floating = flag != 0;
    request.TargetWindow = pane != nullptr ? pane->Window : nullptr;
    if (AppWindow* main = GetApp()) OpenTab(*main, request);
    // An unknown source still gets its tab opened above; only the changes to the source's own node
    // are left out.
    if (pane == nullptr) return;
    DockNode* node = PaneNode(pane);
    for (TabPane& other : GetPaneList()) {
        if (other.Released || other.Window == nullptr || node == nullptr || PaneNode(&other) != node) continue;
        // Clearing the flag of each pane in the node matters to ToggleTitleBar: a flag left set
        // would make its next call show the bar again instead of hiding it.
        other.TitleBarHidden = false;
        Dock::SetTabBarHidden(node, false);
    }
    if (app.IsPaneInSplitLayout(pane)) MovePaneWindow(app, pane, true);
}

void OnBrowserCreated(AppWindow& app, const std::string& name, const std::string& textB, EmbeddedBrowser* browser)
{
    TabPane* pane = FindPaneByName(name);
    if (pane == nullptr) return;
    pane->Browser = browser;
    // The browser is already recorded at this point, so commands reach it even when the window
    // steps below are skipped.
    if (textB.empty()) return;
    if (browser != nullptr && pane->Floating) {
        if (HWND window = browser->GetWindowHandle()) {
            SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
            app.SetWindowAlpha(window, 1.0f);
        }
    }
    AttachBrowserWindow(app, pane);
}

void OnBrowserClosed(AppWindow&, const std::string& name)
{
    // Once this is null, browser commands do nothing, and TogglePaneDocking treats the pane as one
    // without a browser window.
    if (TabPane* pane = FindPaneByName(name)) pane->Browser = nullptr;
}

RECT OnWindowPlacementRequest(AppWindow& app, const std::string& name)
{
    RECT rect = {0, 0, 0, 0};
    if (TabPane* pane = FindPaneByName(name)) ComputePaneOrigin(app, pane, rect, false);
    // An unknown name leaves the rectangle at zero, and its zero width selects the default. Height
    // is not tested.
    if (rect.right - rect.left == 0) rect = DefaultWindowRect(rect);
    return rect;
}

void OnToggleEnlarge(AppWindow& app, HWND browserWindow, std::uint32_t nowTick)
{
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // gives 512, which passes, while exactly 300 is still ignored.
    if (nowTick - app.LastEnlargeTick <= EnlargeRepeatMs) return;
    // The tick is stored before the pane is looked up, so a request from an unknown window starts
    // the wait as well.
    app.LastEnlargeTick = nowTick;
    if (TabPane* pane = FindPaneByBrowserWindow(browserWindow)) TogglePaneDocking(app, pane->Window);
}
