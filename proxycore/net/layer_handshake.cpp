#include "proxycore/net/layer_handshake.h"

#include <algorithm>

#include "proxycore/tunnel/tls_layer.h"

namespace proxycore::net {

namespace {

bool Refuse(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

std::string LayerError(const tunnel::TunnelLayer& layer, const char* fallback) {
    // Only the TLS layer says why it failed; any other layer's refusal is its protocol's.
    if (auto* tls = dynamic_cast<const tunnel::TlsLayer*>(&layer); tls && !tls->Error().empty()) return tls->Error();
    return fallback;
}

}  // namespace

bool RunLayerHandshake(SOCKET s, tunnel::TunnelLayer& layer, Deadline deadline, std::string& leftover,
                       std::string* error) {
    std::string toServer;
    if (!layer.Start(toServer)) return Refuse(error, LayerError(layer, "tunnel: handshake could not start"));
    char buffer[16 * 1024];
    for (;;) {
        if (!toServer.empty()) {
            if (!SendAll(s, toServer, deadline))
                return Refuse(error, deadline.Passed() ? "tunnel: handshake timeout" : "tunnel: handshake write failed");
            toServer.clear();
        }
        if (layer.Established()) return true;
        int got = RecvSome(s, buffer, sizeof buffer, deadline);
        if (got == 0) return Refuse(error, "tunnel: connection closed during handshake");
        if (got < 0)
            return Refuse(error, deadline.Passed() ? "tunnel: handshake timeout" : "tunnel: handshake read failed");
        if (!layer.Receive(std::string_view(buffer, static_cast<size_t>(got)), leftover, toServer)) {
            // The server should learn why (a TLS alert); the short deadline keeps a stalled
            // peer from holding the dialer.
            if (!toServer.empty()) SendAll(s, toServer, Deadline::In(std::min(deadline.Left(), 1000)));
            return Refuse(error, LayerError(layer, "tunnel: handshake refused"));
        }
    }
}

}  // namespace proxycore::net
