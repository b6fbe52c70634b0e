// Figures of the library's networking, measured in one run against the loopback peers that
// peers_test.sh starts ("peers_test.sh <wine> <test exe> bench <this exe>"). Not a test: it
// prints and never fails on a time.
//   1. bulk transfer from an in-process origin: direct, through microsocks alone, and through
//      a channel of proxy.dll whose active node is that microsocks;
//   2. 1,000 concurrent connections through the channel, held open at once;
//   3. 1,000 concurrent latency tests through the DLL, counting their final events;
//   4. a selection round of a channel of 1,000 and of 100,000 dead nodes (a port that takes a
//      connection and closes it), and of 16 nodes that never answer (each probe waits for its
//      time-out): nodes probed, duration, probe threads. "rounds" as argument runs only this;
//   5. the longest wait for a channel's lock during a round of 100,000 nodes, with and without
//      a node deleted near the start of the round. "lock" as argument runs only this.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "proxycore/net/channel.h"
#include "proxycore/net/dialer.h"
#include "proxycore/net/net_base.h"
#include "proxycore/net/net_engine.h"
#include "tests/proxycore_net/peers_support.h"

using namespace proxycore::net;

namespace {

typedef int(__cdecl* Callback)(int, int, const char*, const char*, int, void*);
typedef void(__cdecl* InitFn)(const char*, const char*, Callback);
typedef const char*(__cdecl* AddChannelFn)(const char*, const char*, const char*, const char*, int, int, int, int);
typedef bool(__cdecl* ActivateFn)(const char*, const char*);
typedef int(__cdecl* PortFn)(const char*, int);
typedef int(__cdecl* LatencyFn)(Callback, int, const char*, int, const char*, int);
typedef int(__cdecl* CountFn)();
typedef const char*(__cdecl* SnapshotFn)(const char*);

template <typename T>
T Resolve(HMODULE m, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

int ProcessThreads() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 e{};
    e.dwSize = sizeof e;
    int n = 0;
    DWORD self = GetCurrentProcessId();
    for (BOOL ok = Thread32First(snap, &e); ok; ok = Thread32Next(snap, &e)) n += e.th32OwnerProcessID == self;
    CloseHandle(snap);
    return n;
}

// An origin that answers any request with a fixed number of bytes as fast as it can.
class BulkOrigin {
public:
    explicit BulkOrigin(uint64_t bytes) : bytes(bytes) {
        uint16_t bound = 0;
        listener = ListenTcp("127.0.0.1", 0, &bound, nullptr);
        port = bound;
        thread = std::thread([this] { Run(); });
    }
    ~BulkOrigin() {
        closesocket(listener);
        thread.join();
    }
    uint16_t port = 0;

private:
    void Run() {
        std::vector<char> block(256 * 1024, 'b');
        for (;;) {
            SOCKET c = accept(listener, nullptr, nullptr);
            if (c == INVALID_SOCKET) return;
            std::string head;
            char chunk[1024];
            while (head.find("\r\n\r\n") == std::string::npos) {
                int n = RecvSome(c, chunk, sizeof chunk, Deadline::In(5000));
                if (n <= 0) break;
                head.append(chunk, static_cast<size_t>(n));
            }
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes) + "\r\n\r\n";
            SendAll(c, reply, Deadline::In(5000));
            for (uint64_t sent = 0; sent < bytes;) {
                size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), bytes - sent));
                if (!SendAll(c, block.data(), n, Deadline::In(30000))) break;
                sent += n;
            }
            shutdown(c, SD_SEND);
            closesocket(c);
        }
    }
    uint64_t bytes;
    SOCKET listener = INVALID_SOCKET;
    std::thread thread;
};

// MB/s of one transfer of the origin's body, direct (node null) or through node.
double Transfer(const NodeInfo* node, uint16_t originPort, uint64_t expect) {
    std::string error;
    uint64_t start = NowNs();
    std::unique_ptr<Stream> s = Dial(node, "127.0.0.1", originPort, Deadline::In(10000), &error);
    if (!s) {
        printf("  dial failed: %s\n", error.c_str());
        return 0;
    }
    s->WriteText("GET /bulk HTTP/1.1\r\nHost: x\r\n\r\n", Deadline::In(5000));
    std::vector<char> buffer(256 * 1024);
    uint64_t got = 0;
    for (;;) {
        int n = s->Read(buffer.data(), buffer.size(), Deadline::In(30000));
        if (n <= 0) break;
        got += static_cast<uint64_t>(n);
    }
    double seconds = static_cast<double>(NowNs() - start) / 1e9;
    if (got < expect) printf("  short transfer: %llu of %llu bytes\n", (unsigned long long)got, (unsigned long long)expect);
    return static_cast<double>(got) / 1e6 / seconds;
}

