/*
 * Turns a parsed proxy value into a TrojanNode, or refuses it with a reason. ReadTrojanNode checks
 * type, address, password and transport first, then takes the TLS settings through
 * TunnelServerName and TunnelAlpn. The result is built in a local and moved out only at the end,
 * so a refused proxy leaves the caller's node untouched.
 */
#include "proxycore/net/trojan_node.h"

#include "proxycore/net/text_parse.h"

namespace proxycore::net {

namespace {

// Appends the trimmed names of one comma-separated text and skips empty ones: "h2, ,http/1.1" adds
// "h2" and "http/1.1".
void AddAlpn(std::string_view text, std::vector<std::string>& out) {
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string name = Trim(text.substr(0, comma));
        if (!name.empty()) out.push_back(name);
        // With no comma left, substr above has taken the whole rest. The loop must stop here,
        // since npos + 1 wraps to 0 and would remove nothing.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
}

}  // namespace

std::string TunnelServerName(const Value& proxy, std::string_view sniKey) {
    std::string name = proxy.GetText(sniKey);
    if (!name.empty()) return name;
    if (const Value* ws = proxy.Find("ws-opts")) {
        if (const Value* headers = ws->Find("headers")) {
            name = headers->GetText("Host");
            if (!name.empty()) return name;
        }
    }
    return proxy.GetText("server");
}

std::vector<std::string> TunnelAlpn(const Value& proxy) {
    std::vector<std::string> out;
    const Value* alpn = proxy.Find("alpn");
    if (!alpn) return out;
    if (alpn->IsArray()) {
        for (const Value& item : alpn->Items()) AddAlpn(item.Text(), out);
    } else {
        AddAlpn(alpn->Text(), out);
    }
    return out;
}

bool ReadTrojanNode(const Value& proxy, TrojanNode* node, std::string* error) {
    auto refuse = [&](const char* why) {
        if (error) *error = std::string("trojan: protocol not supported by this core (") + why + ")";
        return false;
    };
    if (proxy.GetText("type") != "trojan") return refuse("not a trojan node");
    TrojanNode out;
    out.server = proxy.GetText("server");
    // Kept in 64 bits until the range check: cast at once, 65537 would become port 1. A missing
    // port reads as 0 and is refused.
    int64_t port = proxy.GetInt("port", 0);
    out.password = proxy.GetText("password");
    if (out.server.empty() || port < 1 || port > 65535) return refuse("no server");
    if (out.password.empty()) return refuse("no password");
    std::string network = proxy.GetText("network");
    // The WebSocket transport joins once it exists as a layer of its own.
    if (!network.empty() && network != "tcp") return refuse("transport");
    if (proxy.Has("reality-opts")) return refuse("REALITY");
    if (!proxy.GetText("flow").empty()) return refuse("flow");
    out.port = static_cast<uint16_t>(port);
    out.tls.sni = TunnelServerName(proxy, "sni");
    out.tls.alpn = TunnelAlpn(proxy);
    out.tls.insecure = proxy.GetBool("skip-cert-verify", false);
    *node = std::move(out);
    return true;
}

}  // namespace proxycore::net
