#include "shell/shell_clock.h"

#include <windows.h>

#include <atomic>

namespace {
std::atomic<std::uint32_t (*)()> clockOverride{nullptr};
std::atomic<ImVec2 (*)()> mouseOverride{nullptr};
std::atomic<bool (*)()> leftButtonOverride{nullptr};
}  // namespace

std::uint32_t ShellTicks()
{
    if (auto clock = clockOverride.load()) return clock();
    return GetTickCount();
}

ImVec2 ShellMousePos()
{
    if (auto source = mouseOverride.load()) return source();
    POINT point;
    if (!GetCursorPos(&point)) return ImVec2(0.0f, 0.0f);
    return ImVec2(static_cast<float>(point.x), static_cast<float>(point.y));
}

bool ShellLeftButtonDown()
{
    if (auto source = leftButtonOverride.load()) return source();
    // The high bit is the button's state now; the low bit (pressed since the last call) is
    // shared with every other caller in the process and means nothing here.
    return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
}

void SetShellClock(std::uint32_t (*clock)()) { clockOverride.store(clock); }
void SetShellMouseSource(ImVec2 (*source)()) { mouseOverride.store(source); }
void SetShellLeftButtonSource(bool (*source)()) { leftButtonOverride.store(source); }
