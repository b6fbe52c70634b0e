#pragma once
#include <string>

#include "engine/proxy_node.h"

// The clash-style JSON object of one node. The engine turns the object of a shadowsocks,
// shadowsocksr, trojan, hysteria, hysteria2 or tuic node into its share link; the object of an
// ssh, snell or wireguard node is that node's link text itself. Which node field carries which
// parameter is fixed here and must agree with what the node editor stores.
//
// Compact, members in a fixed order per protocol; a scheme of no protocol gives "{}".
// Safe on any thread; the only engine call is the random user agent of trojan over ws.
std::string NodeToClashJson(const ProxyNode& node);
