// The end-to-end host of the node editor and the chain builder: the program's views installed
// over the frame test's program, one channel in global mode. Five times a second
// "editor_state.txt" beside the program says where the tool bar's add, edit, delete and chain
// buttons, the table's first rows with their marks and the open modal's controls stand (main
// window client coordinates), what the channel holds and uses, and the last corner
// notification. With the engine test double as its library (editor_double_host) every chain
// test answers 204.
//   editor_host --write-editor-settings   writes "settings.txt" from "editor_ports.txt"
//                                         ("<channel port> <live socks port> <dead port>")
//                                         and ends
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "settings/settings_file.h"
#include "tests/double/engine_double_client.h"
#include "tests/views_e2e/views_host.h"
#include "views/chain_model.h"
#include "views/table_rows.h"

namespace {

constexpr int ShownRows = 8;

NodePtr MakeNode(const std::string& scheme, int type, const std::string& server, int port, const std::string& link,
                 const std::string& name)
{
    auto node = std::make_shared<ProxyNode>();
    node->id = NextNodeId();
    node->type = type;
    node->scheme = scheme;
    node->server = server;
    node->port = port;
    node->key = server + ":" + std::to_string(port);
    node->link = link;
    node->name = name;
    node->displayName = name;
    return node;
}

// The channel: a socks5 node on a dead port (the active one), a vless reality node, a
// wireguard node and a chain of three hops.
void WriteEditorSettings()
{
    int channelPort = 0, livePort = 0, deadPort = 0;
    std::ifstream ports(GetExeDirectory() + "editor_ports.txt");
    ports >> channelPort >> livePort >> deadPort;
    if (channelPort <= 0 || livePort <= 0 || deadPort <= 0) return;
    AppSettings settings;
    InstallSettings(&settings);
    auto channel = std::make_shared<Channel>();
    SetChannelListenHost(*channel, "127.0.0.1");
    channel->port = channelPort;
    SetChannelName(*channel, GetChannelKey(*channel));
    channel->id = MakeChannelId();
    channel->proxyMode = 2;
    channel->autoSelect = 0;
    channel->selectedIndex = 0;
    const std::string dead = "socks5://127.0.0.1:" + std::to_string(deadPort) + "#dead";
    const std::string vless =
        "vless://b831381d-6324-4d53-ad4f-8cda48b30811@203.0.113.5:443?encryption=none&flow=xtls-rprx-vision"
        "&security=reality&sni=www.microsoft.com&fp=chrome&pbk=SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc"
        "&sid=6ba85179e30d4fc2&spx=%2F&type=tcp&headerType=none#JP%20Reality";
    const std::string wireguard =
        "wireguard://yAnz5TF%2BlXXJte14tji3zlMNq%2BhdFHxv0Ugb8EexjkQ%3D@198.51.100.7:51820"
        "?publickey=xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg%3D&address=10.7.0.2%2F32&mtu=1420#WG%20Home";
    const std::string live = "socks5://127.0.0.1:" + std::to_string(livePort);
    const std::string hops[3] = {live + "#hop-a", "http://127.0.0.1:" + std::to_string(deadPort) + "#hop-b",
                                 live + "#hop-c"};
    channel->nodes.push_back(MakeNode("socks5", 15, "127.0.0.1", deadPort, dead, "dead"));
    channel->nodes.push_back(MakeNode("vless", 3, "203.0.113.5", 443, vless, "JP Reality"));
    channel->nodes.push_back(MakeNode("wireguard", 0, "198.51.100.7", 51820, wireguard, "WG Home"));
    NodePtr chain = MakeNode("chain", 0, "127.0.0.1", livePort, hops[0] + "|^" + hops[1] + "|^" + hops[2],
                             "hop-a-->hop-b-->hop-c");
    channel->nodes.push_back(chain);
    channel->groups[std::string()] = channel->nodes;
    GetChannelMap().Insert(channel);
    settings.language = 0;
    settings.verifytimeout = 5;
    WriteSettingsFile(settings, "settings.txt");
}

// With the double as the library, every chain test is answered 204 after half a second.
void ScriptLibrary()
{
    EngineDoubleClient client(GetEngine()->module);
    if (!client.Ready()) return;
    client.ScriptEvent("GoFastVerify", 500, VerifyDone, "{arg3}", "", "{arg2}\b\b204\b\b\b100\b");
}

void Point(std::string& text, const char* name, const ImRect& rect)
{
    if (rect.GetWidth() > 0.0f) AddPoint(text, name, rect.GetCenter());
}

ImGuiWindow* TopPopup()
{
    ImGuiContext& g = *GImGui;
    return g.OpenPopupStack.Size > 0 ? g.OpenPopupStack.back().Window : nullptr;
}

// The tool bar's places, noted before each pane draws.
ToolbarLayout toolbar;

// The open modal's controls: the node editor's type box, its list's socks5 item while the
// list is open, its rows and buttons; the chain builder's test button.
void WriteModal(std::string& text)
{
    ImGuiWindow* popup = TopPopup();
    const char* name = popup != nullptr ? popup->Name : "";
    text += std::string("popup ") + (popup != nullptr ? name : "-") + "\n";
    NodeEditorState& editor = GetNodeEditorState();
    const bool editorOpen = editor.lastFrame >= ImGui::GetFrameCount() - 1;
    text += std::string("editor ") + (editorOpen ? "1" : "0") + "\n";
    if (editorOpen) {
        text += "type " + editor.shownType + "\n";
        Point(text, "typebox", editor.typeBox);
        Point(text, "save", editor.saveButton);
        Point(text, "close", editor.closeButton);
        for (const DrawnRow& row : editor.drawnRows) {
            const char* id = row.row->id;
            while (*id == '#') ++id;
            Point(text, ("field_" + std::string(id)).c_str(), row.field);
        }
        // The type list: its items are one line each from the top of its content.
        if (popup != nullptr && std::strncmp(name, "##Combo", 7) == 0) {
            const std::vector<const char*>& names = NodeTypeNames();
            const float pitch = ImGui::GetTextLineHeightWithSpacing();
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (std::strcmp(names[i], "socks5") != 0) continue;
                const float y = popup->DC.CursorStartPos.y + static_cast<float>(i) * pitch + ImGui::GetTextLineHeight() / 2.0f;
                AddPoint(text, "socks5item", ImVec2(popup->Pos.x + popup->Size.x / 2.0f, y));
            }
        }
    }
    ChainModel& model = GetChainModel();
    text += "hops " + std::to_string(model.chain.size()) + "\n";
    // The builder's test button: the fourth of the middle column's five, 40 apart around its
    // middle (the column is a third of a list's width wide; a list is twice the unit).
    ImGuiContext& g = *GImGui;
    for (ImGuiWindow* window : g.Windows) {
        if (!window->WasActive || std::strstr(window->Name, "/##midchild") == nullptr) continue;
        const float unit = window->Size.x * 3.0f;
        const ImVec2 at(window->Pos.x + static_cast<float>(static_cast<int>(unit / 6.0f)) - 8.0f,
                        window->Pos.y + window->Size.y / 2.0f - 88.0f + 3.0f * 40.0f);
        AddPoint(text, "chaintest", at + ImVec2(8.0f, 8.0f));
    }
}

