// Shadowsocks AEAD decoder on hostile input. The first byte picks the method and the mode:
// raw bytes as the peer's stream (salt and frames as they come), or the input sealed by the
// encoder, one byte possibly flipped, fed back in pieces sized from the input; an unflipped
// stream must come back exactly.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "proxycore/tunnel/shadowsocks_aead.h"

using namespace proxycore::tunnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const AeadKind kinds[] = {AeadKind::Aes128Gcm, AeadKind::Aes192Gcm, AeadKind::Aes256Gcm, AeadKind::ChaCha20Poly1305};
    const AeadKind kind = kinds[data[0] & 3];
    const bool sealed = data[0] & 4;
    const uint8_t flip = data[1];
    const uint8_t pieceSeed = data[2];
    std::string_view input(reinterpret_cast<const char*>(data + 3), size - 3);
    const std::string master = SsMasterKey("fuzz", AeadKeySize(kind));

    std::string stream(input);
    if (sealed) {
        SsAeadEncoder encoder;
        stream.clear();
        if (!encoder.Init(kind, master, std::string(AeadKeySize(kind), 's')) || !encoder.Seal(input, stream)) abort();
        if (flip && !stream.empty()) stream[(size_t(flip) * 131) % stream.size()] ^= char(flip);
    }
    SsAeadDecoder decoder;
    if (!decoder.Init(kind, master)) abort();
    std::string out;
    bool ok = true;
    size_t at = 0, step = 1 + pieceSeed % 97;
    while (ok && at < stream.size()) {
        const size_t take = std::min(step, stream.size() - at);
        ok = decoder.Feed(std::string_view(stream).substr(at, take), out);
        at += take;
        step = 1 + (step * 7 + pieceSeed) % 4099;
        if (decoder.Pending() > AeadKeySize(kind) + kSsMaxPayload + 2 * kAeadTagSize + kSsLengthSize + 4099) abort();
    }
    if (sealed && !flip && (!ok || out != input)) abort();
    return 0;
}
