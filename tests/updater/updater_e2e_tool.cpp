// The updater end to end's helper, one program in three roles:
// - "launch <updater> <program> <install> <release> [linger ms]": starts the program in the
//   installation lingering (a program still shutting down), then the updater with the three
//   items exactly as the main program writes them (JoinUpdaterItems, CreateProcessW with the
//   updater as application name), and exits.
// - "linger <ms>": sleeps, then ends, as the program's shutdown does.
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
