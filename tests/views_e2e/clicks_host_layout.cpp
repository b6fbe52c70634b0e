// The end-to-end host of where clicks land: the program's views and modals installed over the
// frame test's program, one channel of twenty nodes, the engine test double as the library. Five
// times a second "clicks_state.txt" beside the program says (main window client coordinates)
// where the table's rows and column headers, the tool bar's chain and channel-settings buttons,
// the chain builder's close button and every named item of the last frame stand
// ("item<TAB>label<TAB>x<TAB>y<TAB>window"), and what the clicks did: the order of the
// channel's nodes, the selected row, the sort key, the open pop-up, the last node asked for a
// latency test and the clipboard.
//   clicks_host --write-clicks-settings   writes that settings file and ends
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "settings/settings_file.h"
#include "tests/double/engine_double_client.h"
#include "tests/support/item_probe.h"
#include "tests/views_e2e/views_host.h"
#include "views/export_popup.h"

namespace {

// Enough rows that the menu's items all lie over rows at the window's default size.
constexpr int NodeCount = 20;

void WriteClicksSettings()
{
    AppSettings settings;
    InstallSettings(&settings);
    ChannelPtr channel = MakeHostChannel();
    const char* schemes[] = {"socks5", "ss", "vless", "trojan", "http", "socks4", "vmess", "vmess", "ss"};
    const int types[] = {15, 2, 3, 5, 17, 16, 1, 1, 2};
    for (int i = 0; i < NodeCount; ++i) {
        auto node = std::make_shared<ProxyNode>();
        node->id = NextNodeId();
        node->type = types[i % 9];
        node->scheme = schemes[i % 9];
        node->server = "127.0.0.1";
        node->port = 46180 + i;
        node->key = "127.0.0.1:" + std::to_string(node->port);
        node->link = std::string(node->scheme) + "://" + node->key + "#n" + std::to_string(i + 1);
        node->displayName = "node" + std::to_string(i + 1);
        // Results and remarks out of order, so that a sort by any column shows.
        node->latency = static_cast<float>((i * 37) % 90 + 10);
        node->globalweb = i % 3 == 0 ? 1 : 0;
        node->remarks = "r" + std::to_string((i * 7) % 10);
        channel->nodes.push_back(node);
    }
    channel->groups[std::string()] = channel->nodes;
    GetChannelMap().Insert(channel);
    settings.language = 0;
    WriteSettingsFile(settings, "settings.txt");
}

// The tool bar's places, noted before each pane draws.
ToolbarLayout toolbar;

// The node of the last latency test the library was asked for: the link among its arguments.
std::string LastLatencyLink()
{
    EngineDoubleClient client(GetEngine()->module);
    if (!client.Ready()) return "-";
    std::string link = "-";
    for (const DoubleCall& call : client.Calls())
        if (call.name == "GoTestlatency")
            for (const std::string& arg : call.args)
                if (arg.find("://") != std::string::npos) link = arg;
    return link;
}

// The chain builder's close button, as the modal's title row places it: one font size square,
// 30 pixels in from the right edge, on the row 5 pixels below the window's padding.
void WriteChainClose(std::string& text)
{
    ImGuiWindow* modal = ImGui::FindWindowByName("Relay_popup");
    if (modal == nullptr || !modal->WasActive) return;
    const float font = ImGui::GetFontSize();
    const ImVec2 corner(modal->Pos.x + modal->Size.x - 30.0f, modal->Pos.y + ImGui::GetStyle().WindowPadding.y + 8.0f);
    AddPoint(text, "chainclose", corner + ImVec2(font, font) * 0.5f);
}

// Once the script asks for it ("notice" in clicks_phase.txt beside the program): a notice of three
// lines, as the moved-port notice has, is posted to the pane. Written every time: the main
// window's client origin on the screen, the status bar's rectangle and the notice's box.
void WriteNotice(AppWindow& app, TabPane* pane, std::string& text)
{
    static std::string posted;
    std::ifstream in(GetExeDirectory() + "clicks_phase.txt");
    std::string phase;
    std::getline(in, phase);
    if (phase != posted && phase == "notice") {
        app.ShowToast(u8"通道“127.0.0.1:2080”的端口2080已被其他程序占用，已改用端口2081。\n"
                      "The port 2080 of channel \"127.0.0.1:2080\" is held by another program;\n"
                      "the channel now listens on port 2081.",
                      pane);
        posted = phase;
    }
    if (phase != posted && phase == "wrapped") {
        // Two lines that the box wraps to several: a subscription's long address in both halves.
        const std::string address = "http://203.0.113.7:8080/subscriptions/feeds/of/a/long/path/alldead1k.txt";
        app.ShowToast((u8"订阅 " + address + u8" 没有带来任何节点：服务器答复 HTTP 404。\n"
                       "The subscription " + address + " brought no nodes: the server answered HTTP 404.").c_str(),
                      pane);
        posted = phase;
    }
    POINT origin = {0, 0};
    ClientToScreen(app.Hwnd, &origin);
    char line[160];
    std::snprintf(line, sizeof(line), "origin %ld %ld\n", static_cast<long>(origin.x), static_cast<long>(origin.y));
    text += line;
    for (const ImGuiWindow* window : GImGui->Windows) {
        if (window->ParentWindow == ImGui::GetCurrentWindow() && std::strstr(window->Name, "statusbar") != nullptr) {
            std::snprintf(line, sizeof(line), "strip %.0f %.0f %.0f %.0f\n", window->Pos.x, window->Pos.y,
                          window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
            text += line;
        }
    }
    const ImGuiWindow* box = ImGui::FindWindowByName("###messagetime");
    // The notice is drawn after the pane's view: as the last frame left it.
    if (box != nullptr && (box->Active || box->WasActive)) {
        std::snprintf(line, sizeof(line), "noticebox %.0f %.0f %.0f %.0f\n", box->Pos.x, box->Pos.y,
                      box->Pos.x + box->Size.x, box->Pos.y + box->Size.y);
        text += line;
    }
}

void WriteClicksState(AppWindow& app, TabPane* pane)
{
    static DWORD written = 0;
    if (pane == nullptr || pane->View == nullptr || !StateWriteDue(written)) return;
    ChannelPtr channel = FindChannel(pane->ChannelId);
    if (!channel) return;
    static unsigned long writes = 0;
    std::string text = "writes " + std::to_string(++writes) + "\n";
    AddPoint(text, "chain", ToolbarIconMiddle(toolbar, ToolbarButton::ProxyChain));
    AddPoint(text, "channels", ToolbarIconMiddle(toolbar, ToolbarButton::ChannelSettings));
    ImGuiTable* table = ImGui::TableFindByID(ImGui::GetCurrentWindow()->GetID("proxytable"));
    if (table != nullptr) {
        const float header = ImGui::TableGetInstanceData(table, table->InstanceCurrent)->LastTopHeadersRowHeight;
        for (int i = 0; i < table->ColumnsCount; ++i) {
            const ImGuiTableColumn& column = table->Columns[i];
            AddPoint(text, "header" + std::to_string(i),
                     ImVec2((column.MinX + column.MaxX) / 2.0f, table->OuterRect.Min.y + header / 2.0f));
        }
        char line[96];
        std::snprintf(line, sizeof(line), "headerrow %.0f %.0f\n", table->OuterRect.Min.y, table->OuterRect.Min.y + header);
        text += line;
    }
    WriteChainClose(text);
    WriteNotice(app, pane, text);
    AddPoint(text, "export", ToolbarIconMiddle(toolbar, ToolbarButton::Export));
    {
        // The chain builder's selected candidate (its place in the list, -1 none) and the export
        // pop-up's selected row, with a point in each of its rows' number cells.
        const ChainModel& model = GetChainModel();
        int candidate = -1;
        for (std::size_t i = 0; i < model.candidates.size(); ++i)
            if (model.selectedCandidate && model.candidates[i] == model.selectedCandidate) candidate = static_cast<int>(i);
        text += "candidate " + std::to_string(candidate) + "\n";
        text += "exportrow " + std::to_string(GetExportPopupState().selectedRow) + "\n";
        int row = 0;
        for (const ProbedItem& item : ProbedItems())
            if (item.label == "##row")
                AddPoint(text, "exportrow" + std::to_string(row++), ImVec2(item.rect.Min.x + 12.0f, item.rect.GetCenter().y));
    }
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        text += "order";
        for (const NodePtr& node : channel->nodes) text += " " + std::to_string(node->port);
        text += "\n";
    }
    ImGuiContext& g = *GImGui;
    const ImGuiWindow* popup = g.OpenPopupStack.Size > 0 ? g.OpenPopupStack.back().Window : nullptr;
    text += std::string("popup ") + (popup != nullptr ? popup->Name : "-") + "\n";
    {
        // The window's client size, and the open pop-up's rectangle, how far it scrolls and whether
        // it shows a scroll bar.
        RECT client = {0, 0, 0, 0};
        GetClientRect(app.Hwnd, &client);
        char line[160];
        std::snprintf(line, sizeof(line), "client %ld %ld\n", static_cast<long>(client.right), static_cast<long>(client.bottom));
        text += line;
        if (popup != nullptr) {
            std::snprintf(line, sizeof(line), "popuprect %.0f %.0f %.0f %.0f %.0f %d\n", popup->Pos.x, popup->Pos.y,
                          popup->Pos.x + popup->Size.x, popup->Pos.y + popup->Size.y, popup->ScrollMax.y,
                          popup->ScrollbarY ? 1 : 0);
            text += line;
        }
    }
    text += "selected " + std::to_string(pane->View->selectedRow) + "\n";
    text += "sortkey " + GetSettings().GetCommandWord() + "\n";
    text += "latency " + LastLatencyLink() + "\n";
    const char* clipboard = ImGui::GetClipboardText();
    text += std::string("clipboard ") + (clipboard != nullptr && clipboard[0] != '\0' ? clipboard : "-") + "\n";
    for (const ProbedItem& item : ProbedItems()) {
        char line[96];
        std::snprintf(line, sizeof(line), "\t%.0f\t%.0f\t%.0f\t%.0f\t", item.rect.GetCenter().x, item.rect.GetCenter().y,
                      item.rect.Min.y, item.rect.Max.y);
        text += "item\t" + item.label + line + item.window + "\n";
    }
    WriteHostState("clicks_state.txt", text);
}

bool InstallClicksHost()
{
    if (std::strstr(GetCommandLineA(), "--write-clicks-settings") != nullptr) {
        WriteClicksSettings();
        TerminateProcess(GetCurrentProcess(), 0);
    }
    InstallViewsHost(
        true,
        [](AppWindow&, TabPane*) {
            StartItemProbe();
            ProbeCustomLabel("Restart");
            ProbeCustomLabel("GO");
            toolbar = ToolbarFromHere();
        },
        WriteClicksState);
    return true;
}

const bool installed = InstallClicksHost();

}  // namespace
