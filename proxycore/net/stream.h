#pragma once
// A byte stream with deadlines: a plain socket, or TLS over another stream (so that a TLS
// site can be reached through a proxy that itself speaks TLS).
#include <memory>
#include <string>

#include "proxycore/net/net_base.h"

namespace proxycore::net {

class Stream {
public:
    virtual ~Stream() = default;
    virtual bool Write(const void* data, size_t size, Deadline deadline) = 0;
    // >0 bytes read, 0 closed by the peer, -1 error or time-out.
    virtual int Read(void* data, size_t size, Deadline deadline) = 0;
    // The socket at the bottom of the stack.
    virtual SOCKET Socket() const = 0;
    // A plain stream can hand its socket to the relay loops; a TLS one cannot.
    virtual bool IsPlain() const { return false; }
    // Gives the socket up (plain streams only).
    virtual SOCKET ReleaseSocket() { return INVALID_SOCKET; }

    bool WriteText(const std::string& text, Deadline deadline) { return Write(text.data(), text.size(), deadline); }
};

class SocketStream : public Stream {
public:
    explicit SocketStream(SOCKET s) : sock(s) {}
    bool Write(const void* data, size_t size, Deadline deadline) override { return SendAll(sock.Get(), data, size, deadline); }
    int Read(void* data, size_t size, Deadline deadline) override { return RecvSome(sock.Get(), data, size, deadline); }
    SOCKET Socket() const override { return sock.Get(); }
    bool IsPlain() const override { return true; }
    SOCKET ReleaseSocket() override { return sock.Release(); }

private:
    SocketHandle sock;
};

// Runs a TLS client handshake over inner (server name for SNI and certificate checks). The
// server's certificate chain and name are verified against the system's trust store; any
// failure gives null and an error text.
std::unique_ptr<Stream> StartTls(std::unique_ptr<Stream> inner, const std::string& serverName,
                                 Deadline deadline, std::string* error);

// A stream that first gives back bytes already read from the socket (a peeked request), then
// reads on.
class PrefixedStream : public Stream {
public:
    PrefixedStream(std::unique_ptr<Stream> inner, std::string prefix)
        : inner(std::move(inner)), prefix(std::move(prefix)) {}
    bool Write(const void* data, size_t size, Deadline deadline) override { return inner->Write(data, size, deadline); }
    int Read(void* data, size_t size, Deadline deadline) override;
    SOCKET Socket() const override { return inner->Socket(); }

private:
    std::unique_ptr<Stream> inner;
    std::string prefix;
    size_t used = 0;
};

}  // namespace proxycore::net
