/*
 * Turns a node's stored fields into link text, choosing the form by the node's scheme. Plain
 * proxies are joined directly, the vless and vmess family is written as a query string one
 * parameter at a time, and the rest go through the clash-style JSON, some of it converted further
 * to a URL by the engine. Without an engine the escaping and conversion helpers give empty text,
 * so a link may lack its user and name or be empty altogether.
 */
#include "engine/share_links.h"

#include "common/fnv1a.h"
#include "engine/clash_json.h"
#include "engine/engine_binding.h"

namespace {

// Blank means empty or made of spaces only; a tab or a line break counts as content.
bool IsBlank(const std::string& text)
{
    return text.find_first_not_of(' ') == std::string::npos;
}

// The match is exact, so "None" or "AUTO" counts as a real value and is written to the link.
bool IsAutoOrNone(const std::string& text)
{
    return text == "auto" || text == "none";
}

std::string PathEscape(const std::string& text)
{
    EngineBinding* engine = GetEngine();
    return engine ? engine->PathEscape(text) : std::string();
}

std::string JsonToUrl(const std::string& json)
{
    EngineBinding* engine = GetEngine();
    return engine ? engine->JsonToUrl(json) : std::string();
}

// "user:password@server:port", or "server:port" without a user name.
std::string PlainLink(const ProxyNode& node)
{
    std::string address = node.server + ":" + std::to_string(node.port);
    // A blank user name also leaves out the password held in `cipher`.
    if (IsBlank(node.uuid)) return node.scheme + "://" + address;
    return node.scheme + "://" + node.uuid + ":" + node.cipher + "@" + address;
}

}  // namespace

std::string BuildVlessLink(const ProxyNode& node)
{
    const char* linkScheme = node.scheme == "vless" ? "vless" : "vmess";
    if (node.server.empty()) return std::string();
    std::string link = std::string(linkScheme) + "://" + PathEscape(node.uuid) + "@" + node.server + ":" +
                       std::to_string(node.port) + "?";
    // Every parameter ends with '&', so any of them can be skipped without tracking which comes
    // first; the last '&' is cut off at the end.
    auto append = [&link](const char* key, const std::string& value) {
        link += key;
        link += value;
        link += "&";
    };
    if (!IsBlank(node.cipher) && !IsAutoOrNone(node.cipher)) append("security=", node.cipher);
    if (!IsBlank(node.fingerprint)) append("fp=", node.fingerprint);
    if (!IsBlank(node.alpn)) append("alpn=", PathEscape(node.alpn));
    if (!IsBlank(node.sni)) append("sni=", node.sni);
    if (!IsBlank(node.mtu)) append("flow=", node.mtu);
    // The short id and spider-x depend on the public key: with it they are written even when
    // blank, without it not at all.
    if (!IsBlank(node.publicKey)) {
        append("pbk=", node.publicKey);
        append("sid=", node.shortId);
        append("spx=", node.spiderX);
    }
    if (!IsBlank(node.network)) append("type=", node.network);
    if (!IsBlank(node.headerType) && !IsAutoOrNone(node.headerType)) append("headerType=", node.headerType);
    if (!IsBlank(node.host)) append("host=", node.host);
    if (!IsBlank(node.path)) append("path=", node.path);
    if (!IsBlank(node.tls) && !IsAutoOrNone(node.tls)) append("encryption=", node.tls);
    // `extra` is one field with a meaning per transport (HTTP method, KCP seed, QUIC key,
    // gRPC mode, early-data size); the link carries it under every name and the engine reads
    // the one its transport uses.
    const bool hasExtra = !IsBlank(node.extra);
    if (hasExtra) append("method=", node.extra);
    if (hasExtra) append("seed=", node.extra);
    if (!IsBlank(node.protocol) && node.protocol != "none") {
        append("quicSecurity=", node.protocol);
        // A key is written only beside a quicSecurity value, and "none" does not count as a key.
        if (hasExtra && node.extra != "none") append("key=", node.extra);
    }
    if (!IsBlank(node.serviceName)) append("serviceName=", node.serviceName);
    if (hasExtra) append("mode=", node.extra);
    if (!IsBlank(node.extra2)) append("authority=", node.extra2);
    if (hasExtra) append("ed=", node.extra);
    if (node.alterId != 0) append("alterId=", std::to_string(node.alterId));
    if (node.skipCertVerify) append("allowInsecure=", "1");
    // Drops the last '&', or the '?' when no parameter was written. This must happen before the
    // name is added, as the separator would then no longer be the last character.
    if (link.back() == '&' || link.back() == '?') link.pop_back();
    if (!IsBlank(node.name)) link += "#" + PathEscape(node.name);
    return link;
}

std::string NodeToShareLink(const ProxyNode& node)
{
    // Hashing the scheme allows a switch over text. The labels are hashed at compile time, and two
    // schemes with the same hash would be duplicate labels, which do not compile.
    switch (Fnv1a64(node.scheme)) {
    case Fnv1a64("http"):
    case Fnv1a64("https"):
    case Fnv1a64("socks4"):
    case Fnv1a64("socks4a"):
    case Fnv1a64("socks5"):
    case Fnv1a64("socks5h"):
        return PlainLink(node);
    case Fnv1a64("vmess"):
    case Fnv1a64("vmessAEAD"):
    case Fnv1a64("vless"):
        return BuildVlessLink(node);
    case Fnv1a64("ss"):
    case Fnv1a64("ssr"):
    case Fnv1a64("trojan"):
    case Fnv1a64("hysteria"):
    case Fnv1a64("hysteria2"):
    case Fnv1a64("hy2"):
    case Fnv1a64("tuic"):
        return JsonToUrl(NodeToClashJson(node));
    case Fnv1a64("ssh"):
    case Fnv1a64("snell"):
    case Fnv1a64("wireguard"):
        return NodeToClashJson(node);
    default:
        return "Unrecognized target";
    }
}
