// Input for the table's end-to-end test, as a user's hand gives it, to the largest visible
// window titled "Corvo" (points are in its client area):
//   table_driver click <x> <y>      left click
//   table_driver dclick <x> <y>     left double click
//   table_driver rclick <x> <y>     right click
//   table_driver move <x> <y>       the pointer moves there
//   table_driver ctrl <letter>      Ctrl held while the letter is typed (alt: Alt)
//   table_driver esc                the Escape key
//   table_driver type <text>        the text typed, character by character
#include <windows.h>

#include <cctype>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

namespace {

struct Largest {
    HWND window = nullptr;
    long area = 0;
};

BOOL CALLBACK Visit(HWND window, LPARAM data)
{
    char title[16] = {};
    GetWindowTextA(window, title, sizeof(title));
    if (std::strcmp(title, "Corvo") != 0 || !IsWindowVisible(window)) return TRUE;
    RECT rect;
    GetWindowRect(window, &rect);
    const long area = static_cast<long>(rect.right - rect.left) * (rect.bottom - rect.top);
    auto* largest = reinterpret_cast<Largest*>(data);
    if (area > largest->area) {
        largest->area = area;
        largest->window = window;
    }
    return TRUE;
}

void Send(INPUT input)
{
    SendInput(1, &input, sizeof(INPUT));
}

INPUT Key(WORD key, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

INPUT Mouse(DWORD flags, POINT at = POINT{0, 0})
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    if (flags & MOUSEEVENTF_ABSOLUTE) {
        input.mi.dx = static_cast<LONG>((at.x * 65535LL) / (GetSystemMetrics(SM_CXSCREEN) - 1));
        input.mi.dy = static_cast<LONG>((at.y * 65535LL) / (GetSystemMetrics(SM_CYSCREEN) - 1));
    }
    return input;
}

// Moves there as a hand would (a warp alone may send no mouse-move message), then presses
// `times` times in quick succession.
void Click(HWND window, int x, int y, DWORD down, DWORD up, int times = 1)
{
    POINT at = {x, y};
    ClientToScreen(window, &at);
    Send(Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, POINT{at.x + 3, at.y}));
    Sleep(100);
    Send(Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, at));
    Sleep(200);
    for (int i = 0; i < times; ++i) {
        Send(Mouse(down));
        Sleep(times == 1 ? 150 : 40);
        Send(Mouse(up));
        Sleep(times == 1 ? 0 : 60);
    }
    Sleep(300);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    Largest main;
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&main));
    if (main.window == nullptr) return 1;
    SetForegroundWindow(main.window);
    Sleep(200);
    if ((std::strcmp(argv[1], "click") == 0 || std::strcmp(argv[1], "rclick") == 0) && argc == 4) {
        const bool right = argv[1][0] == 'r';
        Click(main.window, std::atoi(argv[2]), std::atoi(argv[3]), right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN,
              right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
        return 0;
    }
    if (std::strcmp(argv[1], "dclick") == 0 && argc == 4) {
        Click(main.window, std::atoi(argv[2]), std::atoi(argv[3]), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 2);
        return 0;
    }
    if (std::strcmp(argv[1], "type") == 0 && argc == 3) {
        for (const char* c = argv[2]; *c != '\0'; ++c) {
            INPUT input = {};
            input.type = INPUT_KEYBOARD;
            input.ki.wScan = static_cast<unsigned char>(*c);
            input.ki.dwFlags = KEYEVENTF_UNICODE;
            Send(input);
            input.ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
            Send(input);
            Sleep(40);
        }
        Sleep(200);
        return 0;
    }
    if (std::strcmp(argv[1], "move") == 0 && argc == 4) {
        POINT at = {std::atoi(argv[2]), std::atoi(argv[3])};
        ClientToScreen(main.window, &at);
        Send(Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, at));
        Sleep(200);
        return 0;
    }
    const bool alt = std::strcmp(argv[1], "alt") == 0;
    if ((alt || std::strcmp(argv[1], "ctrl") == 0) && argc == 3 && std::strlen(argv[2]) == 1) {
        const WORD letter = static_cast<WORD>(std::toupper(static_cast<unsigned char>(argv[2][0])));
        const WORD held = alt ? VK_MENU : VK_CONTROL;
        for (INPUT input : {Key(held, false), Key(letter, false), Key(letter, true), Key(held, true)}) {
            Send(input);
            Sleep(60);
        }
        return 0;
    }
    if (std::strcmp(argv[1], "esc") == 0) {
        Send(Key(VK_ESCAPE, false));
        Sleep(80);
        Send(Key(VK_ESCAPE, true));
        Sleep(200);
        return 0;
    }
    return 2;
}
