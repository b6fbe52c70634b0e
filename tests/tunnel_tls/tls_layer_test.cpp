// The TLS layer on its own (what it sends first, what it refuses) and against the peers of
// tls_peers_test.sh over real sockets: both versions, data both ways in odd pieces, the
// certificate checks, SNI and ALPN as the server saw them, and every way a stream can end.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "proxycore/net/layer_handshake.h"
#include "proxycore/tunnel/tls_layer.h"
#include "tls_test_support.h"

using namespace proxycore::net;
using namespace proxycore::tunnel;

namespace {

::testing::Environment* const trust = ::testing::AddGlobalTestEnvironment(new TrustTestAuthority);

TlsOptions Options(std::string sni, bool insecure = false, std::vector<std::string> alpn = {}) {
    TlsOptions o;
    o.sni = std::move(sni);
    o.insecure = insecure;
    o.alpn = std::move(alpn);
    return o;
}

// A layer past Start, as a server's first answer would meet it.
struct Started {
    TlsLayer layer;
    std::string hello;
    explicit Started(TlsOptions o) : layer(std::move(o)) { EXPECT_TRUE(layer.Start(hello)); }
};

struct Connection {
    // The TLS 1.2 peer has an RSA key and signs with RSA-PSS: it takes the legacy form (see
    // RsaPssUnderTlsTwelveTakesTheLegacyRetry).
    static TlsOptions Adapt(const std::string& peer, TlsOptions o) {
        o.legacyRsa = o.legacyRsa || peer == "ECHO12";
        return o;
    }

    SocketHandle sock;
    TlsLayer layer;
    std::string leftover;
    std::string error;
    bool ok = false;
    Connection(const std::string& peer, TlsOptions o, int ms = 10000) : layer(Adapt(peer, std::move(o))) {
        sock = SocketHandle(ConnectTcp("127.0.0.1", TlsPeers().Port(peer), Deadline::In(5000), &error));
        if (sock.Valid()) ok = RunLayerHandshake(sock.Get(), layer, Deadline::In(ms), leftover, &error);
    }
    // The echo servers' first line.
    std::string Greeting() {
        PumpUntil(sock.Get(), layer, leftover, 1, Deadline::In(5000));
        for (int i = 0; i < 50 && leftover.find('\n') == std::string::npos; ++i)
            PumpUntil(sock.Get(), layer, leftover, leftover.size() + 1, Deadline::In(5000));
        size_t end = leftover.find('\n');
        std::string line = leftover.substr(0, end);
        leftover.erase(0, end == std::string::npos ? end : end + 1);
        return line;
    }
};

}  // namespace

TEST(TlsLayer, ClientHelloCarriesTheServerNameAndAlpn) {
    Started s(Options("node.example", false, {"h2", "", "http/1.1"}));
    ASSERT_GE(s.hello.size(), 5u);
    EXPECT_EQ(s.hello[0], '\x16');  // a handshake record
    EXPECT_NE(s.hello.find("node.example"), std::string::npos);
    EXPECT_NE(s.hello.find("\x02h2\x08http/1.1"), std::string::npos);  // the list as sent, the empty name left out
    EXPECT_FALSE(s.layer.Established());
    EXPECT_TRUE(s.layer.Error().empty()) << s.layer.Error();
}

TEST(TlsLayer, NoServerNameIsRefusedUnlessInsecure) {
    TlsLayer checked(Options(""));
    std::string out;
    EXPECT_FALSE(checked.Start(out));
    EXPECT_NE(checked.Error().find("no server name"), std::string::npos) << checked.Error();
    TlsLayer insecure(Options("", true));
    EXPECT_TRUE(insecure.Start(out));
}

// What a server that is not a TLS server, or a broken one, may answer a client hello with:
// each ends the layer for good, with a reason, and nothing reaches the client.
TEST(TlsLayer, AnswersThatAreNotTlsEndTheLayer) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"an HTTP answer", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"},
        {"a fatal alert", std::string("\x15\x03\x03\x00\x02\x02\x28", 7)},
        {"a record longer than TLS allows", std::string("\x16\x03\x03\xff\xff", 5) + std::string(64, 'x')},
        {"an unknown record type", std::string("\x63\x03\x03\x00\x04" "abcd", 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Started s(Options("node.example"));
        std::string toClient, toServer;
        EXPECT_FALSE(s.layer.Receive(c.bytes, toClient, toServer));
        EXPECT_TRUE(s.layer.Failed());
        EXPECT_FALSE(s.layer.Error().empty());
        EXPECT_EQ(toClient, "");
        EXPECT_FALSE(s.layer.Receive("more", toClient, toServer));
        EXPECT_FALSE(s.layer.Send("data", toServer));
    }
}

