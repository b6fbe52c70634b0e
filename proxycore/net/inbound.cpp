#include "proxycore/net/inbound.h"

#include <cstring>
#include <vector>

namespace proxycore::net {

namespace {

constexpr size_t kMaxHead = 64 * 1024;

bool ReadZeroTerminated(SOCKET s, std::string* out, size_t max, Deadline deadline) {
    out->clear();
    char c;
    while (out->size() <= max) {
        if (!RecvExact(s, &c, 1, deadline)) return false;
        if (c == '\0') return true;
        out->push_back(c);
    }
    return false;
}

// Takes one message whose length its first bytes tell (length answers 0 while that is not
// known yet) in a single read once it has all arrived; peeking first means nothing after the
// message is taken from the socket.
bool TakeMessage(SOCKET s, Deadline deadline, size_t maxLen, size_t (*length)(const unsigned char*, size_t),
                 std::string* out) {
    std::vector<char> peek(maxLen);
    for (;;) {
        if (!WaitReadable(s, deadline)) return false;
        int n = recv(s, peek.data(), static_cast<int>(maxLen), MSG_PEEK);
        if (n <= 0) return false;
        size_t need = length(reinterpret_cast<const unsigned char*>(peek.data()), static_cast<size_t>(n));
        if (need > maxLen) return false;
        if (need && static_cast<size_t>(n) >= need) {
            out->resize(need);
            return RecvExact(s, &(*out)[0], need, deadline);
        }
        if (static_cast<size_t>(n) == maxLen) return false;
        Sleep(1);  // the rest is on its way
    }
}

bool ReadSocks5(SOCKET s, Deadline deadline, InboundRequest* r, std::string* error) {
    std::string greeting;
    if (!TakeMessage(s, deadline, 256, &Socks5GreetingLength, &greeting)) {
        *error = "socks5: short greeting";
        return false;
    }
    if (!Socks5OffersNoAuth(greeting)) {
        SendAll(s, "\x05\xff", deadline);
        *error = "socks5: client offers no method without authentication";
        return false;
    }
    if (!SendAll(s, std::string("\x05\x00", 2), deadline)) return false;
    std::string request;
    if (!TakeMessage(s, deadline, 262, &Socks5RequestLength, &request)) {
        *error = "socks5: bad request";
        return false;
    }
    switch (ParseSocks5Request(request, r)) {
        case Socks5Verdict::Ok:
            return true;
        case Socks5Verdict::NotConnect:
            SendAll(s, std::string("\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 10), deadline);
            *error = "socks5: only CONNECT is supported";
            return false;
        case Socks5Verdict::BadAddressType:
            SendAll(s, std::string("\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00", 10), deadline);
            *error = "socks5: bad address type";
            return false;
        case Socks5Verdict::Malformed:
            break;
    }
    return false;
}

bool ReadSocks4(SOCKET s, Deadline deadline, InboundRequest* r, std::string* error) {
    unsigned char head[7];  // command, port, IPv4 (the version byte is already read)
    if (!RecvExact(s, head, 7, deadline)) return false;
    std::string user;
    if (!ReadZeroTerminated(s, &user, 255, deadline)) return false;
    switch (ParseSocks4Head(head, r)) {
        case Socks4Verdict::Ok:
            return true;
        case Socks4Verdict::NeedsName:
            return ReadZeroTerminated(s, &r->host, 255, deadline) && !r->host.empty();
        case Socks4Verdict::NotConnect:
            SendAll(s, std::string("\x00\x5b\x00\x00\x00\x00\x00\x00", 8), deadline);
            *error = "socks4: only CONNECT is supported";
            return false;
        case Socks4Verdict::Malformed:
            break;
    }
    return false;
}

}  // namespace

bool ReadInboundRequest(SOCKET s, Deadline deadline, InboundRequest* r, std::string* error) {
    unsigned char first;
    if (!RecvExact(s, &first, 1, deadline)) {
        *error = "client sent nothing";
        return false;
    }
    if (first == 5 || first == 4) {
        if (first == 5 ? ReadSocks5(s, deadline, r, error) : ReadSocks4(s, deadline, r, error)) return true;
        if (error->empty()) *error = first == 5 ? "socks5: bad request" : "socks4: bad request";
        return false;
    }
    // The head is found by peeking and then taken in one read: byte-wise reads cost a system
    // round each, which a browser's kilobyte of headers turns into a noticeable delay.
    std::string head(1, static_cast<char>(first));
    std::vector<char> peek(kMaxHead);
    for (;;) {
        if (!WaitReadable(s, deadline)) {
            *error = "http: incomplete request head";
            return false;
        }
        int n = recv(s, peek.data(), static_cast<int>(peek.size() - head.size()), MSG_PEEK);
        if (n <= 0) {
            *error = "http: incomplete request head";
            return false;
        }
        std::string view = head + std::string(peek.data(), static_cast<size_t>(n));
        size_t headLength = HttpHeadLength(view);
        if (headLength != 0) {
            size_t take = headLength - head.size();
            if (!RecvExact(s, peek.data(), take, deadline)) return false;
            head.append(peek.data(), take);
            if (RewriteProxyHead(head, r)) return true;
            SendAll(s, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", deadline);
            *error = "http: not a proxy request";
            return false;
        }
        if (view.size() >= kMaxHead) break;
        // Wait for more of the head to arrive.
        if (static_cast<size_t>(n) == peek.size() - head.size()) break;
        Sleep(1);
    }
    SendAll(s, "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", deadline);
    *error = "http: request head too large";
    return false;
}

void ReplyInbound(SOCKET s, const InboundRequest& r, bool ok, const std::string& error, Deadline deadline) {
    switch (r.kind) {
        case InboundRequest::Kind::Socks5:
            // Bound address 0.0.0.0:0: clients do not use it for CONNECT.
            SendAll(s, std::string(ok ? "\x05\x00" : "\x05\x05", 2) + std::string("\x00\x01\x00\x00\x00\x00\x00\x00", 8),
                    deadline);
            break;
        case InboundRequest::Kind::Socks4:
            SendAll(s, std::string(ok ? "\x00\x5a" : "\x00\x5b", 2) + std::string(6, '\0'), deadline);
            break;
        case InboundRequest::Kind::HttpConnect:
            if (ok) {
                SendAll(s, "HTTP/1.1 200 Connection established\r\n\r\n", deadline);
                break;
            }
            [[fallthrough]];
        case InboundRequest::Kind::HttpPlain:
            if (!ok) {
                std::string body = error.substr(0, 512) + "\n";
                SendAll(s,
                        "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body,
                        deadline);
            }
            break;
    }
}

}  // namespace proxycore::net
