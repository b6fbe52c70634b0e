#pragma once
// The bytes a local client sends on a channel's mixed port, read as plain functions: the SOCKS5
// greeting and request, the SOCKS4 and SOCKS4a request, and an HTTP proxy request head. No
// Winsock or Windows header, so that the fuzzers drive them natively; inbound.cpp waits for the
// bytes and answers the client.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace proxycore::net {

struct InboundRequest {
    enum class Kind { Socks4, Socks5, HttpConnect, HttpPlain };
    Kind kind = Kind::Socks5;
    std::string host;
    uint16_t port = 0;
    // HttpPlain: the request head rewritten for the origin server (origin-form target,
    // hop-by-hop headers removed, "Connection: close"), sent ahead of the rest of the body.
    std::string forwardHead;
};

// SOCKS5, after the version byte. The lengths answer 0 while the bytes seen do not tell yet.
// The greeting: the method count and the methods.
size_t Socks5GreetingLength(const unsigned char* bytes, size_t size);
bool Socks5OffersNoAuth(std::string_view greeting);
// The request: version, command, reserved byte, address and port.
size_t Socks5RequestLength(const unsigned char* bytes, size_t size);
enum class Socks5Verdict { Ok, Malformed, NotConnect, BadAddressType };
Socks5Verdict ParseSocks5Request(std::string_view bytes, InboundRequest* request);

// SOCKS4, after the version byte: command, port and IPv4 address (seven bytes). NeedsName: a
// SOCKS4a request, whose host name follows the user name.
enum class Socks4Verdict { Ok, NeedsName, Malformed, NotConnect };
Socks4Verdict ParseSocks4Head(const unsigned char head[7], InboundRequest* request);

// The length of an HTTP head up to and with its blank line (CRLF CRLF or LF LF, whichever
// comes first), or 0 while it has not ended.
size_t HttpHeadLength(std::string_view text);

// Rewrites a proxy-form HTTP head ("GET http://host/path HTTP/1.1") for the origin; false
// when the request line or the URI is not usable.
bool RewriteProxyHead(const std::string& head, InboundRequest* request);

}  // namespace proxycore::net
