/*
 * Keeps one process-wide set of hooks, created on first use, and forwards each request to its hook
 * when one is set.
 */
#include "engine/shell_hooks.h"

// Never destroyed: worker threads still running at exit may show a notification.
ShellHooks& GetShellHooks()
{
    static ShellHooks* hooks = new ShellHooks();
    return *hooks;
}

void ShowToast(const std::string& text, const std::string& paneName)
{
    // Calling an empty std::function throws std::bad_function_call, so the hook is tested first.
    if (GetShellHooks().showToast)
        GetShellHooks().showToast(text, paneName);
}

void ShowChannelToast(const std::string& text, std::int32_t channelId)
{
    if (GetShellHooks().showChannelToast)
        GetShellHooks().showChannelToast(text, channelId);
}

void RenamePaneByChannel(std::int32_t channelId)
{
    if (GetShellHooks().renamePaneByChannel)
        GetShellHooks().renamePaneByChannel(channelId);
}
