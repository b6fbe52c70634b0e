/*
 * Handles the client side of a WebSocket connection: it writes the upgrade request, checks the
 * server's answer, masks outgoing frames and takes incoming ones apart. The key sent in the
 * request has to be kept, since the check computes the expected accept value from it. Once the
 * answer is accepted, the bytes from headerSize on are for the frame decoder, which carries
 * unfinished frames over from call to call. Its pongs and close echoes go through the same encoder
 * as the client's own frames.
 */
#include "proxycore/tunnel/websocket.h"

#include <algorithm>
#include <cctype>

#include "proxycore/tunnel/crypto.h"

namespace proxycore::tunnel {

namespace {

std::string Base64(std::string_view data) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Three bytes make 24 bits and so four letters: "Man" is 0x4D616E and becomes "TWFu".
    for (; i + 3 <= data.size(); i += 3) {
        uint32_t v = (uint32_t(uint8_t(data[i])) << 16) | (uint32_t(uint8_t(data[i + 1])) << 8) | uint8_t(data[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
    }
    // One byte left over gives two letters and "==", two give three letters and "=": "M" becomes
    // "TQ==" and "Ma" becomes "TWE=".
    if (i < data.size()) {
        uint32_t v = uint32_t(uint8_t(data[i])) << 16;
        if (i + 1 < data.size()) v |= uint32_t(uint8_t(data[i + 1])) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// True when a comma-separated header value lists token (any case).
bool HasToken(std::string_view value, std::string_view token) {
    // Only the listed values are lowercased, so token must be lowercase already. For "keep-alive,
    // Upgrade" the first piece fails, and the second matches "upgrade" once its space is trimmed.
    while (!value.empty()) {
        size_t comma = value.find(',');
        if (Lower(Trim(value.substr(0, comma))) == token) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

std::string WsNewKey() {
    char raw[16];
    if (!RandomBytes(raw, sizeof raw)) return {};
    return Base64(std::string_view(raw, sizeof raw));
}

std::string WsAcceptFor(std::string_view key) {
    return Base64(Sha1(std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"));
}

std::string WsHandshakeRequest(std::string_view host, std::string_view path, std::string_view key) {
    std::string out = "GET ";
    out += path.empty() ? std::string_view("/") : path;
    out += " HTTP/1.1\r\nHost: ";
    out += host;
    out += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
    out += key;
    out += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    return out;
}

WsHandshake WsCheckHandshake(std::string_view received, std::string_view key, size_t& headerSize, std::string& error) {
    const size_t end = received.find("\r\n\r\n");
    // The blank line has to end within the first 16384 bytes. Each call searches from the start,
    // so the caller must pass everything received so far, not just the new part.
    if (end == std::string_view::npos || end + 4 > kWsMaxHandshake) {
        if (received.size() < kWsMaxHandshake) return WsHandshake::NeedMore;
        error = "upgrade answer too long";
        return WsHandshake::Refused;
    }
    std::string_view head = received.substr(0, end);
    size_t lineEnd = head.find("\r\n");
    std::string_view status = head.substr(0, lineEnd);
    // "HTTP/1.1 101 Switching Protocols": only the code matters.
    size_t space = status.find(' ');
    // The character after the three digits is checked too, so "1010" does not pass for 101, while
    // a status line that stops right after the code does.
    if (status.compare(0, 5, "HTTP/") != 0 || space == std::string_view::npos ||
        status.substr(space + 1, 3) != "101" || (status.size() > space + 4 && status[space + 4] != ' ')) {
        error = "server did not switch protocols: " + std::string(status.substr(0, 80));
        return WsHandshake::Refused;
    }
    bool upgrade = false, connection = false, accept = false;
    const std::string expected = WsAcceptFor(key);
    // lineEnd always belongs to the line just read. The last header has no line break, as head was
    // cut before the blank line, so npos ends the loop after it; a line without a colon is
    // skipped.
    while (lineEnd != std::string_view::npos) {
        head.remove_prefix(lineEnd + 2);
        lineEnd = head.find("\r\n");
        std::string_view line = head.substr(0, lineEnd);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = Lower(Trim(line.substr(0, colon)));
        std::string_view value = Trim(line.substr(colon + 1));
        // Names and these two values are compared in any case, and a repeated header cannot undo
        // an earlier match. The accept value is compared exactly, because case matters in base64.
        if (name == "upgrade") upgrade = upgrade || Lower(value) == "websocket";
        else if (name == "connection") connection = connection || HasToken(value, "upgrade");
        else if (name == "sec-websocket-accept") accept = value == expected;
    }
    if (!upgrade || !connection) {
        error = "answer lacks the websocket upgrade headers";
        return WsHandshake::Refused;
    }
    if (!accept) {
        error = "Sec-WebSocket-Accept does not match the key";
        return WsHandshake::Refused;
    }
    headerSize = end + 4;
    return WsHandshake::Accepted;
}

void WsEncodeFrame(uint8_t opcode, std::string_view payload, const uint8_t maskKey[4], std::string& out) {
    // The top bit marks the frame as final: a message is never split over several frames.
    out += char(0x80 | (opcode & 0x0F));
    const uint64_t size = payload.size();
    // The shortest of three length forms is used, with 0x80 as the mask bit: 5 is written as 85,
    // 300 as FE 01 2C, and 70000 as FF and eight bytes.
    if (size < 126) {
        out += char(0x80 | size);
    } else if (size <= 0xFFFF) {
        out += char(0x80 | 126);
        out += char(size >> 8);
        out += char(size & 0xFF);
    } else {
        out += char(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) out += char((size >> shift) & 0xFF);
    }
    out.append(reinterpret_cast<const char*>(maskKey), 4);
    // The payload is masked in place after the copy; at is its start, so the mask index counts
    // from the first payload byte and not from the start of out.
    const size_t at = out.size();
    out.append(payload.data(), payload.size());
    for (size_t i = 0; i < payload.size(); ++i) out[at + i] = char(out[at + i] ^ maskKey[i & 3]);
}

bool WsEncodeFrame(uint8_t opcode, std::string_view payload, std::string& out) {
    uint8_t maskKey[4];
    // The mask is drawn before anything is written, so on failure out is unchanged.
    if (!RandomBytes(maskKey, sizeof maskKey)) return false;
    WsEncodeFrame(opcode, payload, maskKey, out);
    return true;
}

bool WsFrameDecoder::Fail(const char* why) {
    // The flag is never cleared, so every later Feed is refused as well.
    failed = true;
    error = why;
    return false;
}

bool WsFrameDecoder::Feed(std::string_view bytes, std::string& out, std::string& reply) {
    if (failed) return false;
    // Bytes after a close frame are ignored, and Feed goes on returning true; the caller learns of
    // the end from Closed().
    while (!bytes.empty() && !closed) {
        if (!inFrame) {
            // Collect the header: 2 bytes, then 2 or 8 more for the length. Server frames carry
            // no mask, so nothing else follows.
            while (header.size() < 2 && !bytes.empty()) {
                header += bytes.front();
                bytes.remove_prefix(1);
            }
            if (header.size() < 2) break;
            const uint8_t b0 = uint8_t(header[0]);
            const uint8_t b1 = uint8_t(header[1]);
            if (b0 & 0x70) return Fail("reserved bits set without an extension");
            if (b1 & 0x80) return Fail("server frame is masked");
            const uint8_t op = b0 & 0x0F;
            const bool fin = (b0 & 0x80) != 0;
            if (op != kWsContinuation && op != kWsText && op != kWsBinary && op != kWsClose && op != kWsPing &&
                op != kWsPong)
                return Fail("unknown opcode");
            const uint8_t shortSize = b1 & 0x7F;
            // The whole header is 2 bytes for lengths up to 125, 4 when the short length is 126
            // and 10 when it is 127. If bytes run out first, those collected stay in header for
            // the next call.
            const size_t need = 2 + (shortSize == 126 ? 2 : shortSize == 127 ? 8 : 0);
            while (header.size() < need && !bytes.empty()) {
                header += bytes.front();
                bytes.remove_prefix(1);
            }
            if (header.size() < need) break;
            uint64_t size = shortSize;
            if (shortSize >= 126) {
                size = 0;
                for (size_t i = 2; i < need; ++i) size = (size << 8) | uint8_t(header[i]);
                if (size >> 63) return Fail("frame length has its top bit set");
            }
            // Opcodes from 8 up are control frames. The limit of 125 also bounds the control
            // buffer, the only payload held back here.
            if (op >= kWsClose && (!fin || size > 125)) return Fail("control frame fragmented or over 125 bytes");
            opcode = op;
            left = size;
            inFrame = true;
            header.clear();
            control.clear();
        }
        // The minimum is taken in 64 bits before narrowing, so a huge frame length is not cut down
        // where size_t has 32.
        const size_t take = size_t(std::min<uint64_t>(left, bytes.size()));
        if (opcode < kWsClose) out.append(bytes.data(), take);
        else control.append(bytes.data(), take);
        bytes.remove_prefix(take);
        left -= take;
        // A frame without payload gets past this in the same pass, so an empty ping is answered
        // even when no bytes follow it.
        if (left > 0) break;
        inFrame = false;
        if (opcode == kWsPing) {
            // The pong returns the ping's payload unchanged, which is why control frames are
            // collected whole first.
            if (!WsEncodeFrame(kWsPong, control, reply)) return Fail("no random mask for the pong");
        } else if (opcode == kWsClose) {
            // Echo the status code (not the reason) and stop reading, as the closing handshake asks.
            closed = true;
            // A close without a status code is echoed with an empty payload.
            if (!WsEncodeFrame(kWsClose, std::string_view(control).substr(0, std::min<size_t>(2, control.size())), reply))
                return Fail("no random mask for the close");
        }
    }
    return true;
}

}  // namespace proxycore::tunnel
