// Posts a pane command to a window, as the pane tool bar does: pane_command <window> <id>.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: pane_command <window handle in decimal> <command id>\n");
        return 2;
    }
    HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[1], nullptr, 10)));
    const int id = std::atoi(argv[2]);
    if (!IsWindow(window) || id < 0 || id > 0xFFFF) return 1;
    return PostMessageA(window, WM_COMMAND, static_cast<WPARAM>(id), 0) ? 0 : 1;
}
