/*
 * While one of these objects lives, the shell reads a tick count and pointer position that the
 * test sets; both are function-local statics, because the installed sources are static functions
 * that have no object to read from.
 */
#pragma once
// A settable clock and pointer for the shell's timing and hover rules.
#include <cstdint>

#include "imgui.h"
#include "shell/shell_clock.h"

struct FakeShellInput {
    static std::uint32_t& Now()
    {
        static std::uint32_t now = 100000;
        return now;
    }
    static ImVec2& Mouse()
    {
        static ImVec2 mouse(-1000.0f, -1000.0f);
        return mouse;
    }
    static std::uint32_t Clock() { return Now(); }
    static ImVec2 MouseSource() { return Mouse(); }

    FakeShellInput()
    {
        Now() = 100000;
        Mouse() = ImVec2(-1000.0f, -1000.0f);
        SetShellClock(&Clock);
        SetShellMouseSource(&MouseSource);
    }
    ~FakeShellInput()
    {
        SetShellClock(nullptr);
        SetShellMouseSource(nullptr);
    }
    void Advance(std::uint32_t ms) { Now() += ms; }
};
