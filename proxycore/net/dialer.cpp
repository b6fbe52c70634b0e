/*
 * Opens byte streams to a host and port, either directly or by way of a proxy node. Dial picks the
 * route: a plain TCP connect when there is no node, the layered tunnel for the encrypted family,
 * otherwise a connection to the proxy server followed by that protocol's handshake on the same
 * stream. A handshake has to consume the proxy's reply exactly, because the bytes after it already
 * belong to the target. One deadline is handed down through all the steps, so they share a single
 * time budget.
 */
#include "proxycore/net/dialer.h"

#include <cstring>
#include <vector>

#include "proxycore/net/tunnel_plan.h"
#include "proxycore/net/tunneled_stream.h"

namespace proxycore::net {

namespace {

// Read may deliver fewer bytes than asked, so this loops until size bytes are in. On false the
// buffer may be partly filled.
bool ReadExact(Stream& s, void* data, size_t size, Deadline deadline) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        int n = s.Read(p, size, deadline);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The wording depends on whether the deadline has passed by now, not on what the read returned.
std::string Timeout(const std::string& what, Deadline deadline) {
    return what + (deadline.Passed() ? ": i/o timeout" : ": connection closed");
}

bool Socks5Handshake(Stream& s, const NodeInfo& node, const std::string& host, uint16_t port, Deadline deadline,
                     std::string* error) {
    bool withAuth = !node.user.empty() || !node.password.empty();
    // The bytes are version 5, the number of methods, then the methods: 0 is no authentication, 2
    // is user and password. The explicit lengths matter because a string built from the bare
    // literal would stop at the zero byte.
    std::string greeting = withAuth ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
    if (!s.WriteText(greeting, deadline)) {
        *error = "socks5: write failed";
        return false;
    }
    unsigned char reply[2];
    if (!ReadExact(s, reply, 2, deadline)) {
        *error = Timeout("socks5: greeting", deadline);
        return false;
    }
    // Method 2 is accepted only if it was offered; without credentials there would be nothing to
    // answer it with.
    if (reply[0] != 5 || (reply[1] != 0 && reply[1] != 2) || (reply[1] == 2 && !withAuth)) {
        *error = "socks5: no acceptable authentication method";
        return false;
    }
    if (reply[1] == 2) {
        // Each length travels in a single byte, so 255 is the most it can express.
        if (node.user.size() > 255 || node.password.size() > 255) {
            *error = "socks5: user or password too long";
            return false;
        }
        // User "bob" with password "pw" becomes 1, 3, "bob", 2, "pw".
        std::string auth;
        auth.push_back(1);
        auth.push_back(static_cast<char>(node.user.size()));
        auth += node.user;
        auth.push_back(static_cast<char>(node.password.size()));
        auth += node.password;
        if (!s.WriteText(auth, deadline) || !ReadExact(s, reply, 2, deadline)) {
            *error = Timeout("socks5: authentication", deadline);
            return false;
        }
        if (reply[1] != 0) {
            *error = "socks5: authentication failed";
            return false;
        }
    }
    std::string request("\x05\x01\x00", 3);
    std::string target = host;
    // Socks5 resolves names on this side and sends an address; Socks5h skips this, so the proxy
    // receives the name and resolves it.
    if (node.family == NodeFamily::Socks5 && !IsIPv4Literal(host) && !IsIPv6Literal(host)) {
        target = ResolveIPv4Text(host);
        if (target.empty()) {
            *error = "lookup " + host + ": no such host";
            return false;
        }
    }
    in_addr v4;
    in6_addr v6;
    // The text form decides the address type: 1 is four IPv4 bytes, 4 is sixteen IPv6 bytes, 3 is
    // a length byte and the name.
    if (inet_pton(AF_INET, target.c_str(), &v4) == 1) {
        request.push_back(1);
        request.append(reinterpret_cast<char*>(&v4), 4);
    } else if (inet_pton(AF_INET6, target.c_str(), &v6) == 1) {
        request.push_back(4);
        request.append(reinterpret_cast<char*>(&v6), 16);
    } else {
        if (target.size() > 255) {
            *error = "socks5: host name too long";
            return false;
        }
        request.push_back(3);
        request.push_back(static_cast<char>(target.size()));
        request += target;
    }
    // The port goes high byte first: 443 is sent as 0x01 0xBB.
    request.push_back(static_cast<char>(port >> 8));
    request.push_back(static_cast<char>(port & 0xff));
    if (!s.WriteText(request, deadline)) {
        *error = "socks5: write failed";
        return false;
    }
    unsigned char head[4];
    if (!ReadExact(s, head, 4, deadline)) {
        *error = Timeout("socks5: connect reply", deadline);
        return false;
    }
    if (head[0] != 5 || head[1] != 0) {
        *error = "socks5: connect failed, reply code " + std::to_string(head[1]);
        return false;
    }
    // The reply ends with an address and a port whose size depends on the type: 6 bytes for IPv4,
    // 18 for IPv6, and for an 11-character name 11 + 2 = 13. They must be drained, or the caller
    // would read them as the target's first data.
    size_t rest = 0;
    if (head[3] == 1) rest = 4 + 2;
    else if (head[3] == 4) rest = 16 + 2;
    else if (head[3] == 3) {
        unsigned char len;
        if (!ReadExact(s, &len, 1, deadline)) return false;
        rest = len + 2u;
    } else {
        *error = "socks5: bad address type in reply";
        return false;
    }
    // The longest remainder is a 255-byte name plus the port, 257 bytes, so it fits.
    char skip[300];
    if (!ReadExact(s, skip, rest, deadline)) {
        *error = Timeout("socks5: connect reply", deadline);
        return false;
    }
    return true;
}

bool Socks4Handshake(Stream& s, const NodeInfo& node, const std::string& host, uint16_t port, Deadline deadline,
                     std::string* error) {
    std::string request("\x04\x01", 2);
    request.push_back(static_cast<char>(port >> 8));
    request.push_back(static_cast<char>(port & 0xff));
    // From here an empty ip means that the host name itself is sent. Socks4 never gets that far
    // with one, since it resolves the name here or fails.
    std::string ip = IsIPv4Literal(host) ? host : std::string();
    if (ip.empty() && node.family == NodeFamily::Socks4) {
        ip = ResolveIPv4Text(host);
        if (ip.empty()) {
            *error = "lookup " + host + ": no such host";
            return false;
        }
    }
    in_addr v4{};
    if (!ip.empty()) inet_pton(AF_INET, ip.c_str(), &v4);
    else v4.s_addr = htonl(1);  // 0.0.0.1: the name follows (SOCKS4a)
    request.append(reinterpret_cast<char*>(&v4), 4);
    request += node.user.substr(0, 255);
    // The user field ends with a zero byte even when it is empty.
    request.push_back('\0');
    if (ip.empty()) {
        request += host.substr(0, 255);
        request.push_back('\0');
    }
    unsigned char reply[8];
    if (!s.WriteText(request, deadline) || !ReadExact(s, reply, 8, deadline)) {
        *error = Timeout("socks4: connect", deadline);
        return false;
    }
    // 0x5a means granted. The reply has a fixed eight bytes, so nothing is left to drain.
    if (reply[1] != 0x5a) {
        *error = "socks4: request rejected, code " + std::to_string(reply[1]);
        return false;
    }
    return true;
}

bool HttpConnect(Stream& s, const NodeInfo& node, const std::string& host, uint16_t port, Deadline deadline,
                 std::string* error) {
    std::string target = JoinHostPort(host, port);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    // Credentials go out with the first request instead of waiting for the proxy to ask for them.
    if (!node.user.empty() || !node.password.empty())
        request += "Proxy-Authorization: Basic " + EncodeBase64(node.user + ":" + node.password) + "\r\n";
    request += "\r\n";
    if (!s.WriteText(request, deadline)) {
        *error = "http proxy: write failed";
        return false;
    }
    std::string head;
    if (!ReadHttpHead(s, &head, 16 * 1024, deadline)) {
        *error = Timeout("http proxy: connect reply", deadline);
        return false;
    }
    // "HTTP/1.x 200 ..."
    size_t sp = head.find(' ');
    // Any 2xx status opens the tunnel. In "HTTP/1.1 200 OK" the space is at 8 and the '2' at 9;
    // the size test requires three characters after the space.
    if (sp == std::string::npos || head.compare(0, 5, "HTTP/") != 0 || sp + 4 > head.size() || head[sp + 1] != '2') {
        std::string line = head.substr(0, head.find('\r'));
        *error = "http proxy: " + (line.empty() ? std::string("bad reply") : line);
        return false;
    }
    return true;
}

std::unique_ptr<Stream> DialTunnel(const NodeInfo& node, const std::string& host, uint16_t port, Deadline deadline,
                                   std::string* error) {
    std::vector<TunnelHop> hops;
    if (!PlanTunnel(node.link, &hops, nullptr)) {
        if (error) *error = node.RefusalText();
        return nullptr;
    }
    std::string err;
    // A second try only for TLS 1.2 servers whose RSA-PSS signature the first refused, and
    // only once: the legacy form is the last that can work.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The stream takes over the layer stack, so a second attempt needs a new stack and a new
        // socket. Only hops carries over, with any legacyRsa flag set by the first attempt.
        auto layers = std::make_unique<tunnel::LayerStack>();
        std::vector<const tunnel::TlsLayer*> tlsLayers;
        if (!BuildLayers(hops, host, port, layers.get(), &err, &tlsLayers)) break;
        // Only the first hop is reached over TCP; the later hops and the target are given to the
        // layers.
        SOCKET s = ConnectTcp(hops.front().server, hops.front().port, deadline, &err);
        if (s == INVALID_SOCKET) break;
        auto stream = std::make_unique<TunneledStream>(s, std::move(layers));
        if (stream->Open(deadline, &err)) return stream;
        bool retry = false;
        for (size_t i = 0; i < hops.size(); ++i) {
            // These pointers look into layers that the stream now owns, so they are read while it
            // is still alive. The entries run parallel to hops, and a null one is skipped.
            const tunnel::TlsLayer* tls = tlsLayers[i];
            if (!tls || !tls->Failed()) continue;
            // The TLS layer knows why better than a closed socket does.
            if (!tls->Error().empty()) err = tls->Error();
            // A hop already in legacy form asks for no further try. The loop goes on after a
            // match, so several hops can be switched in one pass.
            if (tls->RsaPssRefused() && !hops[i].legacyRsa) retry = hops[i].legacyRsa = true;
        }
        if (!retry) break;
    }
    if (error) *error = err;
    return nullptr;
}

}  // namespace

