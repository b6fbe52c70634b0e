// The program as proxy.exe runs it (dock frame, channel panes, settings panes) for the settings
// tab's end-to-end test, beside the engine test double. The channel panes keep the shell's own
// drawing: the proxy table is not what this test looks at. The script drives it through
// "settings_command.txt" beside the program, one command a line, each numbered; the host runs
// every command it has not run yet, on the interface thread between two frames:
//   <n> open          a settings pane, as the tool bar's settings button opens it, then put
//                     beside the channel panes (the left part keeps the channels)
//   <n> page <p>      the settings view shows page p (0 to 6)
//   <n> fontsize <s>  the general page's size pick: the settings' size and a font request
// Five times a second it writes "settings_state.txt": the panes (index, open, kind, node
// rectangle in the main window's client coordinates), the shown page, and the font: the size
// in use, the size picked, and how many frames after the pick the size came into use.
//   settings_host --write-settings   writes a settings file of three channels in simplified
//                                    Chinese and ends
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "common/language_table.h"
#include "common/paths.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "imgui.h"
#include "settings/app_settings.h"
#include "settings/settings_file.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_internal.h"
#include "shell/font_worker.h"
#include "shell/main_frame.h"
#include "shell/session_end.h"
#include "shell/tab_open.h"
#include "tests/double/engine_double_client.h"
#include "views/settings/list_page_rules.h"
#include "views/settings/settings_pages.h"

namespace {

// Interface thread only.
struct HostState {
    unsigned long frames = 0;
    unsigned long commandsRun = 0;
    bool splitPending = false;
    int pickedSize = 0;
    unsigned long pickFrame = 0;
    long framesToUse = -1;  // frames from the pick until the size was in use; -1 not yet
};

HostState& State()
{
    static HostState state;
    return state;
}

void WriteChineseSettings()
{
    AppSettings settings;
    InstallSettings(&settings);
    int port = 2080;
    for (const char* name : {"127.0.0.1:2080", "127.0.0.1:2081", "127.0.0.1:2082"}) {
        auto channel = std::make_shared<Channel>();
        SetChannelListenHost(*channel, "127.0.0.1");
        channel->port = port++;
        SetChannelName(*channel, name);
        channel->id = MakeChannelId();
        GetChannelMap().Insert(channel);
    }
    settings.language = 1;
    WriteSettingsFile(settings, "settings.txt");
}

// Rows for the list pages, so that their screenshots show tables with texts.
void SeedLists()
{
    AppSettings& settings = GetSettings();
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        const char* places[][3] = {{"CN", u8"中国", u8"上海"}, {"JP", u8"日本", u8"东京"}, {"DE", u8"德国", u8"柏林"}};
        for (int i = 0; i < 3; ++i) {
            const std::string host = "http://speed" + std::to_string(i + 1) + ".example";
            auto server = NewSpeedServer(host + "/download");
            server->url2 = host + "/upload";
            server->location.code = places[i][0];
            server->location.country = places[i][1];
            server->location.city = places[i][2];
            server->distance = std::to_string(300 + 900 * i);
            server->stop = i == 2 ? 2 : 1;
            settings.speedServers.push_back(server);
            settings.subscriptions.push_back(NewSubscription("https://sub" + std::to_string(i + 1) + ".example/list.txt"));
        }
    }
    if (EngineBinding* engine = GetEngine()) {
        EngineDoubleClient client(engine->module);
        if (client.Ready())
            client.SetDefaultAnswer("GoGetRulelist",
                                    "DOMAIN-SUFFIX,google.com\nDOMAIN-KEYWORD,github\nDOMAIN,www.example.org\n"
                                    "IP-CIDR,91.108.4.0/22\n");
    }
}

void OpenSettingsPane(AppWindow& app)
{
    PaneList& panes = GetPaneList();
    if (panes.empty()) return;
    TabPane& channelPane = panes[0];
    GetSettings().settingsSourcePane = &channelPane;
    TabOpenRequest request;
    request.Deferred = true;
    request.Kind = 4;
    request.Title = GetText(19);
    request.TargetWindow = channelPane.Window;
    OpenTab(app, request);
    State().splitPending = true;
}

