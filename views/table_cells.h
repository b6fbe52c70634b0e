#pragma once
// The texts of the proxy table's cells, as plain functions of a node.
#include <string>

#include "engine/proxy_node.h"

// What stands in a cell for a secret: the same for every secret, so its length tells nothing.
extern const char* const kMaskedSecret;

// A measured latency with one decimal, text 125 for no response (-2), else nothing (-1).
std::string LatencyCellText(float latency);
// A measured jitter with two decimals, else nothing.
std::string JitterCellText(float jitter);
// The display name, or the server while the node has none.
std::string ServerCellText(const ProxyNode& node);
// The encryption column: a cipher name where the node's type keeps one, "tls" for a TLS node,
// and the mask where the field holds a password or private key (trojan and WireGuard keep
// theirs in the TLS field; socks, http, tuic, hysteria2, ssh and others in the cipher field).
// At most 259 bytes.
std::string EncryptionCellText(const ProxyNode& node);
