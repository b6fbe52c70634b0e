/*
 * Tells from a client's first bytes how long its handshake message is and where it wants to
 * connect, for SOCKS5, SOCKS4 and HTTP proxy requests. The length functions return 0 while too
 * little has come, so a caller can peek until a message is complete and then hand it to the
 * matching parser. The parsers fill an InboundRequest, which may be partly written when they
 * refuse, so its fields count only on success. Nothing here touches a socket or keeps state
 * between calls.
 */
#include "proxycore/net/inbound_parse.h"

#include <vector>

#include "proxycore/net/text_parse.h"

namespace proxycore::net {

namespace {

// A blank or control byte cannot be in a host name; a NUL would cut the name short where it is
// looked up but not where the split rules read it.
bool IsHostText(std::string_view host) {
    for (char c : host) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') return false;
    }
    return true;
}

}  // namespace

// The version byte is already taken, so b[0] is the number of methods: a count of 2 makes 3 bytes.
size_t Socks5GreetingLength(const unsigned char* b, size_t n) { return n < 1 ? 0 : 1 + static_cast<size_t>(b[0]); }

// The search starts at 1 because the count at 0 may itself be zero and is not a method.
bool Socks5OffersNoAuth(std::string_view greeting) { return greeting.find('\0', 1) != std::string_view::npos; }

// Four head bytes, the address and two port bytes: 4+4+2 for IPv4, 4+16+2 for IPv6. A name adds
// its own length byte, so at most 7+255 = 262.
size_t Socks5RequestLength(const unsigned char* b, size_t n) {
    if (n < 4) return 0;
    switch (b[3]) {
        case 1:
            return 10;
        case 4:
            return 22;
        case 3:
            return n < 5 ? 0 : 7 + static_cast<size_t>(b[4]);
        default:
            return 4;  // the head alone: the address type is refused
    }
}

Socks5Verdict ParseSocks5Request(std::string_view bytes, InboundRequest* r) {
    const unsigned char* head = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t need = Socks5RequestLength(head, bytes.size());
    // The reads below rely on this check: need covers the address and the port for each type
    // accepted.
    if (need == 0 || bytes.size() < need || head[0] != 5) return Socks5Verdict::Malformed;
    if (head[1] != 1) return Socks5Verdict::NotConnect;
    size_t portAt;
    if (head[3] == 1) {
        r->host = FormatIPv4(head + 4);
        portAt = 8;
    } else if (head[3] == 4) {
        r->host = FormatIPv6(head + 4);
        portAt = 20;
    } else if (head[3] == 3) {
        if (head[4] == 0) return Socks5Verdict::Malformed;
        std::string_view name = bytes.substr(5, head[4]);
        if (!IsHostText(name)) return Socks5Verdict::Malformed;
        r->host.assign(name);
        portAt = 5 + static_cast<size_t>(head[4]);
    } else {
        return Socks5Verdict::BadAddressType;
    }
    // The port is big-endian: bytes 0x01 0xBB give 443.
    r->port = static_cast<uint16_t>(head[portAt] << 8 | head[portAt + 1]);
    r->kind = InboundRequest::Kind::Socks5;
    return r->port != 0 ? Socks5Verdict::Ok : Socks5Verdict::Malformed;
}

// head starts at the command, since the version byte is already read: port at 1, address at 3.
// With NeedsName the port and kind are set, and the caller has only the host left to read.
Socks4Verdict ParseSocks4Head(const unsigned char head[7], InboundRequest* r) {
    if (head[0] != 1) return Socks4Verdict::NotConnect;
    r->port = static_cast<uint16_t>(head[1] << 8 | head[2]);
    r->kind = InboundRequest::Kind::Socks4;
    if (r->port == 0) return Socks4Verdict::Malformed;
    // 0.0.0.x with x not 0: the name follows (SOCKS4a).
    if (head[3] == 0 && head[4] == 0 && head[5] == 0 && head[6] != 0) return Socks4Verdict::NeedsName;
    r->host = FormatIPv4(head + 3);
    return Socks4Verdict::Ok;
}

size_t HttpHeadLength(std::string_view text) {
    size_t end = text.find("\r\n\r\n");
    size_t endLen = 4;
    size_t lf = text.find("\n\n");
    // Whichever blank line comes first ends the head, so bytes of a body behind it are not counted
    // in.
    if (lf != std::string_view::npos && (end == std::string_view::npos || lf < end)) {
        end = lf;
        endLen = 2;
    }
    return end == std::string_view::npos ? 0 : end + endLen;
}

// Turns the absolute URI of a plain request into the path an origin server expects, and for
// CONNECT only takes the host and port. kind is set last, once all checks have passed.
bool RewriteProxyHead(const std::string& head, InboundRequest* r) {
    size_t lineEnd = head.find('\n');
    if (lineEnd == std::string::npos) return false;
    size_t textEnd = lineEnd > 0 && head[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
    std::vector<std::string> parts = Split(head.substr(0, textEnd), " ");
    if (parts.size() != 3 || parts[0].empty() || parts[2].compare(0, 5, "HTTP/") != 0) return false;
    const std::string& method = parts[0];
    const std::string& uri = parts[1];
    if (method == "CONNECT") {
        if (!SplitHostPort(uri, &r->host, &r->port) || !IsHostText(r->host)) return false;
        r->kind = InboundRequest::Kind::HttpConnect;
        return true;
    }
    if (!StartsWithNoCase(uri, "http://")) return false;  // https in plain form is not a proxy request
    std::string rest = uri.substr(7);
    size_t slash = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
    if (path[0] != '/') path = "/" + path;
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    if (!SplitHostPort(authority, &r->host, &r->port)) {
        // A bare name gets port 80. A ':' left in an authority that did not split is refused
        // rather than taken into the host.
        if (authority.empty() || authority.find(':') != std::string::npos) return false;
        r->host = authority;
        r->port = 80;
    }
    if (!IsHostText(r->host)) return false;
    std::string out = method + " " + path + " " + parts[2] + "\r\n";
    bool hasHost = false;
    size_t pos = lineEnd + 1;
    while (pos < head.size()) {
        size_t end = head.find('\n', pos);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        std::string name = ToLower(Trim(line.substr(0, line.find(':'))));
        // These headers concern the client's link to this proxy; proxy credentials must not reach
        // the target, and the Connection line is written anew below.
        if (name == "proxy-connection" || name == "proxy-authorization" || name == "connection" ||
            name == "keep-alive")
            continue;
        if (name == "host") hasHost = true;
        out += line + "\r\n";
    }
    // authority has lost its user info by now, so no password ends up in the Host line.
    if (!hasHost) out += "Host: " + authority + "\r\n";
    // One request per tunnel: a kept-alive client connection could otherwise carry a request
    // for another host into this tunnel.
    out += "Connection: close\r\n\r\n";
    r->forwardHead = out;
    r->kind = InboundRequest::Kind::HttpPlain;
    return true;
}

}  // namespace proxycore::net