TEST(TlsLayer, PlaintextBeforeTheHandshakeIsKeptWithinItsBound) {
    Started s(Options("node.example"));
    std::string toServer;
    EXPECT_TRUE(s.layer.Send("early", toServer));
    EXPECT_EQ(toServer, "");  // nothing leaves in clear or before the keys exist
    EXPECT_TRUE(s.layer.Send(std::string(kTlsMaxPending - 5, 'x'), toServer));
    EXPECT_FALSE(s.layer.Send("x", toServer));
    EXPECT_NE(s.layer.Error().find("before the handshake"), std::string::npos) << s.layer.Error();
}

// Both versions carry data both ways: sent in odd-sized writes, received in odd-sized pieces,
// with records split at every offset, over more than one record's worth.
TEST(PeersTls, EchoInOddPiecesOverBothVersions) {
    REQUIRE_TLS_PEERS();
    const struct {
        const char* peer;
        const char* version;
    } cases[] = {{"ECHO", "TLSv1.3"}, {"ECHO12", "TLSv1.2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer);
        Connection conn(c.peer, Options("localhost"));
        ASSERT_TRUE(conn.ok) << conn.error;
        EXPECT_EQ(conn.layer.Version(), c.version);
        EXPECT_NE(conn.Greeting().find(std::string("version=") + c.version), std::string::npos);
        std::string sent, echoed;
        size_t size = 1;
        for (int round = 0; round < 6; ++round) {
            std::string batch;
            while (batch.size() < 40000) {
                std::string piece(size, '\0');
                for (size_t i = 0; i < size; ++i) piece[i] = static_cast<char>((sent.size() + batch.size() + i) * 131 % 251);
                batch += piece;
                ASSERT_TRUE(SendThrough(conn.sock.Get(), conn.layer, piece, Deadline::In(5000)));
                size = size * 7 % 17389 + 1;  // 1, 8, 57, 400, 2801, ... past one record's 16 KB
            }
            sent += batch;
            ASSERT_TRUE(PumpUntil(conn.sock.Get(), conn.layer, echoed, sent.size(), Deadline::In(10000)))
                << conn.layer.Error();
            ASSERT_EQ(echoed.size(), sent.size());
        }
        EXPECT_TRUE(echoed == sent);
    }
}

// The handshake's records split at every byte: the layer must wait for the rest of each
// message without losing what it already holds.
TEST(PeersTls, HandshakeFedOneByteAtATime) {
    REQUIRE_TLS_PEERS();
    for (const char* peer : {"ECHO", "ECHO12"}) {
        SCOPED_TRACE(peer);
        TlsLayer layer(Connection::Adapt(peer, Options("localhost")));
        SocketHandle sock(ConnectTcp("127.0.0.1", TlsPeers().Port(peer), Deadline::In(5000), nullptr));
        std::string toServer, plain;
        ASSERT_TRUE(layer.Start(toServer));
        Deadline deadline = Deadline::In(10000);
        char buffer[4096];
        while (!layer.Established() && !layer.Failed() && !deadline.Passed()) {
            ASSERT_TRUE(SendAll(sock.Get(), toServer, deadline));
            toServer.clear();
            int got = RecvSome(sock.Get(), buffer, sizeof buffer, deadline);
            ASSERT_GT(got, 0);
            for (int i = 0; i < got; ++i)
                ASSERT_TRUE(layer.Receive(std::string_view(buffer + i, 1), plain, toServer)) << layer.Error();
        }
        ASSERT_TRUE(layer.Established()) << layer.Error();
        ASSERT_TRUE(SendAll(sock.Get(), toServer, deadline));
        ASSERT_TRUE(PumpUntil(sock.Get(), layer, plain, 1, deadline));
        while (plain.find('\n') == std::string::npos && !deadline.Passed())
            PumpUntil(sock.Get(), layer, plain, plain.size() + 1, deadline);
        EXPECT_EQ(plain.rfind("sni=localhost ", 0), 0u) << plain;
    }
}

TEST(PeersTls, RsaPssUnderTlsTwelveTakesTheLegacyRetry) {
    REQUIRE_TLS_PEERS();
    {
        TlsLayer layer(Options("localhost"));
        SocketHandle sock(ConnectTcp("127.0.0.1", TlsPeers().Port("ECHO12"), Deadline::In(5000), nullptr));
        std::string leftover, error;
        EXPECT_FALSE(RunLayerHandshake(sock.Get(), layer, Deadline::In(10000), leftover, &error));
        EXPECT_TRUE(layer.RsaPssRefused()) << error;
    }
    for (const char* peer : {"ECHO12", "ECHO"}) {
        SCOPED_TRACE(peer);
        TlsOptions o = Options("localhost");
        o.legacyRsa = true;
        Connection conn(peer, o);
        ASSERT_TRUE(conn.ok) << conn.error;
        EXPECT_EQ(conn.layer.Version(), "TLSv1.2");
        EXPECT_FALSE(conn.layer.RsaPssRefused());
    }
    // Any other failure is not taken for this one.
    Connection self("SELF", Options("localhost"));
    EXPECT_FALSE(self.ok);
    EXPECT_FALSE(self.layer.RsaPssRefused());
}

TEST(PeersTls, ServerSeesTheLinksServerNameAndAlpn) {
    REQUIRE_TLS_PEERS();
    const struct {
        const char* sni;
        bool insecure;
        std::vector<std::string> alpn;
        const char* chosen;
        const char* greeting;
    } cases[] = {
        {"localhost", false, {"h2", "http/1.1"}, "http/1.1", "sni=localhost alpn=http/1.1 "},
        // A name the certificate does not carry reaches the server as given when checks are off.
        {"front.corvo.test", true, {}, "", "sni=front.corvo.test alpn=None "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sni);
        Connection conn("ECHO", Options(c.sni, c.insecure, c.alpn));
        ASSERT_TRUE(conn.ok) << conn.error;
        EXPECT_EQ(conn.layer.AlpnChosen(), c.chosen);
        EXPECT_EQ(conn.Greeting().rfind(c.greeting, 0), 0u);
    }
}

TEST(PeersTls, CertificatesAreCheckedUnlessTheLinkAllowsInsecure) {
    REQUIRE_TLS_PEERS();
    const struct {
        const char* peer;
        const char* sni;
        bool insecure;
        const char* error;  // empty: the handshake succeeds
    } cases[] = {
        {"ECHO", "localhost", false, ""},
        {"SELF", "localhost", false, "certificate not trusted"},
        {"SELF", "localhost", true, ""},
        {"OTHER", "localhost", false, "does not match \"localhost\""},
        {"OTHER", "localhost", true, ""},
        {"ECHO", "wrong.corvo.test", false, "does not match"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.peer) + " " + c.sni + (c.insecure ? " insecure" : ""));
        Connection conn(c.peer, Options(c.sni, c.insecure));
        if (*c.error == '\0') {
            EXPECT_TRUE(conn.ok) << conn.error;
            EXPECT_EQ(conn.Greeting().rfind("sni=", 0), 0u);
        } else {
            EXPECT_FALSE(conn.ok);
            EXPECT_FALSE(conn.layer.Established());
            EXPECT_NE(conn.error.find(c.error), std::string::npos) << conn.error;
        }
    }
}

