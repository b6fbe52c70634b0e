#pragma once
// A connection through an encrypted node: the socket to the first hop's server and the layer
// stack that turns the client's bytes into the server's. Reads and writes block with
// deadlines, for the node tests and the library's own fetches; a channel takes the socket and
// the stack apart and hands both to the relay loops, where no thread waits on them.
#include <memory>
#include <string>

#include "proxycore/net/stream.h"
#include "proxycore/tunnel/layer_stack.h"

namespace proxycore::net {

class TunneledStream : public Stream {
public:
    TunneledStream(SOCKET s, std::unique_ptr<tunnel::LayerStack> layers);
    // Sends the layers' opening bytes and waits, until deadline, for every handshake that
    // must be answered before data flows (the WebSocket upgrade). False with an error text.
    bool Open(Deadline deadline, std::string* error);

    bool Write(const void* data, size_t size, Deadline deadline) override;
    int Read(void* data, size_t size, Deadline deadline) override;
    SOCKET Socket() const override { return sock.Get(); }

    // For the relay loops: the socket, the stack, and what the layers already decoded for the
    // client and owe the server. The stream is empty afterwards.
    SOCKET ReleaseSocket() override { return sock.Release(); }
    std::unique_ptr<tunnel::LayerStack> ReleaseLayers() { return std::move(layers); }
    std::string TakeDecoded();

private:
    // Reads one piece from the socket through the layers; false on end, error or time-out.
    bool Pull(Deadline deadline);

    SocketHandle sock;
    std::unique_ptr<tunnel::LayerStack> layers;
    std::string decoded;  // plaintext for the reader
    size_t decodedUsed = 0;
    bool ended = false;
    bool broken = false;  // an error or time-out rather than the server's end
};

}  // namespace proxycore::net
