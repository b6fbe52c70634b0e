#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/location_info.h"
#include "engine/speed_server.h"

// One proxy server: protocol parameters, share link, test results and bookkeeping.
// Copies are deep and keep the id, so a copy is the same node for event matching.
struct ProxyNode {
    std::int32_t kind = 3;
    std::uint8_t udp = 1;             // UDP relay allowed
    std::uint8_t xudp = 0;
    std::uint8_t udpOverTcp = 0;      // clash "udp-over-tcp"
    std::uint8_t skipCertVerify = 0;  // clash "skip-cert-verify"
    std::int32_t type = 0;            // node type code, 0 until known
    std::string name;                 // as the source names it
    std::string server;
    std::string scheme;               // scheme of the share link ("vmess", "ss", ...)
    std::int32_t port = 0;
    std::int32_t alterId = 0;
    // Protocol texts; which protocol keeps what where is fixed by the node field parser and
    // the clash-style JSON writer, which must agree.
    std::string uuid;         // user id; user name for socks, http and ssh
    std::string cipher;       // cipher, or the password of password-based protocols
    std::string network;      // transport
    std::string headerType;
    std::string host;         // Host header
    std::string path;
    std::string tls;          // "tls" when TLS is on
    std::string sni;
    std::string alpn;
    std::string fingerprint;
    std::string mtu;
    std::string protocol;     // also the congestion controller of tuic
    std::string serviceName;  // gRPC service name
    std::string publicKey;    // REALITY public key, obfuscation or pre-shared key
    std::string shortId;      // REALITY short id, authentication text or plug-in text
    std::string spiderX;      // REALITY spider-x or protocol parameter
    std::string extra;
    std::string extra2;
    std::string link;         // share link: the node's identity towards the engine
    std::string source;       // subscription URL or import source
    // 0 none, 5 latency test started, 6 validity test started, 1 download phase,
    // 2 upload phase, 255 finished.
    std::uint8_t testPhase = 0;
    float progress = 0.0f;    // 0..1 of the running test
    float peak = 0.0f;        // second value of the table's progress bar
    LocationInfo location;    // exit address
    SpeedServer speedServer;  // server of the last speed test
    std::uint8_t globalProxy = 0;
    std::uint8_t active = 0;  // 1 while this is its channel's active node
    std::int32_t phaseTick = 0;
    std::int32_t id = 0;      // events name nodes by it; not stored, renumbered every run
    std::uint8_t xrayWebtest = 0;
    std::uint8_t globalweb = 0;        // passed the validity test / measured a download speed
    std::uint8_t deleteProtected = 0;  // spared by bulk deletion
    std::uint8_t testDone = 0;
    std::string displayName;  // what the table shows (built from the location)
    std::string remarks;
    std::string key;          // server ':' port: speed results are matched by it
    float latency = -1.0f;    // milliseconds; -1 untested, -2 no response
    float minLatency = -1.0f;
    float maxLatency = -1.0f;
    float jitter = -1.0f;
    std::int32_t fragmentOnly = 0;  // 2 when the node passes validity only with TLS fragments
};

// Nodes are shared between a channel's live list, its group lists and any worker that holds
// one for a while: a node removed from every list stays valid for a worker still holding it,
// and a result for it then changes nothing anyone can see.
using NodePtr = std::shared_ptr<ProxyNode>;
using NodeList = std::vector<NodePtr>;

// The process-wide node id counter: nodes made from node lines and share links take its value
// and advance it; concurrent loaders and imports never share an id.
std::int32_t NextNodeId();
