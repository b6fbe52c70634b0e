// Part of proxy.exe itself, not of the library: the program's channel panes are the views'
// from before the first window is made.
#include "views/node_editor.h"
#include "views/proxy_table.h"

namespace {

bool InstallViews()
{
    InstallProxyTableView();
    InstallNodeEditor();
    return true;
}

const bool installed = InstallViews();

}  // namespace