bool ReadHttpHead(Stream& stream, std::string* head, size_t maxBytes, Deadline deadline) {
    head->clear();
    if (stream.IsPlain()) {
        // Peek for the blank line, then take exactly the head: what follows belongs to the
        // tunnel.
        SOCKET s = stream.Socket();
        std::vector<char> buffer(maxBytes);
        size_t lastSeen = 0;
        for (;;) {
            if (!WaitReadable(s, deadline)) return false;
            // Peeking leaves the bytes in the socket, so each pass sees the head again from its
            // start.
            int n = recv(s, buffer.data(), static_cast<int>(buffer.size()), MSG_PEEK);
            if (n <= 0) return false;
            std::string view(buffer.data(), static_cast<size_t>(n));
            size_t end = view.find("\r\n\r\n");
            if (end != std::string::npos) {
                // With the blank line found at 35, exactly 39 bytes are taken and the rest stays
                // queued.
                size_t take = end + 4;
                if (!RecvExact(s, buffer.data(), take, deadline)) return false;
                head->assign(buffer.data(), take);
                return true;
            }
            if (static_cast<size_t>(n) >= maxBytes) return false;
            // Peeked bytes keep the socket readable, so the wait above returns at once; the pause
            // prevents a busy loop while nothing new has arrived.
            if (static_cast<size_t>(n) == lastSeen) Sleep(1);
            lastSeen = static_cast<size_t>(n);
        }
    }
    // Other streams offer no peek here, so single-byte reads keep from taking too much.
    char c;
    while (head->size() < maxBytes) {
        int n = stream.Read(&c, 1, deadline);
        if (n <= 0) return false;
        head->push_back(c);
        size_t len = head->size();
        if (len >= 4 && head->compare(len - 4, 4, "\r\n\r\n") == 0) return true;
        if (len >= 2 && head->compare(len - 2, 2, "\n\n") == 0) return true;
    }
    return false;
}

