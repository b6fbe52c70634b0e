#pragma once
// The destination a tunnel asks its server to reach, and its two wire forms: the SOCKS5 one
// (shadowsocks, trojan) and the one of vmess and vless, which number the address types
// differently. IP literals go out as addresses, everything else as a domain name.
#include <cstdint>
#include <string>
#include <string_view>

namespace proxycore::tunnel {

struct TunnelTarget {
    std::string host;  // domain, IPv4 literal, or IPv6 literal with or without brackets
    uint16_t port = 0;
};

enum class AddressStyle {
    Socks,  // 1 IPv4, 3 domain, 4 IPv6
    VStyle  // 1 IPv4, 2 domain, 3 IPv6
};

// Appends the address type byte and the address (no port). False for an empty host, a domain
// longer than 255 bytes, or a port of 0.
bool AppendAddress(AddressStyle style, const TunnelTarget& target, std::string& out);
void AppendPort(uint16_t port, std::string& out);

// Literal parsers (no sockets library): true and the address bytes in network order.
bool ParseIpv4(std::string_view text, uint8_t out[4]);
bool ParseIpv6(std::string_view text, uint8_t out[16]);

}  // namespace proxycore::tunnel
