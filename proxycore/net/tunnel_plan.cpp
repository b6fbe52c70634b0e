/*
 * Turns a chain of links into hops, and hops into the layer stack of one connection. PlanTunnel
 * cuts the text into links, has each parsed and passes the result to HopFromProxy, which
 * normalises it into a TunnelHop or refuses it. BuildLayers then walks the finished hops backwards
 * and pushes for each the protocol, then WebSocket and TLS where the hop's flags ask for them.
 * Hops are plain data, so a caller can change one between the two steps.
 */
#include "proxycore/net/tunnel_plan.h"

#include <ctime>

#include "proxycore/core/proxy_link.h"
#include "proxycore/core/text_util.h"
#include "proxycore/tunnel/protocol_layers.h"
#include "proxycore/tunnel/shadowsocks_aead.h"
#include "proxycore/tunnel/trojan_layer.h"
#include "proxycore/tunnel/trojan_vless.h"
#include "proxycore/tunnel/vmess_aead.h"

namespace proxycore::net {

namespace {

// Chains longer than this are no route a user builds; the bound keeps a pasted text from
// stacking layers without end.
constexpr size_t kMaxHops = 8;

// Changes ASCII letters only, whatever the locale, and leaves other bytes alone. Type and network
// need it because they are compared with lower-case literals.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool Refuse(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

// TLS below a protocol, carrying everything but the client's end: that reaches the server
// through the protocol above (vmess's closing chunk) or not at all. Trojan servers and the
// WebSocket transports take a close_notify, as they take a bare end of the socket, for the
// end of the whole connection, and drop the answer still on its way.
class TlsTransport final : public tunnel::TunnelLayer {
public:
    // The layer must not be null: every method but Finish calls through it unchecked.
    explicit TlsTransport(std::unique_ptr<tunnel::TlsLayer> layer) : tls(std::move(layer)) {}
    bool Start(std::string& toServer) override { return tls->Start(toServer); }
    bool Established() const override { return tls->Established(); }
    bool Send(std::string_view data, std::string& toServer) override { return tls->Send(data, toServer); }
    bool Receive(std::string_view data, std::string& toClient, std::string& toServer) override {
        return tls->Receive(data, toClient, toServer);
    }
    bool Finish(std::string&) override { return true; }
    bool Closed() const override { return tls->Closed(); }

private:
    std::unique_ptr<tunnel::TlsLayer> tls;
};

void AddAlpn(std::string_view text, std::vector<std::string>& out) {
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view name = proxycore::Trim(text.substr(0, comma));
        if (!name.empty()) out.emplace_back(name);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
}

}  // namespace

std::string TunnelServerName(const Value& proxy) {
    // The key is not picked by family: servername wins over sni when both are present, and an
    // empty value counts as missing.
    std::string name = proxy.GetText("servername");
    if (name.empty()) name = proxy.GetText("sni");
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
        // An item may itself hold several names: a list with the one item "h2,http/1.1" gives the
        // same two entries as the plain text.
        for (const Value& item : alpn->Items()) AddAlpn(item.Text(), out);
    } else {
        AddAlpn(alpn->Text(), out);
    }
    return out;
}

tunnel::TlsOptions TlsOptionsOf(const TunnelHop& hop) {
    tunnel::TlsOptions options;
    options.sni = hop.sni;
    options.alpn = hop.alpn;
    options.insecure = hop.skipCertVerify;
    // HopFromProxy leaves this false; a dialer making the second try sets it on the hop before
    // BuildLayers.
    options.legacyRsa = hop.legacyRsa;
    return options;
}