double Best(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Final latency events by request index.
struct LatencyCount {
    std::vector<std::atomic<int>> finals;
    std::atomic<int> total{0};
    std::atomic<int> ok{0};
    std::mutex lock;  // guards ns
    std::vector<uint64_t> ns;
    explicit LatencyCount(size_t n) : finals(n) {}
};
LatencyCount* latencyCount = nullptr;

int __cdecl OnEvent(int type, int index, const char*, const char* payload, int, void*) {
    if (type != 13 || !latencyCount || index < 0 || static_cast<size_t>(index) >= latencyCount->finals.size()) return 0;
    latencyCount->finals[static_cast<size_t>(index)].fetch_add(1);
    std::string f8 = Field(payload ? payload : "", 8);
    if (!f8.empty() && IsDigits(f8)) {
        latencyCount->ok.fetch_add(1);
        std::lock_guard<std::mutex> guard(latencyCount->lock);
        latencyCount->ns.push_back(std::stoull(f8));
    }
    latencyCount->total.fetch_add(1);
    return 0;
}

// A dead node's server: takes each connection and closes it at once, counting them.
class ClosingPeer {
public:
    ClosingPeer() {
        uint16_t bound = 0;
        listener = ListenTcp("127.0.0.1", 0, &bound, nullptr);
        port = bound;
        thread = std::thread([this] {
            for (;;) {
                SOCKET c = accept(listener, nullptr, nullptr);
                if (c == INVALID_SOCKET) return;
                accepted.fetch_add(1);
                closesocket(c);
            }
        });
    }
    ~ClosingPeer() {
        closesocket(listener);
        thread.join();
    }
    uint16_t port = 0;
    std::atomic<uint64_t> accepted{0};

private:
    SOCKET listener = INVALID_SOCKET;
    std::thread thread;
};

// One selection round of a channel of `count` nodes at `server`, each its own link, run as the
// channel's rounds run: every node probed once, by up to 8 threads.
void SelectionRound(const PeerSet& p, const char* what, size_t count, const std::string& server,
                    const std::atomic<uint64_t>* accepted) {
    NetEngine engine;
    engine.Settings().Update([&](NetSettings& s) { s.probeUrl = p.Origin("/generate_204"); });
    std::string key = "127.0.0.1:" + std::to_string(NetEngine::FreePort("127.0.0.1", 34300));
    engine.AddChannel(key, 2, 0);
    uint64_t addStart = NowMs();
    for (size_t i = 0; i < count; ++i) engine.AddProxy(key, "socks5://" + server + "#n" + std::to_string(i));
    uint64_t added = NowMs() - addStart;
    // Automatic mode stays 0: its health check would start a round of its own at the next
    // tick. The mode decides only what the round's results select, not what the round costs.
    std::shared_ptr<Channel> channel = engine.Find(key);
    int threadsBefore = ProcessThreads();
    std::atomic<bool> done{false};
    std::atomic<int> peak{threadsBefore};
    std::thread sampler([&] {
        while (!done.load()) {
            peak.store(std::max(peak.load(), ProcessThreads()));
            Sleep(50);
        }
    });
    uint64_t before = accepted ? accepted->load() : 0;
    uint64_t start = NowMs();
    channel->ProbeNow();
    uint64_t took = NowMs() - start;
    done.store(true);
    sampler.join();
    std::string probed = accepted ? std::to_string(accepted->load() - before) : std::string("(not counted)");
    printf("  %-40s %7zu nodes (added in %llu ms): %s probes in %llu ms, %d more threads at most\n", what, count,
           (unsigned long long)added, probed.c_str(), (unsigned long long)took, peak.load() - threadsBefore);
}

// The longest time a caller waited for the channel's lock during one round of `count` nodes, as
// every new connection waits for it: the first node never answers, so the round lasts its probe's
// time-out (5 s); the others are links the library parses but cannot tunnel, so they cost no dial.
// With `deleteOne` the second node is deleted a second into the round, which moves every later
// node one position down before the results are mapped back.
void LockedRound(const PeerSet& p, size_t count, bool deleteOne) {
    NetEngine engine;
    engine.Settings().Update([&](NetSettings& s) { s.probeUrl = p.Origin("/generate_204"); });
    std::string key = "127.0.0.1:" + std::to_string(NetEngine::FreePort("127.0.0.1", 34400));
    engine.AddChannel(key, 2, 0);
    engine.AddProxy(key, "socks5://" + p["SILENT"] + "#silent");
    for (size_t i = 1; i < count; ++i) engine.AddProxy(key, "hysteria2://pw@127.0.0.1:443#n" + std::to_string(i));
    std::shared_ptr<Channel> channel = engine.Find(key);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::atomic<bool> done{false};
    double longestMs = 0;
    std::thread sampler([&] {
        while (!done.load()) {
            LARGE_INTEGER before, after;
            QueryPerformanceCounter(&before);
            channel->NodeCount();
            QueryPerformanceCounter(&after);
            longestMs = std::max(longestMs, static_cast<double>(after.QuadPart - before.QuadPart) * 1000.0 /
                                                static_cast<double>(frequency.QuadPart));
        }
    });
    uint64_t start = NowMs();
    std::thread round([&] { channel->ProbeNow(); });
    if (deleteOne) {
        Sleep(1000);
        engine.DeleteProxy(key, "hysteria2://pw@127.0.0.1:443#n1");
    }
    round.join();
    uint64_t took = NowMs() - start;
    done.store(true);
    sampler.join();
    printf("  %-40s %7zu nodes: round %llu ms, longest wait for the channel's lock %.1f ms\n",
           deleteOne ? "one node deleted near the start" : "no deletion", count, (unsigned long long)took,
           longestMs);
}

}  // namespace

