// Input for the end-to-end tests of the program's windows, as a user's hand gives it (points
// are in the main window's client area unless said):
//   frame_driver drag <x1> <y1> <x2> <y2>   presses at the first point, moves to the second
//                                           and releases (drag-fast: in three quick steps)
//   frame_driver click <x> <y>              left click (rclick: right click)
//   frame_driver dblclick <x> <y>           two clicks in quick succession
//   frame_driver tap <x> <y>                left press and release with no pause between them
//   frame_driver arrive <x> <y>             the pointer moves there and clicks in the same
//                                           input step, as a click made as it arrives
//   frame_driver move <x> <y>               the pointer moves there
//   frame_driver size <width> <height>      the main window sized so, its top-left corner kept
//   frame_driver ctrl <letter>              Ctrl held while the letter is typed (alt: Alt)
//   frame_driver esc                        the Escape key
//   frame_driver type <text>                the text typed, character by character
//   frame_driver drag-screen <x1> <y1> <x2> <y2>   a drag between screen points (a window's
//                                           caption or border, which the system moves or sizes)
//   frame_driver work-area                  prints the desktop's work area: left top right bottom
//   frame_driver windows                    prints the number of visible windows titled Corvo
//   frame_driver close-other                sends WM_CLOSE to the smallest window titled Corvo
//   frame_driver close-main                 sends WM_CLOSE to the main window
// The main window is the one CORVO_MAIN_WINDOW names (its handle in decimal), else the largest
// visible top-level window titled "Corvo".
#include <windows.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Found {
    HWND largest = nullptr;
    long area = 0;
    HWND smallest = nullptr;
    long smallestArea = 0;
    int count = 0;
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
    ++found->count;
    if (area > found->area) {
        found->area = area;
        found->largest = window;
    }
    if (found->smallest == nullptr || area < found->smallestArea) {
        found->smallestArea = area;
        found->smallest = window;
    }
    return TRUE;
}

Found FindWindows()
{
    Found found;
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&found));
    return found;
}

void SendButton(DWORD flags)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof(input));
}

// A move the window sees as the user's (a warp alone may send no mouse-move message).
// The input that moves the pointer to a screen point (absolute coordinates are 0..65535).
INPUT AbsoluteMove(POINT point)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = static_cast<LONG>((point.x * 65535LL) / (GetSystemMetrics(SM_CXSCREEN) - 1));
    input.mi.dy = static_cast<LONG>((point.y * 65535LL) / (GetSystemMetrics(SM_CYSCREEN) - 1));
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return input;
}

void MoveTo(POINT point)
{
    INPUT input = AbsoluteMove(point);
    SendInput(1, &input, sizeof(input));
}

POINT ToScreen(HWND window, int x, int y)
{
    POINT point = {x, y};
    ClientToScreen(window, &point);
    return point;
}

void SendKey(WORD key, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof(input));
}

