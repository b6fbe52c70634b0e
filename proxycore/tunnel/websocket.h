#pragma once
// WebSocket client framing (RFC 6455) for the transports of vless and vmess: the upgrade
// request and the check of its answer, masked client frames, and a decoder of the server's
// frames that streams data out as it arrives (a 64-bit frame length is never buffered) and
// answers ping and close.
#include <cstdint>
#include <string>
#include <string_view>

namespace proxycore::tunnel {

// 16 random bytes in base64; empty when the system's generator fails.
std::string WsNewKey();
// base64(SHA-1(key + the RFC's GUID)), the value the server must answer with.
std::string WsAcceptFor(std::string_view key);
// GET path HTTP/1.1 with Host, the upgrade headers, the key and version 13. path "" is "/".
std::string WsHandshakeRequest(std::string_view host, std::string_view path, std::string_view key);

enum class WsHandshake { NeedMore, Accepted, Refused };
constexpr size_t kWsMaxHandshake = 16 * 1024;
// Reads the server's answer from the start of received: 101, Upgrade: websocket,
// Connection: upgrade and the matching Sec-WebSocket-Accept. On Accepted headerSize is where
// frames begin. Refused with a reason for anything else, or for headers beyond
// kWsMaxHandshake without their end.
WsHandshake WsCheckHandshake(std::string_view received, std::string_view key, size_t& headerSize,
                             std::string& error);

enum WsOpcode : uint8_t { kWsContinuation = 0, kWsText = 1, kWsBinary = 2, kWsClose = 8, kWsPing = 9, kWsPong = 10 };

// One final client frame, masked with maskKey (4 bytes).
void WsEncodeFrame(uint8_t opcode, std::string_view payload, const uint8_t maskKey[4], std::string& out);
// The same with a fresh random mask; false when the generator fails.
bool WsEncodeFrame(uint8_t opcode, std::string_view payload, std::string& out);

class WsFrameDecoder {
public:
    // Appends data payload (text, binary, continuation) to out and frames to send back
    // (pong for ping, the echo of a close) to reply. False for a broken stream: a masked or
    // reserved-bit frame, an unknown opcode, a control frame over 125 bytes or fragmented, or a
    // length with its top bit set.
    bool Feed(std::string_view bytes, std::string& out, std::string& reply);
    bool Closed() const { return closed; }
    const std::string& Error() const { return error; }

private:
    bool Fail(const char* why);

    std::string header;        // bytes of an unfinished frame header (at most 14)
    std::string control;       // payload of an unfinished control frame (at most 125)
    uint64_t left = 0;         // payload bytes still to come of the current frame
    uint8_t opcode = 0;
    bool inFrame = false;
    bool closed = false;
    bool failed = false;
    std::string error;
};

}  // namespace proxycore::tunnel