std::unique_ptr<Stream> ConnectToNode(const NodeInfo& node, Deadline deadline, std::string* error) {
    std::string err;
    SOCKET s = ConnectTcp(node.host, node.port, deadline, &err);
    if (s == INVALID_SOCKET) {
        if (error) *error = err;
        return nullptr;
    }
    std::unique_ptr<Stream> stream = std::make_unique<SocketStream>(s);
    if (node.family == NodeFamily::Https) {
        // StartTls consumes the plain stream and gives back the wrapped one; a null result falls
        // through to the return.
        stream = StartTls(std::move(stream), node.host, deadline, &err);
        if (!stream && error) *error = err;
    }
    return stream;
}

std::unique_ptr<Stream> Dial(const NodeInfo* node, const std::string& host, uint16_t port, Deadline deadline,
                             std::string* error) {
    std::string err;
    if (!node) {
        SOCKET s = ConnectTcp(host, port, deadline, &err);
        if (s == INVALID_SOCKET) {
            if (error) *error = err;
            return nullptr;
        }
        return std::make_unique<SocketStream>(s);
    }
    // Checked before connecting, so a refused node costs no network traffic.
    if (!node->Tunnelable()) {
        if (error) *error = node->RefusalText();
        return nullptr;
    }
    // The tunnel makes its own connection, because its hops come from the node's link.
    if (node->family == NodeFamily::Encrypted) return DialTunnel(*node, host, port, deadline, error);
    std::unique_ptr<Stream> stream = ConnectToNode(*node, deadline, &err);
    if (!stream) {
        if (error) *error = err;
        return nullptr;
    }
    bool ok = false;
    switch (node->family) {
        case NodeFamily::Socks5:
        case NodeFamily::Socks5h: ok = Socks5Handshake(*stream, *node, host, port, deadline, &err); break;
        case NodeFamily::Socks4:
        case NodeFamily::Socks4a: ok = Socks4Handshake(*stream, *node, host, port, deadline, &err); break;
        case NodeFamily::Http:
        case NodeFamily::Https: ok = HttpConnect(*stream, *node, host, port, deadline, &err); break;
        default: err = node->RefusalText(); break;
    }
    // Returning here destroys the stream, so a half-finished handshake is never handed out.
    if (!ok) {
        if (error) *error = err;
        return nullptr;
    }
    return stream;
}

}  // namespace proxycore::net
