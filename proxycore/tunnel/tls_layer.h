#pragma once
// A TLS client (1.2 and 1.3, on mbedTLS) as a tunnel layer: records in, plaintext out, and the
// other way, through memory only. The library reads from and writes to buffers of this layer,
// never a socket, so a tunnel over TLS holds no thread and never blocks; the caller moves the
// bytes (the relay loop, or a dialer's TunneledStream::Open while the handshake runs).
//
// The server's certificate is checked unless the node allows otherwise: the chain against the
// Windows "ROOT" store (the trust of the library's https fetches) and the name against sni.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "proxycore/tunnel/tunnel_layer.h"

namespace proxycore::tunnel {

struct TlsOptions {
    std::string sni;                // server name sent and checked; may be empty only if insecure
    std::vector<std::string> alpn;  // offered in order; empty offers none
    bool insecure = false;          // skip the certificate checks (the link's skip-cert-verify)
    // TLS 1.2 only, offering RSA signatures in PKCS#1 v1.5 form and no RSA-PSS: the second try
    // after RsaPssRefused() (see there). Off for a first connection, which must offer RSA-PSS
    // for TLS 1.3 servers with RSA keys.
    bool legacyRsa = false;
};

// Plaintext the layer keeps for the server until its handshake is over. The relay loop stops
// reading its client long before this; beyond it Send fails rather than grow without limit.
constexpr size_t kTlsMaxPending = 4 * 1024 * 1024;

class TlsLayer : public TunnelLayer {
public:
    explicit TlsLayer(TlsOptions options);
    ~TlsLayer() override;
    TlsLayer(const TlsLayer&) = delete;
    TlsLayer& operator=(const TlsLayer&) = delete;

    bool Start(std::string& toServer) override;
    bool Established() const override;
    // False after Finish (or after the close_notify owed to the server's), without ending
    // what still comes up.
    bool Send(std::string_view data, std::string& toServer) override;
    // A close_notify from the server ends the stream: true, Closed() from then on, later bytes
    // are dropped and our close_notify is owed back at once (TLS 1.2 requires it, and servers
    // that wait for it before they close the socket would otherwise hold the tunnel open; the
    // server has nothing more to say to what the client might still send). A broken record, a
    // fatal alert or a failed check: false, for good.
    bool Receive(std::string_view data, std::string& toClient, std::string& toServer) override;
    // Sends close_notify (after the kept plaintext, once the handshake is over).
    bool Finish(std::string& toServer) override;

    bool Closed() const override { return peerClosed; }
    // mbedTLS 3.6.6's TLS 1.2 client refuses a key exchange signed with RSA-PSS, which a TLS
    // 1.2 server with an RSA key and OpenSSL picks whenever the client offers it (and the
    // client must offer it for TLS 1.3). True when the handshake failed that way: the dialer
    // connects once more with legacyRsa.
    bool RsaPssRefused() const { return rsaPssRefused; }
    bool Failed() const { return failed; }
    // Why the layer failed ("tls: certificate not trusted ..."); empty while it works.
    const std::string& Error() const { return error; }
    // The protocol the server chose from the ALPN list; empty when none.
    std::string AlpnChosen() const;
    // "TLSv1.2" or "TLSv1.3" once established.
    std::string Version() const;

private:
    struct State;
    bool Fail(const std::string& why);
    bool FailWith(const char* step, int code);
    bool Drive(std::string_view input, std::string& toClient, std::string& toServer);
    bool WritePlain(std::string_view data, std::string& toServer);

    TlsOptions options;
    std::unique_ptr<State> state;
    std::string pending;  // plaintext sent before the handshake was over
    bool started = false;
    bool finishPending = false;
    bool finished = false;
    bool peerClosed = false;
    bool failed = false;
    bool rsaPssRefused = false;
    std::string error;
};

}  // namespace proxycore::tunnel
