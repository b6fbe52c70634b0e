// Part of proxy.exe itself, not of the library: the program's channel panes are the views'
// from before the first window is made.
#include "views/chain_builder.h"
#include "views/proxy_groups_view.h"
#include "views/node_editor.h"
#include "views/proxy_table.h"

namespace {

bool InstallViews()
{
    InstallProxyTableView();
    InstallChainBuilder();
    InstallProxyGroupsView();
    InstallNodeEditor();
    return true;
}

const bool installed = InstallViews();

}  // namespace
