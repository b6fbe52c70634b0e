#pragma once
// What the dialer needs of an encrypted node (shadowsocks AEAD, trojan, vless, vmess AEAD,
// over tcp or WebSocket, with or without TLS below), read from the core's clash-style proxy
// so that one parser describes every family, and the layers that carry one connection
// through it. A chain ("a|^b|^c") is a hop per link, first hop first: the socket reaches
// the first hop's server, and each hop's protocol asks for the next hop's server, the last
// for the target.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "proxycore/core/value.h"
#include "proxycore/tunnel/layer_stack.h"
#include "proxycore/tunnel/tls_layer.h"

namespace proxycore::net {

struct TunnelHop {
    std::string type;  // "ss", "trojan", "vless", "vmess"
    std::string server;
    uint16_t port = 0;
    std::string cipher;    // ss method or vmess security
    std::string password;  // ss, trojan
    std::string uuid;      // vless, vmess
    int alterId = 0;
    bool webSocket = false;
    std::string wsPath;  // "/" when the link has none
    std::string wsHost;  // the Host header: the link's, else the server name
    bool tls = false;
    std::string sni;  // the link's server name, else the ws Host, else the server
    bool skipCertVerify = false;
    std::vector<std::string> alpn;
    // Not from the link: the dialer's second try at a TLS 1.2 server whose RSA-PSS signature
    // the first try refused (tunnel::TlsLayer::RsaPssRefused).
    bool legacyRsa = false;
};

// The TLS server name of a node, for every family: the link's own ("servername" for vless and
// vmess, "sni" for trojan), else the WebSocket Host header, else the server.
std::string TunnelServerName(const Value& proxy);
// The link's ALPN list, whether the value holds a list or one comma-separated text.
std::vector<std::string> TunnelAlpn(const Value& proxy);
// The TLS layer's settings for a tls hop.
tunnel::TlsOptions TlsOptionsOf(const TunnelHop& hop);

// One hop from a clash-style proxy; false (why says which part) for everything this core
// does not carry: other families, stream and 2022 ciphers, plug-ins, flows, REALITY, alterId
// above 0, transports other than tcp and ws.
bool HopFromProxy(const Value& proxy, TunnelHop* hop, std::string* why);
// Every hop of a link, first hop first; false when any hop is refused.
bool PlanTunnel(std::string_view link, std::vector<TunnelHop>* hops, std::string* why);
// The layers of one connection to host:port through hops; false with an error text. tlsLayers,
// when given, receives each hop's TLS layer (nullptr for a hop without TLS), owned by stack,
// so that a dialer can ask why a handshake failed.
bool BuildLayers(const std::vector<TunnelHop>& hops, const std::string& host, uint16_t port,
                 tunnel::LayerStack* stack, std::string* error,
                 std::vector<const tunnel::TlsLayer*>* tlsLayers = nullptr);

}  // namespace proxycore::net
