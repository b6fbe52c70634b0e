// Failover over a large channel with our proxy.dll and peers on loopback (started by
// failover_peers_test.sh): 1,000 silent nodes that hold every connection unanswered, the selected
// node dead, two working nodes last, speed first on, and a client asking through the channel once
// a second from the start. The nodes log every connection with its request line, so a round's
// probes (absolute-form GETs) are told from the dials of a client's connection (CONNECTs), and
// each request names a host of its own ("r<n>.test"), so every dial is known by its request.
// Without the peers the test is skipped.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "engine/proxy_groups.h"
#include "settings/app_settings.h"
#include "tests/engine_net/node_log.h"
#include "tests/proxycore_net/fetch_through.h"
#include "tests/proxycore_net/peers_support.h"
#include "tests/support/test_paths.h"
#include "views/status_bar.h"

namespace {

constexpr int kSilentNodes = 1000;
// The client gives a request this long; a connection whose client has gone must stop dialling.
constexpr int kClientTimeoutMs = 4000;
// A dial that began before the client left may end up to the library's dial limit (8 s) later;
// a dial that begins after that, with a little room, was made for a client long gone.
constexpr std::uint64_t kLateDialMs = 10000;
// The dials of one connection: the active node and a few others, never the list.
constexpr int kMaxDialsPerConnection = 5;
// Once a round's probe has reached a working node, connections that come this much later go to
// a working node first (the requirement is the next connection within a second).
constexpr std::uint64_t kUseWithinMs = 5000;
// A snapshot call that takes this long is counted as a stalled frame.
constexpr std::uint64_t kStallMs = 2000;
// How long the client keeps asking for a first answer through a working node: a round over the
// list at 64 probes at once reaches the last nodes in under two minutes; the rest is room for a
// loaded machine.
constexpr int kLimitSeconds = 300;
// Requests made after the first success, so that connections after the round's find are seen.
constexpr int kRequestsAfterSuccess = 15;

NodePtr HttpNode(const std::string& name, int port)
{
    auto node = std::make_shared<ProxyNode>();
    node->type = 17;
    node->scheme = "http";
    node->name = name;
    node->server = "127.0.0.1";
    node->port = port;
    node->link = HttpNodeLink(port, name);
    return node;
}

std::string ExeFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// One request of the client, written by its own thread and read once that thread is joined.
struct ClientRequest {
    int tag = 0;
    std::uint64_t startMs = 0;  // UnixMs
    std::uint64_t endMs = 0;
    bool ok = false;
    std::string answer;
};

// The interface thread's side: the two library calls the status bar's poll makes, in a loop,
// counting every call and those that took longer than kStallMs. Shared, so that a call that
// never returns leaves the test able to fail without waiting for it.
struct SnapshotPoller {
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::atomic<int> calls{0};
    std::atomic<int> stalls{0};
    std::atomic<std::uint64_t> longestMs{0};
};

void PollSnapshots(const std::shared_ptr<SnapshotPoller>& poller, const std::string& key)
{
    try {
        const SnapshotSource source = EngineSnapshotSource();
        const auto timed = [&](const std::function<std::string(const std::string&)>& call) {
            const std::uint64_t start = proxycore::net::NowMs();
            call(key);
            const std::uint64_t took = proxycore::net::NowMs() - start;
            ++poller->calls;
            if (took > kStallMs) ++poller->stalls;
            if (took > poller->longestMs.load()) poller->longestMs = took;
        };
        while (!poller->stop.load()) {
            timed(source.tunnelSnapshot);
            timed(source.activeHost);
            Sleep(100);
        }
    } catch (...) {
    }
    poller->done = true;
}

class FailoverPeersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }

    void SetUp() override
    {
        REQUIRE_PEERS();
        ASSERT_NE(GetEngine(), nullptr);
        ASSERT_TRUE(GetEngine()->IsLoaded()) << "proxy.dll beside the test";
        SwitchOffLibraryServices();
        WriteWholeFile(ExeFolder() + "data\\network.ini",
                       "ExitIpUrl=\nIpInfoUrl=\nProbeUrl=" + Peers().Origin("/generate_204") +
                           "\nVerifyUrl=\nSpeedUrl=\nUploadUrl=\nServersUrl=\n");
        settings = new AppSettings();  // read by detached workers: never freed, as in the program
        InstallSettings(settings);
        GetEngine()->StartEngine(OnCoreEvent);
        GetChannelMap().Clear();
        GetChannelManager().MarkEngineStarted();
    }

    void TearDown() override
    {
        if (channel) GetChannelManager().StopChannel(channel->id);
        EXPECT_TRUE(WaitForWorkers(60000));
        GetChannelMap().Clear();
        InstallSettings(nullptr);
    }

    AppSettings* settings = nullptr;
    ChannelPtr channel;
};

