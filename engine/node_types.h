#pragma once
#include <cstdint>
#include <string>

// Node type codes (field `type` of ProxyNode): 1 vmess, 2 shadowsocks, 3 vless,
// 4 shadowsocksr, 5 trojan, 6 hysteria, 7 hysteria2, 8 tuic, 9 snell, 10 wireguard, 11 ssh
// (no scheme name of its own), 12 socks, 13 socks4, 14 socks4a, 15 socks5, 16 socks5h,
// 17 http, 18 https; 0 for any other scheme.

// The scheme name of a code; empty for 0, 11 and codes outside the table.
std::string NodeTypeName(std::int32_t code);
// The code of a scheme name; `text` may be a whole share link (only the part before the first
// ':' counts, compared case-blind). Aliases: ss 2, ssr 4, trojan-go 5.
std::int32_t NodeTypeFromScheme(const std::string& text);
// socks, socks4, socks4a, socks5, http and https (not socks5h).
bool IsPlainProxyType(std::int32_t code);
