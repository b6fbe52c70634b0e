#pragma once
#include <cstdint>
#include <functional>
#include <string>

// What the engine layer asks of the application shell, which sits above it: the shell fills
// these in at start-up; until then (and in tests that set none) each does nothing. Every hook
// may be called from any thread; the shell's own implementations queue the work for the UI.
// Message boxes go through the Notifier (engine/notifier.h) instead.
struct ShellHooks {
    // A corner notification; `paneName` empty for the default pane.
    std::function<void(const std::string& text, const std::string& paneName)> showToast;
    // A corner notification in the pane of the channel (the default pane when it has none).
    std::function<void(const std::string& text, std::int32_t channelId)> showChannelToast;
    // The channel's pane follows the channel's new key after the engine moved its port.
    std::function<void(std::int32_t channelId)> renamePaneByChannel;
};

// The hooks in force. Set once by the shell before it starts any worker.
ShellHooks& GetShellHooks();

// Calls the hook when it is set.
void ShowToast(const std::string& text, const std::string& paneName = std::string());
void ShowChannelToast(const std::string& text, std::int32_t channelId);
void RenamePaneByChannel(std::int32_t channelId);
