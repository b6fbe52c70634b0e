// TLS settings of nodes from share links, the trojan layer's header, and the whole stack (trojan over
// TLS over a real socket) through Debian's trojan server to an origin.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "proxycore/core/proxy_link.h"
#include "proxycore/net/layer_handshake.h"
#include "proxycore/net/tunnel_plan.h"
#include "proxycore/tunnel/tls_layer.h"
#include "proxycore/tunnel/trojan_layer.h"
#include "proxycore/tunnel/trojan_vless.h"
#include "tls_test_support.h"

using namespace proxycore::net;
using namespace proxycore::tunnel;
using proxycore::ParseProxyLink;
using proxycore::Value;

// Each link takes the path a dialer takes, ParseProxyLink, then HopFromProxy, then TlsOptionsOf,
// and the result is compared field by field. The first row also shows that the password is
// percent-decoded ("p%40ss" becomes "p@ss") and that the server name stands in when the link names
// none.
TEST(TunnelPlanTls, SettingsFromShareLinks) {
    const struct {
        const char* link;
        const char* sni;  // nullptr: refused
        std::vector<std::string> alpn;
        bool insecure;
        const char* password;
    } cases[] = {
        {"trojan://p%40ss@srv.example:443#a", "srv.example", {}, false, "p@ss"},
        {"trojan://pw@srv.example:8443?sni=front.example&alpn=h2,http/1.1&allowInsecure=1#b", "front.example",
         {"h2", "http/1.1"}, true, "pw"},
        {"trojan://pw@srv.example:443?peer=peer.example&security=tls#c", "peer.example", {}, false, "pw"},
        {"trojan://pw@srv.example:443?type=tcp&insecure=1#d", "srv.example", {}, true, "pw"},
        {"trojan://pw@srv.example:443?type=ws&host=cdn.example&path=/t#e", "cdn.example", {}, false, "pw"},
        {"trojan://pw@srv.example:443?type=grpc&serviceName=g#f", nullptr, {}, false, ""},
        {"trojan://pw@srv.example:443?security=reality&pbk=abc&sid=01#g", nullptr, {}, false, ""},
        {"vless://12345678-1234-1234-1234-123456789012@srv.example:443?security=tls&flow=xtls-rprx-vision#h", nullptr, {},
         false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        Value proxy;
        ASSERT_TRUE(ParseProxyLink(c.link, &proxy));
        TunnelHop hop;
        std::string why;
        bool ok = HopFromProxy(proxy, &hop, &why);
        // A refused link still has to parse: the refusal belongs to HopFromProxy, which must also
        // give a reason. Leaving the round here matters, because c.sni is null and the string
        // comparison further down would read through it.
        if (!c.sni) {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(why.empty());
            continue;
        }
        ASSERT_TRUE(ok) << why;
        EXPECT_EQ(hop.server, "srv.example");
        EXPECT_EQ(hop.password, c.password);
        EXPECT_TRUE(hop.tls) << "trojan has no plain form";
        TlsOptions tls = TlsOptionsOf(hop);
        EXPECT_EQ(tls.sni, c.sni);
        EXPECT_EQ(tls.alpn, c.alpn);
        EXPECT_EQ(tls.insecure, c.insecure);
        // None of the accepted links asks for this, so it must stay off, even where certificate
        // checks are turned off.
        EXPECT_FALSE(tls.legacyRsa);
    }
}

TEST(TunnelPlanTls, ServerNameFallsBackToTheWebSocketHostThenTheServer) {
    const struct {
        const char* link;
        const char* name;
    } cases[] = {
        {"trojan://pw@srv.example:443?type=ws&host=cdn.example&sni=own.example", "own.example"},
        {"trojan://pw@srv.example:443?type=ws&host=cdn.example", "cdn.example"},
        {"vless://12345678-1234-1234-1234-123456789012@srv.example:443?type=ws&security=tls&host=cdn.example",
         "cdn.example"},
        {"vless://12345678-1234-1234-1234-123456789012@srv.example:443?security=tls&sni=v.example", "v.example"},
        {"trojan://pw@10.0.0.9:443", "10.0.0.9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        Value proxy;
        ASSERT_TRUE(ParseProxyLink(c.link, &proxy));
        EXPECT_EQ(TunnelServerName(proxy), c.name);
    }
}

TEST(TrojanLayer, HeaderLeavesFirstAndOnce) {
    TunnelTarget target{"origin.example", 8080};
    // The expected header comes from the same function and arguments, so this test pins when the
    // header is sent and how often, not what its bytes are.
    const std::string header = TrojanRequest("secret", target);
    ASSERT_FALSE(header.empty());
    {
        TrojanLayer layer("secret", target);
        std::string out;
        EXPECT_TRUE(layer.Start(out));
        // Every call appends to the same string, so a header sent twice, or bytes added by the
        // empty Send, would show up in the comparison below.
        EXPECT_TRUE(layer.Send("GET", out));
        EXPECT_TRUE(layer.Send("", out));
        EXPECT_TRUE(layer.Send(" /", out));
        EXPECT_EQ(out, header + "GET /");
        std::string up, back;
        // The length is passed because the literal would otherwise end at its zero byte. Received
        // data must come through unchanged, with nothing owed to the server.
        EXPECT_TRUE(layer.Receive(std::string("a\0b", 3), up, back));
        EXPECT_EQ(up, std::string("a\0b", 3));
        EXPECT_EQ(back, "");
    }
    {
        // A stack that never calls Start still sends the header before the data.
        TrojanLayer layer("secret", target);
        std::string out;
        EXPECT_TRUE(layer.Send("x", out));
        EXPECT_EQ(out, header + "x");
    }
    {
        // Port 0 makes no valid target. Start and Send must both fail and leave the output empty,
        // so that no data goes out without a header.
        TrojanLayer layer("secret", TunnelTarget{"origin.example", 0});
        std::string out;
        EXPECT_FALSE(layer.Start(out));
        EXPECT_FALSE(layer.Send("x", out));
        EXPECT_EQ(out, "");
    }
}

// The layers over a real socket, as a dialer drives them: the handshake, then an HTTP request
// to the origin through the server. With a wrong password the server hands the connection to
// its fallback, which is not the origin.
TEST(PeersTrojan, RequestThroughTrojanReachesTheOriginOnlyWithThePassword) {
    // Skips by returning from the test, so it has to come before the peers' values are read into
    // the table.
    REQUIRE_TLS_PEERS();
    const struct {
        std::string password;
        const char* expect;
        // Each row forbids the text the other one expects, so an answer from the wrong place fails
        // even if it also holds the right words.
        const char* never;
    } cases[] = {
        {TlsPeers()["TROJAN_PASSWORD"], "origin says hello", "fallback"},
        {"not-the-password", "fallback", "origin says hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        Value proxy;
        std::string link = "trojan://" + c.password + "@localhost:" + std::to_string(TlsPeers().Port("TROJAN")) +
                           "?alpn=http/1.1#t";
        ASSERT_TRUE(ParseProxyLink(link, &proxy));
        TunnelHop hop;
        std::string error;
        ASSERT_TRUE(HopFromProxy(proxy, &hop, &error)) << error;
        TlsLayer tls(TlsOptionsOf(hop));
        TrojanLayer trojan(hop.password, TunnelTarget{"127.0.0.1", TlsPeers().Port("ORIGIN")});
        // The pair keeps references only, so both layers are declared before it and outlive it.
        // Trojan is the upper layer: its header and data pass through TLS on their way out.
        LayerPair stack(trojan, tls);
        SocketHandle sock(ConnectTcp("127.0.0.1", hop.port, Deadline::In(5000), &error));
        ASSERT_TRUE(sock.Valid()) << error;
        std::string answer;
        // A wrong password must not fail here: both rows expect the handshake to succeed, and only
        // the answer tells them apart. The string is handed on to the pump, which appends to it.
        ASSERT_TRUE(RunLayerHandshake(sock.Get(), stack, Deadline::In(10000), answer, &error)) << error;
        EXPECT_EQ(tls.AlpnChosen(), "http/1.1");
        ASSERT_TRUE(SendThrough(sock.Get(), stack, "GET /hello HTTP/1.0\r\nHost: origin\r\n\r\n", Deadline::In(5000)));
        // The server ends with close_notify and keeps its socket until ours comes back: the
        // answer's end must not wait for a time-out.
        constexpr int kPumpMs = 60000;
        auto start = std::chrono::steady_clock::now();
        // The wanted size of 1 MiB is far more than the answer, so the pump runs until the
        // connection ends. It also returns true when its deadline passes, which is why the time is
        // checked separately: 30000 ms at most, half the deadline.
        EXPECT_TRUE(PumpUntil(sock.Get(), stack, answer, 1 << 20, Deadline::In(kPumpMs))) << tls.Error();
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
                  kPumpMs / 2);
        EXPECT_TRUE(tls.Closed());
        EXPECT_NE(answer.find(c.expect), std::string::npos) << answer;
        EXPECT_EQ(answer.find(c.never), std::string::npos) << answer;
    }
}
