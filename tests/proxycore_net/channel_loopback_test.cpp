// Channels on loopback without outside peers: one channel in direct mode serves as the SOCKS5
// node of another, so the whole road (inbound handshake, dial through a node, relay loop,
// counters) runs inside the test process.
#include <gtest/gtest.h>

#include "proxycore/net/dialer.h"
#include "proxycore/net/http_client.h"
#include "proxycore/net/net_engine.h"
#include "tests/proxycore_net/fetch_through.h"
#include "tests/proxycore_net/test_origin.h"

using namespace proxycore::net;

namespace {

std::string FreeKey() { return "127.0.0.1:" + std::to_string(NetEngine::FreePort("127.0.0.1", 30000)); }

}  // namespace

TEST(ChannelLoopback, ChainOfChannelsCarriesBytesAndCounts) {
    TestOrigin origin(std::string(300000, 'z'));
    NetEngine engine;
    std::string keyA = FreeKey();
    std::string addrA = engine.AddChannel(keyA, 0, 0);
    ASSERT_EQ(addrA, keyA);
    std::string keyB = FreeKey();
    std::string addrB = engine.AddChannel(keyB, 2, 0);
    ASSERT_FALSE(addrB.empty());
    ASSERT_TRUE(engine.ActivateProxy(keyB, "socks5://" + addrA));

    for (const char* scheme : {"socks5://", "socks5h://", "socks4://", "socks4a://", "http://"}) {
        HttpResponse r = FetchThrough(scheme + addrB, origin.Url("/file"));
        ASSERT_TRUE(r.ok) << scheme << " " << r.error;
        EXPECT_EQ(r.status, 200) << scheme;
        EXPECT_EQ(r.body.size(), 300000u) << scheme;
        // Plain HTTP through the channel arrives at the origin in origin form.
        EXPECT_EQ(r.Header("X-Request"), "GET /file HTTP/1.1") << scheme;
    }
    auto counters = engine.Find(keyB)->Counters();
    EXPECT_GE(counters->down.load(), 5u * 300000u);
    EXPECT_GT(counters->up.load(), 0u);
    std::vector<std::string> fields = Split(engine.Snapshot(keyB), "\x08");
    ASSERT_EQ(fields.size(), 15u);
    EXPECT_EQ(fields[9], addrA);
    EXPECT_EQ(fields[14], "socks5://" + addrA);
    EXPECT_EQ(fields[4], "true");
    EXPECT_EQ(engine.ActiveHost(keyB), addrA);
}

TEST(ChannelLoopback, BusyPortMovesAndKeysStayApart) {
    NetEngine engine;
    std::string key = FreeKey();
    uint16_t port = 0;
    std::string host;
    SplitHostPort(key, &host, &port);
    SOCKET taken = ListenTcp("127.0.0.1", port, nullptr, nullptr);
    ASSERT_NE(taken, INVALID_SOCKET);
    std::string addr = engine.AddChannel(key, 0, 0);
    EXPECT_FALSE(addr.empty());
    EXPECT_NE(addr, key);
    closesocket(taken);
    // Nodes given before the channel exists are kept for it.
    std::string later = FreeKey();
    EXPECT_EQ(engine.AddProxy(later, "socks5://127.0.0.1:9"), "127.0.0.1:9");
    EXPECT_EQ(engine.AddProxy(later, ""), "");
    EXPECT_FALSE(engine.ActivateProxy(later, "not a link"));
    EXPECT_EQ(engine.Find(later)->NodeCount(), 1u);
    EXPECT_FALSE(engine.AddChannel(later, 2, 0).empty());
    engine.DelChannel(later);
    EXPECT_EQ(engine.Find(later), nullptr);
    EXPECT_EQ(engine.Snapshot(later), "");
}