// Moves there as a hand would, then presses `times` times in quick succession.
void Press(POINT at, DWORD down, DWORD up, int times)
{
    MoveTo(POINT{at.x + 3, at.y});
    Sleep(100);
    MoveTo(at);
    Sleep(200);
    for (int i = 0; i < times; ++i) {
        SendButton(down);
        Sleep(times == 1 ? 150 : 40);
        SendButton(up);
        Sleep(times == 1 ? 0 : 60);
    }
    Sleep(300);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    Found found = FindWindows();
    if (const char* named = std::getenv("CORVO_MAIN_WINDOW")) {
        const HWND main = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(named, nullptr, 10)));
        if (IsWindow(main)) found.largest = main;
    }
    if (std::strcmp(argv[1], "windows") == 0) {
        std::printf("%d\n", found.count);
        return 0;
    }
    if (std::strcmp(argv[1], "work-area") == 0) {
        RECT work = {0, 0, 0, 0};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        std::printf("%ld %ld %ld %ld\n", static_cast<long>(work.left), static_cast<long>(work.top),
                    static_cast<long>(work.right), static_cast<long>(work.bottom));
        return 0;
    }
    if (found.largest == nullptr) {
        std::fprintf(stderr, "no window titled Corvo\n");
        return 1;
    }
    if (std::strcmp(argv[1], "close-main") == 0) {
        PostMessageA(found.largest, WM_CLOSE, 0, 0);
        return 0;
    }
    if (std::strcmp(argv[1], "close-other") == 0) {
        if (found.count < 2) return 1;
        PostMessageA(found.smallest, WM_CLOSE, 0, 0);
        Sleep(500);
        return 0;
    }
    SetForegroundWindow(found.largest);
    const bool right = std::strcmp(argv[1], "rclick") == 0;
    if (std::strcmp(argv[1], "tap") == 0 && argc == 4) {
        // Press and release in one input call, as a quick hand or a scripted click makes them:
        // the window gets both messages in one drain of its queue.
        const POINT at = ToScreen(found.largest, std::atoi(argv[2]), std::atoi(argv[3]));
        MoveTo(POINT{at.x + 3, at.y});
        Sleep(100);
        MoveTo(at);
        Sleep(200);
        INPUT inputs[2] = {};
        inputs[0].type = INPUT_MOUSE;
        inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        inputs[1].type = INPUT_MOUSE;
        inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(2, inputs, sizeof(INPUT));
        Sleep(300);
        return 0;
    }
    if (std::strcmp(argv[1], "size") == 0 && argc == 4) {
        SetWindowPos(found.largest, nullptr, 0, 0, std::atoi(argv[2]), std::atoi(argv[3]),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        Sleep(500);
        return 0;
    }
    if (std::strcmp(argv[1], "arrive") == 0 && argc == 4) {
        // The pointer comes from 40 pixels above (another row of a list) and is pressed and
        // released where it arrives, all in one input call: the window gets the move and the
        // click in one drain of its queue, as a click made as the pointer arrives comes.
        const POINT at = ToScreen(found.largest, std::atoi(argv[2]), std::atoi(argv[3]));
        MoveTo(POINT{at.x, at.y - 40});
        Sleep(300);
        INPUT inputs[3] = {AbsoluteMove(at), {}, {}};
        inputs[1].type = INPUT_MOUSE;
        inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        inputs[2].type = INPUT_MOUSE;
        inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(3, inputs, sizeof(INPUT));
        Sleep(300);
        return 0;
    }
    if ((right || std::strcmp(argv[1], "click") == 0) && argc == 4) {
        Press(ToScreen(found.largest, std::atoi(argv[2]), std::atoi(argv[3])),
              right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN, right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP,
              1);
        return 0;
    }
    if (std::strcmp(argv[1], "dblclick") == 0 && argc == 4) {
        Press(ToScreen(found.largest, std::atoi(argv[2]), std::atoi(argv[3])), MOUSEEVENTF_LEFTDOWN,
              MOUSEEVENTF_LEFTUP, 2);
        return 0;
    }
    if (std::strcmp(argv[1], "move") == 0 && argc == 4) {
        MoveTo(ToScreen(found.largest, std::atoi(argv[2]), std::atoi(argv[3])));
        Sleep(200);
        return 0;
    }
    if (std::strcmp(argv[1], "type") == 0 && argc == 3) {
        Sleep(200);  // keys go to the window with the focus: let it take it
        for (const char* c = argv[2]; *c != '\0'; ++c) {
            INPUT input = {};
            input.type = INPUT_KEYBOARD;
            input.ki.wScan = static_cast<unsigned char>(*c);
            input.ki.dwFlags = KEYEVENTF_UNICODE;
            SendInput(1, &input, sizeof(input));
            input.ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
            SendInput(1, &input, sizeof(input));
            Sleep(40);
        }
        Sleep(200);
        return 0;
    }
    const bool alt = std::strcmp(argv[1], "alt") == 0;
    if ((alt || std::strcmp(argv[1], "ctrl") == 0) && argc == 3 && std::strlen(argv[2]) == 1) {
        const WORD letter = static_cast<WORD>(std::toupper(static_cast<unsigned char>(argv[2][0])));
        const WORD held = alt ? VK_MENU : VK_CONTROL;
        const WORD keys[] = {held, letter, letter, held};
        Sleep(200);
        for (int i = 0; i < 4; ++i) {
            SendKey(keys[i], i >= 2);
            Sleep(60);
        }
        return 0;
    }
    if (std::strcmp(argv[1], "esc") == 0) {
        Sleep(200);
        SendKey(VK_ESCAPE, false);
        Sleep(80);
        SendKey(VK_ESCAPE, true);
        Sleep(200);
        return 0;
    }
    const bool screenDrag = std::strcmp(argv[1], "drag-screen") == 0;
    const bool fastDrag = std::strcmp(argv[1], "drag-fast") == 0;
    if ((std::strcmp(argv[1], "drag") == 0 || screenDrag || fastDrag) && argc == 6) {
        POINT from = {std::atoi(argv[2]), std::atoi(argv[3])};
        POINT to = {std::atoi(argv[4]), std::atoi(argv[5])};
        if (!screenDrag) {
            from = ToScreen(found.largest, from.x, from.y);
            to = ToScreen(found.largest, to.x, to.y);
        }
        MoveTo(POINT{from.x + 3, from.y});
        Sleep(100);
        MoveTo(from);
        Sleep(200);
        SendButton(MOUSEEVENTF_LEFTDOWN);
        Sleep(150);
        // Small steps, a few frames apart, so the frame sees the drag start and follow; a fast
        // hand covers the way in a few steps within a frame or two.
        const int steps = fastDrag ? 3 : 25;
        for (int i = 1; i <= steps; ++i) {
            MoveTo(POINT{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
            Sleep(fastDrag ? 5 : 40);
        }
        // The pointer again at the end once the steps have been taken in: under load, the
        // display's late report of an earlier step can land after the last one and leave the
        // system's move or size loop one step short.
        Sleep(300);
        MoveTo(to);
        Sleep(300);
        SendButton(MOUSEEVENTF_LEFTUP);
        Sleep(500);
        return 0;
    }
    return 2;
}