// On false the hop is left partly filled and must not be used. The reason is written only when why
// is given.
bool HopFromProxy(const Value& proxy, TunnelHop* hop, std::string* why) {
    *hop = TunnelHop{};
    hop->type = Lower(proxy.GetText("type"));
    hop->server = proxy.GetText("server");
    int64_t port = proxy.GetInt("port", 0);
    // The range is tested on the 64-bit value, before the cast below would turn 65536 into 0. A
    // missing port reads as 0 and ends here too.
    if (hop->server.empty() || port < 1 || port > 65535) return Refuse(why, "no server");
    hop->port = static_cast<uint16_t>(port);
    hop->cipher = Lower(proxy.GetText("cipher"));
    if (hop->type == "ss") {
        hop->password = proxy.GetText("password");
        tunnel::AeadKind kind;
        // The kind is not kept: the call only tests that the cipher name is known, since
        // BuildLayers passes the name itself to the layer.
        if (!tunnel::SsMethodFromName(hop->cipher, kind)) return Refuse(why, "shadowsocks cipher");
        if (!proxy.GetText("plugin").empty() || proxy.Has("plugin-opts")) return Refuse(why, "plug-in");
        hop->wsPath = "/";
        hop->wsHost = hop->server;
        hop->sni = hop->server;
        // Shadowsocks leaves early with webSocket and tls still false, so BuildLayers gives it the
        // protocol layer alone, and the checks below never see it.
        return true;
    }
    if (hop->type == "trojan") {
        hop->password = proxy.GetText("password");
        if (hop->password.empty()) return Refuse(why, "no password");
    } else if (hop->type == "vless" || hop->type == "vmess") {
        hop->uuid = proxy.GetText("uuid");
        std::string idBytes;
        // Parsed here only to refuse a bad uuid while planning; the bytes are dropped and the
        // layer is later made from the text.
        if (!tunnel::ParseUuid(hop->uuid, idBytes)) return Refuse(why, "uuid");
        if (hop->type == "vmess") {
            hop->alterId = static_cast<int>(proxy.GetInt("alterId", 0));
            tunnel::VmessSecurity security;
            std::string error;
            // An empty cipher becomes "auto" here and again in BuildLayers. The two must agree, or
            // a hop accepted here would be built with a security that was not checked.
            if (!tunnel::VmessChooseSecurity(hop->cipher.empty() ? "auto" : hop->cipher, hop->alterId, security, error))
                return Refuse(why, "vmess security");
        }
    } else {
        return Refuse(why, "family");
    }
    // The link parser sets tls for REALITY and XTLS too: those stay refused here.
    if (proxy.Has("reality-opts")) return Refuse(why, "reality");
    if (!proxy.GetText("flow").empty()) return Refuse(why, "flow");
    std::string network = Lower(proxy.GetText("network"));
    if (network == "ws") {
        const Value* opts = proxy.Find("ws-opts");
        // A ws node that asks for the upgrade variant or for early data is refused rather than
        // dialled as a plain WebSocket.
        if (opts && (opts->GetBool("v2ray-http-upgrade") || opts->GetInt("max-early-data", 0) > 0))
            return Refuse(why, "transport");
        hop->webSocket = true;
        hop->wsPath = opts ? opts->GetText("path") : std::string();
        const Value* headers = opts ? opts->Find("headers") : nullptr;
        hop->wsHost = headers ? headers->GetText("Host") : std::string();
    } else if (!network.empty() && network != "tcp") {
        return Refuse(why, "transport");
    }
    // These defaults cover a ws node without ws-opts, path or Host, and fill the fields of a tcp
    // hop as well, where webSocket stays false and nothing reads them.
    if (hop->wsPath.empty()) hop->wsPath = "/";
    if (hop->wsHost.empty()) hop->wsHost = hop->server;
    // Trojan has no plain form: its links mean TLS whether they say so or not.
    hop->tls = hop->type == "trojan" || proxy.GetBool("tls");
    hop->sni = TunnelServerName(proxy);
    hop->skipCertVerify = proxy.GetBool("skip-cert-verify");
    hop->alpn = TunnelAlpn(proxy);
    return true;
}

