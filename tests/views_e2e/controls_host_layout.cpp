// The end-to-end host of the tool bar's controls: the program's views installed over the frame
// test's program, three channels in global mode: two on a socks5 node each (the second also
// keeps a group "spare"), the third failing over between two socks5 nodes. Five times a second
// "controls_state.txt" beside the program says where the tool bar's icons and every named item
// of the last frame stand (main window client coordinates; "item<TAB>label<TAB>x<TAB>y"), and
// per channel its engine key, the address it uses, whether it carries the system proxy, its
// node count, what its status bar polled, where its mark stands and its number of groups, and
// whether the pane shows the crawler panes.
//   controls_host --write-controls-settings   writes "settings.txt" from "controls_ports.txt"
//                                             ("<first channel port> <second channel port>
//                                             <socks port> <third channel port> <its first
//                                             node's port> <its second node's port>") and ends
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "settings/settings_file.h"
#include "tests/support/item_probe.h"
#include "tests/views_e2e/views_host.h"

namespace {

NodePtr SocksNode(int port, const std::string& name)
{
    auto node = std::make_shared<ProxyNode>();
    node->id = NextNodeId();
    node->type = 15;
    node->scheme = "socks5";
    node->server = "127.0.0.1";
    node->port = port;
    node->key = "127.0.0.1:" + std::to_string(port);
    node->name = name;
    node->link = "socks5://" + node->key + "#" + node->name;
    return node;
}

void WriteControlsSettings()
{
    int ports[6] = {};
    std::ifstream in(GetExeDirectory() + "controls_ports.txt");
    for (int& port : ports) in >> port;
    for (int port : ports)
        if (port <= 0) return;
    AppSettings settings;
    InstallSettings(&settings);
    for (int c = 0; c < 3; ++c) {
        auto channel = std::make_shared<Channel>();
        SetChannelListenHost(*channel, "127.0.0.1");
        channel->port = ports[c == 2 ? 3 : c];
        SetChannelName(*channel, GetChannelKey(*channel));
        channel->id = MakeChannelId();
        channel->proxyMode = 2;
        channel->autoSelect = c == 2 ? 1 : 0;
        channel->selectedIndex = 0;
        if (c < 2) {
            channel->nodes.push_back(SocksNode(ports[2], c == 0 ? "live-a" : "live-b"));
        } else {
            // The third channel fails over: its first node's peer is stopped once the second's
            // runs (it starts late, so that no probe moves the channel there before).
            channel->nodes.push_back(SocksNode(ports[4], "first"));
            channel->nodes.push_back(SocksNode(ports[5], "second"));
            channel->nodes[0]->active = 1;
        }
        channel->groups[std::string()] = channel->nodes;
        if (c == 1) channel->groups["spare"] = {SocksNode(ports[2], "spare")};
        GetChannelMap().Insert(channel);
    }
    settings.language = 0;
    WriteSettingsFile(settings, "settings.txt");
}

// The tool bar's places, noted before each pane draws.
ToolbarLayout toolbar;

void Icon(std::string& text, const char* name, ToolbarButton button)
{
    AddPoint(text, name, ToolbarIconMiddle(toolbar, button));
}

void WriteControlsState(AppWindow& app, TabPane* pane)
{
    static DWORD written = 0;
    if (pane == nullptr || pane->View == nullptr || !StateWriteDue(written)) return;
    static unsigned long writes = 0;
    std::string text = "writes " + std::to_string(++writes) + "\n";
    text += "pane " + std::to_string(pane->ChannelId) + "\n";
    Icon(text, "filter", ToolbarButton::Filter);
    Icon(text, "export", ToolbarButton::Export);
    Icon(text, "groups", ToolbarButton::ProxyGroups);
    Icon(text, "channels", ToolbarButton::ChannelSettings);
    for (const ChannelPtr& channel : GetChannelMap().Snapshot()) {
        std::size_t nodes = 0;
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            nodes = channel->nodes.size();
        }
        const std::string key = GetChannelEngineKey(*channel);
        text += "channel " + std::to_string(channel->id) + " " + key + " " + GetEngine()->GetChannelActiveHost(key) +
                " " + std::to_string(channel->systemProxy.load()) + " " + std::to_string(nodes) + "\n";
        // What its status bar polled last (the number of snapshot fields), the row its mark
        // stands on, its number of groups and the address its status bar shows; its name.
        int marked = -1;
        std::size_t groups = 0;
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            for (std::size_t i = 0; i < channel->nodes.size(); ++i)
                if (channel->nodes[i]->active != 0) marked = static_cast<int>(i);
            groups = channel->groups.size();
        }
        text += "bar " + key + " " + std::to_string(channel->snapshot.size()) + " " + std::to_string(marked) + " " +
                std::to_string(groups) + " " + channel->displayName + "\n";
        text += "name " + key + " " + GetChannelName(*channel) + "\n";
    }
    text += std::string("deletelabel ") + GetText(39) + "\n";
    text += "crawl " + std::to_string(pane->View->crawlPanes) + "\n";
    text += std::string("browserlabel ") + GetText(365) + "\n";
    text += std::string("progress ") + (app.IsProgressRunning() ? "1" : "0") + "\n";
    ImGuiContext& g = *GImGui;
    text += std::string("popup ") + (g.OpenPopupStack.Size > 0 && g.OpenPopupStack.back().Window != nullptr
                                          ? g.OpenPopupStack.back().Window->Name
                                          : "-") + "\n";
    for (const ProbedItem& item : ProbedItems()) {
        char line[64];
        std::snprintf(line, sizeof(line), "\t%.0f\t%.0f\t", item.rect.GetCenter().x, item.rect.GetCenter().y);
        text += "item\t" + item.label + line + item.window + "\n";
    }
    WriteHostState("controls_state.txt", text);
}

bool InstallControlsHost()
{
    if (std::strstr(GetCommandLineA(), "--write-controls-settings") != nullptr) {
        WriteControlsSettings();
        TerminateProcess(GetCurrentProcess(), 0);
    }
    InstallViewsHost(
        true,
        [](AppWindow&, TabPane*) {
            StartItemProbe();
            ProbeCustomLabel("GO");
            ProbeCustomLabel("Restart");
            ProbeCustomLabel(GetText(365));
            toolbar = ToolbarFromHere();
        },
        WriteControlsState);
    return true;
}

const bool installed = InstallControlsHost();

}  // namespace
