// The layer stacks a tunnel runs (vless over WebSocket, vmess, shadowsocks) fed hostile server
// bytes in pieces sized from the first byte, after a genuine upgrade answer where the stack has
// a WebSocket layer. What reaches the client never exceeds what came in, what goes back stays
// bounded, and a stack that failed once keeps failing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "proxycore/tunnel/layer_stack.h"
#include "proxycore/tunnel/protocol_layers.h"
#include "proxycore/tunnel/websocket.h"

using namespace proxycore::tunnel;

namespace {

const TunnelTarget kTarget{"example.com", 443};
const char* kUuid = "b831381d-6324-4d53-ad4f-8cda48b30811";

std::string AcceptFor(const std::string& request) {
    size_t at = request.find("Sec-WebSocket-Key: ");
    if (at == std::string::npos) return {};
    at += 19;
    std::string key = request.substr(at, request.find("\r\n", at) - at);
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           WsAcceptFor(key) + "\r\n\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t seed = data[0];
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string error;
    LayerStack stack;
    switch (seed % 3) {
        case 0:
            stack.Push(MakeVlessLayer(kUuid, kTarget, error));
            stack.Push(MakeWebSocketLayer("h.example", "/p", error));
            break;
        case 1: stack.Push(MakeVmessLayer(kUuid, 0, "aes-128-gcm", kTarget, 1700000000, error)); break;
        default: stack.Push(MakeShadowsocksLayer("chacha20-ietf-poly1305", "pw", kTarget, error)); break;
    }
    std::string opening, toClient, toServer;
    if (!stack.Start(opening)) abort();
    if (seed % 3 == 0 && !stack.Receive(AcceptFor(opening), toClient, toServer)) abort();
    toServer.clear();
    size_t at = 0, step = 1 + seed % 17;
    bool failed = false;
    while (at < input.size()) {
        const size_t take = std::min(step, input.size() - at);
        if (!stack.Receive(input.substr(at, take), toClient, toServer)) {
            failed = true;
            break;
        }
        at += take;
        step = 1 + (step * 5 + seed) % 511;
    }
    if (toClient.size() > input.size()) abort();
    if (toServer.size() > (input.size() / 2 + 1) * (125 + 6)) abort();
    if (failed && stack.Receive("x", toClient, toServer)) abort();
    return 0;
}
