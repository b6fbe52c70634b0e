#pragma once
// The window class, the window procedure and the notification-area icon of every window
// object.
#include <windows.h>

#include <string>

class AppWindow;

// The program's private window messages.
constexpr UINT ChannelListRequestMessage = 3143;
constexpr UINT SaveSettingsMessage = 3144;
constexpr UINT RestoreFromTrayMessage = 3145;
// Posted by a later start from the same folder after it handed the foreground on.
constexpr UINT RaiseWindowMessage = 3146;
constexpr UINT TrayCallbackMessage = 3157;
constexpr UINT TrayIconId = 108;

// Registers "CorvoWindowClass" once per process; throws std::system_error with
// "failed to register window class" when that fails.
const char* GetAppWindowClass();
// Throws std::system_error with "failed to create window" when the window is not made.
HWND CreateAppWindow(WNDPROC procedure, int left, int top, int right, int bottom, AppWindow* window,
                     const char* title);
AppWindow* GetAppWindowFromHandle(HWND window);
LRESULT CALLBACK AppWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool IsCompositionEnabled();
DWORD BorderlessStyle();
void ApplyShadowMargins(HWND window, bool on);
void AdjustMaximizedClientRect(HWND window, RECT& rect);
bool AddTrayIcon(HWND window);
void RemoveTrayIcon(HWND window);

// The text of the reply to message 3143: every channel in map order.
std::string BuildChannelListReply();
// Builds the reply and has a worker send it to `target` as WM_COPYDATA (the asker may take up
// to 5 s to take it); nothing when `target` is not a window. The reply's wParam is `responder`,
// the window that was asked: the asker takes replies only from the process it asked.
void SendChannelList(HWND target, HWND responder);

// Whether visible windows above `window` cover all of it; recomputed at most every 3000 ms.
bool IsWindowObscured(HWND window);
