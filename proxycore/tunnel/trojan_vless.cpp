/*
 * Builds the opening bytes of trojan and vless requests and strips the header from a vless
 * response. The builders assemble a local string and return an empty one on failure, so a caller
 * never gets half a header. ParseUuid yields the 16 bytes VlessRequest expects, and
 * VlessResponseReader keeps its position between calls.
 */
#include "proxycore/tunnel/trojan_vless.h"

#include <algorithm>

#include "proxycore/tunnel/crypto.h"

namespace proxycore::tunnel {

std::string TrojanRequest(std::string_view password, const TunnelTarget& target) {
    static const char kHex[] = "0123456789abcdef";
    const std::string digest = Sha224(password);
    // The 28 digest bytes become 56 hex digits.
    if (digest.size() != 28) return {};
    std::string out;
    for (unsigned char b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    out += "\r\n";
    out += char(1);  // CONNECT
    if (!AppendAddress(AddressStyle::Socks, target, out)) return {};
    AppendPort(target.port, out);
    out += "\r\n";
    return out;
}

bool ParseUuid(std::string_view text, std::string& bytes) {
    if (text.size() == 36) {
        for (size_t dash : {8, 13, 18, 23})
            if (text[dash] != '-') return false;
    } else if (text.size() != 32) {
        return false;
    }
    // Digits pair up through high, where -1 means none is waiting: '3' then 'f' gives 0x3f. The
    // result is built aside, so bytes is unchanged on failure.
    std::string out;
    int high = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (text.size() == 36 && (i == 8 || i == 13 || i == 18 || i == 23)) continue;
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') v = (c | 0x20) - 'a' + 10;
        else return false;
        if (high < 0) {
            high = v;
        } else {
            out += char((high << 4) | v);
            high = -1;
        }
    }
    if (out.size() != 16) return false;
    bytes = out;
    return true;
}

std::string VlessRequest(std::string_view uuidBytes, const TunnelTarget& target) {
    if (uuidBytes.size() != 16) return {};
    std::string out;
    out += char(0);  // version
    out += uuidBytes;
    out += char(0);  // addons length
    out += char(1);  // TCP
    AppendPort(target.port, out);
    if (!AppendAddress(AddressStyle::VStyle, target, out)) return {};
    return out;
}

bool VlessResponseReader::Feed(std::string_view bytes, std::string& out) {
    size_t at = 0;
    while (at < bytes.size()) {
        switch (state) {
        case State::Version:
            if (bytes[at++] != 0) {
                state = State::Failed;
                return false;
            }
            state = State::AddonsLength;
            break;
        case State::AddonsLength:
            // The cast keeps lengths of 128 and more from turning negative where char is signed.
            addonsLeft = uint8_t(bytes[at++]);
            state = addonsLeft ? State::Addons : State::Payload;
            break;
        case State::Addons: {
            // Addons may be split: with 3 expected and 2 at hand, both are skipped and 1 is left
            // for the next call.
            const size_t skip = std::min(addonsLeft, bytes.size() - at);
            at += skip;
            addonsLeft -= skip;
            if (addonsLeft == 0) state = State::Payload;
            break;
        }
        case State::Payload:
            out.append(bytes.data() + at, bytes.size() - at);
            at = bytes.size();
            break;
        case State::Failed:
            return false;
        }
    }
    // Empty input skips the loop, so an earlier failure has to be reported here too.
    return state != State::Failed;
}

}  // namespace proxycore::tunnel
