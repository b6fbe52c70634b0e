// The program's start-up as proxy.exe runs it, for the end-to-end test: the dock frame and
// RunApplication with the engine test double as "proxy.dll", recording what the shell did into
// "host_log.txt" once it returns (the shutdown's steps, every frame's tick, the engine calls).
// While the file "hide_cjk" exists beside it, the interface font's CJK ideographs have no glyph
// (they draw as blanks of the same width), so the script can compare the window drawn with and
// without them; "cjk_state.txt" tells the script which it shows.
//   shell_host --write-settings   writes a settings file of three channels and ends
//   shell_host --fail-d3d         starts with a Direct3D device that cannot be created
//   shell_host --write-refused    writes a settings file of one channel whose selected node
//                                 the double refuses to activate at every start made
//                                 while the file "refuse_node" lies beside the host
// Each corner notification the window takes goes to "toasts.txt" as it comes, one a line.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "common/paths.h"
#include "engine/engine_binding.h"
#include "engine/notifier.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "engine/channel_manager.h"
#include "settings/app_settings.h"
#include "settings/settings_file.h"
#include "shell/app_rules.h"
#include "shell/app_window.h"
#include "shell/d3d_device.h"
#include "shell/main_frame.h"
#include "shell/session_end.h"
#include "tests/double/engine_double_client.h"
#include "tests/support/three_channel_settings.h"

