#include "engine/shell_hooks.h"

// Never destroyed: worker threads still running at exit may show a notification.
ShellHooks& GetShellHooks()
{
    static ShellHooks* hooks = new ShellHooks();
    return *hooks;
}

void ShowToast(const std::string& text, const std::string& paneName)
{
    if (GetShellHooks().showToast)
        GetShellHooks().showToast(text, paneName);
}

void RenamePaneByChannel(std::int32_t channelId)
{
    if (GetShellHooks().renamePaneByChannel)
        GetShellHooks().renamePaneByChannel(channelId);
}
