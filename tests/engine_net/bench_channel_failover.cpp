// Figures of a large channel with failover on, with our proxy.dll beside this program and the
// peers of failover_peers_test.sh on loopback (held_nodes.py started with 10,000 silent nodes).
// Not a test: it prints its figures and never fails on them.
//   latency [requests]  the median time of a request through a channel whose active node works,
//                       failover (speed first) on, and the processor time per connection, at 1,
//                       1,000, 10,000 and 100,000 nodes (default 200 requests each);
//   round [cap seconds] a selection round over 1,000 and 10,000 silent nodes, the selected node
//                       dead and one working node last: the seconds until the channel uses the
//                       working node and until the last probe ended (default cap 900 s a round;
//                       a round still running then is reported with how far it came);
//   delete              the bulk deletion of nodes without latency as the program runs it
//                       (DeleteNodesByCriterion, node by node through the library's delete
//                       entry, then the group re-applied), 90,000 of 100,000: the seconds of the
//                       deletion itself and until the library holds the remaining 10,000.
// Run from the build folder (all three when no argument is given):
//   bash tests/engine_net/failover_peers_test.sh wine64 build/x86_64/tests/engine_net/test_engine_net.exe
//        bench build/x86_64/tests/engine_net/bench_channel_failover.exe [latency|round|delete] [number]
// (one command line; WINEPREFIX as the tests set it).
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "engine/proxy_groups.h"
#include "proxycore/net/net_base.h"
#include "proxycore/net/text_parse.h"
#include "settings/app_settings.h"
#include "tests/engine_net/node_log.h"
#include "tests/proxycore_net/fetch_through.h"
#include "tests/proxycore_net/peers_support.h"
#include "tests/support/test_paths.h"
#include "views/node_deletion.h"

