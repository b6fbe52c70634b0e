// What one connection and one selection round cost a channel of many nodes, counted where the
// work lands: at fake nodes on loopback that log every connection and CONNECT request they get.
// A SOCKS5 CONNECT names its target's port, so a probe (to the probe origin) and a proxied
// request (to the site) are told apart at the node.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "proxycore/net/net_engine.h"
#include "tests/proxycore_net/fetch_through.h"
#include "tests/proxycore_net/test_origin.h"

using namespace proxycore::net;

namespace {

std::string FreeKey() { return "127.0.0.1:" + std::to_string(NetEngine::FreePort("127.0.0.1", 30000)); }

// Any number of SOCKS5 nodes on one loopback port (each link its own node by its name). A
// refusing node answers the greeting, logs the CONNECT's target port and refuses it; a silent
// one takes the connection and never answers, until the peer closes.
class FakeNodes {
public:
    enum class Kind { Refusing, Silent };

    explicit FakeNodes(Kind kind) : kind(kind) {
        uint16_t bound = 0;
        listener = ListenTcp("127.0.0.1", 0, &bound, nullptr);
        port = bound;
        acceptor = std::thread([this] { AcceptLoop(); });
    }
    ~FakeNodes() {
        closesocket(listener);
        acceptor.join();
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
            for (SOCKET s : open) shutdown(s, SD_BOTH);
        }
        for (auto& t : handlers) t.join();
    }

    std::string Link(int i) const { return "socks5://127.0.0.1:" + std::to_string(port) + "#n" + std::to_string(i); }
    int Accepted() const {
        std::lock_guard<std::mutex> guard(lock);
        return accepted;
    }
    int Open() const {
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<int>(open.size());
    }
    int MostOpen() const {
        std::lock_guard<std::mutex> guard(lock);
        return mostOpen;
    }
    // CONNECT requests for a target port.
    int Requests(uint16_t target) const {
        std::lock_guard<std::mutex> guard(lock);
        auto it = requests.find(target);
        return it == requests.end() ? 0 : it->second;
    }

private:
    void AcceptLoop() {
        for (;;) {
            SOCKET c = accept(listener, nullptr, nullptr);
            if (c == INVALID_SOCKET) return;
            std::lock_guard<std::mutex> guard(lock);
            ++accepted;
            open.insert(c);
            mostOpen = std::max(mostOpen, static_cast<int>(open.size()));
            handlers.emplace_back([this, c] { Serve(c); });
        }
    }
    void Serve(SOCKET c) {
        if (kind == Kind::Silent) {
            char b;
            while (RecvSome(c, &b, 1, Deadline::In(60000)) > 0) {
            }
        } else {
            unsigned char head[2], methods[255], request[4], address[256], target[2];
            const unsigned char chosen[2] = {5, 0};
            const unsigned char refused[10] = {5, 5, 0, 1, 0, 0, 0, 0, 0, 0};
            if (RecvExact(c, head, 2, Deadline::In(10000)) && RecvExact(c, methods, head[1], Deadline::In(10000)) &&
                SendAll(c, chosen, 2, Deadline::In(10000)) && RecvExact(c, request, 4, Deadline::In(10000))) {
                size_t length = request[3] == 1 ? 4 : request[3] == 4 ? 16 : 0;
                bool ok = true;
                if (request[3] == 3) ok = RecvExact(c, address, 1, Deadline::In(10000)) && (length = address[0], true);
                if (ok && RecvExact(c, address, length, Deadline::In(10000)) && RecvExact(c, target, 2, Deadline::In(10000))) {
                    {
                        std::lock_guard<std::mutex> guard(lock);
                        ++requests[static_cast<uint16_t>(target[0] << 8 | target[1])];
                    }
                    SendAll(c, refused, sizeof refused, Deadline::In(10000));
                }
            }
        }
        std::lock_guard<std::mutex> guard(lock);
        open.erase(c);
        closesocket(c);
    }

    const Kind kind;
    SOCKET listener = INVALID_SOCKET;
    uint16_t port = 0;
    std::thread acceptor;
    mutable std::mutex lock;  // guards everything below
    std::vector<std::thread> handlers;
    std::set<SOCKET> open;
    std::map<uint16_t, int> requests;
    int accepted = 0;
    int mostOpen = 0;
    bool stopping = false;
};

// A channel of our own, without the engine's scheduler: rounds run only when a test or a
// connection asks for one.
struct BareChannel {
    TaskPool pool{64, 2000};
    RelayLoops relays{1};
    SettingsStore settings;
    std::shared_ptr<Channel> channel;

