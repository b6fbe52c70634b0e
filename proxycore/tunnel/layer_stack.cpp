#include "proxycore/tunnel/layer_stack.h"

namespace proxycore::tunnel {

void LayerStack::Push(std::unique_ptr<TunnelLayer> layer) {
    layers.push_back(std::move(layer));
    // Sized here, never while a call holds one of them.
    belowBuffers.resize(layers.size());
    upBuffers.resize(layers.size());
    backBuffers.resize(layers.size());
}

std::string& LayerStack::Scratch(std::vector<std::string>& buffers, size_t index) {
    std::string& buffer = buffers[index];
    buffer.clear();  // keeps its memory: a busy tunnel passes every read through these
    return buffer;
}

bool LayerStack::SendFrom(size_t index, std::string_view data, std::string& toServer) {
    if (data.empty()) return true;
    if (index >= layers.size()) {
        toServer.append(data.data(), data.size());
        return true;
    }
    // The lowest layer writes straight into what goes to the socket.
    if (index + 1 == layers.size()) return layers[index]->Send(data, toServer);
    std::string& below = Scratch(belowBuffers, index);
    if (!layers[index]->Send(data, below)) return false;
    return SendFrom(index + 1, below, toServer);
}

bool LayerStack::ReceiveAt(size_t index, std::string_view data, std::string& toClient, std::string& toServer) {
    // The top layer appends straight to what goes to the client; the others to their own
    // buffers, which pass up in turn. No call below reuses a buffer that is still being read.
    std::string& up = index == 0 ? toClient : Scratch(upBuffers, index);
    std::string& back = Scratch(backBuffers, index);
    bool ok = layers[index]->Receive(data, up, back);
    // What a layer owes the server leaves before anything the layers above answer to the
    // bytes it passes up, as the server expects them in that order.
    if (ok && !SendFrom(index + 1, back, toServer)) return false;
    // A frame that breaks the stream may follow good ones in the same read: those still
    // reach the client, which then sees the end right after them.
    if (index > 0 && !up.empty() && !ReceiveAt(index - 1, up, toClient, toServer)) return false;
    return ok;
}

bool LayerStack::Start(std::string& toServer) {
    if (broken) return false;
    for (size_t i = layers.size(); i-- > 0;) {
        std::string opening;
        if (!layers[i]->Start(opening) || !SendFrom(i + 1, opening, toServer)) return !(broken = true);
    }
    return true;
}

bool LayerStack::Established() const {
    for (const auto& layer : layers) {
        if (!layer->Established()) return false;
    }
    return true;
}

bool LayerStack::Closed() const {
    for (const auto& layer : layers) {
        if (layer->Closed()) return true;
    }
    return false;
}

bool LayerStack::Send(std::string_view data, std::string& toServer) {
    if (broken) return false;
    if (!SendFrom(0, data, toServer)) return !(broken = true);
    return true;
}

bool LayerStack::Receive(std::string_view data, std::string& toClient, std::string& toServer) {
    if (broken) return false;
    if (layers.empty()) {
        toClient.append(data.data(), data.size());
        return true;
    }
    if (!data.empty() && !ReceiveAt(layers.size() - 1, data, toClient, toServer)) return !(broken = true);
    return true;
}

bool LayerStack::Finish(std::string& toServer) {
    if (broken) return false;
    for (size_t i = 0; i < layers.size(); ++i) {
        std::string closing;
        if (!layers[i]->Finish(closing) || !SendFrom(i + 1, closing, toServer)) return !(broken = true);
    }
    return true;
}

}  // namespace proxycore::tunnel
