/*
 * Holds the single hook table, built on the first call.
 */
#include "shell/dock_hooks.h"

DockHooks& GetDockHooks()
{
    static DockHooks hooks;
    return hooks;
}
