// The program's own start-up path without its window, for the end-to-end tunnel test:
//   status_host write <port> <link>...  writes "settings.txt" beside this program: one channel
//                                       on 127.0.0.1:<port> in global mode with automatic
//                                       selection on, holding the nodes of the links;
//   status_host watch <out file>        loads that file and starts the engine as the program
//                                       does, then every 400 ms (the status bar's cadence)
//                                       appends the channel's snapshot field 4 to <out file>,
//                                       until a file named "<out file>.stop" appears.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/channel.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/proxy_node.h"
#include "settings/app_settings.h"
#include "settings/settings_file.h"

namespace {

std::vector<std::string> Fields(const std::string& text)
{
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '\x08')
            out.emplace_back();
        else
            out.back().push_back(c);
    }
    return out;
}

int Write(int port, const std::vector<std::string>& links)
{
    auto channel = std::make_shared<Channel>();
    SetChannelListenHost(*channel, "127.0.0.1");
    channel->port = port;
    SetChannelName(*channel, GetChannelKey(*channel));
    channel->proxyMode = 2;
    channel->autoSelect = 1;
    channel->id = MakeChannelId();
    for (const std::string& link : links) {
        auto node = std::make_shared<ProxyNode>();
        node->id = NextNodeId();
        node->link = link;
        node->name = "node" + std::to_string(channel->nodes.size());
        channel->nodes.push_back(node);
    }
    channel->groups[std::string()] = channel->nodes;
    GetChannelMap().Insert(channel);
    AppSettings& settings = GetSettings();
    // The list goes to the engine whole, so automatic selection has every node to choose from.
    settings.clienttype = 1;
    // The health check of the active node runs every interval: short, so a stopped server shows
    // within seconds.
    settings.interval = 2;
    return WriteSettingsFile(settings, "settings.txt") ? 0 : 1;
}

int Watch(const std::string& outPath)
{
    LoadSettings(true);
    GetChannelManager().WaitForChannelStarts(20000);
    const std::string stopPath = outPath + ".stop";
    std::vector<ChannelPtr> channels = GetChannelMap().Snapshot();
    if (channels.empty())
        return 1;
    const std::string key = GetChannelKey(*channels.front());
    for (;;) {
        if (GetFileAttributesA(stopPath.c_str()) != INVALID_FILE_ATTRIBUTES)
            break;
        std::vector<std::string> fields = Fields(GetEngine()->TunnelSnapshot(key));
        if (FILE* out = std::fopen(outPath.c_str(), "ab")) {
            std::fprintf(out, "%s\n", fields.size() == 15 ? fields[4].c_str() : "none");
            std::fclose(out);
        }
        Sleep(400);
    }
    GetEngine()->UnloadEngine();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args[0] == "write")
        return Write(std::stoi(args[1]), std::vector<std::string>(args.begin() + 2, args.end()));
    if (args.size() == 2 && args[0] == "watch")
        return Watch(args[1]);
    std::fprintf(stderr, "usage: status_host write <port> <link>... | watch <out file>\n");
    return 2;
}
