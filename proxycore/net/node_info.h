#pragma once
// What the networking code needs to know of a node: how to reach it and whether this library
// can tunnel through it at all. The plain proxy families, and the encrypted ones whose every
// hop tunnel_plan.h can carry, are tunnelled; the rest are recognised so that they can be
// refused cleanly.
#include <cstdint>
#include <string>
#include <string_view>

namespace proxycore::net {

enum class NodeFamily {
    Invalid,    // not a link this library understands
    Unknown,    // "host:port" without a scheme: the protocol is found by probing
    Socks4,
    Socks4a,
    Socks5,     // names resolved locally
    Socks5h,    // names resolved by the proxy
    Http,
    Https,      // HTTP proxy reached over TLS
    Encrypted,  // a family that needs a cipher suite of its own
};

struct NodeInfo {
    std::string link;    // the text the node was given as
    std::string scheme;  // lower-case scheme ("socks5", "vmess", ...), "chain" for "|^" chains
    NodeFamily family = NodeFamily::Invalid;
    std::string host;
    uint16_t port = 0;
    std::string user;
    std::string password;
    // An encrypted node (or chain) whose every hop the tunnel layers carry.
    bool layered = false;

    bool Tunnelable() const {
        if (family == NodeFamily::Encrypted) return layered;
        return family != NodeFamily::Invalid && family != NodeFamily::Unknown;
    }
    // "server:port", the node's key as the program forms it.
    std::string Key() const;
    // Why a test or a connection through this node cannot be made, for failure events.
    std::string RefusalText() const;
};

// Reads a share link or a plain proxy URL. False for empty or malformed text (NodeFamily
// Invalid); encrypted families answer true with family Encrypted and, where the link shows
// them plainly, host and port.
bool ParseNodeLink(std::string_view link, NodeInfo* out);

bool IsEncryptedScheme(std::string_view lowerScheme);

}  // namespace proxycore::net
