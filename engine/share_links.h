#pragma once
#include <string>

#include "engine/proxy_node.h"

// The share link of a node that has none of its own (entered by hand or made from its
// fields). Plain proxies are written directly, vmess, vmessAEAD and vless as query-string links, the
// protocols the engine knows as clash-style JSON through the engine's converter, and ssh,
// snell and wireguard as their JSON object. Any other scheme gives "Unrecognized target".
std::string NodeToShareLink(const ProxyNode& node);

// "vless://" (or "vmess://" for any other scheme) user@server:port?params#name; the empty
// text when the node has no server.
std::string BuildVlessLink(const ProxyNode& node);
