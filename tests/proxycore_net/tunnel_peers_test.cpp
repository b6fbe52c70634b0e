// Channels, node tests and bulk transfers through real encrypted-tunnel servers that
// tunnel_peers_test.sh starts on loopback (ss-server with three ciphers; v2ray with vmess and
// vless over tcp, ws, tls and ws+tls, trojan over tls and ws+tls, and shadowsocks; Debian's
// trojan), each v2ray inbound leaving from its own loopback address so the origin's /ip names
// the server that carried a request. The DLL is driven only through its C
// entry points, with the nodes' real share links; curl plays the channel's client.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "proxycore/net/dialer.h"
#include "proxycore/net/http_client.h"
#include "proxycore/net/net_base.h"
#include "proxycore/net/node_info.h"
#include "proxycore/net/text_parse.h"
#include "proxycore/net/tunnel_plan.h"
#include "tests/proxycore_net/fetch_through.h"
#include "tests/proxycore_net/peers_support.h"

using namespace proxycore::net;

namespace {

typedef int(__cdecl* Callback)(int, int, const char*, const char*, int, void*);

struct TunnelDll {
    HMODULE module = nullptr;
    template <typename T>
    T Get(const char* name) const {
        return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
    void(__cdecl* GoInit)(const char*, const char*, Callback) = nullptr;
    int(__cdecl* GoGetPort)(const char*, int) = nullptr;
    const char*(__cdecl* GoAddChannel)(const char*, const char*, const char*, const char*, int, int, int, int) = nullptr;
    void(__cdecl* GoDelChannel)(const char*) = nullptr;
    bool(__cdecl* GoActiveChannelProxy)(const char*, const char*) = nullptr;
    const char*(__cdecl* GoAddChannelProxy)(const char*, const char*) = nullptr;
    void(__cdecl* GoSetChannelAutoMode)(const char*, int) = nullptr;
    void(__cdecl* GoSetChannelProxyMode)(const char*, int) = nullptr;
    const char*(__cdecl* GoTunnelSnapshot)(const char*) = nullptr;
    void(__cdecl* GoAddFastVerify)(Callback, const char*, int, const char*, const char*, int, int, int, bool,
                                   bool) = nullptr;
    int(__cdecl* GoTestlatency)(Callback, int, const char*, int, const char*, int) = nullptr;
    const char*(__cdecl* GoTestProxySpeed)(Callback, int, const char*, int, const char*, const char*, int,
                                           const char*, int) = nullptr;

    bool Load() {
        module = LoadLibraryA("proxy.dll");
        if (!module) return false;
#define RESOLVE(name) name = Get<decltype(name)>(#name)
        RESOLVE(GoInit), RESOLVE(GoGetPort), RESOLVE(GoAddChannel), RESOLVE(GoDelChannel);
        RESOLVE(GoActiveChannelProxy), RESOLVE(GoAddChannelProxy), RESOLVE(GoSetChannelAutoMode);
        RESOLVE(GoSetChannelProxyMode), RESOLVE(GoTunnelSnapshot), RESOLVE(GoAddFastVerify);
        RESOLVE(GoTestlatency), RESOLVE(GoTestProxySpeed);
#undef RESOLVE
        return GoInit && GoTestProxySpeed;
    }
};

const TunnelDll& TheDll() {
    static TunnelDll dll = [] {
        TunnelDll d;
        if (!d.Load()) return d;
        const PeerSet& p = Peers();
        WriteText(p.WorkFile("network.ini"), "ProbeUrl=" + p.Origin("/generate_204") + "\r\nVerifyUrl=" +
                                                 p.Origin("/generate_204") + "\r\nUploadUrl=" + p.Origin("/upload") +
                                                 "\r\nExitIpUrl=" + p.Origin("/ip") + "\r\n");
        d.GoInit("CorvoAccess2026", (p["WORK"] + "\\").c_str(), &EventRecorder::Callback);
        return d;
    }();
    return dll;
}

#define REQUIRE_TUNNEL_PEERS()                                                                     \
    do {                                                                                           \
        if (Peers()["NODES"].empty()) GTEST_SKIP() << "no tunnel servers: tunnel_peers_test.sh starts them"; \
    } while (0)

struct Node {
    std::string link;
    std::string exit;
    bool bulk = false;
};

std::vector<Node> Nodes() {
    std::vector<Node> out;
    const PeerSet& p = Peers();
    int count = p["NODES"].empty() ? 0 : std::stoi(p["NODES"]);
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        out.push_back({p["NODE_" + n], p["EXIT_" + n], p["BULK_" + n] == "1"});
    }
    return out;
}

template <typename F>
bool Eventually(int timeoutMs, F check) {
    for (int waited = 0;; waited += 50) {
        if (check()) return true;
        if (waited >= timeoutMs) return false;
        Sleep(50);
    }
}

// The only events of one type and index, once the final one is in and a moment has passed in
// which a second one would have shown.
std::vector<RecordedEvent> FinalEvents(int type, int index, int timeoutMs) {
    EventRecorder& rec = EventRecorder::Get();
    Eventually(timeoutMs, [&] {
        for (auto& e : rec.Of(type))
            if (e.index == index) return true;
        return false;
    });
    Sleep(300);
    std::vector<RecordedEvent> out;
    for (auto& e : rec.Of(type))
        if (e.index == index) out.push_back(e);
    return out;
}

}  // namespace

