// WebSocket client framing: the upgrade exchange, masked frames against make_vectors.py, the
// server's frames in any pieces with ping and close answered, and broken frames refused.
#include "proxycore/tunnel/websocket.h"
#include "tests/tunnel/vectors.h"

using namespace proxycore::tunnel;
using tunnel_test::Hex;
using tunnel_test::Pattern;
using tunnel_test::Split;
using tunnel_test::V;

namespace {

// Frames a payload as a server would, unmasked. The first byte goes out unchanged, final bit,
// reserved bits and opcode together, so a caller can also build illegal frames.
std::string ServerFrame(uint8_t first, std::string_view payload) {
    std::string out(1, char(first));
    if (payload.size() < 126) {
        // Lengths to 125 fit this byte; 126 and 127 are markers for a longer length field.
        out += char(payload.size());
    } else if (payload.size() <= 0xFFFF) {
        out += char(126);
        // High byte first: a payload of 126 bytes gives 00 7E.
        out += char(payload.size() >> 8);
        out += char(payload.size() & 0xFF);
    } else {
        out += char(127);
        // Eight length bytes, high byte first, so 65536 becomes 00 00 00 00 00 01 00 00. The cast
        // matters where size_t has 32 bits, since a shift by 56 would be undefined there.
        for (int shift = 56; shift >= 0; shift -= 8) out += char((uint64_t(payload.size()) >> shift) & 0xFF);
    }
    out += payload;
    return out;
}

// Unmasks one client frame; empty when it is not a final masked frame of opcode.
std::string ClientPayload(std::string_view frame, uint8_t opcode) {
    // Six bytes, a two-byte header and the mask, is the smallest client frame. A mismatch gives
    // "?", which no caller expects as a payload, so the comparison fails.
    if (frame.size() < 6 || uint8_t(frame[0]) != (0x80 | opcode) || !(uint8_t(frame[1]) & 0x80)) return "?";
    size_t size = uint8_t(frame[1]) & 0x7F, at = 2;
    // Only the 7-bit and 16-bit lengths are decoded, enough for the short frames passed here.
    if (size == 126) {
        size = (uint8_t(frame[2]) << 8) | uint8_t(frame[3]);
        at = 4;
    }
    std::string out(frame.substr(at + 4, size));
    // The four mask bytes at this offset repeat over the payload, so byte 5 is XORed with mask
    // byte 1.
    for (size_t i = 0; i < out.size(); ++i) out[i] = char(out[i] ^ frame[at + (i & 3)]);
    return out;
}

TEST(WebSocket, UpgradeRequestAndAnswer) {
    EXPECT_EQ(WsAcceptFor(V("ws.key")), V("ws.accept"));
    // The example of RFC 6455 section 1.3, literally, so that a constant shared by mistake
    // with make_vectors.py cannot pass unnoticed.
    EXPECT_EQ(WsAcceptFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    const std::string key = WsNewKey();
    // Sixteen bytes in base64 take 24 characters, padding included.
    EXPECT_EQ(key.size(), 24u);
    EXPECT_NE(key, WsNewKey());
    EXPECT_EQ(WsHandshakeRequest("cdn.example", "/ray?ed=1", "KEY"),
              "GET /ray?ed=1 HTTP/1.1\r\nHost: cdn.example\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: KEY\r\nSec-WebSocket-Version: 13\r\n\r\n");
    // An empty path must still give a valid request line, so it becomes "/".
    EXPECT_EQ(WsHandshakeRequest("h", "", "K").substr(0, 6), "GET / ");

    const std::string accept = WsAcceptFor(key);
    struct Case { std::string answer; WsHandshake expected; };
    // The second case varies what HTTP leaves free: no reason phrase, other letter case, odd
    // spacing, and "upgrade" inside a list. "1010" catches a status matched only by its first
    // three digits. The last case never ends its headers, yet passes the size limit, so it must be
    // refused instead of waiting for more.
    const Case cases[] = {
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
             accept + "\r\n\r\n", WsHandshake::Accepted},
        {"HTTP/1.1 101\r\nupgrade:  WebSocket \r\nconnection: keep-alive, upgrade\r\nsec-websocket-accept:" + accept +
             "\r\n\r\n", WsHandshake::Accepted},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n", WsHandshake::NeedMore},
        {"HTTP/1.1 200 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept +
             "\r\n\r\n", WsHandshake::Refused},
        {"HTTP/1.1 1010 X\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept +
             "\r\n\r\n", WsHandshake::Refused},
        {"HTTP/1.1 101 OK\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n",
         WsHandshake::Refused},
        {"HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n",
         WsHandshake::Refused},
        {"HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
             WsAcceptFor("other") + "\r\n\r\n", WsHandshake::Refused},
        {"HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", WsHandshake::Refused},
        {"HTTP/1.1 101 OK\r\n" + std::string(kWsMaxHandshake, 'x'), WsHandshake::Refused},
    };
    for (const Case& c : cases) {
        size_t headerSize = 0;
        std::string error;
        const std::string received = c.answer + "\x82\x01Z";  // a frame right behind the headers
        EXPECT_EQ(WsCheckHandshake(c.expected == WsHandshake::NeedMore ? c.answer : received, key, headerSize, error),
                  c.expected) << c.answer.substr(0, 60);
        if (c.expected == WsHandshake::Accepted) {
            // The size stops at the blank line, leaving the three bytes of the following frame to
            // be decoded as such.
            EXPECT_EQ(headerSize, c.answer.size());
        }
        if (c.expected == WsHandshake::Refused) {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(WebSocket, ClientFramesMatchKnownAnswers) {
    const std::string mask = V("ws.mask");
    // The encoder gets a bare pointer without a length, so a shorter vector must stop the test
    // here.
    ASSERT_EQ(mask.size(), 4u);
    // 125/126 and 65535/65536 lie on either side of the changes in length form.
    for (size_t size : {0, 5, 125, 126, 65535, 65536}) {
        std::string frame;
        WsEncodeFrame(kWsBinary, Pattern(size), reinterpret_cast<const uint8_t*>(mask.data()), frame);
        EXPECT_EQ(Hex(frame), Hex(V("ws.frame." + std::to_string(size)))) << size;
    }
    std::string a, b;
    ASSERT_TRUE(WsEncodeFrame(kWsBinary, "same", a));
    ASSERT_TRUE(WsEncodeFrame(kWsBinary, "same", b));
    EXPECT_EQ(ClientPayload(a, kWsBinary), "same");
    EXPECT_NE(a, b) << "each frame takes a fresh mask";
}

TEST(WebSocket, ServerFramesInAnyPiecesWithPingAndClose) {
    std::string stream, expected;
    for (size_t size : {0, 1, 125, 126, 65535, 65536, 70000}) {
        stream += ServerFrame(0x82, Pattern(size));
        expected += Pattern(size);
    }
    stream += ServerFrame(0x89, "ping-1");                 // ping between data frames
    stream += ServerFrame(0x01, "frag");                   // text, not final
    stream += ServerFrame(0x8A, "unsolicited pong");       // control frames may interleave
    stream += ServerFrame(0x80, "mented");                 // final continuation
    expected += "fragmented";
    // Status 1000 is 03 E8. The literal is split because the hex escape would otherwise swallow
    // the "b" of "bye".
    stream += ServerFrame(0x88, std::string("\x03\xe8" "bye", 5));
    stream += ServerFrame(0x82, "after close");            // never read
    // A new decoder for each seed: however the stream is cut, output and replies must be the same.
    for (uint32_t seed = 0; seed < 16; ++seed) {
        WsFrameDecoder decoder;
        std::string out, reply;
        for (std::string_view piece : Split(stream, seed, seed < 8 ? 9 : 30000))
            ASSERT_TRUE(decoder.Feed(piece, out, reply)) << decoder.Error();
        EXPECT_TRUE(decoder.Closed());
        // A plain comparison keeps about 200 KB of payload out of the failure message.
        EXPECT_TRUE(out == expected) << "seed " << seed;
        // The pong, then the close echoing the status code.
        const size_t pongSize = 2 + 4 + 6;
        // 12 bytes of pong and 8 of close. The exact total also shows that the unsolicited pong
        // drew no reply and that "bye" is not echoed.
        ASSERT_EQ(reply.size(), pongSize + 2 + 4 + 2) << seed;
        EXPECT_EQ(ClientPayload(std::string_view(reply).substr(0, pongSize), kWsPong), "ping-1");
        EXPECT_EQ(ClientPayload(std::string_view(reply).substr(pongSize), kWsClose), "\x03\xe8");
    }
}

TEST(WebSocket, BrokenServerFramesAreRefused) {
    struct Case { const char* what; std::string frame; };
    // With the mask bit set, "abcd" stands where the key belongs and the appended "mask" becomes
    // the payload. The frame is thus complete, and only the masking can be the reason to refuse
    // it.
    std::string masked = ServerFrame(0x82, "abcd");
    masked[1] = char(masked[1] | 0x80);
    // 0xC2 sets a reserved bit beside final and binary. Control frames may carry at most 125 bytes
    // and may not be fragmented, hence the 126-byte ping and 0x09, which lacks the final bit.
    const Case cases[] = {
        {"masked", masked + "mask"},
        {"reserved bit", ServerFrame(0xC2, "x")},
        {"opcode 3", ServerFrame(0x83, "x")},
        {"opcode 11", ServerFrame(0x8B, "x")},
        {"long ping", ServerFrame(0x89, std::string(126, 'p'))},
        {"fragmented ping", ServerFrame(0x09, "p")},
        {"top length bit", std::string("\x82\x7f\x80\x00\x00\x00\x00\x00\x00\x01", 10)},
    };
    for (const Case& c : cases) {
        WsFrameDecoder decoder;
        std::string out, reply;
        // A good frame first, so that the check of the output shows earlier data kept and nothing
        // added by the broken frame.
        bool ok = decoder.Feed(ServerFrame(0x82, "fine"), out, reply);
        // Feeding stops at the first refusal, which may come before the last piece.
        for (std::string_view piece : Split(c.frame, 1, 3)) ok = ok && decoder.Feed(piece, out, reply);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_FALSE(decoder.Error().empty()) << c.what;
        // A refusal is final: even a valid frame is turned down afterwards.
        EXPECT_FALSE(decoder.Feed(ServerFrame(0x82, "more"), out, reply)) << c.what;
        EXPECT_EQ(out, "fine") << c.what;
    }
}

}  // namespace
