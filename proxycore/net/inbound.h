#pragma once
// The request a local client makes on a channel's mixed port: SOCKS5 (no authentication,
// CONNECT), SOCKS4 and SOCKS4a, an HTTP CONNECT, or a plain HTTP request with an absolute URI.
#include <cstdint>
#include <string>

#include "proxycore/net/inbound_parse.h"
#include "proxycore/net/net_base.h"

namespace proxycore::net {

// Reads and checks the client's request; false (with a reply already sent where the protocol
// has one) when it is malformed or asks for something this proxy does not do.
bool ReadInboundRequest(SOCKET client, Deadline deadline, InboundRequest* request, std::string* error);

// Answers the client once the outgoing connection is made (ok) or failed.
void ReplyInbound(SOCKET client, const InboundRequest& request, bool ok, const std::string& error, Deadline deadline);

}  // namespace proxycore::net