// Once "editor_twins.txt" lies beside the program: two nodes of one address, named by it as
// nodes without a place are, join the live list (the chain builder must tell them apart).
void AddTwinsOnce(Channel& channel)
{
    static bool added = false;
    if (added || GetFileAttributesA((GetExeDirectory() + "editor_twins.txt").c_str()) == INVALID_FILE_ATTRIBUTES) return;
    added = true;
    std::lock_guard<std::mutex> lock(channel.mutex);
    const char* const schemes[] = {"vmess", "vless"};
    for (int i = 0; i < 2; ++i) {
        const int port = 46180 + i;
        NodePtr node = MakeNode(schemes[i], i == 0 ? 1 : 3, "127.0.0.1", port,
                                std::string(schemes[i]) + "://127.0.0.1:" + std::to_string(port), "127.0.0.1");
        channel.nodes.push_back(node);
    }
}

// The chain builder's candidates as drawn: where each one stands and which is selected.
void WriteCandidates(std::string& text)
{
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* window : GImGui->Windows)
        if (window->WasActive && std::strstr(window->Name, "/##_leftchild") != nullptr) list = window;
    if (list == nullptr) return;
    const ChainModel& model = GetChainModel();
    const float pitch = ImGui::GetFontSize() + 5.0f;
    for (std::size_t i = 0; i < model.candidates.size(); ++i) {
        const float y = list->DC.CursorStartPos.y + static_cast<float>(i) * pitch + ImGui::GetFontSize() * 0.5f;
        AddPoint(text, "candidate" + std::to_string(i), ImVec2(list->Pos.x + 30.0f, y));
        if (model.candidates[i] == model.selectedCandidate) text += "selectedcandidate " + std::to_string(i) + "\n";
    }
}

