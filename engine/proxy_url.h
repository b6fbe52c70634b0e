#pragma once
#include <cstdint>
#include <string>

// The plain URL of a socks or http proxy entered by hand, by node type code: 13 socks4,
// 14 socks4a, 15 socks5, 17 http, 18 https, any other "socks". All but the bare "socks" carry
// "user:password@" when the user is not empty, both percent-escaped outside the unreserved
// characters.
std::string NodeToProxyUrl(const std::string& host, std::int32_t port, const std::string& user,
                           const std::string& password, std::int32_t typeCode);
