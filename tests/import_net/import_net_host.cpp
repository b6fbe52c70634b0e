// Nodes imported from "type,host,user,password,port" lines against the real proxy core library,
// without a window: the program's start-up path loads "settings.txt" beside this program and
// starts the engine and an empty channel; the lines go through the import the 导入 pop-up
// starts; the table's own commands test the nodes; each node is made current as a double-click
// makes it and import_net.sh sends curl through the channel's port; each node's exports are
// compared with those of the same server's share link.
//   import_net_host write <port>                  writes "settings.txt": one empty channel on
//                                                 127.0.0.1:<port>, global mode, speed first;
//   import_net_host run <origin> <lines> <links> imports the lines file; the links file holds
//                                                 the share link of each line's server, in order.
// "run" writes, beside this program:
//   import.txt   the count of nodes, then "<link> server <host:port>" per node;
//   tests.txt    "<i> valid <0|1> latency <ms>" after verify all and latency all;
//   ready<i>     the channel's port once node i is the channel's node (curl's turn; the script
//                answers in seen<i>); active.txt gets "<i> <key> active=<host> cell=<text>";
//   exports.txt  "<i> <kind> same|differs" for the url, json, clash, v2ray and sing-box exports.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "engine/channel.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/node_import.h"
#include "engine/proxy_node.h"
#include "settings/app_settings.h"
#include "settings/settings_file.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "tests/support/trusted_certificate.h"
#include "tests/views_net/table_driver.h"
#include "views/export_build.h"
#include "views/status_bar.h"
#include "views/table_cells.h"
#include "views/table_rows.h"

namespace {

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void AppendText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

int Write(int port)
{
    auto channel = std::make_shared<Channel>();
    SetChannelListenHost(*channel, "127.0.0.1");
    channel->port = port;
    SetChannelName(*channel, GetChannelKey(*channel));
    channel->proxyMode = 2;
    channel->failoverMode = 1;
    channel->autoSelect = 1;
    channel->id = MakeChannelId();
    channel->groups[std::string()] = channel->nodes;
    GetChannelMap().Insert(channel);
    return WriteSettingsFile(GetSettings(), "settings.txt") ? 0 : 1;
}

// What each export of the template `name` gives for one link, as the export pop-up builds it.
std::string Exported(const std::string& name, const std::string& link, const std::string& key)
{
    EngineBinding* engine = GetEngine();
    ExportSource source;
    source.links = {link};
    source.channelKey = key;
    source.portText = key.substr(key.rfind(':') + 1);
    const std::string list = BuildExportLinkList(engine, source.links);
    std::string content = BuildExportContent(engine, ExportEntry{name, std::string()}, list, source);
    // A url export keeps a share link as written and spells the link of an object itself: the
    // node is the same when both read back alike.
    if (name == "url") content = engine->ProxyToJson(content);
    return content;
}

// Makes the node current as a double-click on its row does, then polls the tunnel snapshot
// as the status bar does until the library reports the node (at most 10 s). Answers the
// library's active host.
std::string MakeCurrent(const ChannelPtr& channel, const NodePtr& node)
{
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        SwitchChannelToNode(*channel, node, false);
    }
    const std::string key = GetChannelEngineKey(*channel);
    std::string host;
    for (int i = 0; i < 50; ++i) {
        PollChannelSnapshot(*channel, key, GetTickCount(), EngineSnapshotSource(), std::string(), GetSettings().language);
        host = GetEngine()->GetChannelActiveHost(key);
        bool placed = false;
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            placed = channel->activeNodeHold <= 0 && !node->location.ip.empty();
        }
        if (host == node->key && placed) break;
        Sleep(200);
    }
    return host;
}

int Run(const std::string& origin, const std::string& linesFile, const std::string& linksFile)
{
    AppWindow app(&GetSettings(), true);
    ChannelPtr channel = StartFirstChannel(app, origin);
    if (!channel) return 1;
    const char* cert = std::getenv("CORVO_NODE_CERT");
    TrustedCertificate trust(cert != nullptr ? cert : "");
    const std::vector<std::string> shareLinks = Lines(ReadAll(linksFile));

    // The pop-up's OK with the protocol left at "unknown".
    ImportNodesThread(ReadAll(linesFile), channel->id, "unknown");
    GetChannelManager().WaitForNodeAdds(20000);
    NodeList nodes;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        nodes = channel->nodes;
    }
    std::string imported = std::to_string(nodes.size()) + " nodes\n";
    for (const NodePtr& node : nodes) imported += node->link + " server " + node->key + "\n";
    WriteText("import.txt", imported);
    if (nodes.size() != shareLinks.size()) return 1;

    TableDriver table(app, channel);
    table.WaitIdle(channel);
    const bool verified = table.RunBatch(channel, 75, nodes.size());
    const bool measured = table.RunBatch(channel, 70, nodes.size());
    std::string report;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            char line[128];
            std::snprintf(line, sizeof(line), "%zu valid %d latency %.1f\n", i, nodes[i]->globalweb != 0 ? 1 : 0,
                          static_cast<double>(nodes[i]->latency));
            report += line;
        }
    }
    report += std::string("batches ") + (verified && measured ? "ended" : "stuck") + "\n";
    WriteText("tests.txt", report);

    const std::string key = GetChannelEngineKey(*channel);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::string host = MakeCurrent(channel, nodes[i]);
        std::string cell;
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            cell = ServerCellText(*nodes[i]);
        }
        AppendText("active.txt", std::to_string(i) + " " + nodes[i]->key + " active=" + host + " cell=" + cell + "\n");
        const std::string seen = "seen" + std::to_string(i);
        WriteText("ready" + std::to_string(i), key.substr(key.rfind(':') + 1) + "\n");
        for (int wait = 0; wait < 600 && !Exists(seen); ++wait) Sleep(100);
        if (!Exists(seen)) return 1;
    }

    std::string exports;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (const char* kind : {"url", "json", "clash", "v2ray", "singbox"}) {
            const std::string ours = Exported(kind, nodes[i]->link, key);
            const std::string theirs = Exported(kind, shareLinks[i], key);
            exports += std::to_string(i) + " " + kind + (!ours.empty() && ours == theirs ? " same\n" : " differs\n");
            if (ours != theirs) exports += "  imported: " + ours + "\n  share link: " + theirs + "\n";
        }
    }
    WriteText("exports.txt", exports);
    GetEngine()->UnloadEngine();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "write") return Write(std::atoi(args[1].c_str()));
    if (args.size() == 4 && args[0] == "run") return Run(args[1], args[2], args[3]);
    std::fprintf(stderr, "usage: import_net_host write <port> | run <origin> <lines file> <links file>\n");
    return 2;
}
