// The tunnel layers and their stack against the server side of each codec: what leaves the
// client is what a server reads, in whatever pieces the answer comes back; held bytes wait for
// a handshake and then leave in order; a broken answer breaks the stack for good.
#include "proxycore/tunnel/layer_stack.h"
#include "proxycore/tunnel/protocol_layers.h"
#include "proxycore/tunnel/shadowsocks_aead.h"
#include "proxycore/tunnel/trojan_vless.h"
#include "proxycore/tunnel/websocket.h"
#include "tests/tunnel/vectors.h"

using namespace proxycore::tunnel;
using tunnel_test::Pattern;
using tunnel_test::Split;

namespace {

const TunnelTarget kTarget{"example.com", 443};
const char* kUuid = "b831381d-6324-4d53-ad4f-8cda48b30811";

// The masked client frames at the start of bytes, unmasked and joined; consumed says how far
// they reach. False for anything that is not a masked binary frame.
bool ReadClientFrames(std::string_view bytes, std::string& payload, size_t& consumed) {
    consumed = 0;
    while (consumed < bytes.size()) {
        std::string_view f = bytes.substr(consumed);
        if (f.size() < 2 || uint8_t(f[0]) != 0x82 || !(uint8_t(f[1]) & 0x80)) return false;
        uint64_t size = uint8_t(f[1]) & 0x7F;
        size_t at = 2;
        if (size == 126) {
            if (f.size() < 4) return false;
            size = (uint8_t(f[2]) << 8) | uint8_t(f[3]);
            at = 4;
        } else if (size == 127) {
            if (f.size() < 10) return false;
            size = 0;
            for (int i = 0; i < 8; ++i) size = (size << 8) | uint8_t(f[2 + i]);
            at = 10;
        }
        if (f.size() < at + 4 + size) return false;
        for (size_t i = 0; i < size; ++i) payload += char(f[at + 4 + i] ^ f[at + (i & 3)]);
        consumed += at + 4 + size;
    }
    return true;
}

// The key of an upgrade request, to answer it as a server would.
std::string KeyOf(const std::string& request) {
    size_t at = request.find("Sec-WebSocket-Key: ");
    if (at == std::string::npos) return {};
    at += 19;
    return request.substr(at, request.find("\r\n", at) - at);
}

std::string Accept(const std::string& request) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           WsAcceptFor(KeyOf(request)) + "\r\n\r\n";
}

std::string ServerFrame(uint8_t opcode, std::string_view payload) {
    std::string out(1, char(0x80 | opcode));
    if (payload.size() < 126) {
        out += char(payload.size());
    } else {
        out += char(126);
        out += char(payload.size() >> 8);
        out += char(payload.size() & 0xFF);
    }
    out += payload;
    return out;
}

LayerStack Stack(std::unique_ptr<TunnelLayer> top, std::unique_ptr<TunnelLayer> below = nullptr) {
    LayerStack stack;
    EXPECT_TRUE(top);
    stack.Push(std::move(top));
    if (below) stack.Push(std::move(below));
    return stack;
}

}  // namespace

TEST(TunnelLayers, ShadowsocksRoundTripWithAFreshSaltPerTunnel) {
    std::string error;
    const std::string password = "correct horse";
    for (const char* method : {"aes-128-gcm", "aes-256-gcm", "chacha20-ietf-poly1305"}) {
        SCOPED_TRACE(method);
        AeadKind kind;
        ASSERT_TRUE(SsMethodFromName(method, kind));
        std::string key = SsMasterKey(password, AeadKeySize(kind));
        std::string first, second;
        LayerStack a = Stack(MakeShadowsocksLayer(method, password, kTarget, error));
        LayerStack b = Stack(MakeShadowsocksLayer(method, password, kTarget, error));
        ASSERT_TRUE(a.Start(first));
        ASSERT_TRUE(b.Start(second));
        // Servers drop a salt they have seen: two tunnels of one node never share one.
        EXPECT_NE(first.substr(0, key.size()), second.substr(0, key.size()));

        // The server reads the target first, then the client's data in order.
        std::string payload = Pattern(40000);
        ASSERT_TRUE(a.Send(payload, first));
        SsAeadDecoder server;
        ASSERT_TRUE(server.Init(kind, key));
        std::string plain;
        ASSERT_TRUE(server.Feed(first, plain));
        std::string address;
        ASSERT_TRUE(AppendAddress(AddressStyle::Socks, kTarget, address));
        AppendPort(kTarget.port, address);
        EXPECT_EQ(plain, address + payload);

        // The answer comes back in any pieces.
        SsAeadEncoder reply;
        ASSERT_TRUE(reply.Init(kind, key));
        std::string sealed;
        ASSERT_TRUE(reply.Seal(payload, sealed));
        std::string toClient, toServer;
        for (std::string_view piece : Split(sealed, 7)) ASSERT_TRUE(a.Receive(piece, toClient, toServer));
        EXPECT_EQ(toClient, payload);
        EXPECT_TRUE(toServer.empty());
    }
}

