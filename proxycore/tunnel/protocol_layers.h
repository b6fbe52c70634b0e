#pragma once
// The tunnel layers over this folder's codecs: the protocols that name the target
// (shadowsocks AEAD, vless, vmess AEAD) and the WebSocket transport below them. Each factory
// answers null, with a reason, when its parameters cannot make a layer.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "proxycore/tunnel/target_address.h"
#include "proxycore/tunnel/tunnel_layer.h"

namespace proxycore::tunnel {

// The salt is fresh from the system's generator for every layer made.
std::unique_ptr<TunnelLayer> MakeShadowsocksLayer(std::string_view method, std::string_view password,
                                                  const TunnelTarget& target, std::string& error);
std::unique_ptr<TunnelLayer> MakeVlessLayer(std::string_view uuid, const TunnelTarget& target, std::string& error);
// security is the link's cipher ("auto", "aes-128-gcm", "chacha20-poly1305", "none", "zero").
std::unique_ptr<TunnelLayer> MakeVmessLayer(std::string_view uuid, int alterId, std::string_view security,
                                            const TunnelTarget& target, int64_t unixTime, std::string& error);
// The client side of a WebSocket connection: the upgrade request to host and path first, then
// each piece from above as one masked binary frame.
std::unique_ptr<TunnelLayer> MakeWebSocketLayer(std::string_view host, std::string_view path, std::string& error);

// Bytes a layer keeps for the server before its handshake is over, and the largest piece it
// puts in one frame.
constexpr size_t kMaxHeldBeforeHandshake = 1024 * 1024;
constexpr size_t kWsMaxFramePayload = 64 * 1024;

}  // namespace proxycore::tunnel
