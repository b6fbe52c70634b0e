/*
 * Gives job code a way to reach the application shell through one process-wide table of callbacks.
 * The table starts with Win32 dialogs and a message post, and the shell can replace or add entries
 * through the reference GetJobHooks returns. The free functions below test their hook before
 * calling it and give a neutral answer when it is empty. No lock guards the table, so it must be
 * filled before other threads read it.
 */
#include "engine/job_hooks.h"

#include <windows.h>

#include <cstring>

#include "common/file_dialogs.h"
#include "engine/com_apartment.h"

namespace {

bool ShowSaveDialog(const std::string& proposedName, std::string& path)
{
    // A named local, so it lasts until the dialog has returned; a temporary would end before the
    // call.
    const ComApartment com;
    char buffer[kDialogPathSize] = {};
    if (!ChooseSaveFile(proposedName.c_str(), buffer)) return false;
    path = buffer;
    return !path.empty();
}

bool ShowOpenDialog(const std::string& proposedName, std::string& path)
{
    const ComApartment com;
    char buffer[kDialogPathSize] = {};
    // The buffer carries the proposal in and the choice out. strncpy adds no terminator to a name
    // that fills its limit, so the last byte keeps its initial zero.
    std::strncpy(buffer, proposedName.c_str(), kDialogPathSize - 1);
    if (!ChooseOpenFile(buffer)) return false;
    path = buffer;
    return !path.empty();
}

void PostToWindow(std::uintptr_t window, unsigned message)
{
    // Posting returns without waiting for the window to handle the message, so the calling thread
    // is not held up.
    PostMessageA(reinterpret_cast<HWND>(window), message, 0, 0);
}

JobHooks MakeDefaultHooks()
{
    JobHooks hooks;
    hooks.chooseSaveFile = ShowSaveDialog;
    hooks.chooseOpenFile = ShowOpenDialog;
    hooks.postWindowMessage = PostToWindow;
    return hooks;
}

}  // namespace

JobHooks& GetJobHooks()
{
    static JobHooks hooks = MakeDefaultHooks();
    return hooks;
}

bool IsQuitting()
{
    const JobHooks& hooks = GetJobHooks();
    return hooks.isQuitting ? hooks.isQuitting() : false;
}

void SetProgressValue(int value, const std::string& name, const std::string& message, int timeoutMs,
                      bool onlyIfLarger)
{
    const JobHooks& hooks = GetJobHooks();
    if (hooks.setProgressValue) hooks.setProgressValue(value, name, message, timeoutMs, onlyIfLarger);
}

std::int32_t GetPaneChannelId(const TabPane* pane)
{
    const JobHooks& hooks = GetJobHooks();
    return hooks.paneChannelId ? hooks.paneChannelId(pane) : -1;
}

std::string ChooseSaveFilePath(const std::string& proposedName)
{
    const JobHooks& hooks = GetJobHooks();
    std::string path = proposedName;
    // A false return discards whatever the hook wrote to the path, so the proposed name never
    // passes for a choice.
    if (!hooks.chooseSaveFile || !hooks.chooseSaveFile(proposedName, path)) return std::string();
    return path;
}

std::string ChooseOpenFilePath(const std::string& proposedName)
{
    const JobHooks& hooks = GetJobHooks();
    std::string path = proposedName;
    if (!hooks.chooseOpenFile || !hooks.chooseOpenFile(proposedName, path)) return std::string();
    return path;
}

void PostWindowMessage(std::uintptr_t window, unsigned message)
{
    const JobHooks& hooks = GetJobHooks();
    if (hooks.postWindowMessage) hooks.postWindowMessage(window, message);
}
