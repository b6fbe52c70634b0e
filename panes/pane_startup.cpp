// Part of proxy.exe itself, not of the library: the program's panes are the framework's from
// before the first window is made.
#include "panes/panes.h"

namespace {

const bool installed = (InstallPaneServices(), true);

}  // namespace