TEST(TunnelPeers, FirstConnections) {
    REQUIRE_TUNNEL_PEERS();
    // The first connections of a process through each node, as after a restart of the program.
    for (const Node& node : Nodes()) {
        HttpResponse r = FetchThrough(node.link, Peers().Origin("/ip"));
        EXPECT_EQ(r.body, node.exit) << node.link << " " << r.error;
    }
}

TEST(TunnelPeers, ChannelsThroughEveryFamily) {
    REQUIRE_TUNNEL_PEERS();
    const TunnelDll& dll = TheDll();
    ASSERT_NE(dll.module, nullptr) << "proxy.dll not found beside the test";
    const PeerSet& p = Peers();
    EventRecorder& rec = EventRecorder::Get();
    std::vector<Node> nodes = Nodes();
    ASSERT_FALSE(nodes.empty());
    uint64_t began = NowMs();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes[i];
        SCOPED_TRACE(node.link);
        std::string key = "127.0.0.1:" + std::to_string(dll.GoGetPort("127.0.0.1", 34000 + static_cast<int>(i) * 10));
        dll.GoAddChannelProxy(key.c_str(), node.link.c_str());
        std::string addr = dll.GoAddChannel("CorvoAccess2026", key.c_str(), "", "", 2, 30, 0, 0);
        ASSERT_EQ(addr, key);
        ASSERT_TRUE(dll.GoActiveChannelProxy(key.c_str(), node.link.c_str()));
        dll.GoSetChannelAutoMode(key.c_str(), 0);
        dll.GoSetChannelProxyMode(key.c_str(), 2);
        dll.GoTunnelSnapshot(key.c_str());

        // curl through the channel's port in every inbound kind, and the bulk runs.
        std::string step = std::to_string(i);
        WriteText(p.WorkFile("tstep" + step), addr.substr(addr.rfind(':') + 1) + (node.bulk ? " 1" : " 0") + "\n");
        ASSERT_TRUE(WaitForFile(p.WorkFile("tresults" + step), node.bulk ? 240000 : 60000));
        auto curl = ReadResults(p.WorkFile("tresults" + step));
        for (const char* kind : {"http", "connect", "socks4a", "socks5"}) EXPECT_EQ(curl[kind], node.exit) << kind;
        EXPECT_EQ(curl["file"], "hello through the tunnel");
        Sleep(350);
        std::vector<std::string> snap = Split(dll.GoTunnelSnapshot(key.c_str()), "\x08");
        ASSERT_EQ(snap.size(), 15u);
        if (node.bulk) {
            EXPECT_EQ(curl["down"], p["BIG_SHA"]);
            EXPECT_EQ(curl["up"], p["UP_SHA"]);
            EXPECT_EQ(curl["parallel"], "200");
            // The counters count what the client side sees: the bodies, not the ciphertext.
            EXPECT_GE(std::stod(snap[2]), 33.5) << "MB down";
            EXPECT_LT(std::stod(snap[2]), 36.0) << "MB down";
            EXPECT_GE(std::stod(snap[3]), 33.5) << "MB up";
            EXPECT_LT(std::stod(snap[3]), 36.0) << "MB up";
        }

        // Node tests through the node: plausible values and exactly one final event each.
        rec.Clear();
        int n = static_cast<int>(i);
        EXPECT_EQ(dll.GoTestlatency(&EventRecorder::Callback, 0, Tag(20, n).c_str(), n, node.link.c_str(), 5), 1);
        dll.GoAddFastVerify(&EventRecorder::Callback, Tag(21, n).c_str(), n, node.link.c_str(), "", 100, 5, 3, false,
                            false);
        // The speed test runs for seconds: once per family is enough.
        if (node.bulk)
            dll.GoTestProxySpeed(&EventRecorder::Callback, 0, Tag(22, n).c_str(), n, node.link.c_str(), "", 2,
                                 p.Origin("/big.bin").c_str(), 3);
        auto latency = FinalEvents(13, n, 10000);
        auto validity = FinalEvents(1, n, 10000);
        ASSERT_EQ(latency.size(), 1u);
        ASSERT_EQ(validity.size(), 1u);
        std::string ns = Field(latency[0].payload, 8);
        ASSERT_TRUE(IsDigits(ns) && !ns.empty()) << latency[0].payload;
        EXPECT_GT(std::stoull(ns), 0u);
        EXPECT_LT(std::stoull(ns), 2000000000u);
        EXPECT_EQ(Field(validity[0].payload, 7), "204") << validity[0].payload;
        if (node.bulk) {
            auto speed = FinalEvents(7, n, 30000);
            ASSERT_EQ(speed.size(), 1u);
            EXPECT_NE(Field(speed[0].payload, 11).find("\"dl_speed\":"), std::string::npos) << speed[0].payload;
        }

        std::string err;
        NodeInfo channel;
        ParseNodeLink("socks5://" + addr, &channel);
        uint16_t originPort = static_cast<uint16_t>(std::stoi(p["ORIGIN"].substr(p["ORIGIN"].rfind(':') + 1)));
        {
            // A client that sends its request and then its end still gets the whole answer:
            // the end passes through the protocol (vmess's closing chunk) after the request.
            std::unique_ptr<Stream> half = Dial(&channel, "127.0.0.1", originPort, Deadline::In(5000), &err);
            ASSERT_TRUE(half) << err;
            ASSERT_TRUE(half->WriteText("GET /hello.txt HTTP/1.0\r\nHost: origin\r\n\r\n", Deadline::In(5000)));
            shutdown(half->Socket(), SD_SEND);
            std::string answer;
            char piece[4096];
            for (int got = 1; got > 0;) {
                got = half->Read(piece, sizeof piece, Deadline::In(5000));
                if (got > 0) answer.append(piece, static_cast<size_t>(got));
            }
            EXPECT_NE(answer.find("hello through the tunnel"), std::string::npos) << answer;
        }

        // Deleting the channel closes its open tunnels at once: a slow download stops.
        std::unique_ptr<Stream> open = Dial(&channel, "127.0.0.1", originPort, Deadline::In(5000), &err);
        ASSERT_TRUE(open) << err;
        ASSERT_TRUE(open->WriteText("GET /slow?n=4000000 HTTP/1.1\r\nHost: origin\r\n\r\n", Deadline::In(5000)));
        char buffer[4096];
        ASSERT_GT(open->Read(buffer, sizeof buffer, Deadline::In(5000)), 0);
        // Watched from the client while the delete is under way (it also waits for the
        // channel's threads to end). What the tunnel delivered before its end is still in the
        // client's socket: it is read in large pieces, since under Wine every read is a round
        // trip to the busy wineserver and 4 KB reads of a few hundred KB took a second by
        // themselves on a loaded machine.
        std::vector<char> drain(4u << 20);
        uint64_t drained = 0;
        uint64_t start = NowMs();
        std::thread deleting([&dll, &key] { dll.GoDelChannel(key.c_str()); });
        int got = 1;
        while (got > 0) {
            got = open->Read(drain.data(), drain.size(), Deadline::In(3000));
            if (got > 0) drained += static_cast<uint64_t>(got);
        }
        uint64_t ended = NowMs() - start;
        EXPECT_LT(ended, 1000u) << "the channel's tunnels outlived it (" << drained << " bytes read after the delete)";
        deleting.join();
        printf("tunnel peers: node %zu done after %llu ms, its tunnel ended %llu ms after the delete (%llu bytes read "
               "meanwhile) %s\n",
               i, static_cast<unsigned long long>(NowMs() - began), static_cast<unsigned long long>(ended),
               static_cast<unsigned long long>(drained), curl["ms"].c_str());
    }
}

