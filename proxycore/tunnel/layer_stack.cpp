#include "proxycore/tunnel/layer_stack.h"

namespace proxycore::tunnel {

bool LayerStack::SendFrom(size_t index, std::string_view data, std::string& toServer) {
    if (data.empty()) return true;
    if (index >= layers.size()) {
        toServer.append(data.data(), data.size());
        return true;
    }
    std::string below;
    if (!layers[index]->Send(data, below)) return false;
    return SendFrom(index + 1, below, toServer);
}

bool LayerStack::ReceiveAt(size_t index, std::string_view data, std::string& toClient, std::string& toServer) {
    std::string up, back;
    bool ok = layers[index]->Receive(data, up, back);
    // What a layer owes the server leaves before anything the layers above answer to the
    // bytes it passes up, as the server expects them in that order.
    if (ok && !SendFrom(index + 1, back, toServer)) return false;
    // A frame that breaks the stream may follow good ones in the same read: those still
    // reach the client, which then sees the end right after them.
    if (!up.empty()) {
        if (index == 0) toClient += up;
        else if (!ReceiveAt(index - 1, up, toClient, toServer)) return false;
    }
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
