#pragma once
// The updater waits for the program it replaces: the program's shutdown takes up to 5 s, and a
// copy started earlier would skip its files in use and restart a mix of two versions.
#include <windows.h>

#include <functional>
#include <string>

// Waits while `programRunning` answers true, asking every `pollMs`, for at most `timeoutMs`.
// True once it answers false. The clock and pause are injectable for tests.
bool WaitUntilEnded(const std::function<bool()>& programRunning, DWORD timeoutMs, DWORD pollMs,
                    const std::function<DWORD()>& now, const std::function<void(DWORD)>& pause);

// True while a process other than this one runs the executable at `programPath` (compared
// without regard to case).
bool IsProgramRunning(const std::wstring& programPath);

// At most 30 s for every other process of `programPath` to end.
constexpr DWORD ProgramExitTimeoutMs = 30000;
bool WaitForProgramExit(const std::wstring& programPath);
