// The updater end to end's helper, one program in three roles:
// - "launch <updater> <program> <install> <release> [linger ms]": starts the program in the
//   installation lingering (a program still shutting down), then the updater with the three
//   items exactly as the main program writes them (JoinUpdaterItems, CreateProcessW with the
//   updater as application name), and exits.
// - "linger <ms>": sleeps, then ends, as the program's shutdown does.
// - "hold <file> <folder>": holds the file open without sharing, as a scanner or a second
//   program may, writes "held" into the folder and lets go once "release" appears there (at most
//   5 minutes).
// - "texts <title>": prints the texts of the visible window of that title and of its controls,
//   one a line, in UTF-8 (what a message box says).
// - no arguments: the restarted program. It records its command line in "ran.txt" beside
//   itself and ends.
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/command_line.h"

namespace {

bool Start(const std::wstring& application, std::wstring commandLine)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(application.c_str(), &commandLine[0], nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                        nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

std::string Utf8(const std::wstring& text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

int Hold(const std::wstring& file, const std::wstring& folder)
{
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 5;
    HANDLE mark = CreateFileW((folder + L"\\held").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
    const std::wstring release = folder + L"\\release";
    for (int i = 0; i < 3000 && GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
    CloseHandle(held);
    return 0;
}

std::wstring TextOf(HWND window)
{
    wchar_t text[4096] = {};
    GetWindowTextW(window, text, static_cast<int>(sizeof(text) / sizeof(text[0])));
    return text;
}

BOOL CALLBACK PrintChild(HWND child, LPARAM)
{
    std::string line = Utf8(TextOf(child)) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return TRUE;
}

struct TitleSearch {
    const std::wstring* title;
    HWND found;
};

// A plain function: the window enumeration calls back with the system's calling convention,
// which a lambda does not have in the 32-bit build.
BOOL CALLBACK FindVisibleTitle(HWND window, LPARAM data)
{
    auto* s = reinterpret_cast<TitleSearch*>(data);
    if (!IsWindowVisible(window) || TextOf(window) != *s->title) return TRUE;
    s->found = window;
    return FALSE;
}

int PrintTexts(const std::wstring& title)
{
    TitleSearch search = {&title, nullptr};
    EnumWindows(FindVisibleTitle, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return 1;
    PrintChild(search.found, 0);
    EnumChildWindows(search.found, PrintChild, 0);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"launch" && argc >= 6) {
        UpdaterItems items{argv[3], argv[4], argv[5]};
        DWORD linger = argc > 6 ? static_cast<DWORD>(_wtoi(argv[6])) : 0;
        if (linger > 0 && !Start(items.program, JoinCommandLine({items.program, L"linger", std::to_wstring(linger)})))
            return 2;
        return Start(argv[2], JoinUpdaterItems(items)) ? 0 : 3;
    }
    if (mode == L"hold" && argc >= 4) return Hold(argv[2], argv[3]);
    if (mode == L"texts" && argc >= 3) return PrintTexts(argv[2]);
    if (mode == L"linger" && argc >= 3) {
        Sleep(static_cast<DWORD>(_wtoi(argv[2])));
        return 0;
    }
    wchar_t module[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH * 4);
    std::wstring path(module, length);
    std::wstring record = path.substr(0, path.rfind(L'\\') + 1) + L"ran.txt";
    FILE* file = _wfopen(record.c_str(), L"wb");
    if (file == nullptr) return 4;
    std::string line = Utf8(GetCommandLineW());
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
    return 0;
}
