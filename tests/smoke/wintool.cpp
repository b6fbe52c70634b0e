// Window helper for the scripts that drive the program under Wine:
//   wintool wait  <title> <seconds>   succeeds once a visible top-level window has that title
//   wintool close <title>             sends WM_CLOSE to it
//   wintool gone  <title> <seconds>   succeeds once no such window exists
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

HWND FindTopLevel(const char* title) {
    HWND hwnd = FindWindowA(nullptr, title);
    return hwnd && IsWindowVisible(hwnd) ? hwnd : nullptr;
}

bool WaitFor(const char* title, int seconds, bool present) {
    for (int elapsed = 0; elapsed <= seconds * 10; ++elapsed) {
        if ((FindTopLevel(title) != nullptr) == present) return true;
        Sleep(100);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: wintool wait|close|gone <title> [seconds]\n");
        return 2;
    }
    const char* command = argv[1];
    const char* title = argv[2];
    int seconds = argc > 3 ? std::atoi(argv[3]) : 10;
    if (std::strcmp(command, "wait") == 0) return WaitFor(title, seconds, true) ? 0 : 1;
    if (std::strcmp(command, "gone") == 0) return WaitFor(title, seconds, false) ? 0 : 1;
    if (std::strcmp(command, "close") == 0) {
        HWND hwnd = FindTopLevel(title);
        if (!hwnd) return 1;
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;
    }
    return 2;
}