TEST(ChannelLoopback, EncryptedNodeRefusesCleanlyUnlessFailover) {
    TestOrigin origin("ok");
    NetEngine engine;
    std::string direct = engine.AddChannel(FreeKey(), 0, 0);
    std::string key = FreeKey();
    std::string addr = engine.AddChannel(key, 2, 0);
    engine.AddProxy(key, "socks5://" + direct);
    ASSERT_TRUE(engine.ActivateProxy(key, "vmess://eyJhZGQiOiIxMjcuMC4wLjEiLCJwb3J0Ijo0NDN9"));
    HttpResponse r = FetchThrough("http://" + addr, origin.Url("/"));
    EXPECT_EQ(r.status, 502);
    EXPECT_NE(r.body.find("not supported"), std::string::npos) << r.body;
    HttpResponse s = FetchThrough("socks5://" + addr, origin.Url("/"));
    EXPECT_FALSE(s.ok);
    // With failover the encrypted node is passed over.
    engine.SetAutoMode(key, 1);
    HttpResponse f = FetchThrough("socks5://" + addr, origin.Url("/"));
    EXPECT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.body, "ok");
    EXPECT_EQ(engine.ActiveHost(key), direct);
}

TEST(ChannelLoopback, DirectModeAndStopClosesTunnels) {
    TestOrigin origin("fine");
    NetEngine engine;
    std::string key = FreeKey();
    std::string addr = engine.AddChannel(key, 0, 0);
    engine.ActivateProxy(key, "socks5://127.0.0.1:9");  // never used in direct mode
    HttpResponse r = FetchThrough("socks5://" + addr, origin.Url("/"));
    EXPECT_TRUE(r.ok) << r.error;
    // A held-open tunnel is closed when the channel goes.
    NodeInfo node;
    ParseNodeLink("socks5://" + addr, &node);
    std::string error;
    auto held = Dial(&node, "127.0.0.1", origin.port, Deadline::In(5000), &error);
    ASSERT_TRUE(held) << error;
    for (int i = 0; i < 50 && engine.ActiveTunnels() == 0; ++i) Sleep(20);
    EXPECT_GE(engine.ActiveTunnels(), 1);
    engine.DelChannel(key);
    char b;
    EXPECT_EQ(held->Read(&b, 1, Deadline::In(3000)), 0);
    HttpResponse after = FetchThrough("socks5://" + addr, origin.Url("/"));
    EXPECT_FALSE(after.ok);
}

// Nodes deleted while a round runs move every later node down: each result must still reach
// its own node, or failover would take a node the round never found working. The first node
// holds the round open until its probe times out (a port that takes connections and never
// answers); the others cost no dial but the one working node (a direct channel) near the end.
TEST(ChannelLoopback, RoundResultsFindTheirNodesAfterDeletionsDuringTheRound) {
    TestOrigin origin("ok");
    NetEngine engine;
    engine.Settings().Update([&](NetSettings& s) { s.probeUrl = origin.Url("/generate_204"); });
    SOCKET silent = ListenTcp("127.0.0.1", 0, nullptr, nullptr);
    ASSERT_NE(silent, INVALID_SOCKET);
    sockaddr_in bound{};
    int length = sizeof bound;
    getsockname(silent, reinterpret_cast<sockaddr*>(&bound), &length);
    std::string direct = engine.AddChannel(FreeKey(), 0, 0);
    std::string key = FreeKey();
    engine.AddChannel(key, 2, 0);
    engine.AddProxy(key, "socks5://127.0.0.1:" + std::to_string(ntohs(bound.sin_port)) + "#silent");
    auto other = [](int i) { return "hysteria2://pw@127.0.0.1:443#n" + std::to_string(i); };
    for (int i = 1; i < 3000; ++i) engine.AddProxy(key, other(i));
    engine.AddProxy(key, "socks5://" + direct + "#working");
    for (int i = 3000; i < 3010; ++i) engine.AddProxy(key, other(i));

    std::shared_ptr<Channel> channel = engine.Find(key);
    std::thread round([&] { channel->ProbeNow(); });
    Sleep(500);
    // Failover on only now: its health check would otherwise start the round on its own.
    engine.SetAutoMode(key, 1);
    // One near the start, and two further on: the later results are found by position after
    // the first look-up, until the next deletion moves them again.
    engine.DeleteProxy(key, other(2));
    engine.DeleteProxy(key, other(1500));
    engine.DeleteProxy(key, other(3005));
    round.join();
    closesocket(silent);
    EXPECT_EQ(channel->NodeCount(), 3008u);
    EXPECT_EQ(engine.ActiveHost(key), direct) << "the working node's result went to another node";
}