TEST(TunnelLayers, BrokenAnswersBreakTheStackForGood) {
    std::string error;
    AeadKind kind = AeadKind::Aes128Gcm;
    std::string key = SsMasterKey("pw", 16);
    SsAeadEncoder reply;
    ASSERT_TRUE(reply.Init(kind, key));
    std::string sealed;
    ASSERT_TRUE(reply.Seal("hello", sealed));
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a forged byte", [&] { std::string b = sealed; b.back() ^= 1; return b; }()},
        {"another password", [&] {
             SsAeadEncoder other;
             other.Init(kind, SsMasterKey("other", 16));
             std::string b;
             other.Seal("hello", b);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayerStack stack = Stack(MakeShadowsocksLayer("aes-128-gcm", "pw", kTarget, error));
        std::string opening, toClient, toServer;
        ASSERT_TRUE(stack.Start(opening));
        EXPECT_FALSE(stack.Receive(c.bytes, toClient, toServer));
        EXPECT_TRUE(toClient.empty());
        // Nothing more passes either way once the stream was found broken.
        EXPECT_FALSE(stack.Receive(sealed, toClient, toServer));
        EXPECT_FALSE(stack.Send("more", toServer));
        EXPECT_TRUE(toClient.empty());
    }
}

TEST(TunnelLayers, VlessOverWebSocketHoldsDataUntilTheUpgradeIsAnswered) {
    std::string error;
    LayerStack stack = Stack(MakeVlessLayer(kUuid, kTarget, error), MakeWebSocketLayer("cdn.example", "/tunnel", error));
    std::string request;
    ASSERT_TRUE(stack.Start(request));
    EXPECT_EQ(request.rfind("GET /tunnel HTTP/1.1\r\nHost: cdn.example\r\n", 0), 0u) << request;
    EXPECT_EQ(request.find("\r\n\r\n"), request.size() - 4) << "nothing may follow the upgrade request yet";
    EXPECT_FALSE(stack.Established());

    std::string held;
    ASSERT_TRUE(stack.Send("GET / HTTP/1.1\r\n\r\n", held));
    EXPECT_TRUE(held.empty());

    // The answer, the vless response header and the first data arrive together.
    std::string answer = Accept(request) + ServerFrame(kWsBinary, std::string("\0\0", 2) + "HTTP/1.1 200") +
                         ServerFrame(kWsPing, "hi");
    std::string toClient, toServer;
    for (std::string_view piece : Split(answer, 3, 5)) ASSERT_TRUE(stack.Receive(piece, toClient, toServer));
    EXPECT_TRUE(stack.Established());
    EXPECT_EQ(toClient, "HTTP/1.1 200");

    // The vless header, then the held request, then the pong: the order the server needs.
    std::string payload;
    size_t consumed = 0;
    std::string id;
    ASSERT_TRUE(ParseUuid(kUuid, id));
    std::string header = VlessRequest(id, kTarget);
    ASSERT_FALSE(ReadClientFrames(toServer, payload, consumed));  // stops at the pong
    ASSERT_LT(consumed, toServer.size());
    EXPECT_EQ(uint8_t(toServer[consumed]), 0x8A);
    EXPECT_EQ(payload.substr(0, header.size() + 18), header + "GET / HTTP/1.1\r\n\r\n");
}

TEST(TunnelLayers, WebSocketRefusalsAndBounds) {
    std::string error;
    // A refused upgrade breaks the stack.
    {
        LayerStack stack = Stack(MakeVlessLayer(kUuid, kTarget, error), MakeWebSocketLayer("h", "/", error));
        std::string out, toClient, toServer;
        ASSERT_TRUE(stack.Start(out));
        EXPECT_FALSE(stack.Receive("HTTP/1.1 404 Not Found\r\n\r\n", toClient, toServer));
    }
    // What waits for the upgrade is bounded.
    {
        LayerStack stack = Stack(MakeVlessLayer(kUuid, kTarget, error), MakeWebSocketLayer("h", "/", error));
        std::string out;
        ASSERT_TRUE(stack.Start(out));
        std::string piece(64 * 1024, 'x');
        bool refused = false;
        for (size_t sent = 0; sent <= kMaxHeldBeforeHandshake + piece.size() && !refused; sent += piece.size())
            refused = !stack.Send(piece, out);
        EXPECT_TRUE(refused);
    }
    // A link cannot write headers of its own into the upgrade request.
    EXPECT_EQ(MakeWebSocketLayer("h\r\nX-Evil: 1", "/", error), nullptr);
    EXPECT_EQ(MakeWebSocketLayer("h", "/a b", error), nullptr);
    // Large pieces leave as several frames, each under the frame bound.
    {
        LayerStack stack = Stack(MakeVlessLayer(kUuid, kTarget, error), MakeWebSocketLayer("h", "/", error));
        std::string request, toClient, toServer;
        ASSERT_TRUE(stack.Start(request));
        ASSERT_TRUE(stack.Receive(Accept(request), toClient, toServer));
        std::string big = Pattern(3 * kWsMaxFramePayload + 5), out, payload;
        ASSERT_TRUE(stack.Send(big, out));
        size_t consumed = 0;
        ASSERT_TRUE(ReadClientFrames(toServer + out, payload, consumed));
        std::string id;
        ASSERT_TRUE(ParseUuid(kUuid, id));
        EXPECT_EQ(payload, VlessRequest(id, kTarget) + big);
    }
}

TEST(TunnelLayers, RefusedParameters) {
    std::string error;
    EXPECT_EQ(MakeShadowsocksLayer("rc4-md5", "pw", kTarget, error), nullptr);
    EXPECT_EQ(MakeShadowsocksLayer("xchacha20-ietf-poly1305", "pw", kTarget, error), nullptr);
    {
        LayerStack noTarget = Stack(MakeShadowsocksLayer("aes-128-gcm", "pw", TunnelTarget{"", 80}, error));
        std::string out;
        EXPECT_FALSE(noTarget.Start(out));
    }
    EXPECT_EQ(MakeVlessLayer("not-a-uuid", kTarget, error), nullptr);
    EXPECT_EQ(MakeVmessLayer(kUuid, 1, "auto", kTarget, 1700000000, error), nullptr);
    EXPECT_EQ(MakeVmessLayer(kUuid, 0, "aes-128-cfb", kTarget, 1700000000, error), nullptr);
    EXPECT_NE(MakeVmessLayer(kUuid, 0, "auto", kTarget, 1700000000, error), nullptr) << error;
}
