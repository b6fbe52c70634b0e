#include "proxycore/net/tunneled_stream.h"

#include <cstring>

namespace proxycore::net {

namespace {
constexpr size_t kReadPiece = 64 * 1024;
// Decoded bytes a reader has not taken yet; reading from the socket pauses beyond this.
constexpr size_t kMaxDecoded = 1024 * 1024;
}  // namespace

TunneledStream::TunneledStream(SOCKET s, std::unique_ptr<tunnel::LayerStack> stack)
    : sock(s), layers(std::move(stack)) {}

bool TunneledStream::Open(Deadline deadline, std::string* error) {
    std::string opening;
    if (!layers || !layers->Start(opening)) {
        if (error) *error = "tunnel: cannot start";
        return false;
    }
    if (!SendAll(sock.Get(), opening, deadline)) {
        if (error) *error = deadline.Passed() ? "tunnel: i/o timeout" : "tunnel: write failed";
        return false;
    }
    while (!layers->Established()) {
        if (!Pull(deadline)) {
            if (error) *error = deadline.Passed() ? "tunnel handshake: i/o timeout" : "tunnel handshake: refused by the server";
            return false;
        }
    }
    return true;
}

bool TunneledStream::Pull(Deadline deadline) {
    if (ended || !layers) return false;
    char buffer[kReadPiece];
    int n = RecvSome(sock.Get(), buffer, sizeof buffer, deadline);
    if (n <= 0) {
        ended = true;
        broken = n < 0;
        return false;
    }
    if (decodedUsed > 0 && decodedUsed == decoded.size()) {
        decoded.clear();
        decodedUsed = 0;
    }
    std::string back;
    if (!layers->Receive(std::string_view(buffer, static_cast<size_t>(n)), decoded, back) ||
        !SendAll(sock.Get(), back, deadline)) {
        ended = broken = true;
        return false;
    }
    // The server's close_notify is its end, even while it keeps the socket open.
    if (layers->Closed()) ended = true;
    return true;
}

bool TunneledStream::Write(const void* data, size_t size, Deadline deadline) {
    if (!layers) return false;
    std::string out;
    if (!layers->Send(std::string_view(static_cast<const char*>(data), size), out)) return false;
    return SendAll(sock.Get(), out, deadline);
}

int TunneledStream::Read(void* data, size_t size, Deadline deadline) {
    while (decodedUsed >= decoded.size()) {
        // A forged or malformed frame is an error, not an end: a reader must not take a cut
        // body for a whole one. Good bytes decoded before it in the same read come first.
        if (ended) return broken ? -1 : 0;
        Pull(deadline);
    }
    size_t take = std::min(size, decoded.size() - decodedUsed);
    memcpy(data, decoded.data() + decodedUsed, take);
    decodedUsed += take;
    if (decodedUsed == decoded.size() || decodedUsed > kMaxDecoded) {
        decoded.erase(0, decodedUsed);
        decodedUsed = 0;
    }
    return static_cast<int>(take);
}

std::string TunneledStream::TakeDecoded() {
    std::string rest = decoded.substr(decodedUsed);
    decoded.clear();
    decodedUsed = 0;
    return rest;
}

}  // namespace proxycore::net
