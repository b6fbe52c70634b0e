#pragma once
// A trojan node as the tunnel needs it, read from the clash-style value of the core's link
// parser (ParseProxyLink), so that no second parser reads share links.
#include <cstdint>
#include <string>
#include <string_view>

#include "proxycore/core/value.h"
#include "proxycore/tunnel/tls_layer.h"

namespace proxycore::net {

struct TrojanNode {
    std::string server;
    uint16_t port = 0;
    std::string password;
    tunnel::TlsOptions tls;
};

// The TLS server name of a node: the link's own (sniKey: "sni" for trojan, "servername" for
// vless and vmess), else the WebSocket Host header, else the server.
std::string TunnelServerName(const Value& proxy, std::string_view sniKey);

// The link's ALPN list, whether the value holds a list or one comma-separated text.
std::vector<std::string> TunnelAlpn(const Value& proxy);

// False with the node's refusal text for what this core does not carry: another type, no
// password or server, a transport other than TCP, REALITY or a flow.
bool ReadTrojanNode(const Value& proxy, TrojanNode* node, std::string* error);

}  // namespace proxycore::net