TEST(PeersTls, ServerClosingMidHandshakeFailsAtOnce) {
    REQUIRE_TLS_PEERS();
    // "At once" is told from the handshake's own time-out: the failure must come well before it.
    constexpr int kHandshakeMs = 60000;
    auto start = std::chrono::steady_clock::now();
    Connection conn("MIDWAY", Options("localhost"), kHandshakeMs);
    EXPECT_FALSE(conn.ok);
    EXPECT_NE(conn.error.find("closed during handshake"), std::string::npos) << conn.error;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
              kHandshakeMs / 2);
}

TEST(PeersTls, CloseNotifyFromTheServerEndsWhatComesUp) {
    REQUIRE_TLS_PEERS();
    Connection conn("BYE", Options("localhost"));
    ASSERT_TRUE(conn.ok) << conn.error;
    conn.Greeting();
    PumpUntil(conn.sock.Get(), conn.layer, conn.leftover, 1000, Deadline::In(5000));
    EXPECT_EQ(conn.leftover, "bye\n");
    EXPECT_TRUE(conn.layer.Closed());
    EXPECT_FALSE(conn.layer.Failed()) << conn.layer.Error();
    std::string toClient, toServer;
    EXPECT_TRUE(conn.layer.Receive(std::string("\x17\x03\x03\x00\x01x", 6), toClient, toServer));
    EXPECT_EQ(toClient, "");
    EXPECT_EQ(toServer, "");
    // Our close_notify went back with the server's; nothing more may follow it.
    EXPECT_FALSE(conn.layer.Send("late", toServer));
    EXPECT_EQ(toServer, "");
}