// On false, hops can still hold the links read before the refused one, so the list is usable only
// after true.
bool PlanTunnel(std::string_view link, std::vector<TunnelHop>* hops, std::string* why) {
    hops->clear();
    std::string_view rest = proxycore::Trim(link);
    // The length limit applies to the whole chain, not to each link in it.
    if (rest.empty() || rest.size() > kMaxLinkLength) return Refuse(why, "invalid link");
    for (;;) {
        size_t cut = rest.find("|^");
        std::string_view piece = rest.substr(0, cut);
        Value proxy;
        TunnelHop hop;
        // Tested before the piece is parsed: the ninth link finds eight stored hops and is
        // refused.
        if (hops->size() >= kMaxHops) return Refuse(why, "chain too long");
        if (!ParseProxyLink(piece, &proxy)) return Refuse(why, "invalid link");
        if (!HopFromProxy(proxy, &hop, why)) return false;
        hops->push_back(std::move(hop));
        if (cut == std::string_view::npos) break;
        // Skips the two characters of the separator: in "a|^b" cut is 1, the piece is "a" and the
        // rest starts at 3 with "b". Only the ends of the whole text were trimmed, so spaces
        // around a separator reach the parser.
        rest = rest.substr(cut + 2);
    }
    return true;
}

// Pushes onto stack without clearing it, so it should come in empty. After false it can hold the
// layers of later hops; drop it together with tlsLayers, whose pointers lead into it.
bool BuildLayers(const std::vector<TunnelHop>& hops, const std::string& host, uint16_t port,
                 tunnel::LayerStack* stack, std::string* error, std::vector<const tunnel::TlsLayer*>* tlsLayers) {
    std::string err;
    if (tlsLayers) tlsLayers->assign(hops.size(), nullptr);
    // The last hop's layers are the top of the stack: its protocol names the real target.
    for (size_t i = hops.size(); i-- > 0;) {
        const TunnelHop& hop = hops[i];
        tunnel::TunnelTarget target;
        // For hops A, B, C and target T, the loop runs C, B, A: C asks for T, B for C's server and
        // A for B's server. The socket itself goes to A's server, which no layer here names.
        if (i + 1 < hops.size()) {
            target.host = hops[i + 1].server;
            target.port = hops[i + 1].port;
        } else {
            target.host = host;
            target.port = port;
        }
        std::unique_ptr<tunnel::TunnelLayer> protocol;
        if (hop.type == "ss") {
            protocol = tunnel::MakeShadowsocksLayer(hop.cipher, hop.password, target, err);
        } else if (hop.type == "trojan") {
            protocol = std::make_unique<tunnel::TrojanLayer>(hop.password, target);
        } else if (hop.type == "vless") {
            protocol = tunnel::MakeVlessLayer(hop.uuid, target, err);
        } else if (hop.type == "vmess") {
            // The clock is read at each build. VMess requests carry a time that the server
            // compares with its own, so build the stack when the connection is about to open, not
            // long ahead.
            protocol = tunnel::MakeVmessLayer(hop.uuid, hop.alterId, hop.cipher.empty() ? "auto" : hop.cipher, target,
                                              static_cast<int64_t>(time(nullptr)), err);
        } else {
            err = hop.type + ": protocol not supported by this core";
        }
        // One check serves every family: a maker that fails returns null with its text in err, and
        // an unknown type leaves protocol null.
        if (!protocol) {
            if (error) *error = err;
            return false;
        }
        stack->Push(std::move(protocol));
        // Pushed after the protocol and before TLS, so the protocol's bytes travel inside
        // WebSocket frames and those inside TLS. Swapping the pushes would change what the server
        // sees on the wire.
        if (hop.webSocket) {
            auto ws = tunnel::MakeWebSocketLayer(hop.wsHost, hop.wsPath, err);
            if (!ws) {
                if (error) *error = err;
                return false;
            }
            stack->Push(std::move(ws));
        }
        if (hop.tls) {
            auto tls = std::make_unique<tunnel::TlsLayer>(TlsOptionsOf(hop));
            // Taken before the move below, which empties tls. The layer object itself stays where
            // it is, so the pointer is good for as long as the stack keeps the wrapper.
            if (tlsLayers) (*tlsLayers)[i] = tls.get();
            stack->Push(std::make_unique<TlsTransport>(std::move(tls)));
        }
    }
    return true;
}

}  // namespace proxycore::net
