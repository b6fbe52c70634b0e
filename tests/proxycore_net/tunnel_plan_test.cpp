// Encrypted nodes: which links the tunnel layers carry and which stay refused with the
// familiar text, the hop parameters read from the core's own parser, the layer order of a
// chain and of TLS under a transport, and the relay loops pumping a layered tunnel against an
// in-process server that answers, then closes, breaks its stream or ends it inside the
// protocol.
#include <gtest/gtest.h>

#include <thread>

#include "proxycore/net/node_info.h"
#include "proxycore/net/text_parse.h"
#include "proxycore/net/relay_loop.h"
#include "proxycore/net/tunnel_plan.h"
#include "proxycore/tunnel/shadowsocks_aead.h"
#include "proxycore/tunnel/trojan_vless.h"

using namespace proxycore::net;
namespace tunnel = proxycore::tunnel;

namespace {

const std::string kUuid = "b831381d-6324-4d53-ad4f-8cda48b30811";

std::string Ss(const std::string& method, const std::string& extra = "") {
    return "ss://" + EncodeBase64(method + ":secret") + "@127.0.0.1:8388" + extra + "#ss";
}
std::string Vless(const std::string& query) { return "vless://" + kUuid + "@10.0.0.9:443?" + query + "#v"; }
std::string Vmess(const std::string& fields) {
    return "vmess://" + EncodeBase64("{\"v\":\"2\",\"ps\":\"vm\",\"add\":\"10.0.0.8\",\"port\":\"10086\",\"id\":\"" + kUuid +
                                     "\"" + fields + "}");
}

}  // namespace

