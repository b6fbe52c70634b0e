#pragma once
// The request headers of trojan and vless, which carry no framing of their own after the
// header (TLS or a transport below them does the protecting), and the skip of vless's short
// response header.
#include <cstdint>
#include <string>
#include <string_view>

#include "proxycore/tunnel/target_address.h"

namespace proxycore::tunnel {

// hex(SHA-224(password)) CRLF, CONNECT, the target in SOCKS5 form, CRLF. Empty for a target
// that cannot be written.
std::string TrojanRequest(std::string_view password, const TunnelTarget& target);

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" or 32 bare hex digits, any case, to 16 bytes.
bool ParseUuid(std::string_view text, std::string& bytes);

// Version 0, the 16-byte id, no addons, TCP, port, then the target in vless's form. Empty for
// a wrong id size or a target that cannot be written.
std::string VlessRequest(std::string_view uuidBytes, const TunnelTarget& target);

// Passes the server's bytes through once its response header (version 0, addons length,
// addons) has gone by, in whatever pieces it arrives.
class VlessResponseReader {
public:
    // Appends payload to out; false for a version other than 0 (then for good).
    bool Feed(std::string_view bytes, std::string& out);
    bool HeaderDone() const { return state == State::Payload; }

private:
    enum class State { Version, AddonsLength, Addons, Payload, Failed };
    State state = State::Version;
    size_t addonsLeft = 0;
};

}  // namespace proxycore::tunnel
