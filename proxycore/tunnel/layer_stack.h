#pragma once
// The layers of one tunnel, top (the protocol that names the target) first and the layer
// that touches the socket last. Bytes going to the server pass down through every layer
// below the one that produced them; bytes from the server pass up until a layer keeps them
// or the top hands them to the client. Like the layers, the stack does no I/O.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "proxycore/tunnel/tunnel_layer.h"

namespace proxycore::tunnel {

class LayerStack {
public:
    // Adds a layer below the ones already pushed.
    void Push(std::unique_ptr<TunnelLayer> layer);
    bool Empty() const { return layers.empty(); }
    size_t Size() const { return layers.size(); }

    // Every layer's opening bytes, the lowest layer's first on the wire.
    bool Start(std::string& toServer);
    bool Established() const;
    bool Send(std::string_view data, std::string& toServer);
    bool Receive(std::string_view data, std::string& toClient, std::string& toServer);
    bool Finish(std::string& toServer);
    // Some layer had the server's end of the stream (see TunnelLayer::Closed).
    bool Closed() const;

private:
    bool SendFrom(size_t index, std::string_view data, std::string& toServer);
    bool ReceiveAt(size_t index, std::string_view data, std::string& toClient, std::string& toServer);
    // The emptied buffer of layer `index`, kept from call to call.
    static std::string& Scratch(std::vector<std::string>& buffers, size_t index);

    std::vector<std::unique_ptr<TunnelLayer>> layers;
    // Per layer: what it passes down, what it passes up, what it owes the server.
    std::vector<std::string> belowBuffers;
    std::vector<std::string> upBuffers;
    std::vector<std::string> backBuffers;
    bool broken = false;
};

}  // namespace proxycore::tunnel
