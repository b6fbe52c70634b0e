#pragma once
// The program's "-child" instance, which answers the pop-ups' channel-list requests (3143). It
// marks its main window; another instance finds it by that mark and the window class, so no
// other program's window is ever asked.
#include <vector>

#include <windows.h>

// Sets the mark on the "-child" instance's main window.
void MarkChildInstanceWindow(HWND window);
bool IsMarkedChildInstanceWindow(HWND window);
// The marked top-level windows of our class in processes other than this one.
std::vector<HWND> FindChildInstanceWindows();