    explicit BareChannel(const std::string& probeUrl) {
        settings.Update([&](NetSettings& s) { s.probeUrl = probeUrl; });
        ChannelServices services;
        services.pool = &pool;
        services.relays = &relays;
        services.settings = &settings;
        channel = std::make_shared<Channel>(FreeKey(), services);
    }
    ~BareChannel() {
        channel->Stop();
        pool.Shutdown();
        relays.Stop();
    }
};

bool Eventually(int timeoutMs, const std::function<bool()>& done) {
    for (Deadline d = Deadline::In(timeoutMs); !done(); Sleep(20))
        if (d.Passed()) return false;
    return true;
}

}  // namespace

// With nothing known to work, a connection dials a handful of nodes, not the list; the round it
// waits for finds the working node, and later connections go to it first.
TEST(ChannelCost, AConnectionDialsAHandfulOfNodesAndLaterOnesTheWorkingNodeFirst) {
    TestOrigin site("ok");
    TestOrigin probes("");
    FakeNodes dead(FakeNodes::Kind::Refusing);
    NetEngine engine;
    engine.Settings().Update([&](NetSettings& s) { s.probeUrl = probes.Url("/generate_204"); });
    const std::string direct = engine.AddChannel(FreeKey(), 0, 0);
    const std::string key = FreeKey();
    const std::string addr = engine.AddChannel(key, 2, 0);
    for (int i = 0; i < 400; ++i) engine.AddProxy(key, dead.Link(i));
    engine.AddProxy(key, "socks5://" + direct + "#working");
    ASSERT_TRUE(engine.ActivateProxy(key, dead.Link(0)));
    engine.SetAutoMode(key, 1);

    HttpResponse first = FetchThrough("socks5://" + addr, site.Url("/"), 60000);
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.body, "ok");
    EXPECT_LE(dead.Requests(site.port), Channel::kMaxDials) << "the connection walked the list";
    EXPECT_EQ(engine.ActiveHost(key), direct);

    const int before = dead.Requests(site.port);
    for (int i = 0; i < 5; ++i) {
        HttpResponse r = FetchThrough("socks5://" + addr, site.Url("/"), 60000);
        EXPECT_TRUE(r.ok) << r.error;
    }
    EXPECT_EQ(dead.Requests(site.port), before) << "a dead node was dialled before the working one";
}

// A round probes many nodes at once and hands each working node over as it answers: the
// working node is in use while silent nodes still hold the round.
TEST(ChannelCost, ARoundProbesManyNodesAtOnceAndHandsOverAWorkingNodeBeforeItEnds) {
    TestOrigin probes("");
    FakeNodes silent(FakeNodes::Kind::Silent);
    NetEngine engine;
    const std::string direct = engine.AddChannel(FreeKey(), 0, 0);
    BareChannel bare(probes.Url("/generate_204"));
    Channel& channel = *bare.channel;
    for (int i = 0; i < 150; ++i) {
        channel.AddNode(silent.Link(i));
        if (i == 100) channel.AddNode("socks5://" + direct + "#working");
    }
    channel.SetAutoMode(1);

    std::atomic<bool> roundOver{false};
    std::thread round([&] {
        channel.ProbeNow();
        roundOver = true;
    });
    ASSERT_TRUE(Eventually(300000, [&] { return roundOver || channel.ActiveHost() == direct; }));
    EXPECT_FALSE(roundOver.load()) << "the working node was taken only when the round ended";
    round.join();
    EXPECT_GE(silent.MostOpen(), 64) << "nodes probed at once";
    EXPECT_EQ(channel.ActiveHost(), direct);
    EXPECT_EQ(silent.Accepted(), 150) << "each node is probed once";
}

// While the round runs, a connection that finds no node known to work waits for it instead of
// dialling silent nodes one after another, and is carried by the node the round finds.
TEST(ChannelCost, AConnectionWaitsForTheRoundInsteadOfDiallingSilentNodes) {
    TestOrigin site("ok");
    TestOrigin probes("");
    FakeNodes silent(FakeNodes::Kind::Silent);
    NetEngine engine;
    engine.Settings().Update([&](NetSettings& s) { s.probeUrl = probes.Url("/generate_204"); });
    const std::string direct = engine.AddChannel(FreeKey(), 0, 0);
    const std::string key = FreeKey();
    const std::string addr = engine.AddChannel(key, 2, 0);
    // The selected node refuses at once; its port is closed.
    const std::string gone = "socks5://127.0.0.1:" + std::to_string(NetEngine::FreePort("127.0.0.1", 40000)) + "#gone";
    ASSERT_TRUE(engine.ActivateProxy(key, gone));
    for (int i = 0; i < 100; ++i) engine.AddProxy(key, silent.Link(i));
    engine.AddProxy(key, "socks5://" + direct + "#working");
    engine.SetAutoMode(key, 1);

    HttpResponse r = FetchThrough("socks5://" + addr, site.Url("/"), 60000);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.body, "ok");
    ASSERT_TRUE(Eventually(60000, [&] { return silent.Accepted() >= 100 && silent.Open() == 0; }));
    EXPECT_EQ(silent.Accepted(), 100) << "only the round's probes reach the silent nodes";
}

