/*
 * Points two pane-service hooks at the proxy table's functions; it must run before anything relies
 * on those hooks reaching the table.
 */
#include "shell/pane_services.h"
#include "views/proxy_table.h"

void InstallProxyTableView()
{
    GetPaneServices().proxyTableView = [](TabView* view, AppWindow& app, std::int32_t& counter, TabPane* pane,
                                          bool handedOn) { ProxyTableView(view, app, counter, pane, handedOn); };
    GetPaneServices().escapePressed = [](AppWindow& app, bool textInputActive, bool popupOpen) {
        StopTestsOnEscape(app, textInputActive, popupOpen);
    };
}
