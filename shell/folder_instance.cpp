#include "shell/folder_instance.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "shell/native_window.h"

namespace {

constexpr const wchar_t* WindowMark = L"CorvoFolderInstance";

// Set once the process holds its folder; read only by the interface thread afterwards.
bool claimed = false;

std::wstring UpperFolderText(std::wstring folder)
{
    for (wchar_t& c : folder)
        if (c == L'/') c = L'\\';
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    if (!folder.empty()) CharUpperBuffW(&folder[0], static_cast<DWORD>(folder.size()));
    return folder;
}

// 64-bit FNV-1a over the UTF-16 units: an object name must not hold '\' and may not be longer
// than a path can be.
std::uint64_t FolderHash(const std::wstring& folder)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (wchar_t c : UpperFolderText(folder)) {
        hash ^= static_cast<std::uint16_t>(c) & 0xFF;
        hash *= 0x100000001b3ull;
        hash ^= static_cast<std::uint16_t>(c) >> 8;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The executable's folder as the file system names it, whatever spelling the start came with.
std::wstring ExecutableFolder()
{
    std::vector<wchar_t> path(32768);
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return std::wstring();
    std::wstring folder(path.data(), length);
    std::size_t cut = folder.find_last_of(L"\\/");
    folder = cut == std::wstring::npos ? std::wstring() : folder.substr(0, cut);
    HANDLE handle = CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return folder;
    DWORD finalLength = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    if (finalLength == 0 || finalLength >= path.size()) return folder;
    return std::wstring(path.data(), finalLength);
}

std::uint64_t ExecutableFolderHash()
{
    static const std::uint64_t hash = FolderHash(ExecutableFolder());
    return hash;
}

std::wstring ObjectName(std::uint64_t hash)
{
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring name = L"Local\\CorvoFolder-";
    for (int shift = 60; shift >= 0; shift -= 4) name += digits[(hash >> shift) & 0xF];
    return name;
}

HANDLE MarkValue(std::uint64_t hash)
{
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(hash));
}

struct HolderSearch {
    const char* className;
    HANDLE mark;
    HWND found;
};

BOOL CALLBACK CollectHolderWindow(HWND window, LPARAM context)
{
    HolderSearch& search = *reinterpret_cast<HolderSearch*>(context);
    char className[64] = {};
    if (GetClassNameA(window, className, sizeof className) == 0 || std::strcmp(className, search.className) != 0)
        return TRUE;
    if (GetPropW(window, WindowMark) != search.mark) return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == 0 || process == GetCurrentProcessId()) return TRUE;
    search.found = window;
    return FALSE;
}

// The marked main window of another run from this executable's folder.
HWND FindHolderWindow()
{
    HolderSearch search = {nullptr, MarkValue(ExecutableFolderHash()), nullptr};
    try {
        search.className = GetAppWindowClass();
    } catch (...) {
        return nullptr;  // no class of ours in this process: no window to find either
    }
    EnumWindows(CollectHolderWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// How long a start waits for a run of the same folder that is ending: its settings save waits
// up to 10 s for channel starts, and its process is ended 5 s after its shutdown at the latest.
constexpr DWORD EndingRunWaitMs = 30000;
constexpr DWORD HolderLookMs = 100;

}  // namespace

std::wstring FolderInstanceName(const std::wstring& folder)
{
    return ObjectName(FolderHash(folder));
}

std::wstring ExecutableFolderInstanceName()
{
    return ObjectName(ExecutableFolderHash());
}

bool ClaimFolderInstance()
{
    // Owned by the calling thread, which runs until the process ends, and never closed: the
    // system gives it up when the process ends, however it ends.
    HANDLE held = CreateMutexW(nullptr, TRUE, ExecutableFolderInstanceName().c_str());
    DWORD error = GetLastError();
    if (held == nullptr) {
        // A run of another user or rights holds it where this one may not open it. Any other
        // failure must not keep the program from starting.
        return error != ERROR_ACCESS_DENIED;
    }
    if (error != ERROR_ALREADY_EXISTS) {
        claimed = true;
        return true;
    }
    // A run that is starting marks its window within moments; one that is ending has taken
    // its mark away but may still save and hold its ports: this start waits for its end, as a
    // user who closes the program and starts it again expects.
    for (DWORD waited = 0; waited < EndingRunWaitMs; waited += HolderLookMs) {
        if (FindHolderWindow() != nullptr) break;
        DWORD result = WaitForSingleObject(held, HolderLookMs);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
            claimed = true;
            return true;
        }
    }
    CloseHandle(held);
    return false;
}

void MarkFolderInstanceWindow(HWND window)
{
    if (window != nullptr && claimed) SetPropW(window, WindowMark, MarkValue(ExecutableFolderHash()));
}

void UnmarkFolderInstanceWindow(HWND window)
{
    if (window != nullptr) RemovePropW(window, WindowMark);
}

void BringFolderInstanceForward()
{
    HWND window = FindHolderWindow();
    if (window == nullptr) return;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // This start is what the user just did, so it may hand the foreground on; the running
    // program may not take it by itself.
    AllowSetForegroundWindow(process);
    if (!IsWindowVisible(window)) {
        // Hidden in the notification area: only the program itself removes its icon.
        PostMessageA(window, RestoreFromTrayMessage, 0, 0);
        return;
    }
    // Asynchronous: a busy program must not hold this start up.
    if (IsIconic(window)) ShowWindowAsync(window, SW_RESTORE);
    SetForegroundWindow(window);
    PostMessageA(window, RaiseWindowMessage, 0, 0);
}
