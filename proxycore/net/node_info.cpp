#include "proxycore/net/node_info.h"

#include "proxycore/net/net_base.h"
#include "proxycore/net/tunnel_plan.h"

namespace proxycore::net {

namespace {

constexpr size_t kMaxLink = 64 * 1024;

bool ParseAuthority(std::string_view authority, NodeInfo* out) {
    std::string_view hostPort = authority;
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view userInfo = authority.substr(0, at);
        hostPort = authority.substr(at + 1);
        size_t colon = userInfo.find(':');
        if (colon == std::string_view::npos) {
            // The v2rayN form carries "user:password" in base64.
            std::string decoded;
            if (DecodeBase64Loose(userInfo, &decoded) && decoded.find(':') != std::string::npos &&
                decoded.find('\0') == std::string::npos) {
                size_t c = decoded.find(':');
                out->user = decoded.substr(0, c);
                out->password = decoded.substr(c + 1);
            } else {
                out->user = PercentDecode(userInfo);
            }
        } else {
            out->user = PercentDecode(userInfo.substr(0, colon));
            out->password = PercentDecode(userInfo.substr(colon + 1));
        }
    }
    std::string host;
    uint16_t port = 0;
    if (!SplitHostPort(hostPort, &host, &port)) return false;
    for (char c : host) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '\\' || c == '@') return false;
    }
    out->host = host;
    out->port = port;
    return true;
}

// Marks an encrypted node the tunnel layers can carry; its host and port are the last hop's,
// the server the program keys the node by.
void PlanLayers(NodeInfo* out) {
    std::vector<TunnelHop> hops;
    if (!PlanTunnel(out->link, &hops, nullptr)) return;
    out->layered = true;
    if (out->scheme == "json") out->scheme = hops.back().type;
    if (out->host.empty()) {
        out->host = hops.back().server;
        out->port = hops.back().port;
    }
}

}  // namespace

bool IsEncryptedScheme(std::string_view s) {
    static const char* const names[] = {"vmess", "vless", "trojan", "trojan-go", "ss", "ssr",
                                        "shadowsocks", "shadowsocksr", "hysteria", "hysteria2",
                                        "hy2", "tuic", "snell", "wireguard", "wg", "ssh"};
    for (const char* n : names) {
        if (s == n) return true;
    }
    return false;
}

std::string NodeInfo::Key() const { return host.empty() ? std::string() : host + ":" + std::to_string(port); }

std::string NodeInfo::RefusalText() const {
    switch (family) {
        case NodeFamily::Encrypted:
            return scheme + ": protocol not supported by this core";
        case NodeFamily::Unknown:
            return "unknown protocol";
        case NodeFamily::Invalid:
            return "invalid proxy link";
        default:
            return {};
    }
}

bool ParseNodeLink(std::string_view link, NodeInfo* out) {
    *out = NodeInfo{};
    std::string text = Trim(link);
    out->link = text;
    if (text.empty() || text.size() > kMaxLink) return false;
    if (text.find("|^") != std::string::npos) {
        out->scheme = "chain";
        out->family = NodeFamily::Encrypted;
        PlanLayers(out);
        return true;
    }
    if (text[0] == '{') {
        // The JSON-object links (ssh, snell, wireguard) all need their own protocols.
        std::string lower = ToLower(text);
        out->family = NodeFamily::Encrypted;
        out->scheme = "json";
        for (const char* n : {"ssh", "snell", "wireguard"}) {
            if (lower.find(std::string("\"") + n + "\"") != std::string::npos) out->scheme = n;
        }
        PlanLayers(out);
        return true;
    }
    size_t sep = text.find("://");
    if (sep == std::string::npos) {
        std::string host;
        uint16_t port = 0;
        if (!SplitHostPort(text, &host, &port)) return false;
        out->host = host;
        out->port = port;
        out->family = NodeFamily::Unknown;
        out->scheme = "unknown";
        return true;
    }
    out->scheme = ToLower(std::string_view(text).substr(0, sep));
    std::string_view rest = std::string_view(text).substr(sep + 3);
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    const std::string& s = out->scheme;
    if (IsEncryptedScheme(s)) {
        out->family = NodeFamily::Encrypted;
        NodeInfo plain;
        if (ParseAuthority(authority, &plain)) {
            out->host = plain.host;
            out->port = plain.port;
        }
        PlanLayers(out);
        return true;
    }
    if (s == "socks" || s == "socks5") out->family = NodeFamily::Socks5;
    else if (s == "socks5h") out->family = NodeFamily::Socks5h;
    else if (s == "socks4") out->family = NodeFamily::Socks4;
    else if (s == "socks4a") out->family = NodeFamily::Socks4a;
    else if (s == "http") out->family = NodeFamily::Http;
    else if (s == "https") out->family = NodeFamily::Https;
    else return false;
    if (!ParseAuthority(authority, out)) {
        // socks://BASE64(user:pass@host:port)#name
        std::string decoded;
        if (s == "socks" && DecodeBase64Loose(authority, &decoded) && ParseAuthority(decoded, out)) return true;
        out->family = NodeFamily::Invalid;
        return false;
    }
    return true;
}

}  // namespace proxycore::net
