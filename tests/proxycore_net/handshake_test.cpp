// Local clients' handshakes wait for their bytes on the readiness waits, not on workers: a
// crowd of stalled clients must not delay a normal client, and is closed at the deadline; a
// client that sends its handshake in pieces is still served, and a handshake that already
// shows itself bad is answered at once rather than at the deadline.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "proxycore/net/net_engine.h"
#include "tests/proxycore_net/fetch_through.h"
#include "tests/proxycore_net/test_origin.h"

using namespace proxycore::net;

namespace {

// How long a test waits for a reply it expects: only a hung engine takes this long.
constexpr int kReplyMs = 20000;

std::string FreeKey() { return "127.0.0.1:" + std::to_string(NetEngine::FreePort("127.0.0.1", 31000)); }

SOCKET ConnectTo(const std::string& address) {
    std::string host;
    uint16_t port = 0;
    SplitHostPort(address, &host, &port);
    return ConnectTcp(host, port, Deadline::In(kReplyMs), nullptr);
}

// True once the peer has closed (or reset) the socket; false while it stays open.
bool PeerClosed(SOCKET s, int waitMs) {
    char b[64];
    for (;;) {
        if (!WaitReadable(s, Deadline::In(waitMs))) return false;
        int n = recv(s, b, sizeof b, 0);
        if (n <= 0) return true;
    }
}

std::string PortBytes(uint16_t port) { return std::string{static_cast<char>(port >> 8), static_cast<char>(port & 0xff)}; }

}  // namespace

TEST(HandshakeWaits, StalledClientsHoldNoWorkerAndCloseAtTheDeadline) {
    TestOrigin origin("served");
    NetEngineTimes times;
    // The program's own deadline, long enough that on a loaded machine (where Wine accepts only
    // a few dozen sockets a second) the first stalled client is still waiting when the last one
    // is taken in and the normal requests below are answered. What is checked is the order of
    // events: the normal clients are served while every stalled one still waits, and the stalled
    // ones are closed only once their deadline has passed.
    constexpr uint64_t kHandshakeMs = 30000;
    times.handshakeMs = static_cast<int>(kHandshakeMs);
    NetEngine engine(times);
    std::string address = engine.AddChannel(FreeKey(), 0, 0);
    ASSERT_FALSE(address.empty());

    // One byte of each inbound kind, then nothing.
    const char* firstBytes[] = {"\x05", "\x04", "G", "C"};
    std::vector<SOCKET> stalled;
    uint64_t firstAt = NowMs();
    for (int i = 0; i < 512; ++i) {
        SOCKET s = ConnectTo(address);
        ASSERT_NE(s, INVALID_SOCKET) << i;
        ASSERT_TRUE(SendAll(s, firstBytes[i % 4], 1, Deadline::In(kHandshakeMs)));
        stalled.push_back(s);
    }
    while (engine.WaitingHandshakes() < 512 && NowMs() - firstAt < kHandshakeMs) Sleep(20);
    uint64_t allWaitingAt = NowMs();
    ASSERT_EQ(engine.WaitingHandshakes(), 512) << "the clients were not all taken in before the first one's deadline";
    EXPECT_LE(engine.RunningTasks(), 2);

    for (const char* scheme : {"http://", "socks5://", "socks4a://"}) {
        HttpResponse r = FetchThrough(scheme + address, origin.Url("/normal"), static_cast<int>(kHandshakeMs));
        EXPECT_TRUE(r.ok) << scheme << " " << r.error;
        EXPECT_EQ(r.body, "served") << scheme;
        EXPECT_EQ(engine.WaitingHandshakes(), 512) << scheme << ": served only once stalled clients were closed";
    }
    // Still waiting: their time is not up yet.
    size_t closedEarly = 0;
    for (SOCKET s : stalled) closedEarly += PeerClosed(s, 1);
    if (NowMs() - firstAt < kHandshakeMs - 500) {
        EXPECT_EQ(closedEarly, 0u);
    }

    // Every client was taken in by allWaitingAt, so every deadline has passed after
    // allWaitingAt + kHandshakeMs; the wait beyond it only bounds a hung test.
    size_t closed = 0;
    const uint64_t closedBy = allWaitingAt + 3 * kHandshakeMs;
    for (SOCKET s : stalled) {
        uint64_t now = NowMs();
        int left = now < closedBy ? static_cast<int>(closedBy - now) : 0;
        closed += PeerClosed(s, left + 1);
    }
    EXPECT_EQ(closed, stalled.size());
    EXPECT_GE(NowMs() - firstAt, kHandshakeMs - 100) << "closed before the deadline";
    EXPECT_EQ(engine.WaitingHandshakes(), 0);
    for (SOCKET s : stalled) closesocket(s);
}

