#include "engine/shell_hooks.h"

ShellHooks& GetShellHooks()
{
    static ShellHooks hooks;
    return hooks;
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