namespace {

// Seconds of processor time this process has used, the library's threads included.
double ProcessorSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ticks = [](FILETIME f) { return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

double SecondsSince(std::uint64_t startMs)
{
    return static_cast<double>(proxycore::net::NowMs() - startMs) / 1000.0;
}

int LibraryNodes(const std::string& key)
{
    const auto fields = proxycore::net::Split(GetEngine()->TunnelSnapshot(key), "\x08");
    return fields.size() > 7 ? std::atoi(fields[7].c_str()) : 0;
}

// A new channel of the library, global mode, on a free port near `firstPort`.
std::string OpenChannel(int firstPort)
{
    const int port = GetEngine()->GetPort(firstPort, "127.0.0.1");
    const std::string key = "127.0.0.1:" + std::to_string(port);
    return GetEngine()->AddChannel(key, "", "", 2, 30, 0, 0);
}

// Nodes nobody listens at, never dialled while the active node works.
std::string FillerLink(int i)
{
    return "http://127.0.0.1:9#n" + std::to_string(i);
}

void BenchLatency(int requests)
{
    printf("request latency through a channel whose active node works, failover on, %d requests each:\n", requests);
    const std::string origin = Peers().Origin("/ip");
    const std::string working = HttpNodeLink(std::atoi(Peers()["WORK_A"].c_str()), "work");
    for (int count : {1, 1000, 10000, 100000}) {
        const std::string key = OpenChannel(35500);
        if (key.empty()) {
            printf("  %6d nodes: no channel\n", count);
            continue;
        }
        GetEngine()->ActivateProxy(key, working);
        for (int i = 1; i < count; ++i) GetEngine()->AddProxy(key, FillerLink(i));
        GetEngine()->SetAutoMode(key, 1);
        const std::string proxy = "http://" + key;
        for (int i = 0; i < 5; ++i) FetchThrough(proxy, origin, 30000);

        std::vector<double> times;
        int failed = 0;
        const double cpuBefore = ProcessorSeconds();
        const std::uint64_t wallBefore = proxycore::net::NowMs();
        for (int i = 0; i < requests; ++i) {
            const std::uint64_t start = proxycore::net::NowMs();
            proxycore::net::HttpResponse r = FetchThrough(proxy, origin, 30000);
            times.push_back(SecondsSince(start) * 1000.0);
            failed += !(r.ok && r.body == "127.0.0.2");
        }
        const double cpu = ProcessorSeconds() - cpuBefore;
        const double wall = SecondsSince(wallBefore);
        std::sort(times.begin(), times.end());
        printf("  %6d nodes (%d in the library): median %.1f ms, 90th %.1f ms; processor %.2f ms a connection; "
               "%.1f s in all, %d failed\n",
               count, LibraryNodes(key), times[times.size() / 2], times[times.size() * 9 / 10],
               cpu * 1000.0 / requests, wall, failed);
        fflush(stdout);
        GetEngine()->StopChannel(key);
    }
}

// Waits until no silent node holds a connection any more (a stopped channel's probes end).
void WaitForSilentNodesIdle(int capMs)
{
    for (int waited = 0; waited < capMs; waited += 200) {
        int open = 0;
        for (const NodeEvent& e : ReadNodeLog(Peers()["NODE_LOG"]))
            if (e.kind == "silent") open += e.event == "open" ? 1 : e.event == "close" ? -1 : 0;
        if (open <= 0) return;
        Sleep(200);
    }
}

void BenchRound(int capSeconds)
{
    printf("a selection round over silent nodes (the selected node dead, one working node last), at most %d s:\n",
           capSeconds);
    const std::vector<int> silent = PortList(Peers()["SILENT"]);
    const std::string workHost = "127.0.0.1:" + Peers()["WORK_A"];
    for (int count : {1000, 10000}) {
        if (static_cast<int>(silent.size()) < count) {
            printf("  %5d silent nodes: only %d started (CORVO_SILENT_NODES)\n", count, static_cast<int>(silent.size()));
            continue;
        }
        WaitForSilentNodesIdle(60000);
        const std::string key = OpenChannel(35700);
        GetEngine()->ActivateProxy(key, HttpNodeLink(std::atoi(Peers()["DEAD"].c_str()), "dead"));
        for (int i = 0; i < count; ++i) GetEngine()->AddProxy(key, HttpNodeLink(silent[i], "silent" + std::to_string(i)));
        GetEngine()->AddProxy(key, HttpNodeLink(std::atoi(Peers()["WORK_A"].c_str()), "work"));
        std::uint64_t logAt = 0;
        ReadNodeLog(Peers()["NODE_LOG"], 0, &logAt);

        const std::uint64_t start = proxycore::net::NowMs();
        const std::uint64_t startUnix = UnixMs();
        GetEngine()->SetAutoMode(key, 1);
        GetEngine()->StartSelect(key, 60);
        double usedAfter = -1, endedAfter = -1;
        std::set<int> probed;
        int open = 0, mostOpen = 0;
        std::uint64_t lastClose = 0;
        while (SecondsSince(start) < capSeconds) {
            if (usedAfter < 0 && GetEngine()->GetChannelActiveHost(key) == workHost) usedAfter = SecondsSince(start);
            for (const NodeEvent& e : ReadNodeLog(Peers()["NODE_LOG"], logAt, &logAt)) {
                if (e.kind != "silent" || e.index >= count) continue;
                if (e.event == "GET") probed.insert(e.index);
                if (e.event == "open") mostOpen = std::max(mostOpen, ++open);
                if (e.event == "close") --open, lastClose = e.ms;
            }
            if (static_cast<int>(probed.size()) == count && open <= 0 && usedAfter >= 0) {
                endedAfter = static_cast<double>(lastClose - startUnix) / 1000.0;
                break;
            }
            Sleep(50);
        }
        const double elapsed = SecondsSince(start);
        if (endedAfter >= 0) {
            printf("  %5d silent nodes: the working node in use after %.1f s, the last probe ended after %.1f s; "
                   "at most %d probes at once\n",
                   count, usedAfter, endedAfter, mostOpen);
        } else {
            printf("  %5d silent nodes: after %.0f s %s; %d of %d probed, at most %d probes at once (at that pace "
                   "the round takes %.0f s)\n",
                   count, elapsed,
                   usedAfter >= 0 ? ("the working node in use after " + std::to_string(usedAfter) + " s").c_str()
                                  : "the working node not in use",
                   static_cast<int>(probed.size()), count, mostOpen,
                   probed.empty() ? 0.0 : elapsed * count / static_cast<double>(probed.size()));
        }
        fflush(stdout);
        GetEngine()->StopChannel(key);
    }
    WaitForSilentNodesIdle(60000);
}

void BenchDeletion()
{
    constexpr int kNodes = 100000;
    constexpr int kKept = 10000;
    printf("deleting the nodes without latency, %d of %d, as the program does:\n", kNodes - kKept, kNodes);
    NodeList nodes;
    nodes.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        auto node = std::make_shared<ProxyNode>();
        node->type = 17;
        node->scheme = "http";
        node->name = "n" + std::to_string(i);
        node->server = "127.0.0.1";
        node->port = 9;
        node->link = FillerLink(i);
        node->latency = i % (kNodes / kKept) == 0 ? 120.0f : 0.0f;
        nodes.push_back(node);
    }
    const int port = GetEngine()->GetPort(35900, "127.0.0.1");
    auto channel = std::make_shared<Channel>();
    SetChannelListenHost(*channel, "127.0.0.1");
    channel->port = port;
    SetChannelName(*channel, "deletion");
    channel->id = MakeChannelId();
    channel->selectedIndex = 0;
    channel->autoSelect = 0;  // no rounds over 100,000 nodes while the figure is taken
    const std::string key = "127.0.0.1:" + std::to_string(port);
    ChannelManager& manager = GetChannelManager();
    manager.RegisterChannel(channel, GroupNodes{{"", nodes}});
    manager.WaitForChannelStarts(300000);
    manager.WaitForNodeAdds(key, 300000);
    const std::uint64_t waitStart = proxycore::net::NowMs();
    while (LibraryNodes(key) != kNodes && SecondsSince(waitStart) < 300) Sleep(50);
    if (LibraryNodes(key) != kNodes) {
        printf("  the library holds %d of %d nodes before the deletion; stopped\n", LibraryNodes(key), kNodes);
        manager.StopChannel(channel->id);
        return;
    }

    const double cpuBefore = ProcessorSeconds();
    const std::uint64_t start = proxycore::net::NowMs();
    const int deleted = DeleteNodesByCriterion(nullptr, nullptr, 0, channel->id);
    const double frame = SecondsSince(start);
    const double frameCpu = ProcessorSeconds() - cpuBefore;
    manager.WaitForNodeAdds(key, 300000);
    while (LibraryNodes(key) != kKept && SecondsSince(start) < 600) Sleep(20);
    const double held = SecondsSince(start);
    printf("  %d deleted: the deletion took %.2f s (processor %.2f s); the library holds %d nodes %.2f s after it "
           "began (%.2f s after the deletion)\n",
           deleted, frame, frameCpu, LibraryNodes(key), held, held - frame);
    fflush(stdout);
    manager.StopChannel(channel->id);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "all";
    const int number = argc > 2 ? std::atoi(argv[2]) : 0;
    if (GetEngine() == nullptr || !GetEngine()->IsLoaded()) {
        printf("proxy.dll not found beside the benchmark\n");
        return 1;
    }
    if (!Peers().ok && what != "delete") {
        printf("no peers: run through failover_peers_test.sh ... bench\n");
        return 1;
    }
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SwitchOffLibraryServices();
    {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string folder(path);
        folder = folder.substr(0, folder.find_last_of("\\/") + 1);
        if (Peers().ok)
            WriteWholeFile(folder + "data\\network.ini", "ExitIpUrl=\nIpInfoUrl=\nProbeUrl=" +
                                                             Peers().Origin("/generate_204") +
                                                             "\nVerifyUrl=\nSpeedUrl=\nUploadUrl=\nServersUrl=\n");
    }
    auto* settings = new AppSettings();  // read by detached workers: never freed, as in the program
    InstallSettings(settings);
    GetEngine()->StartEngine(OnCoreEvent);
    GetChannelManager().MarkEngineStarted();

    if (what == "all" || what == "latency") BenchLatency(number > 0 ? number : 200);
    if (what == "all" || what == "round") BenchRound(number > 0 ? number : 900);
    if (what == "all" || what == "delete") BenchDeletion();
    WaitForWorkers(60000);
    return 0;
}
