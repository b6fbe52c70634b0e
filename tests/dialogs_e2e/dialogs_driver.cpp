// Keyboard input for the dialogs' end-to-end test, as a user's hand gives it:
//   dialogs_driver alt <letter>   brings the main window (the largest visible window titled
//                                 "Corvo") to the front and presses Alt with the letter
#include <windows.h>

#include <cctype>
#include <cstring>

namespace {

BOOL CALLBACK Visit(HWND window, LPARAM data)
{
    char title[64] = {};
    GetWindowTextA(window, title, sizeof(title));
    if (std::strcmp(title, "Corvo") != 0 || !IsWindowVisible(window)) return TRUE;
    auto* best = reinterpret_cast<HWND*>(data);
    RECT rect, bestRect;
    GetWindowRect(window, &rect);
    if (*best == nullptr) {
        *best = window;
        return TRUE;
    }
    GetWindowRect(*best, &bestRect);
    if ((rect.right - rect.left) * (rect.bottom - rect.top) > (bestRect.right - bestRect.left) * (bestRect.bottom - bestRect.top))
        *best = window;
    return TRUE;
}

INPUT Key(WORD key, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "alt") != 0 || std::strlen(argv[2]) != 1) return 2;
    HWND main = nullptr;
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&main));
    if (main == nullptr) return 1;
    // Under Wine the focus moves through the X server, later on a loaded machine: keys sent
    // before it arrives reach whichever window had it. Wait (at most 5 s) until it is there.
    for (int i = 0; i < 50 && GetForegroundWindow() != main; ++i) {
        SetForegroundWindow(main);
        Sleep(100);
    }
    Sleep(300);
    const WORD letter = static_cast<WORD>(std::toupper(static_cast<unsigned char>(argv[2][0])));
    INPUT inputs[] = {Key(VK_MENU, false), Key(letter, false), Key(letter, true), Key(VK_MENU, true)};
    for (INPUT& input : inputs) {
        SendInput(1, &input, sizeof(INPUT));
        Sleep(60);
    }
    return 0;
}
