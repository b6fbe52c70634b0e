#include "shell/dock_hooks.h"

#include "shell/dock_viewports.h"

DockHooks& GetDockHooks()
{
    static DockHooks hooks;
    static bool viewportsInstalled = false;
    if (!viewportsInstalled) {
        viewportsInstalled = true;
        InstallDockViewportHooks();
    }
    return hooks;
}
