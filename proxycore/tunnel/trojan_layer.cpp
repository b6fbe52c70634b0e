/*
 * Puts a prebuilt request header in front of the client's first bytes, then copies data unchanged
 * in both directions; Start and Send share SendHeader, so whichever runs first emits it, once.
 */
#include "proxycore/tunnel/trojan_layer.h"

#include "proxycore/tunnel/trojan_vless.h"

namespace proxycore::tunnel {

TrojanLayer::TrojanLayer(std::string_view password, const TunnelTarget& target)
    : header(TrojanRequest(password, target)) {}

bool TrojanLayer::SendHeader(std::string& toServer) {
    if (headerSent) return true;
    // TrojanRequest returns an empty string on failure, so a bad target surfaces here, not in the
    // constructor.
    if (header.empty()) return false;
    toServer += header;
    headerSent = true;
    return true;
}

bool TrojanLayer::Start(std::string& toServer) { return SendHeader(toServer); }

bool TrojanLayer::Send(std::string_view data, std::string& toServer) {
    // A stack that skips Start still puts the header before the first byte.
    if (!SendHeader(toServer)) return false;
    toServer.append(data);
    return true;
}

bool TrojanLayer::Receive(std::string_view data, std::string& toClient, std::string&) {
    toClient.append(data);
    return true;
}

}  // namespace proxycore::tunnel