TEST(TunnelPeers, FailoverFromADeadNodeToAnEncryptedOne) {
    REQUIRE_TUNNEL_PEERS();
    const TunnelDll& dll = TheDll();
    ASSERT_NE(dll.module, nullptr);
    const PeerSet& p = Peers();
    const Node vless = Nodes()[5];
    std::string dead = p["DEAD_NODE"];
    std::string key = "127.0.0.1:" + std::to_string(dll.GoGetPort("127.0.0.1", 35500));
    dll.GoAddChannelProxy(key.c_str(), dead.c_str());
    dll.GoAddChannelProxy(key.c_str(), vless.link.c_str());
    std::string addr = dll.GoAddChannel("CorvoAccess2026", key.c_str(), "", "", 2, 30, 0, 0);
    ASSERT_EQ(addr, key);
    ASSERT_TRUE(dll.GoActiveChannelProxy(key.c_str(), dead.c_str()));
    dll.GoSetChannelProxyMode(key.c_str(), 2);
    dll.GoSetChannelAutoMode(key.c_str(), 0);
    EXPECT_FALSE(FetchThrough("socks5://" + addr, p.Origin("/ip")).ok);
    // With failover on, the connection goes through the working encrypted node instead.
    dll.GoSetChannelAutoMode(key.c_str(), 1);
    HttpResponse r = FetchThrough("socks5://" + addr, p.Origin("/ip"));
    EXPECT_EQ(r.body, vless.exit) << r.error;
    dll.GoDelChannel(key.c_str());
}

