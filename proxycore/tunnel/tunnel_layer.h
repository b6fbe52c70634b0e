#pragma once
// One layer of an encrypted tunnel between the relay loop and the server's socket: a protocol
// codec, the WebSocket framing or TLS. Layers do no I/O: they turn bytes into bytes, so a tunnel
// holds no thread and layers stack (vmess over WebSocket over TLS over the socket).
#include <string>
#include <string_view>

namespace proxycore::tunnel {

class TunnelLayer {
public:
    virtual ~TunnelLayer() = default;
    // Bytes this layer sends first (a TLS client hello, an upgrade request); called once.
    virtual bool Start(std::string& toServer) { (void)toServer; return true; }
    // True once the layer carries data (its handshake, if any, is over).
    virtual bool Established() const { return true; }
    // Bytes from the layer above, bound for the server: appends what goes below to toServer.
    // Bytes sent before Established() are kept and go out once it is.
    virtual bool Send(std::string_view data, std::string& toServer) = 0;
    // Bytes from below: appends what goes up to toClient, and what is owed back to the server
    // (handshake messages, pongs, alerts) to toServer. False once the stream is broken.
    virtual bool Receive(std::string_view data, std::string& toClient, std::string& toServer) = 0;
    // The side above has no more to send (half-close): appends a closing record if any.
    virtual bool Finish(std::string& toServer) { (void)toServer; return true; }
    // True once the server ended the stream inside the protocol (TLS close_notify) while its
    // socket may stay open: nothing more comes up, and nothing more can go down.
    virtual bool Closed() const { return false; }
};

}  // namespace proxycore::tunnel
