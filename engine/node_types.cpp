/*
 * Translates between scheme names and numeric type codes through two constant tables. SchemeCodes
 * goes from name to code and may list several names for one code; TypeNames goes back and holds
 * one name per code, so "ss" becomes 2 and 2 becomes "shadowsocks".
 */
#include "engine/node_types.h"

#include <cctype>

namespace {

struct SchemeCode {
    const char* scheme;
    std::int32_t code;
};

const SchemeCode SchemeCodes[] = {
    {"vmess", 1},   {"shadowsocks", 2}, {"ss", 2},          {"vless", 3},     {"shadowsocksr", 4},
    {"ssr", 4},     {"trojan", 5},      {"trojan-go", 5},   {"hysteria", 6},  {"hysteria2", 7},
    {"tuic", 8},    {"snell", 9},       {"wireguard", 10},  {"ssh", 11},      {"socks", 12},
    {"socks4", 13}, {"socks4a", 14},    {"socks5", 15},     {"socks5h", 16},  {"http", 17},
    {"https", 18},
};

// The index is the type code, so the order must match SchemeCodes; the empty entries hold the
// places of 0 and 11.
const char* const TypeNames[] = {"",          "vmess",  "shadowsocks", "vless",   "shadowsocksr",
                                 "trojan",    "hysteria", "hysteria2", "tuic",    "snell",
                                 "wireguard", "",       "socks",       "socks4",  "socks4a",
                                 "socks5",    "socks5h", "http",       "https"};

// No scheme is this long, so a prefix cut at this length matches nothing.
constexpr std::size_t MaxSchemeLength = 20;

}  // namespace

std::string NodeTypeName(std::int32_t code)
{
    // The size is cast to a signed type so that the comparison with the signed code stays signed.
    if (code < 0 || code >= static_cast<std::int32_t>(sizeof TypeNames / sizeof TypeNames[0]))
        return std::string();
    return TypeNames[code];
}

std::int32_t NodeTypeFromScheme(const std::string& text)
{
    std::string scheme;
    for (char c : text) {
        if (c == ':' || scheme.size() == MaxSchemeLength) break;
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const SchemeCode& entry : SchemeCodes)
        if (scheme == entry.scheme) return entry.code;
    return 0;
}

bool IsPlainProxyType(std::int32_t code)
{
    return code == 12 || code == 13 || code == 14 || code == 15 || code == 17 || code == 18;
}
