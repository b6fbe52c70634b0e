#include "proxycore/net/inbound.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace proxycore::net {

namespace {

constexpr size_t kMaxHead = kMaxInboundMessage;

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

// A field ended by a zero byte, the zero included; 0 while the zero has not come yet.
size_t ZeroTerminatedLength(const unsigned char* b, size_t n) {
    const void* end = memchr(b, 0, n);
    return end ? static_cast<size_t>(static_cast<const unsigned char*>(end) - b) + 1 : 0;
}

// Takes a field of at most max bytes and its zero in one read once all of it has come (a
// byte-at-a-time read costs a system call per byte, slow under Wine); nothing after the zero
// is taken.
bool ReadZeroTerminated(SOCKET s, std::string* out, size_t max, Deadline deadline) {
    if (!TakeMessage(s, deadline, max + 1, &ZeroTerminatedLength, out)) return false;
    out->pop_back();
    return true;
}

bool ReadSocks5Greeting(SOCKET s, Deadline deadline, std::string* error) {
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
    return SendAll(s, std::string("\x05\x00", 2), deadline);
}

bool ReadSocks5Request(SOCKET s, Deadline deadline, InboundRequest* r, std::string* error) {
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

InboundStep ReadInboundStep(SOCKET s, InboundStage* stage, Deadline deadline, InboundRequest* r, std::string* error) {
    if (*stage == InboundStage::Socks5Request) {
        if (ReadSocks5Request(s, deadline, r, error)) return InboundStep::Done;
        if (error->empty()) *error = "socks5: bad request";
        return InboundStep::Failed;
    }
    *stage = InboundStage::Start;
    unsigned char first;
    if (!RecvExact(s, &first, 1, deadline)) {
        *error = "client sent nothing";
        return InboundStep::Failed;
    }
    if (first == 5) {
        if (!ReadSocks5Greeting(s, deadline, error)) return InboundStep::Failed;
        *stage = InboundStage::Socks5Request;
        return InboundStep::Next;
    }
    if (first == 4) {
        if (ReadSocks4(s, deadline, r, error)) return InboundStep::Done;
        if (error->empty()) *error = "socks4: bad request";
        return InboundStep::Failed;
    }
    // The head is found by peeking and then taken in one read: byte-wise reads cost a system
    // round each, which a browser's kilobyte of headers turns into a noticeable delay.
    std::string head(1, static_cast<char>(first));
    std::vector<char> peek(kMaxHead);
    for (;;) {
        if (!WaitReadable(s, deadline)) {
            *error = "http: incomplete request head";
            return InboundStep::Failed;
        }
        int n = recv(s, peek.data(), static_cast<int>(peek.size() - head.size()), MSG_PEEK);
        if (n <= 0) {
            *error = "http: incomplete request head";
            return InboundStep::Failed;
        }
        std::string view = head + std::string(peek.data(), static_cast<size_t>(n));
        size_t headLength = HttpHeadLength(view);
        if (headLength != 0) {
            size_t take = headLength - head.size();
            if (!RecvExact(s, peek.data(), take, deadline)) return InboundStep::Failed;
            head.append(peek.data(), take);
            if (RewriteProxyHead(head, r)) return InboundStep::Done;
            SendAll(s, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", deadline);
            *error = "http: not a proxy request";
            return InboundStep::Failed;
        }
        if (view.size() >= kMaxHead) break;
        // Wait for more of the head to arrive.
        if (static_cast<size_t>(n) == peek.size() - head.size()) break;
        Sleep(1);
    }
    SendAll(s, "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", deadline);
    *error = "http: request head too large";
    return InboundStep::Failed;
}

bool ReadInboundRequest(SOCKET s, Deadline deadline, InboundRequest* r, std::string* error) {
    InboundStage stage = InboundStage::Start;
    for (;;) {
        InboundStep step = ReadInboundStep(s, &stage, deadline, r, error);
        if (step != InboundStep::Next) return step == InboundStep::Done;
    }
}

bool InboundMessageReady(InboundStage stage, const char* bytes, size_t n) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    if (n == 0) return false;
    if (stage == InboundStage::Socks5Request) {
        size_t need = Socks5RequestLength(b, n);
        return need != 0 && n >= need;
    }
    if (b[0] == 5) return n >= 2 && n - 1 >= Socks5GreetingLength(b + 1, n - 1);
    if (b[0] == 4) {
        // Version, command, port, IPv4, then the user and (SOCKS4a) the host name, each ended
        // by a zero byte and read up to 256 bytes at most.
        constexpr size_t kField = 256;
        if (n < 8) return false;
        const unsigned char* userEnd = static_cast<const unsigned char*>(memchr(b + 8, 0, n - 8));
        if (!userEnd) return n - 8 > kField;
        size_t hostAt = static_cast<size_t>(userEnd - b) + 1;
        bool named = b[1] == 1 && b[4] == 0 && b[5] == 0 && b[6] == 0 && b[7] != 0;
        if (!named) return true;
        if (hostAt < n && memchr(b + hostAt, 0, n - hostAt)) return true;
        return n - hostAt > kField;
    }
    std::string_view view(bytes, n);
    return HttpHeadLength(view) != 0 || n >= kMaxHead;
}

void ReplyInbound(SOCKET s, const InboundRequest& r, bool ok, const std::string& error, Deadline deadline,
                  unsigned char socks5Failure) {
    switch (r.kind) {
        case InboundRequest::Kind::Socks5: {
            // Bound address 0.0.0.0:0: clients do not use it for CONNECT.
            std::string reply = {'\x05', static_cast<char>(ok ? 0 : socks5Failure)};
            SendAll(s, reply + std::string("\x00\x01\x00\x00\x00\x00\x00\x00", 8), deadline);
            break;
        }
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
