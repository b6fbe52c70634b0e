// Helper of second_start.sh, beside the engine test double (it never touches the program's
// library):
//   instance_tool write <settings file> <name> <port> [<name> <port>...]
//                       writes a settings file of channels on 127.0.0.1 with those tab names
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
        SetChannelName(*channel, pairs[i]);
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

struct ProgramWindow {
    HWND window;
    DWORD process;
};

struct WindowSearch {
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
    if (std::strcmp(className, "CorvoWindowClass") != 0) return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    std::wstring image = ProcessImage(process);
    if (CompareStringOrdinal(image.c_str(), -1, search.program.c_str(), -1, TRUE) == CSTR_EQUAL)
        search.found.push_back(ProgramWindow{window, process});
    return TRUE;
}

std::vector<ProgramWindow> ProgramWindows(const std::string& program)
{
    WindowSearch search;
    search.program.assign(program.begin(), program.end());
    EnumWindows(CollectProgramWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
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
    std::fprintf(stderr, "usage: instance_tool write|list|windows|minimise|hide|close ...\n");
    return 2;
}