TEST(TunnelPeers, WrongSecretFailsOnceWithinTheTimeOut) {
    REQUIRE_TUNNEL_PEERS();
    const TunnelDll& dll = TheDll();
    ASSERT_NE(dll.module, nullptr);
    EventRecorder& rec = EventRecorder::Get();
    rec.Clear();
    // The shadowsocks server keeps such connections open and silent: only the time-out ends
    // them, and it must.
    // A wrong trojan password goes to the server's fallback, which is not the origin.
    std::vector<std::string> wrong;
    for (int i = 0; !Peers()["WRONG_" + std::to_string(i)].empty(); ++i) wrong.push_back(Peers()["WRONG_" + std::to_string(i)]);
    ASSERT_EQ(wrong.size(), 4u);
    uint64_t start = NowMs();
    for (size_t i = 0; i < wrong.size(); ++i) {
        int n = static_cast<int>(i);
        dll.GoTestlatency(&EventRecorder::Callback, 0, Tag(30, n).c_str(), n, wrong[i].c_str(), 3);
    }
    for (size_t i = 0; i < wrong.size(); ++i) {
        SCOPED_TRACE(wrong[i]);
        auto events = FinalEvents(13, static_cast<int>(i), 60000);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(Field(events[0].payload, 8), "");
        EXPECT_NE(Field(events[0].payload, 11), "");
        // Ended by the 3 s time-out at the latest; the bound only tells it from no end at all.
        EXPECT_LT(events[0].atMs - start, 30000u);
    }
}

