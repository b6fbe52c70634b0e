#pragma once
// The one blocking step of a layered tunnel: a dialer runs the layers' handshake (TLS, a
// WebSocket upgrade) over its freshly connected socket before it hands the socket and the
// layers to a relay loop, which from then on moves bytes without blocking.
#include <string>

#include "proxycore/net/net_base.h"
#include "proxycore/tunnel/tunnel_layer.h"

namespace proxycore::net {

// Starts layer and moves bytes between it and the connected socket s until Established() or
// the deadline. Plaintext that arrived with the end of the handshake is appended to leftover
// (it belongs to the side above). False with an error text for a failed layer, a socket
// closed or broken, or time running out; what the layer owed the server (an alert) is sent
// on a best-effort basis first.
bool RunLayerHandshake(SOCKET s, tunnel::TunnelLayer& layer, Deadline deadline, std::string& leftover,
                       std::string* error);

}  // namespace proxycore::net
