// Helper of second_start.sh, beside the engine test double (it never touches the program's
// library):
//   instance_tool write <settings file> <name> <port> [<name> <port>...]
//                       writes a settings file of channels on 127.0.0.1 with those tab names;
//                       a name ending in '*' (left out of the name) marks its channel as the
//                       Windows system proxy
//   instance_tool list <settings file>
//                       reads one and prints "<name> <port>" a channel, in file order
//   instance_tool windows <program>
//                       prints "<process id> <visible> <minimised> <foreground>" (0 or 1 each)
//                       for every top-level window of the program's class whose process runs
//                       the executable <program> (a full Windows path): each run's main window,
//                       as long as no pane is torn off; no line when none
//   instance_tool minimise|hide|close <program> <process id>
//                       minimises, hides (as the notification area does) or closes those of
//                       that process
//   instance_tool boxes <program>
//                       prints "<caption>|<text>" (UTF-8, line breaks as spaces) for every
//                       message box shown by a process that runs <program>
//   instance_tool answer <program>
//                       presses OK on each of those boxes
//   instance_tool cover <program> <process id>
//                       shows a small window of another program ("Cover") over the middle of
//                       that process's window, takes the foreground, prints "covering" and
//                       stays until closed (at most 5 minutes)
//   instance_tool above <program> <process id>
//                       prints 1 when that process's window lies above every "Cover" window in
//                       the Z order, else 0
//   instance_tool proxy [clear]
//                       prints "<ProxyEnable> <ProxyServer>" of the user's Internet Settings
//                       ("-" for a value that is not there); with "clear", sets ProxyEnable to 0
//                       and removes ProxyServer first
// Paths are Windows paths with a drive.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/channel_manager.h"
#include "settings/app_settings.h"
#include "settings/settings_file.h"

namespace {

int Write(const std::string& path, const std::vector<std::string>& pairs)
{
    AppSettings settings;
    InstallSettings(&settings);
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        auto channel = std::make_shared<Channel>();
        SetChannelListenHost(*channel, "127.0.0.1");
        channel->port = std::stoi(pairs[i + 1]);
        std::string name = pairs[i];
        if (!name.empty() && name.back() == '*') {
            name.pop_back();
            channel->systemProxy = 1;
        }
        SetChannelName(*channel, name);
        channel->id = MakeChannelId();
        GetChannelMap().Insert(channel);
    }
    return WriteSettingsFile(settings, path) ? 0 : 1;
}

int List(const std::string& path)
{
    AppSettings settings;
    InstallSettings(&settings);
    ReadSettingsFile(settings, path);
    for (const ChannelPtr& channel : GetChannelMap().Snapshot())
        std::printf("%s %d\n", GetChannelName(*channel).c_str(), static_cast<int>(channel->port));
    return 0;
}

const char* const InternetSettingsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

int Proxy(bool clear)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, InternetSettingsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 1;
    if (clear) {
        const DWORD off = 0;
        RegSetValueExA(key, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof off);
        RegDeleteValueA(key, "ProxyServer");
    }
    DWORD enable = 0, size = sizeof enable;
    const bool haveEnable =
        RegQueryValueExA(key, "ProxyEnable", nullptr, nullptr, reinterpret_cast<BYTE*>(&enable), &size) == ERROR_SUCCESS;
    char server[1024] = {};
    size = sizeof server - 1;
    const bool haveServer =
        RegQueryValueExA(key, "ProxyServer", nullptr, nullptr, reinterpret_cast<BYTE*>(server), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    std::printf("%s %s\n", haveEnable ? std::to_string(enable).c_str() : "-", haveServer ? server : "-");
    return 0;
}

struct ProgramWindow {
    HWND window;
    DWORD process;
};

struct WindowSearch {
    const char* className;
    std::wstring program;
    std::vector<ProgramWindow> found;
};

std::wstring ProcessImage(DWORD process)
{
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (handle == nullptr) return std::wstring();
    wchar_t image[MAX_PATH * 4] = {};
    DWORD size = MAX_PATH * 4;
    std::wstring result;
    if (QueryFullProcessImageNameW(handle, 0, image, &size)) result.assign(image, size);
    CloseHandle(handle);
    return result;
}

BOOL CALLBACK CollectProgramWindow(HWND window, LPARAM context)
{
    WindowSearch& search = *reinterpret_cast<WindowSearch*>(context);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, search.className) != 0) return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    std::wstring image = ProcessImage(process);
    if (CompareStringOrdinal(image.c_str(), -1, search.program.c_str(), -1, TRUE) == CSTR_EQUAL)
        search.found.push_back(ProgramWindow{window, process});
    return TRUE;
}

