// Node lines at the scale of a large settings file: 100,000 nodes written and read back.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/node_line.h"
#include "engine/node_text.h"
#include "tests/engine_bench/bench.h"

namespace {

// Both benchmarks build this many inputs and divide by it for their rates, so changing it moves
// every figure together.
constexpr int NodeCount = 100000;

// The fields depend on i alone, so each run times the same data.
ProxyNode SampleNode(int i)
{
    ProxyNode n;
    n.scheme = (i % 3 == 0) ? "vmess" : (i % 3 == 1 ? "trojan" : "ss");
    n.server = "node-" + std::to_string(i) + ".example.com";
    // Ports run from 1000 to 60999, within the 16-bit limit; i = 60000 starts again at 1000.
    n.port = 1000 + i % 60000;
    n.location.code = "JP";
    n.location.country = "Japan";
    n.location.region = "Tokyo";
    n.location.city = "Chiyoda";
    // The number added to i keeps the last group at 12 digits for every i below NodeCount, so all
    // these ids are equally long.
    n.uuid = "5f3c1f0e-8a1b-4c6d-9e2f-" + std::to_string(100000000000LL + i);
    n.cipher = "auto";
    n.latency = static_cast<float>(i % 900) + 0.5f;
    n.jitter = static_cast<float>(i % 40);
    n.source = "https://subscription.example/list?token=abcdef";
    n.location.ip = "203.0." + std::to_string(i % 256) + "." + std::to_string((i / 256) % 256);
    n.speedServer.downloadSpeed = 42.125f;
    n.speedServer.uploadSpeed = 8.5f;
    n.speedServer.location.resultTick = 123456789u + static_cast<unsigned>(i);
    n.location.testTick = 987654321u;
    // Built from the scheme, uuid, server and port set above, so it has to come after them.
    n.link = n.scheme + "://" + n.uuid + "@" + n.server + ":" + std::to_string(n.port) +
             "?security=tls&type=ws&host=cdn.example.com&path=%2Fws#" + "Node%20" + std::to_string(i);
    n.displayName = n.location.ip + " (Japan Tokyo Chiyoda)";
    n.network = "ws";
    n.tls = "tls";
    n.name = "Node " + std::to_string(i);
    n.speedServer.location.country = "Japan";
    n.remarks = n.uuid + "," + n.name;
    return n;
}

}  // namespace

CORVO_BENCH(NodeLines)
{
    std::vector<ProxyNode> nodes;
    nodes.reserve(NodeCount);
    for (int i = 0; i < NodeCount; ++i) nodes.push_back(SampleNode(i));

    // One empty string per node exists before the clock starts; only the filling of them is timed.
    std::vector<std::string> lines(NodeCount);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < NodeCount; ++i) SerializeNodeLine(nodes[i], lines[i]);
    double writeSeconds = SecondsSince(start);

    std::size_t bytes = 0;
    for (const std::string& line : lines) bytes += line.size();

    // Printed with the read figures: a count below NodeCount means some lines were refused, and
    // the rate then covers refused lines too.
    std::size_t parsed = 0;
    start = std::chrono::steady_clock::now();
    for (const std::string& line : lines)
        if (ParseNodeLine(line)) ++parsed;
    double readSeconds = SecondsSince(start);

    const double megabytes = static_cast<double>(bytes) / 1e6;
    std::printf("lines: %d, %.1f MB, average %.0f bytes\n", NodeCount, megabytes,
                static_cast<double>(bytes) / NodeCount);
    std::printf("SerializeNodeLine: %.3f s, %.0f lines/s, %.1f MB/s\n", writeSeconds,
                NodeCount / writeSeconds, megabytes / writeSeconds);
    std::printf("ParseNodeLine:     %.3f s, %.0f lines/s, %.1f MB/s (%zu nodes)\n", readSeconds,
                NodeCount / readSeconds, megabytes / readSeconds, parsed);
}

CORVO_BENCH(EngineNodeText)
{
    std::vector<std::string> texts;
    texts.reserve(NodeCount);
    for (int i = 0; i < NodeCount; ++i) {
        // The literals are split after \x08 because a hex escape takes in every hex digit that
        // follows: "\x08" joined to "443" or "cipher" would be read as one longer escape.
        texts.push_back("[name\x08" "Node " + std::to_string(i) + "\x08" "type\x08" "vmess\x08" "server\x08" "node-" +
                        std::to_string(i) + ".example.com\x08" "port\x08" "443\x08" "uuid\x08" "5f3c1f0e-8a1b\x08"
                        "cipher\x08" "auto\x08" "alterId\x08" "0\x08" "network\x08" "ws\x08" "tls\x08" "true\x08"
                        "udp\x08" "true]");
    }
    auto start = std::chrono::steady_clock::now();
    int withServer = 0;
    for (const std::string& text : texts) {
        // A new node for each text keeps a server from an earlier one out of the count; making and
        // destroying it is part of the measured time.
        ProxyNode node;
        ParseEngineNodeFields(text, node);
        if (!node.server.empty()) ++withServer;
    }
    double seconds = SecondsSince(start);
    std::printf("ParseEngineNodeFields: %.3f s, %.0f texts/s (%d with server)\n", seconds,
                NodeCount / seconds, withServer);
}