TEST(TunnelPeers, CertificatesAndNamesFollowTheLink) {
    REQUIRE_TUNNEL_PEERS();
    const PeerSet& p = Peers();
    const struct {
        const char* name;
        std::string link;
        std::string exit;  // empty: refused
    } cases[] = {
        // Nobody issued this certificate: only a link that allows it reaches the server.
        {"self-signed", p["SELF_NODE"], ""},
        {"self-signed, insecure allowed", p["SELF_INSECURE"], p["SELF_EXIT"]},
        // The server holds certificates for "localhost" (its first) and "other.example" and
        // picks by the name sent: only the link's own name gets the one that verifies.
        {"the link's name is sent", p["SNI_OTHER"], Nodes()[9].exit},
        {"a name the certificates do not hold", p["SNI_WRONG"], ""},
        // TLS 1.2 with RSA-PSS: the dialer's second, legacy try.
        {"TLS 1.2 front", p["TLS12_NODE"], Nodes()[5].exit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse r = FetchThrough(c.link, p.Origin("/ip"), 5000);
        if (c.exit.empty()) {
            EXPECT_FALSE(r.ok) << r.body;
            EXPECT_NE(r.error.find("tls"), std::string::npos) << r.error;
        } else {
            EXPECT_EQ(r.body, c.exit) << r.error;
        }
    }
}

TEST(TunnelPeers, SeventyThousandSmallWrites) {
    REQUIRE_TUNNEL_PEERS();
    // Each small write from the client becomes a chunk of its own, as a relay loop encodes each
    // read: the nonce counters of shadowsocks and the 16-bit chunk counter of vmess pass their
    // carries and wrap, and the server must still read every chunk. The chunks are gathered
    // before sending, so the run costs no system call per write.
    const int kWrites = 70001;
    const std::string piece = "0123456789";
    std::string origin = Peers()["ORIGIN"];
    uint16_t originPort = static_cast<uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1)));
    for (int nodeIndex : {0, 3}) {
        const Node node = Nodes()[static_cast<size_t>(nodeIndex)];
        SCOPED_TRACE(node.link);
        std::vector<TunnelHop> hops;
        ASSERT_TRUE(PlanTunnel(node.link, &hops, nullptr));
        proxycore::tunnel::LayerStack stack;
        std::string error;
        ASSERT_TRUE(BuildLayers(hops, "127.0.0.1", originPort, &stack, &error)) << error;
        SocketHandle s(ConnectTcp(hops[0].server, hops[0].port, Deadline::In(5000), &error));
        ASSERT_NE(s.Get(), INVALID_SOCKET) << error;
        std::string wire;
        ASSERT_TRUE(stack.Start(wire));
        size_t total = static_cast<size_t>(kWrites) * piece.size();
        ASSERT_TRUE(stack.Send("POST /upload HTTP/1.1\r\nHost: origin\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n",
                               wire));
        for (int i = 0; i < kWrites; ++i) {
            ASSERT_TRUE(stack.Send(piece, wire));
            if (wire.size() >= 256 * 1024 || i + 1 == kWrites) {
                ASSERT_TRUE(SendAll(s.Get(), wire, Deadline::In(10000))) << i;
                wire.clear();
            }
        }
        std::string answer;
        char buffer[4096];
        while (answer.find("\r\n\r\n") == std::string::npos || answer.substr(answer.find("\r\n\r\n") + 4).empty()) {
            int n = RecvSome(s.Get(), buffer, sizeof buffer, Deadline::In(10000));
            ASSERT_GT(n, 0) << answer;
            std::string back;
            ASSERT_TRUE(stack.Receive(std::string_view(buffer, static_cast<size_t>(n)), answer, back));
        }
        EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), std::to_string(total)) << answer;
    }
}
