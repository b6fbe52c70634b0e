#pragma once
// One running program per installation folder. The folder's settings file, ports, "temp"
// folder and working copy of the library belong to the run that started first; a later start
// from the same folder gives way to it, save a "-child" start, which runs without writing the
// folder's settings file.
// Programs installed in different folders never meet here.
#include <string>

#include <windows.h>

// The kernel object name that stands for an installation folder: the same for every spelling
// of one folder (letter case, trailing separators, '/' for '\'), another for another folder,
// and always a valid object name of bounded length whatever the path holds.
std::wstring FolderInstanceName(const std::wstring& folder);

// FolderInstanceName of the executable's folder as the file system names it (a start through a
// short name, a junction or a substituted drive meets the same name).
std::wstring ExecutableFolderInstanceName();

// Takes the executable's folder for this process until it ends; call it on the thread that runs
// until then. False when a run from the same folder holds it and shows its main window. A run
// that is ending (its window unmarked) is waited for, up to 30 s.
bool ClaimFolderInstance();
// Marks the main window of the run holding the folder, so that a later start finds it; nothing
// unless this process holds its folder. Unmarked when the run begins to end.
void MarkFolderInstanceWindow(HWND window);
void UnmarkFolderInstanceWindow(HWND window);
// Brings the main window of the run holding this executable's folder to the front, above every
// other window (back from the notification area too); nothing when it has none yet.
void BringFolderInstanceForward();
