#pragma once
// What the TLS layer's tests share: the peers' addresses (tls_peers_test.sh writes them to the
// file named by CORVO_TLS_PEERS), trust in the peers' test authority for this run, a two-layer
// stack, and a blocking byte pump over a socket that hands the layer what arrives in odd-sized
// pieces, so that records split anywhere are part of every run.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "proxycore/net/net_base.h"
#include "proxycore/tunnel/tunnel_layer.h"
#include "tests/support/trusted_certificate.h"

struct TlsPeerSet {
    bool ok = false;
    std::map<std::string, std::string> values;
    std::string operator[](const std::string& key) const {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }
    uint16_t Port(const std::string& key) const {
        std::string address = (*this)[key];
        size_t colon = address.rfind(':');
        return colon == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(address.substr(colon + 1)));
    }
};

inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline const TlsPeerSet& TlsPeers() {
    static TlsPeerSet peers = [] {
        TlsPeerSet p;
        const char* file = getenv("CORVO_TLS_PEERS");
        if (!file) return p;
        std::istringstream in(ReadFileText(file));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            size_t eq = line.find('=');
            if (eq != std::string::npos) p.values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        p.ok = !p["ECHO"].empty();
        return p;
    }();
    return peers;
}

#define REQUIRE_TLS_PEERS()                                                                           \
    do {                                                                                              \
        if (!TlsPeers().ok) GTEST_SKIP() << "no peers: tls_peers_test.sh starts them for this test"; \
    } while (0)

// Adds the peers' test authority to the current user's root store before any test reads the
// store (the TLS layer reads it once per process), and takes it out again at the end.
class TrustTestAuthority : public ::testing::Environment {
public:
    void SetUp() override { authority = std::make_unique<TrustedCertificate>(TlsPeers()["CA_CERT"]); }
    void TearDown() override { authority.reset(); }

private:
    std::unique_ptr<TrustedCertificate> authority;
};

// upper over lower, as the relay loop will stack them: what upper sends goes through lower.
class LayerPair : public proxycore::tunnel::TunnelLayer {
public:
    LayerPair(proxycore::tunnel::TunnelLayer& upper, proxycore::tunnel::TunnelLayer& lower)
        : upper(upper), lower(lower) {}
    bool Start(std::string& toServer) override {
        std::string mid;
        return lower.Start(toServer) && upper.Start(mid) && lower.Send(mid, toServer);
    }
    bool Established() const override { return lower.Established() && upper.Established(); }
    bool Send(std::string_view data, std::string& toServer) override {
        std::string mid;
        return upper.Send(data, mid) && lower.Send(mid, toServer);
    }
    bool Receive(std::string_view data, std::string& toClient, std::string& toServer) override {
        std::string mid, back;
        if (!lower.Receive(data, mid, toServer)) return false;
        if (!upper.Receive(mid, toClient, back)) return false;
        return back.empty() || lower.Send(back, toServer);
    }
    bool Finish(std::string& toServer) override {
        std::string mid;
        return upper.Finish(mid) && lower.Send(mid, toServer) && lower.Finish(toServer);
    }

private:
    proxycore::tunnel::TunnelLayer& upper;
    proxycore::tunnel::TunnelLayer& lower;
};

// Reads from s and feeds layer in pieces of 1, 2, 3 ... 97 bytes (then again) until plain
// holds at least want bytes, the peer closes, the layer fails or the deadline passes. What
// the layer owes the server goes out at once. False only when the layer failed.
inline bool PumpUntil(SOCKET s, proxycore::tunnel::TunnelLayer& layer, std::string& plain, size_t want,
                      proxycore::net::Deadline deadline) {
    char buffer[32 * 1024];
    size_t piece = 1;
    while (plain.size() < want && !deadline.Passed()) {
        int got = proxycore::net::RecvSome(s, buffer, sizeof buffer, deadline);
        if (got <= 0) return true;
        std::string_view data(buffer, static_cast<size_t>(got));
        while (!data.empty()) {
            std::string_view part = data.substr(0, piece);
            data.remove_prefix(part.size());
            piece = piece % 97 + 1;
            std::string toServer;
            if (!layer.Receive(part, plain, toServer)) return false;
            if (!toServer.empty() && !proxycore::net::SendAll(s, toServer, deadline)) return true;
        }
    }
    return true;
}

inline bool SendThrough(SOCKET s, proxycore::tunnel::TunnelLayer& layer, std::string_view data,
                        proxycore::net::Deadline deadline) {
    std::string toServer;
    return layer.Send(data, toServer) && proxycore::net::SendAll(s, toServer, deadline);
}
