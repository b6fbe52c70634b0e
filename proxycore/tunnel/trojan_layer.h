#pragma once
// Trojan as a tunnel layer, above TLS: the request header (hex SHA-224 of the password, the
// target) goes first, then the bytes pass through untouched both ways. The server answers
// nothing of its own: a wrong password shows only as a connection that never reaches the
// target.
#include <string>
#include <string_view>

#include "proxycore/tunnel/target_address.h"
#include "proxycore/tunnel/tunnel_layer.h"

namespace proxycore::tunnel {

class TrojanLayer : public TunnelLayer {
public:
    TrojanLayer(std::string_view password, const TunnelTarget& target);

    // The header, so that it leaves at once even when the client waits for the target to
    // speak first. False for a target the header cannot carry.
    bool Start(std::string& toServer) override;
    bool Send(std::string_view data, std::string& toServer) override;
    bool Receive(std::string_view data, std::string& toClient, std::string& toServer) override;

private:
    bool SendHeader(std::string& toServer);

    std::string header;
    bool headerSent = false;
};

}  // namespace proxycore::tunnel
