#include "engine/proxy_url.h"

std::string NodeToProxyUrl(const std::string& host, std::int32_t port, const std::string& user,
                           const std::string& password, std::int32_t typeCode)
{
    const std::string address = host + ":" + std::to_string(port);
    const char* scheme = nullptr;
    switch (typeCode) {
    case 13: return "socks4://" + address;
    case 14: return "socks4a://" + address;
    case 15: scheme = "socks5"; break;
    case 17: scheme = "http"; break;
    case 18: scheme = "https"; break;
    default: return "socks://" + address;
    }
    if (user.empty()) return std::string(scheme) + "://" + address;
    return std::string(scheme) + "://" + user + ":" + password + "@" + address;
}