int main(int argc, char** argv) {
    const PeerSet& p = Peers();
    if (!p.ok) {
        printf("no peers: run through peers_test.sh <wine> <test exe> bench <this exe>\n");
        return 0;
    }
    HMODULE dll = LoadLibraryA("proxy.dll");
    if (!dll) {
        printf("proxy.dll not found beside the benchmark\n");
        return 1;
    }
    if (argc > 1 && std::string(argv[1]) == "rounds") {
        // 4. Selection rounds. The next round is due a minute (the program's StartSelect) after
        // a round's end, so a round's length adds to that pause and never replaces it.
        printf("selection rounds (every node probed once, as speed first and traffic balance do):\n");
        ClosingPeer closing;
        const std::string server = "127.0.0.1:" + std::to_string(closing.port);
        SelectionRound(p, "dead (connection closed at once)", 1000, server, &closing.accepted);
        SelectionRound(p, "dead (connection closed at once)", 100000, server, &closing.accepted);
        SelectionRound(p, "silent (each probe runs to its 5 s time-out)", 16, p["SILENT"], nullptr);
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "lock") {
        // 5. The round's results mapped back under the channel's lock, with and without a node
        // deleted during the round. "lock" as argument runs only this.
        printf("results of a round mapped back (the channel's lock held meanwhile):\n");
        LockedRound(p, 100000, false);
        LockedRound(p, 100000, true);
        return 0;
    }
    WriteText(p.WorkFile("network.ini"), "ProbeUrl=" + p.Origin("/generate_204") + "\r\n");
    Resolve<InitFn>(dll, "GoInit")("CorvoAccess2026", (p["WORK"] + "\\").c_str(), &OnEvent);
    auto addChannel = Resolve<AddChannelFn>(dll, "GoAddChannel");
    auto activate = Resolve<ActivateFn>(dll, "GoActiveChannelProxy");
    auto getPort = Resolve<PortFn>(dll, "GoGetPort");
    auto testLatency = Resolve<LatencyFn>(dll, "GoTestlatency");
    auto numTasks = Resolve<CountFn>(dll, "GoNumGoroutine");
    auto snapshot = Resolve<SnapshotFn>(dll, "GoTunnelSnapshot");

    std::string key = "127.0.0.1:" + std::to_string(getPort("127.0.0.1", 34000));
    std::string addr = addChannel("CorvoAccess2026", key.c_str(), "", "", 2, 30, 0, 0);
    activate(key.c_str(), p["SOCKS_A"].c_str());
    NodeInfo channel, socks;
    ParseNodeLink("socks5://" + addr, &channel);
    ParseNodeLink(p["SOCKS_A"], &socks);
    printf("channel %s, node %s (microsocks)\n", addr.c_str(), p["SOCKS_A"].c_str());

    // 1. Bulk transfer.
    const uint64_t bytes = 256ull * 1024 * 1024;
    {
        BulkOrigin origin(bytes);
        // A second channel in direct mode shows what the relay itself costs without an outside
        // node in the way.
        std::string directKey = "127.0.0.1:" + std::to_string(getPort("127.0.0.1", 34100));
        std::string directAddr = addChannel("CorvoAccess2026", directKey.c_str(), "", "", 0, 30, 0, 0);
        NodeInfo directChannel;
        ParseNodeLink("socks5://" + directAddr, &directChannel);
        std::vector<double> direct, node, through, relay;
        for (int run = 0; run < 3; ++run) {
            direct.push_back(Transfer(nullptr, origin.port, bytes));
            node.push_back(Transfer(&socks, origin.port, bytes));
            through.push_back(Transfer(&channel, origin.port, bytes));
            relay.push_back(Transfer(&directChannel, origin.port, bytes));
        }
        auto share = [&](const std::vector<double>& v) {
            return Median(direct) > 0 ? 100 * Median(v) / Median(direct) : 0;
        };
        printf("bulk, %llu MB a transfer, 3 runs each (best / median MB/s):\n", (unsigned long long)(bytes >> 20));
        printf("  direct                     %8.1f / %8.1f\n", Best(direct), Median(direct));
        printf("  microsocks alone           %8.1f / %8.1f  (%.0f%% of direct)\n", Best(node), Median(node), share(node));
        printf("  channel -> microsocks      %8.1f / %8.1f  (%.0f%% of direct, %.0f%% of microsocks alone)\n",
               Best(through), Median(through), share(through),
               Median(node) > 0 ? 100 * Median(through) / Median(node) : 0);
        printf("  channel, direct mode       %8.1f / %8.1f  (%.0f%% of direct)\n", Best(relay), Median(relay),
               share(relay));
    }

    // 2. 1,000 concurrent connections, all open at the same time: straight to the origin,
    // through microsocks alone, and through the channel (socks5 in, microsocks out).
    {
        std::string host = p["ORIGIN"].substr(0, p["ORIGIN"].rfind(':'));
        uint16_t port = static_cast<uint16_t>(std::stoi(p["ORIGIN"].substr(p["ORIGIN"].rfind(':') + 1)));
        printf("1,000 concurrent connections held open at once (50 client threads open them, each gets\n"
               "an answer, then every one asks again on the same connection):\n");
        struct Road {
            const char* name;
            const NodeInfo* node;
        };
        std::string plainKey = "127.0.0.1:" + std::to_string(getPort("127.0.0.1", 34200));
        std::string plainAddr = addChannel("CorvoAccess2026", plainKey.c_str(), "", "", 0, 30, 0, 0);
        NodeInfo plainChannel;
        ParseNodeLink("socks5://" + plainAddr, &plainChannel);
        for (const Road& road : {Road{"direct", nullptr}, Road{"microsocks alone", &socks},
                                 Road{"channel, direct mode", &plainChannel}, Road{"channel -> microsocks", &channel}}) {
            // One at a time first: the cost of a connection without any crowd.
            uint64_t oneStart = NowNs();
            int oneOk = 0;
            for (int i = 0; i < 50; ++i) {
                std::string error;
                auto s = Dial(road.node, host, port, Deadline::In(10000), &error);
                std::string head;
                if (s && s->WriteText("GET /generate_204 HTTP/1.1\r\nHost: origin\r\n\r\n", Deadline::In(10000)) &&
                    ReadHttpHead(*s, &head, 16384, Deadline::In(10000)))
                    ++oneOk;
            }
            printf("  %-22s one at a time: %d of 50, %.1f ms each\n", road.name, oneOk,
                   static_cast<double>(NowNs() - oneStart) / 1e6 / 50);
            const int total = 1000, workers = 50;
            std::vector<std::unique_ptr<Stream>> open(total);
            std::atomic<int> ok{0};
            int threadsBefore = ProcessThreads();
            uint64_t start = NowMs();
            std::vector<std::thread> pool;
            const std::string request = "GET /hello.txt HTTP/1.1\r\nHost: origin\r\n\r\n";
            auto answered = [](Stream& s) {
                std::string head;
                if (!ReadHttpHead(s, &head, 16384, Deadline::In(30000))) return false;
                char body[64];
                size_t want = strlen("hello through the channel\n"), got = 0;
                while (got < want) {
                    int n = s.Read(body, std::min(sizeof body, want - got), Deadline::In(30000));
                    if (n <= 0) return false;
                    got += static_cast<size_t>(n);
                }
                return head.find(" 200 ") != std::string::npos;
            };
            for (int w = 0; w < workers; ++w) {
                pool.emplace_back([&, w] {
                    for (int i = w; i < total; i += workers) {
                        std::string error;
                        auto s = Dial(road.node, host, port, Deadline::In(30000), &error);
                        if (s && s->WriteText(request, Deadline::In(10000)) && answered(*s)) {
                            open[static_cast<size_t>(i)] = std::move(s);
                            ok.fetch_add(1);
                        }
                    }
                });
            }
            for (auto& t : pool) t.join();
            uint64_t established = NowMs() - start;
            int threadsHeld = ProcessThreads();
            std::atomic<int> again{0};
            pool.clear();
            for (int w = 0; w < workers; ++w) {
                pool.emplace_back([&, w] {
                    for (int i = w; i < total; i += workers) {
                        auto& s = open[static_cast<size_t>(i)];
                        if (s && s->WriteText(request, Deadline::In(10000)) && answered(*s)) again.fetch_add(1);
                    }
                });
            }
            for (auto& t : pool) t.join();
            uint64_t all = NowMs() - start;
            open.clear();
            printf("  %-22s %4d of %d open after %5llu ms, %4d answered again (%5llu ms in all);\n"
                   "  %-22s process threads %d before, %d while all were open\n",
                   road.name, ok.load(), total, (unsigned long long)established, again.load(),
                   (unsigned long long)all, "", threadsBefore, threadsHeld);
            Sleep(500);
        }
        std::vector<std::string> snap = Split(snapshot(key.c_str()), "\x08");
        printf("  channel snapshot: total down %s MB, up %s MB\n", snap.size() == 15 ? snap[2].c_str() : "?",
               snap.size() == 15 ? snap[3].c_str() : "?");
    }

    // 3. 1,000 concurrent latency tests through the nodes, each must end with one final event.
    {
        const int total = 1000;
        LatencyCount count(total);
        latencyCount = &count;
        const std::string links[] = {p["SOCKS_A"], p["SOCKS_B"], p["HTTP"]};
        uint64_t start = NowMs();
        int peakTasks = 0;
        for (int i = 0; i < total; ++i) {
            std::string tag = "1\x08" + std::to_string(i) + "\x08mainprogress\x08\x08" "10\x08";
            testLatency(&OnEvent, 0, tag.c_str(), i, links[i % 3].c_str(), 10);
        }
        uint64_t queued = NowMs() - start;
        while (count.total.load() < total && NowMs() - start < 60000) {
            peakTasks = std::max(peakTasks, numTasks());
            Sleep(20);
        }
        uint64_t done = NowMs() - start;
        Sleep(1000);  // a duplicate would show up here
        int missing = 0, duplicated = 0;
        for (auto& f : count.finals) {
            missing += f.load() == 0;
            duplicated += f.load() > 1;
        }
        std::vector<double> ms;
        {
            std::lock_guard<std::mutex> guard(count.lock);
            for (uint64_t v : count.ns) ms.push_back(static_cast<double>(v) / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        printf("1,000 concurrent latency tests (3 samples each, nodes A, B and tinyproxy in turn):\n");
        printf("  queued in %llu ms, all final events after %llu ms; %d final events, %d lost, %d duplicated,\n"
               "  %d with a latency; latency median %.1f ms, 99th %.1f ms; peak GoNumGoroutine %d\n",
               (unsigned long long)queued, (unsigned long long)done, count.total.load(), missing, duplicated,
               count.ok.load(), ms.empty() ? 0 : ms[ms.size() / 2], ms.empty() ? 0 : ms[ms.size() * 99 / 100],
               peakTasks);
        latencyCount = nullptr;
    }
    return 0;
}