namespace {

std::mutex logMutex;  // guards logLines
std::vector<std::string> logLines;

void Log(const std::string& line)
{
    std::lock_guard<std::mutex> lock(logMutex);
    logLines.push_back(line);
}

class RecordingNotifier : public Notifier {
public:
    void ShowMessageBox(const std::string& caption, const std::string& text) override
    {
        Log("message " + caption + ": " + text.substr(0, text.find('\n')));
    }
};

HRESULT WINAPI FailingCreate(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                             const DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**, ID3D11Device**, D3D_FEATURE_LEVEL*,
                             ID3D11DeviceContext**)
{
    return DXGI_ERROR_UNSUPPORTED;
}

bool IsCjkIdeograph(unsigned codepoint)
{
    return (codepoint >= 0x3400 && codepoint <= 0x4DBF) || (codepoint >= 0x4E00 && codepoint <= 0x9FFF);
}

// The first ideograph of the pane's first label (text 15), which every channel pane shows.
unsigned ProbeCharacter()
{
    const char* text = GetText(15);
    const char* end = text + std::strlen(text);
    while (text < end) {
        unsigned codepoint = 0;
        text += ImTextCharFromUtf8(&codepoint, text, end);
        if (IsCjkIdeograph(codepoint)) return codepoint;
    }
    return 0;
}

void WriteCjkState(bool full, unsigned probe, bool inAtlas, int hide, int drawn)
{
    char state[160];
    std::snprintf(state, sizeof(state), "full %d\nprobe %04X\nin_atlas %d\nhidden %d\ndrawn %d\n", full ? 1 : 0, probe,
                  inAtlas ? 1 : 0, hide, drawn);
    const std::string path = GetExeDirectory() + "cjk_state.txt";
    const std::string temp = path + ".tmp";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) return;
    std::fputs(state, file);
    std::fclose(file);
    MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Between frames: applies "hide_cjk" to the current font (a font handed over later starts with
// every glyph again) and reports what the window shows.
void ApplyCjkProbe()
{
    static ImFont* applied = nullptr;
    static int hidden = -1;
    if (ImGui::GetCurrentContext() == nullptr || ImGui::GetIO().Fonts->Fonts.empty()) return;
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    const int hide = GetFileAttributesA((GetExeDirectory() + "hide_cjk").c_str()) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
    const bool full = GetSettings().fontsReady.load() != 0 && GetSettings().fontAtlasHandOver.load() == nullptr;
    static bool reportedFull = false;
    // Frames drawn since the state last changed, reported up to a few: the script takes its
    // screenshots only once the frame shows the state (a loaded machine draws late).
    static int drawn = 0;
    static unsigned probe = 0;
    static bool inAtlas = false;
    const bool changed = font != applied || hide != hidden || full != reportedFull;
    if (!changed && drawn >= 3) return;
    if (!changed) {
        WriteCjkState(full, probe, inAtlas, hide, ++drawn);
        return;
    }
    applied = font;
    hidden = hide;
    reportedFull = full;
    drawn = 0;

    probe = ProbeCharacter();
    inAtlas = false;
    for (const ImFontGlyph& glyph : font->Glyphs) inAtlas = inAtlas || (probe != 0 && glyph.Codepoint == probe);
    // The advances stay, so the layout is the same; only the ink of the ideographs goes.
    font->BuildLookupTable();
    if (hide)
        for (const ImFontGlyph& glyph : font->Glyphs)
            if (IsCjkIdeograph(glyph.Codepoint) && static_cast<int>(glyph.Codepoint) < font->IndexLookup.Size)
                font->IndexLookup[static_cast<int>(glyph.Codepoint)] = static_cast<ImWchar>(-1);
    WriteCjkState(full, probe, inAtlas, hide, drawn);
}

// The corner notification the window shows, logged once per text.
void LogToast()
{
    static std::string last;
    AppWindow* app = GetApp();
    if (app == nullptr) return;
    std::string text;
    {
        std::lock_guard<std::mutex> lock(app->ToastMutex);
        text = app->ToastText;
    }
    if (text.empty() || text == last) return;
    last = text;
    if (FILE* file = std::fopen((GetExeDirectory() + "toasts.txt").c_str(), "ab")) {
        std::fprintf(file, "%s\n", text.c_str());
        std::fclose(file);
    }
}

void WriteRefusedNodeSettings()
{
    AppSettings settings;
    InstallSettings(&settings);
    auto channel = std::make_shared<Channel>();
    SetChannelListenHost(*channel, "127.0.0.1");
    channel->port = 2090;
    SetChannelName(*channel, "127.0.0.1:2090");
    channel->id = MakeChannelId();
    auto node = std::make_shared<ProxyNode>();
    node->id = NextNodeId();
    node->name = "refused";
    node->link = "socks5://127.0.0.1:9#refused";
    channel->nodes.push_back(node);
    channel->groups[std::string()] = channel->nodes;
    channel->selectedIndex = 0;
    GetChannelMap().Insert(channel);
    settings.language = 0;
    WriteSettingsFile(settings, "settings.txt");
}

void WriteLog()
{
    if (EngineBinding* engine = GetEngine()) {
        EngineDoubleClient client(engine->module);
        if (client.Ready())
            for (const std::string& name : client.CallNames()) Log("call " + name);
    }
    std::string path = GetExeDirectory() + "host_log.txt";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    std::lock_guard<std::mutex> lock(logMutex);
    for (const std::string& line : logLines) std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    static RecordingNotifier notifier;
    SetNotifier(&notifier);
    if (std::strstr(commandLine, "--write-settings") != nullptr) {
        WriteThreeChannelSettings();
        TerminateProcess(GetCurrentProcess(), 0);
    }
    if (std::strstr(commandLine, "--write-refused") != nullptr) {
        WriteRefusedNodeSettings();
        TerminateProcess(GetCurrentProcess(), 0);
    }
    if (std::strstr(commandLine, "--fail-d3d") != nullptr) SetD3DCreateFunction(FailingCreate);
    if (GetFileAttributesA((GetExeDirectory() + "refuse_node").c_str()) != INVALID_FILE_ATTRIBUTES) {
        EngineDoubleClient client(BindEngine()->module);
        if (client.Ready()) client.SetDefaultAnswer("GoActiveChannelProxy", "0");
    }
    SetShutdownObserver([](const char* step) { Log(std::string("step ") + step); });
    SetFrameObserver([](std::uint32_t tick) {
        Log("frame " + std::to_string(tick));
        ApplyCjkProbe();
        LogToast();
    });
    // The frame users get: the dock layer, its panes and the native windows of torn-off tabs.
    InstallDockFrame();
    int result = RunApplication();
    Log("returned " + std::to_string(result));
    WriteLog();
    // Detached workers may still run; end as the exit watchdog would, without waiting for it.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
