/*
 * Builds the URL text of a proxy from its separate fields, choosing the scheme by type code and
 * escaping the credentials before they are joined to the address.
 */
#include "engine/proxy_url.h"

namespace {

// Percent-escapes every byte outside the unreserved set, so a ':' or '@' of a password
// cannot move where the reader splits the user part from the address.
std::string EscapeUserPart(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    // Read as unsigned, so a byte of 0x80 or above gives a digit index of 8 to 15 below and not a
    // negative one.
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            // The high four bits give the first digit and the low four the second: '@' (0x40)
            // becomes "%40".
            escaped += kHex[c >> 4];
            escaped += kHex[c & 15];
        }
    }
    return escaped;
}

}  // namespace

std::string NodeToProxyUrl(const std::string& host, std::int32_t port, const std::string& user,
                           const std::string& password, std::int32_t typeCode)
{
    const std::string address = host + ":" + std::to_string(port);
    const char* scheme = nullptr;
    switch (typeCode) {
    case 13: scheme = "socks4"; break;
    case 14: scheme = "socks4a"; break;
    case 15: scheme = "socks5"; break;
    case 17: scheme = "http"; break;
    case 18: scheme = "https"; break;
    default: return "socks://" + address;
    }
    // The user alone decides: without one a given password is dropped, while an empty password
    // still leaves its colon, as in "user:@host:1080".
    if (user.empty()) return std::string(scheme) + "://" + address;
    return std::string(scheme) + "://" + EscapeUserPart(user) + ":" + EscapeUserPart(password) + "@" + address;
}
