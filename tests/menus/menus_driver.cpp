// Mouse and keyboard input for the end-to-end test of the menus, as a user's hand gives it,
// in client coordinates of the main window (CORVO_MAIN_WINDOW, its handle in decimal, else the
// largest visible window titled "Corvo"):
//   menus_driver move <x> <y>
//   menus_driver click <x> <y>
//   menus_driver rclick <x> <y>
//   menus_driver ctrl <letter>      Ctrl held while the letter's key is pressed (the main
//                                   window brought to the foreground first)
//   menus_driver clipboard          prints the clipboard's text (UTF-8)
//   menus_driver origin             prints the screen point of the client area's top left
#include <windows.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Found {
    HWND largest = nullptr;
    long area = 0;
};

BOOL CALLBACK Visit(HWND window, LPARAM data)
{
    char title[64] = {};
    GetWindowTextA(window, title, sizeof(title));
    if (std::strcmp(title, "Corvo") != 0 || !IsWindowVisible(window)) return TRUE;
    auto* found = reinterpret_cast<Found*>(data);
    RECT rect;
    GetWindowRect(window, &rect);
    const long area = static_cast<long>(rect.right - rect.left) * (rect.bottom - rect.top);
    if (area > found->area) {
        found->area = area;
        found->largest = window;
    }
    return TRUE;
}

HWND MainWindow()
{
    if (const char* named = std::getenv("CORVO_MAIN_WINDOW")) {
        const HWND main = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(named, nullptr, 10)));
        if (IsWindow(main)) return main;
    }
    Found found;
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&found));
    return found.largest;
}

void MouseEvent(DWORD flags)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof(input));
}

// A move the window sees as the user's (a warp alone may send no mouse-move message).
void MoveTo(POINT point)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = static_cast<LONG>((point.x * 65535LL) / (GetSystemMetrics(SM_CXSCREEN) - 1));
    input.mi.dy = static_cast<LONG>((point.y * 65535LL) / (GetSystemMetrics(SM_CYSCREEN) - 1));
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof(input));
}

void Key(WORD key, bool down)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof(input));
}

int PrintClipboard()
{
    if (!OpenClipboard(nullptr)) return 1;
    std::string text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
            const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
            if (size > 1) {
                text.resize(static_cast<std::size_t>(size));
                WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], size, nullptr, nullptr);
                text.resize(static_cast<std::size_t>(size - 1));
            }
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    std::printf("%s\n", text.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    if (std::strcmp(argv[1], "clipboard") == 0) return PrintClipboard();
    if (std::strcmp(argv[1], "ctrl") == 0 && argc == 3 && std::strlen(argv[2]) == 1) {
        // Keys go to the window with the keyboard focus: without a window manager on the test
        // display, a click does not always give it to the program's window.
        if (const HWND main = MainWindow()) {
            SetForegroundWindow(main);
            Sleep(200);
        }
        const WORD letter = static_cast<WORD>(std::toupper(static_cast<unsigned char>(argv[2][0])));
        Key(VK_CONTROL, true);
        Sleep(60);
        Key(letter, true);
        Sleep(120);
        Key(letter, false);
        Sleep(60);
        Key(VK_CONTROL, false);
        return 0;
    }
    const HWND main = MainWindow();
    if (main == nullptr) {
        std::printf("no window titled Corvo\n");
        return 1;
    }
    if (std::strcmp(argv[1], "origin") == 0) {
        POINT origin = {0, 0};
        ClientToScreen(main, &origin);
        std::printf("%ld %ld\n", static_cast<long>(origin.x), static_cast<long>(origin.y));
        return 0;
    }
    if (argc != 4) return 2;
    POINT point = {std::atoi(argv[2]), std::atoi(argv[3])};
    ClientToScreen(main, &point);
    MoveTo(point);
    Sleep(150);
    if (std::strcmp(argv[1], "move") == 0) return 0;
    const bool right = std::strcmp(argv[1], "rclick") == 0;
    if (!right && std::strcmp(argv[1], "click") != 0) return 2;
    MouseEvent(right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN);
    Sleep(120);
    MouseEvent(right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
    Sleep(100);
    return 0;
}
