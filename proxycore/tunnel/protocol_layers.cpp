/*
 * Fits the shadowsocks, vless, vmess and WebSocket codecs to the TunnelLayer interface, so that a
 * LayerStack can drive them alike. The factories at the end check parameters and prepare keys and
 * requests, so a bad link fails there with a reason. Start then emits the prepared opening bytes,
 * and Send and Receive translate data in each direction by appending to the caller's buffers. The
 * three protocol layers can write as soon as they have started, while the WebSocket layer holds
 * data back until the server accepts the upgrade.
 */
#include "proxycore/tunnel/protocol_layers.h"

#include "proxycore/tunnel/shadowsocks_aead.h"
#include "proxycore/tunnel/trojan_vless.h"
#include "proxycore/tunnel/vmess_aead.h"
#include "proxycore/tunnel/websocket.h"

namespace proxycore::tunnel {

namespace {

// Encoder and decoder share the master key but nothing else: each direction has its own salt,
// subkey and nonce count.
class ShadowsocksLayer : public TunnelLayer {
public:
    bool Init(AeadKind kind, std::string_view password, const TunnelTarget& to) {
        // A failed derivation gives an empty key, which the size check in the encoder's Init
        // refuses.
        std::string key = SsMasterKey(password, AeadKeySize(kind));
        target = to;
        return encoder.Init(kind, key) && decoder.Init(kind, key);
    }
    // The target goes out at once with no data, so that a server that speaks first (mail,
    // ssh) is reached even while the client waits.
    bool Start(std::string& toServer) override { return encoder.SealRequest(target, {}, toServer); }
    // Start must come first: it sends the salt and the address, and the server would otherwise
    // read the first data as an address.
    bool Send(std::string_view data, std::string& toServer) override { return encoder.Seal(data, toServer); }
    bool Receive(std::string_view data, std::string& toClient, std::string&) override {
        return decoder.Feed(data, toClient);
    }

private:
    TunnelTarget target;
    SsAeadEncoder encoder;
    SsAeadDecoder decoder;
};

// Puts the request in front of the client's bytes and then passes them on unchanged, with no
// framing or encryption of its own. A second Start would append the request again.
class VlessLayer : public TunnelLayer {
public:
    explicit VlessLayer(std::string request) : request(std::move(request)) {}
    bool Start(std::string& toServer) override {
        toServer += request;
        return true;
    }
    bool Send(std::string_view data, std::string& toServer) override {
        toServer.append(data.data(), data.size());
        return true;
    }
    bool Receive(std::string_view data, std::string& toClient, std::string&) override {
        return reader.Feed(data, toClient);
    }

private:
    std::string request;
    VlessResponseReader reader;
};

class VmessLayer : public TunnelLayer {
public:
    // One set of random inputs goes into the header, the body writer and the response reader.
    // Drawing them separately would leave the server with keys that do not match the body.
    bool Init(std::string_view uuidBytes, VmessSecurity security, const TunnelTarget& target, int64_t unixTime,
              std::string& error) {
        VmessRequestInputs inputs;
        if (!VmessRandomInputs(unixTime, inputs)) {
            error = "vmess: no random numbers";
            return false;
        }
        // The header announces these options and both body codecs follow them, so all three must
        // get the same value.
        uint8_t options = VmessDefaultOptions(security);
        std::string plain = VmessPlainHeader(inputs, security, options, target);
        // An empty plain header skips the sealing, so the single test on header below catches a
        // failure of either step.
        header = plain.empty() ? std::string() : VmessSealHeader(VmessCmdKey(uuidBytes), inputs, plain);
        if (header.empty() || !writer.Init(security, options, inputs.bodyKey, inputs.bodyIv) ||
            !reader.Init(security, options, inputs)) {
            error = "vmess: cannot make the request header";
            return false;
        }
        return true;
    }
    bool Start(std::string& toServer) override {
        // The header was sealed in Init from the time given to the factory; a layer kept for long
        // before Start sends it as it was made then.
        toServer += header;
        return true;
    }
    bool Send(std::string_view data, std::string& toServer) override { return writer.Seal(data, toServer); }
    bool Receive(std::string_view data, std::string& toClient, std::string&) override {
        // Bytes after the server's end chunk carry nothing for the client.
        if (reader.Ended()) return true;
        return reader.Feed(data, toClient);
    }
    bool Finish(std::string& toServer) override {
        // The flag is set before sealing, so repeated calls add no second end chunk.
        if (finished) return true;
        finished = true;
        return writer.SealEnd(toServer);
    }

private:
    std::string header;
    VmessBodyWriter writer;
    VmessResponseReader reader;
    bool finished = false;
};

// Has two phases, split by accepted. Before it, server bytes gather in answer and client bytes in
// held; after it, both directions carry frames. The switch happens once, inside Receive.
class WebSocketLayer : public TunnelLayer {
public:
    WebSocketLayer(std::string request, std::string key) : request(std::move(request)), key(std::move(key)) {}
    bool Start(std::string& toServer) override {
        toServer += request;
        return true;
    }
    bool Established() const override { return accepted; }
    bool Send(std::string_view data, std::string& toServer) override {
        if (!accepted) {
            // Reaching the limit exactly is allowed, one byte more is refused. LayerStack takes
            // that refusal as a broken tunnel, so the client's data is not silently dropped.
            if (held.size() + data.size() > kMaxHeldBeforeHandshake) return false;
            held.append(data.data(), data.size());
            return true;
        }
        return Frame(data, toServer);
    }
    bool Receive(std::string_view data, std::string& toClient, std::string& toServer) override {
        if (accepted) return decoder.Feed(data, toClient, toServer);
        // The answer can arrive in several reads, so the check runs over everything gathered so
        // far.
        answer.append(data.data(), data.size());
        size_t headerSize = 0;
        std::string error;
        switch (WsCheckHandshake(answer, key, headerSize, error)) {
            case WsHandshake::NeedMore: return true;
            case WsHandshake::Refused: return false;
            case WsHandshake::Accepted: break;
        }
        accepted = true;
        // The read that completes the header may already hold frames: with 200 bytes gathered and
        // a header of 150, the last 50 belong to the decoder. They are copied out before answer is
        // cleared.
        std::string rest = answer.substr(headerSize);
        answer.clear();
        answer.shrink_to_fit();
        std::string kept;
        // Leaves held empty, and its memory goes when kept leaves scope.
        kept.swap(held);
        // Held data goes out before the decoder runs, so it precedes any reply the decoder appends
        // to toServer. With nothing held, no frame is written.
        if (!Frame(kept, toServer)) return false;
        return rest.empty() || decoder.Feed(rest, toClient, toServer);
    }

private:
    // Splits data to the frame limit: 150,000 bytes become frames of 65,536, 65,536 and 18,928.
    // Empty data makes no frame.
    static bool Frame(std::string_view data, std::string& toServer) {
        while (!data.empty()) {
            size_t size = data.size() < kWsMaxFramePayload ? data.size() : kWsMaxFramePayload;
            if (!WsEncodeFrame(kWsBinary, data.substr(0, size), toServer)) return false;
            data.remove_prefix(size);
        }
        return true;
    }

