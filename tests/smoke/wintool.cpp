// Window helper for the scripts that drive the program under Wine:
//   wintool wait  <title> <seconds>   succeeds once a visible top-level window has that title
//   wintool close <title>             sends WM_CLOSE to it
//   wintool gone  <title> <seconds>   succeeds once no such window exists
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct TitleSearch {
    const char* title;
    HWND found;
};

BOOL CALLBACK MatchVisibleTitle(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<TitleSearch*>(data);
    char title[256] = {};
    GetWindowTextA(window, title, sizeof(title));
    if (std::strcmp(title, search->title) != 0 || !IsWindowVisible(window)) return TRUE;
    search->found = window;
    return FALSE;
}

// The first visible one from the top: a hidden window of the same title (a torn-off pane's
// host put away, a window on its way out) is passed over, where FindWindow would stop at it.
HWND FindTopLevel(const char* title) {
    TitleSearch search = {title, nullptr};
    EnumWindows(MatchVisibleTitle, reinterpret_cast<LPARAM>(&search));
    return search.found;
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
