// Figures of the TLS layer over loopback, against the peers of tls_peers_test.sh
// ("tls_peers_test.sh <wine> <test exe> bench <this exe>"): handshakes per second, and bulk
// throughput each way through one layer driven as a relay loop would drive it (buffers in,
// buffers out, the socket moved by the caller). Not a test: it prints and never fails on a
// time. Certificates are not checked here (the peers' authority is not in the store), so the
// handshake figure leaves out the chain check.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "proxycore/net/layer_handshake.h"
#include "proxycore/tunnel/tls_layer.h"
#include "tests/tunnel_tls/tls_test_support.h"

using namespace proxycore::net;
using namespace proxycore::tunnel;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Link {
    SocketHandle sock;
    TlsLayer layer;
    std::string leftover;
    bool ok = false;
    explicit Link(const char* peer) : layer(TlsOptions{"localhost", {}, true, false}) {
        std::string error;
        sock = SocketHandle(ConnectTcp("127.0.0.1", TlsPeers().Port(peer), Deadline::In(5000), &error));
        ok = sock.Valid() && RunLayerHandshake(sock.Get(), layer, Deadline::In(10000), leftover, &error);
        if (!ok) printf("  %s: %s\n", peer, error.c_str());
    }
};

// Reads until the layer says the server closed (close_notify) or the socket ends.
bool ReadToEnd(Link& link, std::string& plain, size_t* total) {
    char buffer[64 * 1024];
    std::string toServer;
    while (!link.layer.Closed()) {
        int got = RecvSome(link.sock.Get(), buffer, sizeof buffer, Deadline::In(30000));
        if (got <= 0) break;
        size_t before = plain.size();
        if (!link.layer.Receive(std::string_view(buffer, static_cast<size_t>(got)), plain, toServer)) return false;
        if (total) {
            *total += plain.size() - before;
            plain.clear();
        }
        if (!toServer.empty()) {
            SendAll(link.sock.Get(), toServer, Deadline::In(5000));
            toServer.clear();
        }
    }
    return true;
}

void Handshakes() {
    const int count = 50;
    auto start = std::chrono::steady_clock::now();
    int done = 0;
    for (int i = 0; i < count; ++i) done += Link("ECHO").ok;
    double s = Seconds(start);
    printf("handshakes (TLS 1.3, no chain check): %d of %d, %.1f ms each\n", done, count, s * 1000 / count);
}

// The layer alone: records made into memory after a real handshake, no socket.
void SealOnly(size_t megabytes) {
    Link link("SINK");
    if (!link.ok) return;
    std::string block(64 * 1024, '\x5a');
    std::string toServer;
    auto start = std::chrono::steady_clock::now();
    for (size_t sent = 0; sent < megabytes << 20; sent += block.size()) {
        toServer.clear();
        if (!link.layer.Send(block, toServer)) return;
    }
    double s = Seconds(start);
    printf("records made, no socket (%s): %zu MB in %.2f s, %.0f MB/s\n", link.layer.Version().c_str(), megabytes, s,
           megabytes / s);
}

void Upload(size_t megabytes) {
    Link link("SINK");
    if (!link.ok) return;
    std::string block(64 * 1024, '\x5a');
    std::string toServer;
    auto start = std::chrono::steady_clock::now();
    for (size_t sent = 0; sent < megabytes << 20; sent += block.size()) {
        toServer.clear();
        if (!link.layer.Send(block, toServer) || !SendAll(link.sock.Get(), toServer, Deadline::In(30000))) {
            printf("upload: failed (%s)\n", link.layer.Error().c_str());
            return;
        }
    }
    toServer.clear();
    link.layer.Finish(toServer);
    SendAll(link.sock.Get(), toServer, Deadline::In(5000));
    std::string answer;
    ReadToEnd(link, answer, nullptr);
    double s = Seconds(start);
    printf("upload (%s, %s): %zu MB in %.2f s, %.0f MB/s; the server counted %s", link.layer.Version().c_str(),
           "64 KB writes", megabytes, s, megabytes / s, answer.empty() ? "nothing\n" : answer.c_str());
}

void Download(size_t megabytes) {
    Link link("SOURCE");
    if (!link.ok) return;
    std::string toServer;
    std::string line = std::to_string(megabytes) + "\n";
    if (!link.layer.Send(line, toServer) || !SendAll(link.sock.Get(), toServer, Deadline::In(5000))) return;
    auto start = std::chrono::steady_clock::now();
    size_t total = 0;
    std::string plain;
    bool ok = ReadToEnd(link, plain, &total);
    double s = Seconds(start);
    printf("download (%s): %zu of %zu MB in %.2f s, %.0f MB/s%s\n", link.layer.Version().c_str(), total >> 20,
           megabytes, s, (total >> 20) / s, ok ? "" : " (the layer failed)");
}

}  // namespace

int main() {
    if (!TlsPeers().ok) {
        printf("no peers: run through tls_peers_test.sh <wine> <test exe> bench <this exe>\n");
        return 1;
    }
    Handshakes();
    SealOnly(256);
    Upload(256);
    Download(256);
    return 0;
}
