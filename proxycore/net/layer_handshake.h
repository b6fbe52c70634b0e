#pragma once
// A layer's handshake (TLS, a WebSocket upgrade) run to its end over a freshly connected
// socket, blocking until a deadline, for code that drives one layer or a pair of its own (the
// TLS layer's peer tests and benchmark). Channels' dialers go through TunneledStream::Open,
// which does the same for a whole stack before the relay loops take the socket.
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
