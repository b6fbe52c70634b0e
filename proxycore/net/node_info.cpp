#include "proxycore/net/node_info.h"

#include "proxycore/core/proxy_link.h"
#include "proxycore/net/net_base.h"
#include "proxycore/net/tunnel_plan.h"

namespace proxycore::net {

namespace {

constexpr size_t kMaxLink = 64 * 1024;

// A host a connection can be made to: no blanks, controls or URL punctuation that a careless
// writer of the text left in.
bool PlainHost(const std::string& host) {
    for (char c : host) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '\\' || c == '@') return false;
    }
    return !host.empty();
}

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
    if (!SplitHostPort(hostPort, &host, &port) || !PlainHost(host)) return false;
    out->host = host;
    out->port = port;
    return true;
}

// The plain family a share link's scheme or an object's type names; Invalid for the others.
NodeFamily PlainFamily(const std::string& s) {
    if (s == "socks" || s == "socks5") return NodeFamily::Socks5;
    if (s == "socks5h") return NodeFamily::Socks5h;
    if (s == "socks4") return NodeFamily::Socks4;
    if (s == "socks4a") return NodeFamily::Socks4a;
    if (s == "http") return NodeFamily::Http;
    if (s == "https") return NodeFamily::Https;
    return NodeFamily::Invalid;
}

// A JSON object of a plain family, as the library's own proxy map hands out for the lines
// "type,host,user,password,port" and for clash lists: the node the same server's share link
// gives, keeping the object text as the node's link.
bool ReadPlainObject(std::string_view text, NodeInfo* out) {
    Value proxy;
    if (!ParseProxyLink(text, &proxy)) return false;
    std::string type = proxy.GetText("type");
    // Clash writes an HTTP proxy reached over TLS as "http" with "tls".
    if (type == "http" && proxy.GetBool("tls")) type = "https";
    NodeFamily family = PlainFamily(type);
    if (family == NodeFamily::Invalid) return false;
    std::string host = proxy.GetText("server");
    int64_t port = proxy.GetInt("port", 0);
    if (!PlainHost(host) || port < 1 || port > 65535) return false;
    out->scheme = type;
    out->family = family;
    out->host = host;
    out->port = static_cast<uint16_t>(port);
    out->user = proxy.GetText("username");
    out->password = proxy.GetText("password");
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
    // An object text cut from the proxy map may keep the ',' that stood before it.
    size_t objectAt = text.find_first_not_of(", \t");
    if (objectAt != std::string::npos && text[objectAt] == '{') {
        if (ReadPlainObject(std::string_view(text).substr(objectAt), out)) return true;
        // The other JSON-object links (ssh, snell, wireguard) need their own protocols.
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
    out->family = PlainFamily(s);
    if (out->family == NodeFamily::Invalid) return false;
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
