#pragma once
// The clock, pointer and left button that the shell's timing and hover rules read. They are
// the Win32 tick count, cursor position and key state; tests install their own to drive the
// rules step by step.
#include <cstdint>

#include "imgui.h"

// Milliseconds since system start (GetTickCount unless replaced).
std::uint32_t ShellTicks();
// The pointer in screen pixels; (0, 0) when it cannot be read (GetCursorPos unless replaced).
ImVec2 ShellMousePos();

// Whether the left mouse button is down now, whatever window has the pointer
// (GetAsyncKeyState(VK_LBUTTON) unless replaced).
bool ShellLeftButtonDown();

// Replacements for tests; null restores the Win32 source.
void SetShellClock(std::uint32_t (*clock)());
void SetShellMouseSource(ImVec2 (*source)());
void SetShellLeftButtonSource(bool (*source)());