    std::string request;
    std::string key;
    std::string answer;  // the server's answer so far, bounded by WsCheckHandshake
    std::string held;
    bool accepted = false;
    WsFrameDecoder decoder;
};

}  // namespace

std::unique_ptr<TunnelLayer> MakeShadowsocksLayer(std::string_view method, std::string_view password,
                                                  const TunnelTarget& target, std::string& error) {
    AeadKind kind;
    // kind has no value until the lookup succeeds, so nothing may read it before this test.
    if (!SsMethodFromName(method, kind)) {
        error = "shadowsocks: cipher not supported";
        return nullptr;
    }
    auto layer = std::make_unique<ShadowsocksLayer>();
    // Init draws a random salt, so the library is started first.
    if (!CryptoInit() || !layer->Init(kind, password, target)) {
        error = "shadowsocks: cannot set the key";
        return nullptr;
    }
    return layer;
}

std::unique_ptr<TunnelLayer> MakeVlessLayer(std::string_view uuid, const TunnelTarget& target, std::string& error) {
    std::string id;
    if (!ParseUuid(uuid, id)) {
        error = "vless: invalid uuid";
        return nullptr;
    }
    std::string request = VlessRequest(id, target);
    // The id has already parsed, so an empty request is put down to the target.
    if (request.empty()) {
        error = "vless: invalid target";
        return nullptr;
    }
    return std::make_unique<VlessLayer>(std::move(request));
}

std::unique_ptr<TunnelLayer> MakeVmessLayer(std::string_view uuid, int alterId, std::string_view security,
                                            const TunnelTarget& target, int64_t unixTime, std::string& error) {
    std::string id;
    if (!ParseUuid(uuid, id)) {
        error = "vmess: invalid uuid";
        return nullptr;
    }
    VmessSecurity chosen;
    // error is handed to the callee, which is why this path sets no text of its own.
    if (!VmessChooseSecurity(security, alterId, chosen, error)) return nullptr;
    if (!CryptoInit()) {
        error = "vmess: no crypto";
        return nullptr;
    }
    auto layer = std::make_unique<VmessLayer>();
    if (!layer->Init(id, chosen, target, unixTime, error)) return nullptr;
    return layer;
}

std::unique_ptr<TunnelLayer> MakeWebSocketLayer(std::string_view host, std::string_view path, std::string& error) {
    std::string key = WsNewKey();
    if (key.empty()) {
        error = "websocket: no random numbers";
        return nullptr;
    }
    // Header injection through a link's host or path would let a link write its own request.
    for (char c : std::string(host) + std::string(path)) {
        // The cast keeps bytes from 0x80 up, as in UTF-8, from counting as negative and being
        // refused where char is signed. Space, CR, LF and the other control characters fail the
        // test.
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
            error = "websocket: invalid host or path";
            return nullptr;
        }
    }
    // The layer keeps the same key that goes into the request, because the server's answer is
    // checked against it.
    return std::make_unique<WebSocketLayer>(WsHandshakeRequest(host, path, key), key);
}

}  // namespace proxycore::tunnel