// A client that leaves while its connection dials: the dialling stops there and the worker is
// free, where it went on through the other nodes for the whole dial limit.
TEST(ChannelCost, AClientThatLeavesEndsTheDialling) {
    TestOrigin probes("");
    FakeNodes silent(FakeNodes::Kind::Silent);
    BareChannel bare(probes.Url("/generate_204"));
    Channel& channel = *bare.channel;
    for (int i = 0; i < 3; ++i) channel.AddNode(silent.Link(i));
    ASSERT_TRUE(channel.Activate(silent.Link(0)));
    channel.SetAutoMode(1);
    // A round that found nothing: no other round is due for a minute, so the connection dials.
    channel.ProbeNow();
    ASSERT_TRUE(Eventually(60000, [&] { return silent.Open() == 0; }));
    const int probed = silent.Accepted();
    const std::string addr = channel.Start(2, 0);
    ASSERT_FALSE(addr.empty());

    std::string error;
    SOCKET client = ConnectTcp("127.0.0.1", static_cast<uint16_t>(std::stoi(addr.substr(addr.find(':') + 1))),
                               Deadline::In(5000), &error);
    ASSERT_NE(client, INVALID_SOCKET) << error;
    const unsigned char greeting[3] = {5, 1, 0};
    const unsigned char request[10] = {5, 1, 0, 1, 127, 0, 0, 1, 0, 80};
    unsigned char method[2] = {};
    ASSERT_TRUE(SendAll(client, greeting, 3, Deadline::In(5000)));
    ASSERT_TRUE(RecvExact(client, method, 2, Deadline::In(10000)));
    ASSERT_TRUE(SendAll(client, request, sizeof request, Deadline::In(5000)));
    ASSERT_TRUE(Eventually(30000, [&] { return silent.Accepted() > probed; })) << "no node dialled";
    closesocket(client);

    ASSERT_TRUE(Eventually(60000, [&] { return bare.pool.Pending() == 0 && silent.Open() == 0; }));
    EXPECT_EQ(silent.Accepted() - probed, 1) << "nodes dialled for a client that had gone";
}

// The interface thread asks for the snapshot and the node in use every 400 ms; neither may wait
// for the node list's lock, which connections, rounds and adds hold.
TEST(ChannelCost, SnapshotAndActiveHostDoNotWaitForTheListLock) {
    NetEngine engine;
    const std::string key = FreeKey();
    engine.AddChannel(key, 2, 0);
    engine.AddProxy(key, "socks5://127.0.0.1:9#a");
    ASSERT_TRUE(engine.ActivateProxy(key, "socks5://127.0.0.1:9#a"));
    std::shared_ptr<Channel> channel = engine.Find(key);

    bool answered = false;
    std::string snapshot, host;
    // Kept out here: the future's end waits for the call, which must not happen under the lock.
    std::future<void> asked;
    channel->HoldListLock([&] {
        asked = std::async(std::launch::async, [&] {
            snapshot = engine.Snapshot(key);
            host = engine.ActiveHost(key);
        });
        // Generous: on a loaded machine the answer still comes in milliseconds.
        answered = asked.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    });
    EXPECT_TRUE(answered) << "the answer waited for the list's lock";
    EXPECT_EQ(Split(snapshot, "\x08").size(), 15u);
    EXPECT_EQ(host, "127.0.0.1:9");
}

// With failover on and not one node this library can tunnel, the connection is refused at once
// with the chosen node's reason, as without failover.
TEST(ChannelCost, WithNoNodeToTunnelTheChosenNodeSaysWhy) {
    TestOrigin site("ok");
    NetEngine engine;
    const std::string key = FreeKey();
    const std::string addr = engine.AddChannel(key, 2, 0);
    engine.AddProxy(key, "hysteria2://pw@127.0.0.1:443#other");
    ASSERT_TRUE(engine.ActivateProxy(key, "vmess://eyJhZGQiOiIxMjcuMC4wLjEiLCJwb3J0Ijo0NDN9"));
    for (int mode : {0, 1}) {
        engine.SetAutoMode(key, mode);
        HttpResponse r = FetchThrough("http://" + addr, site.Url("/"), 30000);
        EXPECT_EQ(r.status, 502) << "failover " << mode;
        EXPECT_NE(r.body.find("not supported"), std::string::npos) << "failover " << mode << ": " << r.body;
    }
}
