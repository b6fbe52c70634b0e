/*
 * Finds out whether a program is still running by comparing the image path of other processes with
 * the wanted one, and repeats that until it has ended or time is up. WaitForProgramExit joins the
 * two halves: IsProgramRunning supplies the answer, WaitUntilEnded the timing, with the system
 * clock and Sleep plugged in.
 */
#include "updater/wait_for_program.h"

#include <tlhelp32.h>

#include <vector>

namespace {

std::wstring FullPath(const std::wstring& path)
{
    wchar_t buffer[MAX_PATH * 4];
    DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(sizeof(buffer) / sizeof(buffer[0])), buffer, nullptr);
    // On a buffer that is too small the call returns the length it needs, so both that and a
    // failure (0) fall back to the path as given.
    if (length == 0 || length >= sizeof(buffer) / sizeof(buffer[0])) return path;
    return std::wstring(buffer, length);
}

bool SamePath(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

bool WaitUntilEnded(const std::function<bool()>& programRunning, DWORD timeoutMs, DWORD pollMs,
                    const std::function<DWORD()>& now, const std::function<void(DWORD)>& pause)
{
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps: from 0xFFFFFF00
    // to 0x00000100 is 0x200, or 512 ms. The program is asked before the clock is checked, so one
    // that has already ended gives true even with a timeout of 0.
    DWORD start = now();
    while (programRunning()) {
        if (now() - start >= timeoutMs) return false;
        pause(pollMs);
    }
    return true;
}

bool IsProgramRunning(const std::wstring& programPath)
{
    std::wstring wanted = FullPath(programPath);
    DWORD self = GetCurrentProcessId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    bool running = false;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !running; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self || entry.th32ProcessID == 0) continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (process == nullptr) continue;
        std::vector<wchar_t> image(MAX_PATH * 4);
        // Goes in as the buffer's capacity and comes back as the path's length, without the
        // terminator.
        DWORD size = static_cast<DWORD>(image.size());
        if (QueryFullProcessImageNameW(process, 0, image.data(), &size))
            running = SamePath(FullPath(std::wstring(image.data(), size)), wanted);
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return running;
}

bool WaitForProgramExit(const std::wstring& programPath)
{
    return WaitUntilEnded([&] { return IsProgramRunning(programPath); }, ProgramExitTimeoutMs, 100,
                          [] { return GetTickCount(); }, [](DWORD ms) { Sleep(ms); });
}