TEST(HandshakeWaits, HandshakesInPiecesAndBadOnesAnsweredAtOnce) {
    TestOrigin origin("pieces");
    NetEngineTimes times;
    // Bad requests must end well before this deadline; half of it is the bound, so a loaded
    // machine's slow turn cannot be mistaken for a wait until the deadline. A served case never
    // waits for it, so it costs nothing to make it long.
    times.handshakeMs = 60000;
    const int refusedWithin = times.handshakeMs / 2;
    NetEngine engine(times);
    std::string address = engine.AddChannel(FreeKey(), 0, 0);
    ASSERT_FALSE(address.empty());
    std::string target = "127.0.0.1:" + std::to_string(origin.port);
    std::string port = PortBytes(origin.port);
    std::string ip("\x7f\x00\x00\x01", 4);
    std::string get = "GET /p HTTP/1.1\r\nHost: x\r\n\r\n";

    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // sent with pauses between them
        std::string reply;                // what the channel answers first
        bool tunnel;                      // a GET follows through the tunnel
    };
    const Case cases[] = {
        {"socks5 byte by byte",
         {"\x05", std::string("\x01", 1), std::string("\x00", 1), std::string("\x05\x01\x00", 3),
          std::string("\x01", 1) + ip.substr(0, 2), ip.substr(2) + port},
         std::string("\x05\x00\x05\x00", 4), true},
        {"socks5 name", {std::string("\x05\x01\x00", 3), std::string("\x05\x01\x00\x03\x09" "127.0", 10), ".0.1" + port},
         std::string("\x05\x00\x05\x00", 4), true},
        {"socks4", {"\x04", std::string("\x01", 1) + port + ip, "user", std::string("\0", 1)}, std::string("\x00\x5a", 2),
         true},
        {"socks4a", {std::string("\x04\x01", 2) + port + std::string("\x00\x00\x00\x01", 4), std::string("u\0", 2) + "127.0.",
                     std::string("0.1\0", 4)},
         std::string("\x00\x5a", 2), true},
        {"http connect", {"CONNECT " + target + " HTTP/1.1\r\n", "Host: x\r\n", "\r\n"}, "HTTP/1.1 200", true},
        {"http plain", {"GET http://" + target + "/p HTTP/1.1\r\nHo", "st: x\r\n\r\n"}, "HTTP/1.1 200 OK", false},
        // Bad before they are whole: refused at once, not at the deadline.
        {"socks4 user too long", {std::string("\x04\x01", 2) + port + ip + std::string(300, 'u')}, "", false},
        // (its 431 answer may be lost to the reset that the unread rest of the head causes)
        {"http head too long", {"GET http://" + target + "/ HTTP/1.1\r\n" + std::string(70 * 1024, 'h')}, "", false},
        {"socks5 no method", {std::string("\x05\x01\x02", 3)}, "\x05\xff", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SOCKET s = ConnectTo(address);
        ASSERT_NE(s, INVALID_SOCKET);
        uint64_t start = NowMs();
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            if (i) Sleep(60);
            ASSERT_TRUE(SendAll(s, c.pieces[i], Deadline::In(kReplyMs)));
        }
        std::string got;
        char b[4096];
        while (got.size() < c.reply.size()) {
            int n = RecvSome(s, b, sizeof b, Deadline::In(kReplyMs));
            if (n <= 0) break;
            got.append(b, static_cast<size_t>(n));
        }
        EXPECT_EQ(got.substr(0, c.reply.size()), c.reply);
        if (c.tunnel) {
            ASSERT_TRUE(SendAll(s, get, Deadline::In(kReplyMs)));
            std::string answer;
            while (answer.find("pieces") == std::string::npos) {
                int n = RecvSome(s, b, sizeof b, Deadline::In(kReplyMs));
                if (n <= 0) break;
                answer.append(b, static_cast<size_t>(n));
            }
            EXPECT_NE(answer.find("X-Request: GET /p HTTP/1.1"), std::string::npos) << answer;
        } else if (c.reply.rfind("HTTP/1.1 200", 0) != 0) {
            EXPECT_TRUE(PeerClosed(s, refusedWithin));
            EXPECT_LT(NowMs() - start, static_cast<uint64_t>(refusedWithin));
        }
        closesocket(s);
    }
}