TEST(TunnelPlan, WhichEncryptedNodesAreCarried) {
    struct Case {
        const char* name;
        std::string link;
        bool carried;
    } cases[] = {
        {"ss aes-128-gcm", Ss("aes-128-gcm"), true},
        {"ss aes-192-gcm", Ss("aes-192-gcm"), true},
        {"ss chacha20-ietf-poly1305", Ss("chacha20-ietf-poly1305"), true},
        {"ss chacha20-poly1305", Ss("chacha20-poly1305"), true},
        {"ss stream cipher", Ss("aes-256-cfb"), false},
        {"ss xchacha20", Ss("xchacha20-ietf-poly1305"), false},
        {"ss 2022", Ss("2022-blake3-aes-128-gcm"), false},
        {"ss plug-in", Ss("aes-128-gcm", "/?plugin=obfs-local%3Bobfs%3Dhttp"), false},
        {"vless tcp", Vless("type=tcp&security=none"), true},
        {"vless ws", Vless("type=ws&path=%2Fp&host=cdn.example"), true},
        {"vless flow", Vless("security=tls&flow=xtls-rprx-vision"), false},
        {"vless reality", Vless("security=reality&pbk=abc&sid=01"), false},
        {"vless tls", Vless("security=tls&sni=a.example"), true},
        {"vless ws tls", Vless("type=ws&security=tls&host=cdn.example"), true},
        {"vless grpc", Vless("type=grpc&serviceName=x"), false},
        {"vless h2", Vless("type=h2"), false},
        {"vless httpupgrade", Vless("type=httpupgrade"), false},
        {"vless kcp", Vless("type=kcp"), false},
        {"vless quic", Vless("type=quic"), false},
        {"vless xhttp", Vless("type=xhttp"), false},
        {"vless tcp with http header", Vless("type=tcp&headerType=http"), false},
        {"vmess auto", Vmess(",\"aid\":\"0\",\"net\":\"tcp\",\"scy\":\"auto\""), true},
        {"vmess ws zero", Vmess(",\"aid\":0,\"net\":\"ws\",\"path\":\"/v\",\"scy\":\"zero\""), true},
        {"vmess none", Vmess(",\"scy\":\"none\""), true},
        {"vmess chacha20", Vmess(",\"scy\":\"chacha20-poly1305\""), true},
        {"vmess alterId 1", Vmess(",\"aid\":\"1\""), false},
        {"vmess aes-128-cfb", Vmess(",\"scy\":\"aes-128-cfb\""), false},
        {"vmess tls", Vmess(",\"tls\":\"tls\""), true},
        {"vmess ws tls", Vmess(",\"net\":\"ws\",\"tls\":\"tls\""), true},
        {"trojan", "trojan://pw@10.0.0.1:443#t", true},
        {"trojan ws", "trojan://pw@10.0.0.1:443?type=ws&path=%2Ft#t", true},
        {"trojan grpc", "trojan://pw@10.0.0.1:443?type=grpc&serviceName=g#t", false},
        {"trojan reality", "trojan://pw@10.0.0.1:443?security=reality&pbk=abc&sid=01#t", false},
        {"trojan without a password", "trojan://@10.0.0.1:443#t", false},
        {"hysteria2", "hysteria2://pw@10.0.0.1:443#h", false},
        {"chain ss then vless", Ss("aes-128-gcm") + "|^" + Vless("type=ws"), true},
        {"chain with a trojan hop", Ss("aes-128-gcm") + "|^trojan://pw@10.0.0.1:443", true},
        {"chain with a trojan grpc hop", Ss("aes-128-gcm") + "|^trojan://pw@10.0.0.1:443?type=grpc", false},
        {"chain with a plain hop", "socks5://10.0.0.1:1080|^" + Ss("aes-128-gcm"), false},
        {"chain with an empty hop", Ss("aes-128-gcm") + "|^", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeInfo node;
        ASSERT_TRUE(ParseNodeLink(c.link, &node)) << c.link;
        EXPECT_EQ(node.Tunnelable(), c.carried) << c.link;
        if (!c.carried) {
            // Refusals keep the text users already know.
            EXPECT_NE(node.RefusalText().find(": protocol not supported by this core"), std::string::npos)
                << node.RefusalText();
        }
    }
}

TEST(TunnelPlan, HopParametersFromTheLink) {
    std::vector<TunnelHop> hops;
    ASSERT_TRUE(PlanTunnel(Vmess(",\"net\":\"ws\",\"path\":\"/ray\",\"host\":\"cdn.example\",\"scy\":\"zero\""), &hops,
                           nullptr));
    ASSERT_EQ(hops.size(), 1u);
    EXPECT_EQ(hops[0].type, "vmess");
    EXPECT_EQ(hops[0].server, "10.0.0.8");
    EXPECT_EQ(hops[0].port, 10086);
    EXPECT_EQ(hops[0].cipher, "zero");
    EXPECT_TRUE(hops[0].webSocket);
    EXPECT_EQ(hops[0].wsPath, "/ray");
    EXPECT_EQ(hops[0].wsHost, "cdn.example");
    EXPECT_EQ(hops[0].sni, "cdn.example") << "without a server name the ws Host is the SNI";

    ASSERT_TRUE(PlanTunnel(Vless("type=ws"), &hops, nullptr));
    EXPECT_EQ(hops[0].wsPath, "/");
    EXPECT_EQ(hops[0].wsHost, "10.0.0.9");
    EXPECT_EQ(hops[0].sni, "10.0.0.9");

    // The node's key is the server the traffic leaves from, also for base64 links.
    NodeInfo node;
    ASSERT_TRUE(ParseNodeLink(Vmess(""), &node));
    EXPECT_EQ(node.Key(), "10.0.0.8:10086");
    ASSERT_TRUE(ParseNodeLink(Ss("aes-128-gcm") + "|^" + Vmess(""), &node));
    EXPECT_EQ(node.Key(), "10.0.0.8:10086");

    // A pasted text cannot stack hops without end.
    std::string longChain = Ss("aes-128-gcm");
    for (int i = 0; i < 20; ++i) longChain += "|^" + Ss("aes-128-gcm");
    EXPECT_FALSE(PlanTunnel(longChain, &hops, nullptr));
}

TEST(TunnelPlan, ChainHopsAskForTheNextHopFirstHopOutermost) {
    std::vector<TunnelHop> hops;
    ASSERT_TRUE(PlanTunnel(Ss("aes-256-gcm") + "|^" + Vless("type=tcp"), &hops, nullptr));
    ASSERT_EQ(hops.size(), 2u);
    tunnel::LayerStack stack;
    std::string error;
    ASSERT_TRUE(BuildLayers(hops, "example.org", 80, &stack, &error)) << error;
    std::string wire;
    ASSERT_TRUE(stack.Start(wire));
    ASSERT_TRUE(stack.Send("GET /", wire));

    // The first hop's server (shadowsocks) is asked for the second hop's server, and carries
    // the vless request for the real target inside.
    tunnel::SsAeadDecoder first;
    ASSERT_TRUE(first.Init(tunnel::AeadKind::Aes256Gcm, tunnel::SsMasterKey("secret", 32)));
    std::string plain;
    ASSERT_TRUE(first.Feed(wire, plain));
    std::string expected;
    ASSERT_TRUE(tunnel::AppendAddress(tunnel::AddressStyle::Socks, {"10.0.0.9", 443}, expected));
    tunnel::AppendPort(443, expected);
    std::string id;
    ASSERT_TRUE(tunnel::ParseUuid(kUuid, id));
    expected += tunnel::VlessRequest(id, {"example.org", 80}) + "GET /";
    EXPECT_EQ(plain, expected);
}

namespace {

// How the in-process server ends its answer.
enum class Ending { Close, ForgedFrame, ShortFrameThenClose, OversizedLength };

// Reads the client's request through a shadowsocks server's eyes, answers "pong" and ends as
// told. Runs on its own thread; every failure just closes.
void ServeOnce(SOCKET listener, Ending ending, std::string* request) {
    try {
        SocketHandle s(accept(listener, nullptr, nullptr));
        std::string key = tunnel::SsMasterKey("secret", 16);
        tunnel::SsAeadDecoder decoder;
        decoder.Init(tunnel::AeadKind::Aes128Gcm, key);
        char buffer[4096];
        while (request->find("ping") == std::string::npos) {
            int n = RecvSome(s.Get(), buffer, sizeof buffer, Deadline::In(5000));
            if (n <= 0 || !decoder.Feed(std::string_view(buffer, static_cast<size_t>(n)), *request)) return;
        }
        tunnel::SsAeadEncoder encoder;
        std::string salt(16, 's');
        encoder.Init(tunnel::AeadKind::Aes128Gcm, key, salt);
        std::string answer;
        encoder.Seal("pong", answer);
        if (ending == Ending::ForgedFrame) {
            encoder.Seal("more", answer);
            answer.back() ^= 1;
        } else if (ending == Ending::ShortFrameThenClose) {
            std::string more;
            encoder.Seal("more", more);
            answer += more.substr(0, more.size() - 3);
        } else if (ending == Ending::OversizedLength) {
            // A length above the format's 0x3FFF, sealed correctly with the next nonce.
            tunnel::AeadCipher cipher;
            cipher.SetKey(tunnel::AeadKind::Aes128Gcm, tunnel::SsSubkey(key, salt));
            uint8_t nonce[tunnel::kAeadNonceSize] = {2};
            cipher.Seal(nonce, std::string("\x40\x00", 2), {}, answer);
        }
        SendAll(s.Get(), answer, Deadline::In(5000));
        if (ending != Ending::Close && ending != Ending::ShortFrameThenClose) {
            // Stays open: the client must end the tunnel on its own.
            RecvSome(s.Get(), buffer, sizeof buffer, Deadline::In(5000));
        }
    } catch (...) {
    }
}

}  // namespace

TEST(TunnelPlan, RelayLoopsEndABrokenOrClosedTunnelCleanly) {
    RelayLoops relays(1);
    const struct {
        const char* name;
        Ending ending;
    } cases[] = {{"server closes", Ending::Close},
                 {"forged frame", Ending::ForgedFrame},
                 {"short frame then close", Ending::ShortFrameThenClose},
                 {"oversized length", Ending::OversizedLength}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t port = 0;
        SocketHandle listener(ListenTcp("127.0.0.1", 0, &port, nullptr));
        ASSERT_NE(listener.Get(), INVALID_SOCKET);
        std::string request;
        std::thread server([&] { ServeOnce(listener.Get(), c.ending, &request); });

        // The application's socket pair: app talks to the relay's client side.
        uint16_t appPort = 0;
        SocketHandle appListener(ListenTcp("127.0.0.1", 0, &appPort, nullptr));
        SocketHandle app(ConnectTcp("127.0.0.1", appPort, Deadline::In(5000), nullptr));
        SOCKET clientSide = accept(appListener.Get(), nullptr, nullptr);
        SOCKET upstream = ConnectTcp("127.0.0.1", port, Deadline::In(5000), nullptr);
        ASSERT_NE(upstream, INVALID_SOCKET);

        auto stack = std::make_unique<tunnel::LayerStack>();
        std::vector<TunnelHop> hops;
        ASSERT_TRUE(PlanTunnel("ss://" + EncodeBase64("aes-128-gcm:secret") + "@127.0.0.1:" + std::to_string(port), &hops,
                               nullptr));
        std::string error;
        ASSERT_TRUE(BuildLayers(hops, "origin.example", 8080, stack.get(), &error));
        std::string opening;
        ASSERT_TRUE(stack->Start(opening));
        // As the dialer does: the opening goes out before the relay loops take the tunnel.
        ASSERT_TRUE(SendAll(upstream, opening, Deadline::In(5000)));
        auto counters = std::make_shared<TrafficCounters>();
        relays.Add(clientSide, upstream, {}, {}, counters, std::make_shared<std::atomic<bool>>(false), std::move(stack));
        ASSERT_TRUE(SendAll(app.Get(), std::string("ping"), Deadline::In(5000)));

        std::string got;
        // The end is told from a wait that runs out: that wait is a minute, the bound half of it.
        uint64_t start = NowMs();
        for (;;) {
            char buffer[256];
            int n = RecvSome(app.Get(), buffer, sizeof buffer, Deadline::In(60000));
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        server.join();
        // What came before the break reaches the application, then its end, at once.
        EXPECT_EQ(got, "pong");
        EXPECT_LT(NowMs() - start, 30000u);
        EXPECT_EQ(counters->up.load(), 4u);
        EXPECT_EQ(counters->down.load(), 4u);
        EXPECT_NE(request.find("origin.example"), std::string::npos);
    }
    for (int i = 0; i < 50 && relays.Active() > 0; ++i) Sleep(20);
    EXPECT_EQ(relays.Active(), 0);
}

TEST(TunnelPlan, TlsGoesUnderTheTransportOfEachTlsHop) {
    const struct {
        const char* name;
        std::string link;
        std::vector<bool> tlsPerHop;
        size_t layers;
    } cases[] = {
        {"vless tcp", Vless("type=tcp"), {false}, 1},
        {"vless tls", Vless("security=tls&sni=a.example"), {true}, 2},
        {"vless ws tls", Vless("type=ws&security=tls&host=cdn.example"), {true}, 3},
        {"trojan ws", "trojan://pw@10.0.0.1:443?type=ws&path=%2Ft#t", {true}, 3},
        {"ss then trojan", Ss("aes-128-gcm") + "|^trojan://pw@10.0.0.1:443#t", {false, true}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TunnelHop> hops;
        ASSERT_TRUE(PlanTunnel(c.link, &hops, nullptr));
        tunnel::LayerStack stack;
        std::vector<const tunnel::TlsLayer*> tls;
        std::string error;
        ASSERT_TRUE(BuildLayers(hops, "example.org", 80, &stack, &error, &tls)) << error;
        EXPECT_EQ(stack.Size(), c.layers);
        ASSERT_EQ(tls.size(), c.tlsPerHop.size());
        for (size_t i = 0; i < tls.size(); ++i) EXPECT_EQ(tls[i] != nullptr, c.tlsPerHop[i]) << i;
        std::string wire;
        ASSERT_TRUE(stack.Start(wire));
        ASSERT_TRUE(stack.Send("GET /secret", wire));
        if (c.tlsPerHop.front()) {
            // Only a client hello leaves before the handshake: the upgrade request, the
            // protocol header and the data wait under TLS.
            ASSERT_GE(wire.size(), 5u);
            EXPECT_EQ(wire[0], '\x16');
            EXPECT_EQ(wire.find("GET /"), std::string::npos);
        }
    }
}

namespace {

// A protocol that ends its stream inside itself, as TLS does with close_notify: "|end" from
// the server ends it, and "bye" is owed back, which the server waits for before it closes.
class InBandEndLayer : public tunnel::TunnelLayer {
public:
    bool Send(std::string_view data, std::string& toServer) override {
        if (closed) return false;
        toServer.append(data.data(), data.size());
        return true;
    }
    bool Receive(std::string_view data, std::string& toClient, std::string& toServer) override {
        if (closed) return true;
        size_t end = data.find("|end");
        toClient.append(data.data(), std::min(end, data.size()));
        if (end != std::string_view::npos) {
            closed = true;
            toServer += "bye";
        }
        return true;
    }
    bool Finish(std::string&) override { return !closed; }
    bool Closed() const override { return closed; }

private:
    bool closed = false;
};

}  // namespace

TEST(TunnelPlan, RelayLoopsEndTheClientWhenTheServerEndsInsideTheProtocol) {
    RelayLoops relays(1);
    uint16_t port = 0;
    SocketHandle listener(ListenTcp("127.0.0.1", 0, &port, nullptr));
    ASSERT_NE(listener.Get(), INVALID_SOCKET);
    std::string seen;  // what the server read, once its client is gone
    std::thread server([&] {
        try {
            SocketHandle s(accept(listener.Get(), nullptr, nullptr));
            char buffer[256];
            while (seen.find("ping") == std::string::npos) {
                int n = RecvSome(s.Get(), buffer, sizeof buffer, Deadline::In(5000));
                if (n <= 0) return;
                seen.append(buffer, static_cast<size_t>(n));
            }
            SendAll(s.Get(), std::string("pong|end"), Deadline::In(5000));
            // The socket stays open until the tunnel closes it.
            for (int n = 1; n > 0;) {
                n = RecvSome(s.Get(), buffer, sizeof buffer, Deadline::In(5000));
                if (n > 0) seen.append(buffer, static_cast<size_t>(n));
            }
        } catch (...) {
        }
    });
    uint16_t appPort = 0;
    SocketHandle appListener(ListenTcp("127.0.0.1", 0, &appPort, nullptr));
    SocketHandle app(ConnectTcp("127.0.0.1", appPort, Deadline::In(5000), nullptr));
    SOCKET clientSide = accept(appListener.Get(), nullptr, nullptr);
    SOCKET upstream = ConnectTcp("127.0.0.1", port, Deadline::In(5000), nullptr);
    ASSERT_NE(upstream, INVALID_SOCKET);
    auto stack = std::make_unique<tunnel::LayerStack>();
    stack->Push(std::make_unique<InBandEndLayer>());
    auto counters = std::make_shared<TrafficCounters>();
    relays.Add(clientSide, upstream, {}, {}, counters, std::make_shared<std::atomic<bool>>(false), std::move(stack));
    ASSERT_TRUE(SendAll(app.Get(), std::string("ping"), Deadline::In(5000)));

    std::string got;
    uint64_t start = NowMs();
    for (;;) {
        char buffer[256];
        int n = RecvSome(app.Get(), buffer, sizeof buffer, Deadline::In(60000));
        if (n <= 0) {
            EXPECT_EQ(n, 0) << "a clean end, not an error or a time-out";
            break;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, "pong");
    EXPECT_LT(NowMs() - start, 30000u) << "the end came only with a time-out";
    // What the client still says has nowhere to go and must not break what was delivered.
    EXPECT_TRUE(SendAll(app.Get(), std::string("late"), Deadline::In(2000)));
    app.Close();
    server.join();
    EXPECT_EQ(seen, "pingbye");
    EXPECT_EQ(counters->down.load(), 4u);
    for (int i = 0; i < 50 && relays.Active() > 0; ++i) Sleep(20);
    EXPECT_EQ(relays.Active(), 0);
}
