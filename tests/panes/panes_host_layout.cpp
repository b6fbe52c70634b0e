// The end-to-end host's panes: the framework installed, and the layout that the layout picker
// would have stored (2 by 2) set on the first frame, after the settings file was read.
#include "panes/panes.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/pane_services.h"

namespace {

bool InstallWithPickedLayout()
{
    InstallPaneServices();
    PaneServices& services = GetPaneServices();
    auto beginFrame = services.beginFrame;
    services.beginFrame = [beginFrame](AppWindow& app) {
        static bool picked = false;
        if (!picked) {
            GetSettings().Row = 2;
            GetSettings().Col = 2;
            picked = true;
        }
        beginFrame(app);
    };
    return true;
}

const bool installed = InstallWithPickedLayout();

}  // namespace
