#pragma once
#include <cstdint>
#include <functional>
#include <string>

struct TabPane;

// What jobs, batch tests and engine events ask of the application shell beyond the progress
// sink (engine/progress_sink.h) and the corner notification (engine/shell_hooks.h). The shell
// fills these in at start-up, before it starts any job; until then each answers as a program
// without a window would (not quitting, no pane, dialogs cancelled, nothing posted). Every
// hook may be called from any thread.
struct JobHooks {
    // The main window's quitting flag.
    std::function<bool()> isQuitting;
    // Sets the target percent of the progress record `name` (the empty name is the unnamed
    // record of a single test).
    std::function<void(int value, const std::string& name, const std::string& message, int timeoutMs,
                       bool onlyIfLarger)>
        setProgressValue;
    // The channel id of `pane`, or of the active pane when `pane` is null; -1 when there is no
    // such pane.
    std::function<std::int32_t(const TabPane* pane)> paneChannelId;
    // The Save and Open dialogs: `path` holds the proposed name on entry and the chosen path on
    // return; false (or an empty path) when the user cancelled.
    std::function<bool(const std::string& proposedName, std::string& path)> chooseSaveFile;
    std::function<bool(const std::string& proposedName, std::string& path)> chooseOpenFile;
    // Posts `message` (wParam 0, lParam 0) to the native window `window`.
    std::function<void(std::uintptr_t window, unsigned message)> postWindowMessage;
};

// The hooks in force. The dialogs and the message post start out as the Win32 calls; the rest
// start out empty.
JobHooks& GetJobHooks();

bool IsQuitting();
void SetProgressValue(int value, const std::string& name, const std::string& message, int timeoutMs,
                      bool onlyIfLarger);
std::int32_t GetPaneChannelId(const TabPane* pane);
// The chosen path, or the empty text when cancelled.
std::string ChooseSaveFilePath(const std::string& proposedName);
std::string ChooseOpenFilePath(const std::string& proposedName);
void PostWindowMessage(std::uintptr_t window, unsigned message);
