// The proxy table's commands against the real proxy core library, without a window: the
// program's start-up path loads "settings.txt" beside this program and starts the engine and
// the channel; the table is drawn on a headless interface context and its commands are the
// ones the context menu gives.
//   views_net_host write <port> <link>...   writes "settings.txt": one channel on
//                                           127.0.0.1:<port>, global mode, holding the links;
//   views_net_host run <origin>             verify all, then latency all, each drawn until
//                                           the batch ends; "tests.txt" gets one line per node
//                                           ("<link> valid <0|1> latency <ms> cell <text>");
//                                           "active.txt" gets the address the channel uses;
//                                           once "delete.go" appears, the active node is
//                                           deleted from the table and "deleted.txt" names
//                                           the address the channel uses after it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "engine/channel.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/proxy_node.h"
#include "imgui.h"
#include "settings/app_settings.h"
#include "settings/settings_file.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "shell/shell_services.h"
#include "shell/tab_pane.h"
#include "shell/tab_view.h"
#include "tests/views_net/table_driver.h"
#include "views/proxy_table.h"
#include "views/table_cells.h"
#include "views/table_commands.h"

namespace {

bool Exists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

void WriteText(const char* path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

int Write(int port, const std::vector<std::string>& links)
{
    auto channel = std::make_shared<Channel>();
    SetChannelListenHost(*channel, "127.0.0.1");
    channel->port = port;
    SetChannelName(*channel, GetChannelKey(*channel));
    channel->proxyMode = 2;
    channel->autoSelect = 1;
    channel->selectedIndex = 0;
    channel->id = MakeChannelId();
    for (const std::string& link : links) {
        auto node = std::make_shared<ProxyNode>();
        node->id = NextNodeId();
        node->link = link;
        node->name = "node" + std::to_string(channel->nodes.size());
        // "scheme://host:port#name": the table shows the address, and the channel names its
        // node by it.
        const std::size_t start = link.find("://");
        const std::string address = start == std::string::npos ? std::string() : link.substr(start + 3, link.find('#') - start - 3);
        const std::size_t colon = address.rfind(':');
        if (colon != std::string::npos) {
            node->server = address.substr(0, colon);
            node->port = std::atoi(address.c_str() + colon + 1);
            node->key = address;
        }
        channel->nodes.push_back(node);
    }
    channel->groups[std::string()] = channel->nodes;
    GetChannelMap().Insert(channel);
    AppSettings& settings = GetSettings();
    settings.clienttype = 1;
    settings.interval = 2;
    return WriteSettingsFile(settings, "settings.txt") ? 0 : 1;
}

std::string ActiveHost(const ChannelPtr& channel)
{
    return GetEngine()->GetChannelActiveHost(GetChannelKey(*channel));
}

int Run(const std::string& origin)
{
    AppWindow app(&GetSettings(), true);
    ChannelPtr channel = StartFirstChannel(app, origin);
    if (!channel) return 1;

    TableDriver table(app, channel);

    std::size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        count = channel->nodes.size();
    }
    const bool verified = table.RunBatch(channel, 75, count);
    const bool measured = table.RunBatch(channel, 70, count);
    std::string report;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        for (const NodePtr& node : channel->nodes) {
            char line[512];
            std::snprintf(line, sizeof(line), "%s valid %d latency %.1f cell %s\n", node->link.c_str(),
                          node->globalweb != 0 ? 1 : 0, static_cast<double>(node->latency),
                          LatencyCellText(node->latency).c_str());
            report += line;
        }
    }
    report += std::string("batches ") + (verified && measured ? "ended" : "stuck") + "\n";
    report += std::string("no-response text ") + GetText(125) + "\n";
    WriteText("tests.txt", report);
    WriteText("active.txt", ActiveHost(channel) + "\n");

    for (int i = 0; i < 600 && !Exists("delete.go"); ++i) {
        table.Frame(-1, channel);
        Sleep(100);
    }
    // The row of the node the channel uses, selected as a click would, then the delete command.
    const std::string active = ActiveHost(channel);
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        table.pane.View->selectedRow = -1;
        for (std::size_t i = 0; i < channel->nodes.size(); ++i)
            if (channel->nodes[i]->server + ":" + std::to_string(channel->nodes[i]->port) == active)
                table.pane.View->selectedRow = static_cast<std::int32_t>(i);
    }
    if (table.pane.View->selectedRow < 0) {
        WriteText("deleted.txt", "no row for " + active + "\n");
        return 1;
    }
    table.Frame(87, channel);
    // The channel leaves the node once the list without it is in place (no node while the
    // list is handed over).
    std::string after = ActiveHost(channel);
    for (int i = 0; i < 200 && (after == active || after.empty()); ++i) {
        table.Frame(-1, channel);
        Sleep(50);
        after = ActiveHost(channel);
    }
    std::size_t left = 0;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        left = channel->nodes.size();
    }
    WriteText("deleted.txt", "before " + active + " after " + after + " nodes " + std::to_string(left) + "\n");
    for (int i = 0; i < 600 && !Exists("stop.go"); ++i) {
        table.Frame(-1, channel);
        Sleep(100);
    }
    GetChannelManager().WaitForNodeAdds(10000);
    GetEngine()->UnloadEngine();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args[0] == "write")
        return Write(std::stoi(args[1]), std::vector<std::string>(args.begin() + 2, args.end()));
    if (args.size() == 2 && args[0] == "run") return Run(args[1]);
    std::fprintf(stderr, "usage: views_net_host write <port> <link>... | run <origin>\n");
    return 2;
}
