#pragma once
// The whole run of Update.exe: show the strip, check the three items, wait for the program to
// end, copy the release on a copy thread while the window pumps messages, start the program
// again and remove the release folder. The run reaches the window and processes through
// UpdaterPlatform, so it is tested on plain folders without either.
#include <windows.h>

#include <string>

#include "common/command_line.h"
#include "updater/copy_tree.h"

// The items are used only when item 3 is an absolute folder inside item 2 and not item 2
// itself, and item 1 is a file inside item 2: a misread command line must never copy from or
// delete a folder it happens to name.
bool AreUpdaterItemsSafe(const UpdaterItems& items);

class UpdaterPlatform {
public:
    virtual ~UpdaterPlatform() = default;
    // The pause before the label appears, so the strip is seen even when nothing is copied.
    virtual void Pause(DWORD ms) = 0;
    virtual void CreateLabel(const std::wstring& text) = 0;
    // The label and the end of the copy; called from the copy thread.
    virtual CopySink& Sink() = 0;
    // Until the window is gone: the copy finished, or the user closed it.
    virtual void RunMessageLoop() = 0;
    virtual bool WaitForProgramExit(const std::wstring& program) = 0;
    // Tells the user that the update was not installed; returns once the message is dismissed.
    virtual void ShowNotInstalled(const std::wstring& text) = 0;
    virtual bool StartProgram(const std::wstring& program) = 0;
};

struct UpdateRunResult {
    bool itemsAccepted = false;
    bool programEnded = false;
    CopyResult copy;
    bool programStarted = false;
    bool releaseRemoved = false;
};

// The run after the window exists. The release folder is removed only after a whole copy: a
// copy that did not end whole left the installation as it was, and the release stays for the
// next update, which empties "Download"; the user is told before the program starts again.
UpdateRunResult RunUpdate(const UpdaterItems& items, UpdaterPlatform& platform, const CopyPacing& pacing);

// The message of a copy that did not end whole: what stopped it and why, and where the release
// was kept.
std::wstring NotInstalledText(const CopyResult& copy, const std::wstring& releaseFolder);

// The window's rectangle: 500 by 24, centred in a work area of the given size.
RECT UpdaterWindowRect(int workWidth, int workHeight);

// The program's entry: reads GetCommandLineW, always returns 0.
int UpdaterMain();
