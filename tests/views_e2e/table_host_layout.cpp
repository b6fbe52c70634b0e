// The end-to-end host's channel table: the proxy table views installed over the frame test's
// program, one channel of 1,000 nodes, and the engine test double answering every latency
// test as a slow library would: progress at 35 % after 0.4 s and 70 % after 1.5 s, the result
// (5 ms) after 6 s. Five times a second "table_state.txt" beside the program says where the
// table's latency header and first row are (main window client coordinates), what runs and
// what the double was asked. The script sets a phase in "table_phase.txt"; "last" scrolls the
// table to its end with a status bar whose connection does not work (the state then says where
// the last row and the bar are); "crawl" opens the crawler panes with scripted crawl rows and
// traffic in the status bar.
//   table_host --write-table-settings   writes that settings file and ends
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "common/paths.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "settings/settings_file.h"
#include "shell/app_window.h"
#include "shell/pane_services.h"
#include "shell/tab_pane.h"
#include "shell/tab_view.h"
#include "tests/double/engine_double_client.h"
#include "tests/views_e2e/views_host.h"
#include "views/proxy_table.h"

namespace {

constexpr int NodeCount = 1000;

void WriteTableSettings()
{
    AppSettings settings;
    InstallSettings(&settings);
    ChannelPtr channel = MakeHostChannel();
    const char* schemes[] = {"vmess", "ss", "trojan", "socks5", "http", "vless"};
    const int types[] = {1, 2, 5, 15, 17, 3};
    const char* codes[] = {"US", "JP", "DE", "SG", "GB"};
    for (int i = 0; i < NodeCount; ++i) {
        auto node = std::make_shared<ProxyNode>();
        node->id = NextNodeId();
        const int kind = i % 6;
        node->type = types[kind];
        node->scheme = schemes[kind];
        node->server = "10." + std::to_string(i / 250) + "." + std::to_string((i * 7) % 250) + "." + std::to_string(i % 250 + 1);
        node->port = 1000 + (i * 37) % 60000;
        node->key = node->server + ":" + std::to_string(node->port);
        node->link = std::string(schemes[kind]) + "://" + node->key + "#n" + std::to_string(i);
        node->displayName = "node " + std::to_string(i + 1) + " " + codes[i % 5];
        node->remarks = i % 3 == 0 ? "remark " + std::to_string(i) : "";
        node->network = kind == 0 || kind == 5 ? "ws" : "tcp";
        node->location.code = codes[i % 5];
        // A spread of earlier results: some never tested, some without an answer.
        node->latency = i % 11 == 0 ? -1.0f : i % 13 == 0 ? -2.0f : static_cast<float>((i * 7919) % 900 + 20);
        node->jitter = node->latency > 0.0f ? node->latency / 10.0f : -1.0f;
        node->globalweb = i % 4 != 0 ? 1 : 0;
        channel->nodes.push_back(node);
    }
    channel->groups[std::string()] = channel->nodes;
    GetChannelMap().Insert(channel);
    settings.language = 0;
    // Many tests at a time, as a user's setting would have it; each answers after 6 s.
    settings.verifythread = 100;
    settings.verifytimeout = 9;
    WriteSettingsFile(settings, "settings.txt");
}

void ScriptLibrary()
{
    EngineDoubleClient client(GetEngine()->module);
    if (!client.Ready()) return;
    const std::string progress = "{arg2}\b\b\b\b\b";
    client.ScriptEvent("GoTestlatency", 400, NodeTestProgress, "{arg3}", "", progress + "35\b");
    client.ScriptEvent("GoTestlatency", 1500, NodeTestProgress, "{arg3}", "", progress + "70\b");
    client.ScriptEvent("GoTestlatency", 6000, LatencyResult, "{arg3}", "", "{arg2}\b\b\b5000000\b\b100\b");
}

// Traffic in the status bar of a channel whose connection does not work.
void ScriptPoorConnection()
{
    EngineDoubleClient client(GetEngine()->module);
    if (!client.Ready()) return;
    const char* fields[15] = {"3.52", "0.41", "812.6", "96.3", "false", "128", "24.5813", "", "",
                              "10.0.0.1:1000", "10.0.0.1", "", "7", "12", "vmess://10.0.0.1:1000"};
    std::string snapshot;
    for (int i = 0; i < 15; ++i) snapshot += (i > 0 ? "\b" : "") + std::string(fields[i]);
    client.SetDefaultAnswer("GoTunnelSnapshot", snapshot);
    client.SetDefaultAnswer("GoGetLocalIP", "192.168.1.20");
}

// Where the table's last row and the status bar stand (interface coordinates) once the table
// is scrolled to its end; empty until it is.
std::string LastRowState(const ImGuiTable& table)
{
    const ImGuiWindow* inner = table.InnerWindow;
    if (inner == nullptr || inner->ScrollMax.y <= 0.0f || inner->Scroll.y < inner->ScrollMax.y) return std::string();
    const ImGuiWindow* bar = nullptr;
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        if (window->ParentWindow == ImGui::GetCurrentWindow() && std::strstr(window->Name, "statusbar") != nullptr)
            bar = window;
    if (bar == nullptr) return std::string();
    char line[128];
    std::snprintf(line, sizeof(line), "lastrowbottom %.0f\ntablebottom %.0f\nbartop %.0f\n", table.RowPosY2,
                  table.OuterRect.Max.y, bar->Pos.y);
    return line;
}

// Traffic in the status bar and a crawl under the table, as the library would report them.
void ScriptCrawl(TabPane& pane, Channel& channel)
{
    EngineDoubleClient client(GetEngine()->module);
    if (client.Ready()) {
        const char* fields[15] = {"3.52", "0.41", "812.6", "96.3", "true", "128", "24.5813", "", "",
                                  "10.0.0.1:1000", "10.0.0.1", "", "7", "12", "vmess://10.0.0.1:1000"};
        std::string snapshot;
        for (int i = 0; i < 15; ++i) snapshot += (i > 0 ? "\b" : "") + std::string(fields[i]);
        client.SetDefaultAnswer("GoTunnelSnapshot", snapshot);
        client.SetDefaultAnswer("GoGetLocalIP", "192.168.1.20");
    }
    pane.View->crawlPanes = 1;
    std::lock_guard<std::mutex> lock(channel.mutex);
    const DWORD now = GetTickCount();
    for (int i = 0; i < 12; ++i) {
        TestResultRecord row;
        row.s0 = std::to_string(channel.id);
        row.s1 = std::to_string(i);
        row.s2 = "https://example" + std::to_string(i % 4) + ".org/page/" + std::to_string(i * 3);
        row.s3 = std::to_string(i % 3 + 1);
        row.s4 = std::to_string(i * 2);
        row.progress = i < 4 ? 1.0f : 0.1f + 0.07f * static_cast<float>(i);
        row.secondProgress = row.progress;
        row.tick = now - static_cast<DWORD>(i) * 800u;
        channel.progressRows.push_back(row);
        if (i % 4 == 3) {
            row.s9 = row.s2.substr(8, 12) + ":timout";
            channel.errorRows.push_back(row);
        }
    }
    channel.resultCounters[0] = 4;
    channel.resultCounters[1] = 12;
    channel.resultCounters[2] = 3;
}

// The tool bar's places, noted before each pane draws.
ToolbarLayout toolbar;

// With the crawler panes open and a pop-up over the pane: the main window's client origin on
// the screen and points down the splitter bar between the two crawler tables where the pop-up
// lies over it. The pop-up must hide the bar there.
void WriteCoveredSplitter(AppWindow& app, std::string& text)
{
    ImGuiContext& g = *GImGui;
    ImGuiWindow* popup = g.OpenPopupStack.Size > 0 ? g.OpenPopupStack.back().Window : nullptr;
    ImGuiTable* progress = ImGui::TableFindByID(ImGui::GetCurrentWindow()->GetID("##progresstable"));
    if (popup == nullptr || progress == nullptr || !progress->OuterWindow->Active) return;
    POINT origin = {0, 0};
    ClientToScreen(app.Hwnd, &origin);
    AddPoint(text, "origin", ImVec2(static_cast<float>(origin.x), static_cast<float>(origin.y)));
    // The bar is two pixels wide at the progress table's right edge.
    const float x = progress->OuterRect.Max.x + 1.0f;
    const float top = ImMax(progress->OuterRect.Min.y, popup->Pos.y) + 4.0f;
    const float bottom = ImMin(progress->OuterRect.Max.y, popup->Pos.y + popup->Size.y) - 4.0f;
    if (x <= popup->Pos.x || x >= popup->Pos.x + popup->Size.x || bottom <= top) return;
    for (int i = 0; i < 5; ++i)
        AddPoint(text, "midbar" + std::to_string(i), ImVec2(x, top + (bottom - top) * static_cast<float>(i) / 4.0f));
}

std::string ReadPhase()
{
    std::ifstream in(GetExeDirectory() + "table_phase.txt");
    std::string phase;
    std::getline(in, phase);
    return phase;
}

// After the real view has drawn, inside the pane's window.
void WriteTableState(AppWindow& app, TabPane* pane)
{
    static DWORD written = 0;
    if (pane == nullptr || pane->View == nullptr || !StateWriteDue(written)) return;
    ChannelPtr channel = FindChannel(pane->ChannelId);
    if (!channel) return;
    static bool scripted = false;
    if (!scripted) {
        ScriptLibrary();
        scripted = true;
    }
    static bool crawling = false;
    static bool last = false;
    const std::string phase = crawling ? std::string() : ReadPhase();
    if (!last && phase == "last") {
        ScriptPoorConnection();
        last = true;
    }
    if (!crawling && phase == "crawl") {
        ScriptCrawl(*pane, *channel);
        crawling = true;
    }

    std::string text;
    char line[256];
    ImGuiTable* table = ImGui::TableFindByID(ImGui::GetCurrentWindow()->GetID("proxytable"));
    if (table != nullptr) {
        const float header = ImGui::TableGetInstanceData(table, table->InstanceCurrent)->LastTopHeadersRowHeight;
        const ImGuiTableColumn& latency = table->Columns[10];
        std::snprintf(line, sizeof(line), "latencyheader %.0f %.0f\nrow0 %.0f %.0f\n", (latency.MinX + latency.MaxX) / 2.0f,
                      table->OuterRect.Min.y + header / 2.0f, (table->Columns[5].MinX + table->Columns[5].MaxX) / 2.0f,
                      table->OuterRect.Min.y + header * 1.5f);
        text += line;
        if (last && !crawling) {
            ImGui::SetScrollY(table->InnerWindow, table->InnerWindow->ScrollMax.y);
            text += LastRowState(*table);
        }
    }
    AddPoint(text, "import", ToolbarIconMiddle(toolbar, ToolbarButton::Import));
    if (crawling) WriteCoveredSplitter(app, text);
    int bars = 0, ascending = 1, tested = 0;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        const NodeList& nodes = channel->nodes;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const ProxyNode& node = *nodes[i];
            if (i < 30 && node.testPhase == 5 && node.peak > 0.0f && node.peak < 1.0f) ++bars;
            if (i > 0 && nodes[i - 1]->latency > node.latency) ascending = 0;
            if (node.latency == 5.0f) ++tested;
        }
    }
    EngineDoubleClient client(GetEngine()->module);
    std::size_t latencyCalls = 0, stops = 0;
    if (client.Ready()) {
        for (const DoubleCall& call : client.Calls()) {
            if (call.name == "GoTestlatency") ++latencyCalls;
            if (call.name == "GoTestStop") ++stops;
        }
    }
    const bool menu = ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    std::snprintf(line, sizeof(line),
                  "sortkey %s\nascending %d\nprogress %d\nmenu %d\nbars %d\ntested %d\nlatencycalls %zu\nteststop %zu\n"
                  "crawl %d\n",
                  GetSettings().GetCommandWord().c_str(), ascending, app.IsProgressRunning() ? 1 : 0, menu ? 1 : 0, bars,
                  tested, latencyCalls, stops, pane->View->crawlPanes);
    text += line;
    WriteHostState("table_state.txt", text);
}

bool InstallTableHost()
{
    if (std::strstr(GetCommandLineA(), "--write-table-settings") != nullptr) {
        WriteTableSettings();
        TerminateProcess(GetCurrentProcess(), 0);
    }
    InstallViewsHost(false, [](AppWindow&, TabPane*) { toolbar = ToolbarFromHere(); }, WriteTableState);
    return true;
}

const bool installed = InstallTableHost();

}  // namespace