std::vector<ProgramWindow> ProgramWindows(const std::string& program, const char* className = "CorvoWindowClass")
{
    WindowSearch search;
    search.className = className;
    search.program.assign(program.begin(), program.end());
    EnumWindows(CollectProgramWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string Utf8Text(HWND window)
{
    wchar_t text[4096] = {};
    int length = GetWindowTextW(window, text, 4096);
    char utf8[16384] = {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, utf8, sizeof utf8 - 1, nullptr, nullptr);
    std::string result(utf8, size > 0 ? static_cast<std::size_t>(size) : 0);
    for (char& c : result)
        if (c == '\r' || c == '\n') c = ' ';
    return result;
}

// The dialog class of a message box; its text is the static control 0xFFFF.
const char* const MessageBoxClass = "#32770";

const char* const CoverClass = "CorvoTestCover";

LRESULT CALLBACK CoverProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

int Cover(const std::string& program, DWORD process)
{
    RECT under = {0, 0, 0, 0};
    for (const ProgramWindow& found : ProgramWindows(program))
        if (found.process == process) GetWindowRect(found.window, &under);
    if (under.right <= under.left) return 1;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = CoverProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = CoverClass;
    RegisterClassA(&windowClass);
    const int width = 320, height = 200;
    HWND cover = CreateWindowExA(0, CoverClass, "Cover", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 (under.left + under.right - width) / 2, (under.top + under.bottom - height) / 2,
                                 width, height, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (cover == nullptr) return 1;
    SetForegroundWindow(cover);
    std::printf("covering\n");
    std::fflush(stdout);
    SetTimer(cover, 1, 300000, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER) DestroyWindow(cover);
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

struct ZOrderSearch {
    HWND target;
    bool targetSeen;
    bool coverAbove;
};

// EnumWindows walks the top-level windows from the top of the Z order down.
BOOL CALLBACK NoteZOrder(HWND window, LPARAM context)
{
    ZOrderSearch& search = *reinterpret_cast<ZOrderSearch*>(context);
    if (window == search.target) {
        search.targetSeen = true;
        return FALSE;
    }
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, CoverClass) == 0 && IsWindowVisible(window)) search.coverAbove = true;
    return TRUE;
}

int Above(const std::string& program, DWORD process)
{
    ZOrderSearch search = {nullptr, false, false};
    for (const ProgramWindow& found : ProgramWindows(program))
        if (found.process == process) search.target = found.window;
    if (search.target == nullptr) return 1;
    EnumWindows(NoteZOrder, reinterpret_cast<LPARAM>(&search));
    std::printf("%d\n", search.targetSeen && !search.coverAbove ? 1 : 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 4 && args[0] == "write")
        return Write(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    if (args.size() == 2 && args[0] == "list") return List(args[1]);
    if (args.size() == 2 && args[0] == "windows") {
        HWND foreground = GetForegroundWindow();
        for (const ProgramWindow& found : ProgramWindows(args[1]))
            std::printf("%lu %d %d %d\n", static_cast<unsigned long>(found.process),
                        IsWindowVisible(found.window) ? 1 : 0, IsIconic(found.window) ? 1 : 0,
                        found.window == foreground ? 1 : 0);
        return 0;
    }
    if (args.size() == 3 && (args[0] == "minimise" || args[0] == "hide" || args[0] == "close")) {
        const DWORD process = std::stoul(args[2]);
        int acted = 0;
        for (const ProgramWindow& found : ProgramWindows(args[1])) {
            if (found.process != process) continue;
            if (args[0] == "close")
                PostMessageA(found.window, WM_CLOSE, 0, 0);
            else
                ShowWindow(found.window, args[0] == "hide" ? SW_HIDE : SW_MINIMIZE);
            ++acted;
        }
        return acted > 0 ? 0 : 1;
    }
    if (args.size() == 2 && (args[0] == "boxes" || args[0] == "answer")) {
        for (const ProgramWindow& found : ProgramWindows(args[1], MessageBoxClass)) {
            if (args[0] == "answer") {
                PostMessageA(found.window, WM_COMMAND, IDOK, 0);
                continue;
            }
            HWND text = GetDlgItem(found.window, 0xFFFF);
            std::printf("%s|%s\n", Utf8Text(found.window).c_str(), text != nullptr ? Utf8Text(text).c_str() : "");
        }
        return 0;
    }
    if (!args.empty() && args[0] == "proxy" && (args.size() == 1 || (args.size() == 2 && args[1] == "clear")))
        return Proxy(args.size() == 2);
    if (args.size() == 3 && args[0] == "cover") return Cover(args[1], std::stoul(args[2]));
    if (args.size() == 3 && args[0] == "above") return Above(args[1], std::stoul(args[2]));
    std::fprintf(stderr, "usage: instance_tool write|list|windows|minimise|hide|close|boxes|answer|cover|above|proxy ...\n");
    return 2;
}
