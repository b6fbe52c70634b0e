// How long a channel of 100,000 nodes takes to have its whole list in the library (our proxy.dll
// beside this program), counted through the library's own node list of the channel, the list its
// selection rounds and failover see: after the start, after a Restart (the channel settings
// pop-up's), and after one row is deleted. Not a test: it prints its figures and never fails on
// a time. A list that is not whole after the cap is reported with how much of it arrived.
// Run: wine64 bench_channel_list.exe [node count [seconds to wait at most for each list]]
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "engine/proxy_groups.h"
#include "proxycore/net/net_base.h"
#include "proxycore/net/text_parse.h"
#include "settings/app_settings.h"
#include "tests/support/test_paths.h"

namespace {

std::uint64_t capMs = 120000;

int LibraryNodes(const std::string& key)
{
    const auto fields = proxycore::net::Split(GetEngine()->TunnelSnapshot(key), "\x08");
    return fields.size() > 7 ? std::atoi(fields[7].c_str()) : 0;
}

// Waits until the library holds `count` nodes of the channel, from `since` (NowMs) on.
void Report(const char* what, const std::string& key, int count, std::uint64_t since)
{
    int held = 0;
    for (;;) {
        held = LibraryNodes(key);
        if (held == count || proxycore::net::NowMs() - since > capMs) break;
        Sleep(20);
    }
    const double seconds = static_cast<double>(proxycore::net::NowMs() - since) / 1000.0;
    if (held == count)
        printf("  %-28s all %d links in the library after %.2f s\n", what, count, seconds);
    else
        printf("  %-28s %d of %d links in the library after %.0f s (stopped waiting)\n", what, held, count, seconds);
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (argc > 2) capMs = static_cast<std::uint64_t>(std::atoi(argv[2])) * 1000;
    if (GetEngine() == nullptr || !GetEngine()->IsLoaded()) {
        printf("proxy.dll not found beside the benchmark\n");
        return 1;
    }
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SwitchOffLibraryServices();
    auto* settings = new AppSettings();  // read by detached workers: never freed, as in the program
    InstallSettings(settings);
    GetEngine()->StartEngine(OnCoreEvent);
    GetChannelManager().MarkEngineStarted();

    NodeList nodes;
    nodes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto node = std::make_shared<ProxyNode>();
        node->type = 15;
        node->scheme = "socks5";
        node->name = "n" + std::to_string(i);
        node->server = "127.0.0.1";
        node->port = 9;
        node->link = "socks5://127.0.0.1:9#n" + std::to_string(i);
        nodes.push_back(node);
    }
    const int port = GetEngine()->GetPort(35100, "127.0.0.1");
    auto channel = std::make_shared<Channel>();
    SetChannelListenHost(*channel, "127.0.0.1");
    channel->port = port;
    SetChannelName(*channel, "bench");
    channel->id = MakeChannelId();
    channel->selectedIndex = 0;
    // No rounds: probing 100,000 nodes would only load the machine the figure is taken on.
    channel->autoSelect = 0;
    const std::string key = "127.0.0.1:" + std::to_string(port);
    printf("channel %s, %d nodes\n", key.c_str(), count);

    ChannelManager& manager = GetChannelManager();
    std::uint64_t since = proxycore::net::NowMs();
    manager.RegisterChannel(channel, GroupNodes{{"", nodes}});
    Report("after the start:", key, count, since);
    manager.WaitForChannelStarts(capMs);

    // The Restart of the channel settings pop-up: stopped, then registered with its lists in place.
    since = proxycore::net::NowMs();
    manager.StopChannel(channel->id);
    manager.RegisterChannel(channel, GroupNodes());
    Report("after a Restart:", key, count, since);
    manager.WaitForChannelStarts(capMs);

    // One row deleted as the table deletes it: the library forgets it, the group is applied again.
    NodePtr deleted;
    std::string group;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        deleted = channel->nodes[channel->nodes.size() / 2];
        channel->nodes.erase(channel->nodes.begin() + static_cast<std::ptrdiff_t>(channel->nodes.size() / 2));
        ++channel->liveListChanges;
        group = channel->activeGroup;
    }
    since = proxycore::net::NowMs();
    manager.DeleteChannelNode(*deleted, channel->id);
    SwitchChannelGroup(*channel, group, true);
    Report("after one deletion:", key, count - 1, since);

    manager.StopChannel(channel->id);
    WaitForWorkers(capMs);
    return 0;
}
