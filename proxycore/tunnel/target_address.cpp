/*
 * Recognises IPv4 and IPv6 literals by hand and writes a destination's address and port in binary
 * form. AppendAddress tries ParseIpv4, then ParseIpv6, and sends whatever neither accepts as a
 * length-prefixed domain name, so the strictness of the parsers decides what goes out as an
 * address. AppendPort is separate because trojan puts the port after the address and vless before
 * it.
 */
#include "proxycore/tunnel/target_address.h"

#include <cctype>
#include <cstring>

namespace proxycore::tunnel {

// A part takes at most three digits, so in "1.2.3.1234" the fourth digit stands where the end is
// due and the text is refused. Parts are stored as they are read: out may be partly written when
// the result is false.
bool ParseIpv4(std::string_view text, uint8_t out[4]) {
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return false;
            ++at;
        }
        size_t start = at;
        unsigned value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3)
            value = value * 10 + unsigned(text[at++] - '0');
        // No leading zeros: "010" reads as octal in some resolvers and decimal in others.
        if (at == start || value > 255 || (at - start > 1 && text[start] == '0')) return false;
        out[part] = static_cast<uint8_t>(value);
    }
    return at == text.size();
}

bool ParseIpv6(std::string_view text, uint8_t out[16]) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    // The longest form is 45 characters: six groups with their colons (30) and a 15-character
    // dotted IPv4.
    if (text.empty() || text.size() > 45) return false;
    uint8_t bytes[16] = {};
    int filled = 0;    // bytes written
    int gapAt = -1;    // byte index of "::"
    size_t at = 0;
    if (text.compare(0, 2, "::") == 0) {
        gapAt = 0;
        at = 2;
    } else if (text[0] == ':') {
        return false;
    }
    while (at < text.size()) {
        size_t start = at;
        unsigned value = 0;
        while (at < text.size() && at - start < 4 && std::isxdigit(static_cast<unsigned char>(text[at]))) {
            char c = text[at++];
            value = value * 16 + unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        if (at < text.size() && text[at] == '.') {
            // A trailing dotted IPv4 part fills the last four bytes.
            if (filled > 12 || !ParseIpv4(text.substr(start), bytes + filled)) return false;
            filled += 4;
            at = text.size();
            break;
        }
        if (at == start || filled > 14) return false;
        bytes[filled++] = static_cast<uint8_t>(value >> 8);
        bytes[filled++] = static_cast<uint8_t>(value);
        if (at == text.size()) break;
        if (text[at] != ':') return false;
        ++at;
        if (at < text.size() && text[at] == ':') {
            if (gapAt >= 0) return false;
            gapAt = filled;
            ++at;
        } else if (at == text.size()) {
            return false;  // a single trailing colon
        }
    }
    // Bytes after the gap move to the end and the hole is zeroed: "2001:db8::1" gives filled 6 and
    // gapAt 4, so 2 bytes move to offset 14 and bytes 4 to 13 become zero.
    if (gapAt >= 0) {
        // A gap has to stand for at least one group.
        if (filled == 16) return false;
        int tail = filled - gapAt;
        std::memmove(bytes + 16 - tail, bytes + gapAt, size_t(tail));
        std::memset(bytes + gapAt, 0, size_t(16 - tail - gapAt));
    } else if (filled != 16) {
        return false;
    }
    std::memcpy(out, bytes, 16);
    return true;
}

// Every refusal comes before the first append, so out is unchanged on false.
bool AppendAddress(AddressStyle style, const TunnelTarget& target, std::string& out) {
    if (target.host.empty() || target.port == 0) return false;
    const bool socks = style == AddressStyle::Socks;
    uint8_t ip[16];
    if (ParseIpv4(target.host, ip)) {
        out += char(1);
        out.append(reinterpret_cast<const char*>(ip), 4);
    } else if (ParseIpv6(target.host, ip)) {
        out += char(socks ? 4 : 3);
        out.append(reinterpret_cast<const char*>(ip), 16);
    } else {
        if (target.host.size() > 255) return false;
        out += char(socks ? 3 : 2);
        out += char(target.host.size());
        out += target.host;
    }
    return true;
}

void AppendPort(uint16_t port, std::string& out) {
    // High byte first: 443 goes out as 01 BB.
    out += char(port >> 8);
    out += char(port & 0xFF);
}

}  // namespace proxycore::tunnel
