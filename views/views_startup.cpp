// Part of proxy.exe itself, not of the library: the program's channel panes are the views'
// from before the first window is made, and their browsers are the browser panes' launcher.
#include "panes/browser_launch.h"
#include "views/proxy_table.h"
#include "views/table_commands.h"

namespace {

bool InstallViews()
{
    InstallProxyTableView();
    SetBrowserLauncher([](AppWindow& app, const std::string& url, const std::string& proxy, bool useDefaultProfile,
                          TabPane* pane) { LaunchBrowser(app, url, proxy, useDefaultProfile, pane); });
    return true;
}

const bool installed = InstallViews();

}  // namespace