TEST_F(FailoverPeersTest, SilentNodesAreNotWalkedAndTheWorkingNodesCarrySoonAfterTheRoundFindsThem)
{
    const std::vector<int> silent = PortList(Peers()["SILENT"]);
    ASSERT_EQ(silent.size(), static_cast<std::size_t>(kSilentNodes));
    const int workPorts[2] = {std::atoi(Peers()["WORK_A"].c_str()), std::atoi(Peers()["WORK_B"].c_str())};
    const std::string originPort = Peers()["ORIGIN"].substr(Peers()["ORIGIN"].find(':') + 1);

    NodeList nodes;
    nodes.push_back(HttpNode("dead", std::atoi(Peers()["DEAD"].c_str())));
    for (int i = 0; i < kSilentNodes; ++i) nodes.push_back(HttpNode("silent" + std::to_string(i), silent[i]));
    nodes.push_back(HttpNode("workA", workPorts[0]));
    nodes.push_back(HttpNode("workB", workPorts[1]));

    const int port = GetEngine()->GetPort(35300, "127.0.0.1");
    ASSERT_GT(port, 0);
    channel = std::make_shared<Channel>();
    SetChannelListenHost(*channel, "127.0.0.1");
    channel->port = port;
    SetChannelName(*channel, "failover");
    channel->id = MakeChannelId();
    channel->proxyMode = 2;
    channel->failoverMode = 1;
    channel->autoSelect = 1;  // speed first, with a selection round at the start
    channel->selectedIndex = 0;
    const std::string key = "127.0.0.1:" + std::to_string(port);

    auto poller = std::make_shared<SnapshotPoller>();
    std::thread pollThread([poller, key] { PollSnapshots(poller, key); });

    const std::uint64_t startedAt = UnixMs();
    GetChannelManager().RegisterChannel(channel, GroupNodes{{"", nodes}});

    // One request a second from the start, until some come after the first answer through a
    // working node, or until the limit.
    std::vector<std::shared_ptr<ClientRequest>> requests;
    std::vector<std::thread> clients;
    std::atomic<int> firstAnswered{-1};
    const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
    for (int tag = 0;; ++tag) {
        const int answered = firstAnswered.load();
        if (answered >= 0 && tag > answered + kRequestsAfterSuccess) break;
        if (UnixMs() > startedAt + kLimitSeconds * 1000ull) break;
        auto request = std::make_shared<ClientRequest>();
        request->tag = tag;
        requests.push_back(request);
        const std::string url = "http://r" + std::to_string(tag) + ".test:" + originPort + "/ip";
        clients.emplace_back([request, url, proxy, &firstAnswered] {
            try {
                request->startMs = UnixMs();
                proxycore::net::HttpResponse r = FetchThrough(proxy, url, kClientTimeoutMs);
                request->endMs = UnixMs();
                request->ok = r.ok && (r.body == "127.0.0.2" || r.body == "127.0.0.3");
                request->answer = r.ok ? r.body : r.error;
                int none = -1;
                if (request->ok) firstAnswered.compare_exchange_strong(none, request->tag);
            } catch (...) {
                request->endMs = UnixMs();
            }
        });
        Sleep(1000);
    }
    for (std::thread& client : clients) client.join();
    const std::uint64_t readAt = UnixMs();

    poller->stop = true;
    for (int waited = 0; waited < 30000 && !poller->done.load(); waited += 50) Sleep(50);
    const bool pollerReturned = poller->done.load();
    if (pollerReturned) pollThread.join();
    else pollThread.detach();  // stuck in the library: the poller is shared, so it stays valid

    // Every dial of every request, in the order the nodes saw them.
    const std::vector<NodeEvent> log = ReadNodeLog(Peers()["NODE_LOG"]);
    std::map<int, std::vector<const NodeEvent*>> dials;
    std::uint64_t firstWorkingProbe = 0;
    int silentOpens = 0, silentProbes = 0, silentDials = 0;
    std::map<int, int> opensPerSilentNode;
    for (const NodeEvent& e : log) {
        if (e.kind == "silent" && e.event == "open") ++silentOpens, ++opensPerSilentNode[e.index];
        if (e.kind == "silent" && e.event == "GET") ++silentProbes;
        if (e.kind == "silent" && e.event == "CONNECT") ++silentDials;
        if (e.kind == "work" && e.event == "GET" && firstWorkingProbe == 0) firstWorkingProbe = e.ms;
        if (e.event == "CONNECT" && e.target.size() > 6 && e.target.compare(0, 1, "r") == 0)
            dials[std::atoi(e.target.c_str() + 1)].push_back(&e);
    }

    // Each fault is counted over all requests and told by its first example.
    int answered = 0, judgedAfterFind = 0, mostDials = 0;
    int overCap = 0, lateDials = 0, deadFirst = 0;
    std::string overCapExample, lateExample, deadFirstExample;
    for (const auto& request : requests) {
        answered += request->ok;
        const std::vector<const NodeEvent*>& made = dials[request->tag];
        mostDials = std::max(mostDials, static_cast<int>(made.size()));
        if (static_cast<int>(made.size()) > kMaxDialsPerConnection && overCap++ == 0)
            overCapExample = "request " + std::to_string(request->tag) + " was dialled through " +
                             std::to_string(made.size()) + " nodes";
        // Only requests whose client left long enough before the log was read.
        if (request->endMs + kLateDialMs + 2000 < readAt) {
            for (const NodeEvent* dial : made) {
                if (dial->ms <= request->endMs + kLateDialMs) continue;
                if (lateDials++ == 0)
                    lateExample = "request " + std::to_string(request->tag) + ": a dial of " + dial->kind + " node " +
                                  std::to_string(dial->index) + " came " +
                                  std::to_string((dial->ms - request->endMs) / 1000.0) + " s after its client had left";
            }
        }
        if (firstWorkingProbe != 0 && !made.empty() && made.front()->ms > firstWorkingProbe + kUseWithinMs) {
            ++judgedAfterFind;
            if (made.front()->kind != "work" && deadFirst++ == 0)
                deadFirstExample = "request " + std::to_string(request->tag) + ", " +
                                   std::to_string((made.front()->ms - firstWorkingProbe) / 1000.0) +
                                   " s after a round's probe reached a working node, dialled " + made.front()->kind +
                                   " node " + std::to_string(made.front()->index) + " first";
        }
    }
    printf("  %d requests, %d answered through a working node (the first %.1f s after the start); a round's "
           "probe reached a working node %.1f s after the start\n"
           "  silent nodes: %d connections (%d probes, %d dials of clients' connections), at most %d on one node; "
           "at most %d dials for one request\n"
           "  snapshot calls: %d, %d over %llu ms, the longest %llu ms\n",
           static_cast<int>(requests.size()), answered,
           firstAnswered.load() >= 0 ? (requests[firstAnswered.load()]->endMs - startedAt) / 1000.0 : -1.0,
           firstWorkingProbe ? (firstWorkingProbe - startedAt) / 1000.0 : -1.0, silentOpens, silentProbes,
           silentDials,
           opensPerSilentNode.empty() ? 0
                                      : std::max_element(opensPerSilentNode.begin(), opensPerSilentNode.end(),
                                                         [](const auto& a, const auto& b) { return a.second < b.second; })
                                            ->second,
           mostDials, poller->calls.load(), poller->stalls.load(), static_cast<unsigned long long>(kStallMs),
           static_cast<unsigned long long>(poller->longestMs.load()));

    EXPECT_EQ(overCap, 0) << "requests dialled through more than " << kMaxDialsPerConnection
                          << " nodes, e.g. " << overCapExample;
    EXPECT_EQ(lateDials, 0) << "dials made for clients that had left, e.g. " << lateExample;
    EXPECT_EQ(deadFirst, 0) << "requests that dialled a dead node first after the round found a working one, e.g. "
                            << deadFirstExample;
    EXPECT_NE(firstWorkingProbe, 0u) << "no round's probe reached a working node within " << kLimitSeconds << " s";
    EXPECT_GT(answered, 0) << "no request was answered through a working node within " << kLimitSeconds << " s";
    if (firstWorkingProbe != 0 && answered > 0) {
        EXPECT_GT(judgedAfterFind, 0) << "no request came after the round found a working node";
    }
    EXPECT_TRUE(pollerReturned) << "a snapshot call had not returned 30 s after the requests ended";
    EXPECT_EQ(poller->stalls.load(), 0) << "snapshot calls that kept the interface thread over " << kStallMs << " ms";
}

}  // namespace
