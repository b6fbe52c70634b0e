// VMess response reader and body chunk codec on hostile input. The first byte picks the
// security and the mode: raw bytes as a server's response (header and chunks), or the input
// written by the body writer with the default options, one byte possibly flipped, read back
// in pieces; an unflipped body must come back exactly and end.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "proxycore/tunnel/vmess_aead.h"

using namespace proxycore::tunnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const VmessSecurity securities[] = {VmessSecurity::Aes128Gcm, VmessSecurity::ChaCha20Poly1305,
                                        VmessSecurity::None, VmessSecurity::Zero};
    const VmessSecurity security = securities[data[0] & 3];
    const bool written = data[0] & 4;
    const uint8_t options = (data[0] & 8) ? VmessDefaultOptions(security) : uint8_t((data[0] >> 4) & 0x0D);
    const uint8_t flip = data[1];
    const uint8_t pieceSeed = data[2];
    std::string_view input(reinterpret_cast<const char*>(data + 3), size - 3);

    VmessRequestInputs request;
    request.bodyKey = std::string(16, 'k');
    request.bodyIv = std::string(16, 'i');
    request.responseAuth = 0x42;

    std::string out;
    bool ok = true;
    auto feed = [&](auto& reader, const std::string& stream) {
        size_t at = 0, step = 1 + pieceSeed % 61;
        while (ok && at < stream.size()) {
            const size_t take = std::min(step, stream.size() - at);
            ok = reader.Feed(std::string_view(stream).substr(at, take), out);
            at += take;
            step = 1 + (step * 5 + pieceSeed) % 9001;
        }
    };
    if (!written) {
        VmessResponseReader reader;
        if (!reader.Init(security, options, request)) abort();
        feed(reader, std::string(input));
        return 0;
    }
    VmessBodyWriter writer;
    VmessBodyReader reader;
    if (!writer.Init(security, options, request.bodyKey, request.bodyIv) ||
        !reader.Init(security, options, request.bodyKey, request.bodyIv))
        abort();
    std::string stream;
    if (!writer.Seal(input, stream) || !writer.SealEnd(stream)) abort();
    if (flip && !stream.empty()) stream[(size_t(flip) * 131) % stream.size()] ^= char(flip);
    feed(reader, stream);
    if (!flip && (!ok || out != input)) abort();
    return 0;
}
