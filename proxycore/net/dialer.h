#pragma once
// Outgoing connections: straight to the target, or through one plain proxy node (SOCKS4,
// SOCKS4a, SOCKS5 with or without remote resolving, HTTP and HTTPS proxies, each with user
// and password where the node has them), or through the encrypted nodes and chains the tunnel
// layers carry (tunneled_stream.h).
#include <memory>
#include <string>

#include "proxycore/net/node_info.h"
#include "proxycore/net/stream.h"

namespace proxycore::net {

// A stream to host:port, through node when it is given (null: direct). Families that cannot be
// tunnelled fail with the node's refusal text.
std::unique_ptr<Stream> Dial(const NodeInfo* node, const std::string& host, uint16_t port, Deadline deadline,
                             std::string* error);

// A stream to the proxy server of node itself (TLS for HTTPS proxies), for requests that
// are sent to the proxy in absolute form rather than tunnelled.
std::unique_ptr<Stream> ConnectToNode(const NodeInfo& node, Deadline deadline, std::string* error);

// Reads an HTTP head (up to the blank line) byte by byte so that nothing after it is taken
// from the stream; false when it is longer than maxBytes, the stream ends or time runs out.
bool ReadHttpHead(Stream& stream, std::string* head, size_t maxBytes, Deadline deadline);

}  // namespace proxycore::net