// Once the settings pane stands in the channels' node: the node is split, channels left.
void PutSettingsBeside()
{
    PaneList& panes = GetPaneList();
    int settingsIndex = -1;
    for (std::size_t i = 0; i < panes.size(); ++i)
        if (panes[i].Open && panes[i].Kind == 4 && PaneNode(&panes[i]) != nullptr) settingsIndex = static_cast<int>(i);
    if (settingsIndex < 0) return;
    DockNode* node = PaneNode(&panes[0]);
    if (node == nullptr) return;
    ImGuiID left = 0, right = 0;
    Dock::BuilderSplitNode(node->Id, ImGuiDir_Left, 0.4f, &left, &right);
    for (std::size_t i = 0; i < panes.size(); ++i)
        if (panes[i].Open) Dock::BuilderDockPane(static_cast<int>(i), static_cast<int>(i) == settingsIndex ? right : left);
    State().splitPending = false;
}

void PickFontSize(AppWindow& app, int size)
{
    // What the general page's size list does on a pick.
    AppSettings& settings = GetSettings();
    settings.FontSize = size;
    GeneralPageState& page = GetGeneralPageState();
    page.sizeChoice = size;
    if (page.requestFont) page.requestFont(settings.FontFile, size);
    else RequestFontRebuild(&app, &settings, settings.FontFile, size);
    State().pickedSize = size;
    State().pickFrame = State().frames;
    State().framesToUse = -1;
}

void RunCommands(AppWindow& app)
{
    std::ifstream file(GetExeDirectory() + "settings_command.txt");
    std::string line;
    unsigned long number = 0;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string verb;
        int value = 0;
        if (!(words >> number >> verb)) continue;
        if (number <= State().commandsRun) continue;
        words >> value;
        State().commandsRun = number;
        if (verb == "open") OpenSettingsPane(app);
        else if (verb == "page" && value >= 0 && value <= 6) GetSettingsViewState().page = value;
        else if (verb == "fontsize" && value > 0 && value < 100) PickFontSize(app, value);
    }
}

float FontSizeInUse()
{
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    return atlas != nullptr && !atlas->Fonts.empty() ? atlas->Fonts[0]->FontSize : 0.0f;
}

void WriteState(std::uint32_t tick, AppWindow& app)
{
    static std::uint32_t written = 0;
    if (tick - written < 200) return;
    written = tick;
    static unsigned long writes = 0;
    char line[256];
    std::string text;
    std::snprintf(line, sizeof(line), "writes %lu\nmain %llu\n", ++writes,
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(app.Hwnd)));
    text += line;
    RECT mainRect = {0, 0, 0, 0};
    GetWindowRect(app.Hwnd, &mainRect);
    std::snprintf(line, sizeof(line), "mainrect %ld %ld %ld %ld\n", static_cast<long>(mainRect.left),
                  static_cast<long>(mainRect.top), static_cast<long>(mainRect.right), static_cast<long>(mainRect.bottom));
    text += line;
    PaneList& panes = GetPaneList();
    for (std::size_t i = 0; i < panes.size(); ++i) {
        TabPane& pane = panes[i];
        DockNode* node = PaneNode(&pane);
        const ImRect area = node != nullptr ? node->Rect() : ImRect();
        std::snprintf(line, sizeof(line), "pane %u %d %d %.0f %.0f %.0f %.0f %d\n", static_cast<unsigned>(i),
                      pane.Open ? 1 : 0, static_cast<int>(pane.Kind), area.Min.x, area.Min.y, area.Max.x, area.Max.y,
                      IsPaneSelectedTab(&pane) ? 1 : 0);
        text += line;
    }
    std::snprintf(line, sizeof(line), "page %d\nfont %.0f picked %d frames %ld ready %d\n",
                  static_cast<int>(GetSettingsViewState().page), FontSizeInUse(), State().pickedSize,
                  State().framesToUse, GetSettings().fontsReady.load() ? 1 : 0);
    text += line;
    const std::string path = GetExeDirectory() + "settings_state.txt";
    const std::string temp = path + ".tmp";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void OnFrame(std::uint32_t tick)
{
    AppWindow* app = GetApp();
    if (app == nullptr || Dock::GetCurrentContext() == nullptr) return;
    HostState& state = State();
    if (state.frames++ == 0) SeedLists();
    if (state.pickedSize > 0 && state.framesToUse < 0 && static_cast<int>(FontSizeInUse()) == state.pickedSize)
        state.framesToUse = static_cast<long>(state.frames - state.pickFrame);
    RunCommands(*app);
    if (state.splitPending) PutSettingsBeside();
    WriteState(tick, *app);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    if (std::strstr(commandLine, "--write-settings") != nullptr) {
        WriteChineseSettings();
        TerminateProcess(GetCurrentProcess(), 0);
    }
    InstallDockFrame();
    InstallSettingsView();
    SetFrameObserver(OnFrame);
    RunApplication();
    // Workers may still run; end as the exit watchdog would, without waiting for it.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