// The server tells a close_notify from a connection that just ends: only Finish gives the
// first.
TEST(PeersTls, FinishSendsCloseNotify) {
    REQUIRE_TLS_PEERS();
    const struct {
        const char* peer;
        bool finish;
        const char* seen;
    } cases[] = {{"ECHO", true, "clean"}, {"ECHO12", true, "clean"}, {"ECHO", false, "ragged"}};
    int n = 0;
    for (const auto& c : cases) {
        std::string sni = "finish" + std::to_string(++n) + "-" + std::to_string(GetTickCount()) + ".corvo.test";
        SCOPED_TRACE(sni);
        {
            Connection conn(c.peer, Options(sni, true));
            ASSERT_TRUE(conn.ok) << conn.error;
            conn.Greeting();
            if (c.finish) {
                std::string toServer;
                EXPECT_TRUE(conn.layer.Finish(toServer));
                EXPECT_FALSE(toServer.empty());
                EXPECT_TRUE(SendAll(conn.sock.Get(), toServer, Deadline::In(5000)));
                EXPECT_FALSE(conn.layer.Send("late", toServer));
            }
        }
        std::string line = sni + " " + c.seen + "\n";
        std::string log;
        for (int i = 0; i < 100 && log.find(line) == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            log = ReadFileText(TlsPeers()["WORK"] + "\\events.log");
        }
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
}

// A client that writes and half-closes before the handshake is over: its bytes go out once
// the keys exist, then the close_notify, in that order.
TEST(PeersTls, DataAndFinishBeforeTheHandshakeLeaveAfterIt) {
    REQUIRE_TLS_PEERS();
    std::string sni = "early-" + std::to_string(GetTickCount()) + ".corvo.test";
    TlsLayer layer(Options(sni, true));
    std::string toServer;
    EXPECT_TRUE(layer.Send("early data\n", toServer));
    EXPECT_TRUE(layer.Finish(toServer));
    EXPECT_EQ(toServer, "");
    EXPECT_FALSE(layer.Send("late", toServer));
    SocketHandle sock(ConnectTcp("127.0.0.1", TlsPeers().Port("ECHO"), Deadline::In(5000), nullptr));
    std::string plain, error;
    ASSERT_TRUE(RunLayerHandshake(sock.Get(), layer, Deadline::In(10000), plain, &error)) << error;
    PumpUntil(sock.Get(), layer, plain, 1 << 20, Deadline::In(5000));
    EXPECT_NE(plain.find("\nearly data\n"), std::string::npos) << plain;
    std::string line = sni + " clean\n", log;
    for (int i = 0; i < 100 && log.find(line) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log = ReadFileText(TlsPeers()["WORK"] + "\\events.log");
    }
    EXPECT_NE(log.find(line), std::string::npos) << log;
}

// A record changed on the way (its tag, its type, its length) ends the stream with a reason
// and passes nothing of it up.
TEST(PeersTls, BrokenRecordEndsTheStream) {
    REQUIRE_TLS_PEERS();
    const struct {
        const char* what;
        size_t at;  // offset from the record's start; npos: its last byte
        char mask;
    } cases[] = {
        {"tag", std::string::npos, '\x01'},
        {"body", 7, '\x80'},
        {"type", 0, '\x40'},
        {"length", 3, '\x7f'},
    };
    for (const char* peer : {"ECHO", "ECHO12"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(peer) + " " + c.what);
            Connection conn(peer, Options("localhost"));
            ASSERT_TRUE(conn.ok) << conn.error;
            conn.Greeting();
            ASSERT_TRUE(SendThrough(conn.sock.Get(), conn.layer, "ping through", Deadline::In(5000)));
            std::string raw;
            char buffer[4096];
            Deadline deadline = Deadline::In(5000);
            auto recordEnd = [&raw] {
                return raw.size() < 5 ? size_t{5} : 5 + (size_t{static_cast<uint8_t>(raw[3])} << 8 | static_cast<uint8_t>(raw[4]));
            };
            while (raw.size() < recordEnd()) {
                int got = RecvSome(conn.sock.Get(), buffer, sizeof buffer, deadline);
                ASSERT_GT(got, 0);
                raw.append(buffer, static_cast<size_t>(got));
            }
            size_t end = recordEnd();
            raw.resize(end);
            raw[c.at == std::string::npos ? end - 1 : c.at] ^= c.mask;
            std::string toClient, toServer;
            EXPECT_FALSE(conn.layer.Receive(raw, toClient, toServer));
            EXPECT_EQ(toClient, "");
            EXPECT_FALSE(conn.layer.Error().empty());
            EXPECT_FALSE(conn.layer.Send("more", toServer));
        }
    }
}
