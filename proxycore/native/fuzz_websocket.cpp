// WebSocket server-frame decoder and upgrade-answer check on hostile input, the frames fed in
// pieces sized from the first byte. Data never exceeds the input; replies stay small frames.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "proxycore/tunnel/websocket.h"

using namespace proxycore::tunnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pieceSeed = data[0];
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    size_t headerSize = 0;
    std::string error;
    if (WsCheckHandshake(input, "dGhlIHNhbXBsZSBub25jZQ==", headerSize, error) == WsHandshake::Accepted &&
        headerSize > input.size())
        abort();

    WsFrameDecoder decoder;
    std::string out, reply;
    size_t at = 0, step = 1 + pieceSeed % 13;
    while (at < input.size()) {
        const size_t take = std::min(step, input.size() - at);
        if (!decoder.Feed(input.substr(at, take), out, reply)) break;
        at += take;
        step = 1 + (step * 3 + pieceSeed) % 257;
    }
    if (out.size() > input.size()) abort();
    // Each reply (pong or close) is at most a 125-byte payload with a 2+4-byte masked header.
    if (reply.size() > (input.size() / 2 + 1) * (125 + 6)) abort();
    return 0;
}