// After the real view has drawn, inside the pane's window.
void WriteEditorState(AppWindow& app, TabPane* pane)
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
    AddTwinsOnce(*channel);
    static unsigned long writes = 0;
    std::string text = "writes " + std::to_string(++writes) + "\n";
    AddPoint(text, "add", ToolbarIconMiddle(toolbar, ToolbarButton::AddRecord));
    AddPoint(text, "edit", ToolbarIconMiddle(toolbar, ToolbarButton::EditRecord));
    AddPoint(text, "chain", ToolbarIconMiddle(toolbar, ToolbarButton::ProxyChain));
    AddPoint(text, "delete", ToolbarIconMiddle(toolbar, ToolbarButton::DeleteRecord));
    ImGuiTable* table = ImGui::TableFindByID(ImGui::GetCurrentWindow()->GetID("proxytable"));
    if (table != nullptr) {
        const float header = ImGui::TableGetInstanceData(table, table->InstanceCurrent)->LastTopHeadersRowHeight;
        // A row is a selectable of the header's height in the cell's padding.
        const float pitch = header + 2.0f * ImGui::GetStyle().CellPadding.y;
        const float x = (table->Columns[5].MinX + table->Columns[5].MaxX) / 2.0f;
        // A row's marks are 16 pixels wide, 3 pixels into their cells.
        const char* marks[3] = {"protect", "lock", "current"};
        for (int i = 0; i < ShownRows; ++i) {
            const float y = table->OuterRect.Min.y + header + pitch * (0.5f + static_cast<float>(i));
            AddPoint(text, "row" + std::to_string(i), ImVec2(x, y));
            for (int m = 0; m < 3; ++m)
                AddPoint(text, marks[m] + std::string("_") + std::to_string(i),
                         ImVec2(table->Columns[m + 1].WorkMinX + 11.0f, y));
        }
    }
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        text += "nodes " + std::to_string(channel->nodes.size()) + "\n";
        for (std::size_t i = 0; i < channel->nodes.size(); ++i) {
            const ProxyNode& node = *channel->nodes[i];
            text += "node" + std::to_string(i) + " " + node.scheme + " " + node.server + ":" + std::to_string(node.port) +
                    "\n";
            // Protected, marked active; and what the table's remarks column shows.
            text += "flags" + std::to_string(i) + " " + std::to_string(node.deleteProtected) + " " +
                    std::to_string(node.active) + "\n";
            text += "remarks" + std::to_string(i) + " " + node.remarks + "\n";
        }
        const NodeList& shown = ShownList(*pane->View, *channel);
        for (std::size_t i = 0; i < shown.size(); ++i)
            text += "shown" + std::to_string(i) + " " + shown[i]->scheme + " " + shown[i]->displayName + "\n";
    }
    text += "selected " + std::to_string(pane->View->selectedRow) + "\n";
    text += "lock " + std::to_string(channel->nodeLock) + " " + std::to_string(channel->selectedIndex) + "\n";
    text += "active " + GetEngine()->GetChannelActiveHost(GetChannelKey(*channel)) + "\n";
    text += std::string("progress ") + (app.IsProgressRunning() ? "1" : "0") + "\n";
    {
        std::lock_guard<std::mutex> lock(app.ToastMutex);
        text += std::string("toast ") + app.ToastText + "\n";
    }
    text += std::string("valid ") + GetText(354) + "\n";
    text += std::string("invalid ") + GetText(355) + "\n";
    text += std::string("protected ") + GetText(423) + "\n";
    WriteModal(text);
    WriteCandidates(text);
    WriteHostState("editor_state.txt", text);
}

bool InstallEditorHost()
{
    if (std::strstr(GetCommandLineA(), "--write-editor-settings") != nullptr) {
        WriteEditorSettings();
        TerminateProcess(GetCurrentProcess(), 0);
    }
    InstallViewsHost(
        true,
        [](AppWindow&, TabPane*) {
            // The interface takes a double click's presses and releases one a frame, and the two
            // presses count as one double click only within this time: a loaded test machine's
            // frames can lie 150 ms apart, so the host allows a second instead of 0.3 s.
            ImGui::GetIO().MouseDoubleClickTime = 1.0f;
            toolbar = ToolbarFromHere();
        },
        WriteEditorState);
    return true;
}

const bool installed = InstallEditorHost();

}  // namespace
