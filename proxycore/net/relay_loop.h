#pragma once
// Established tunnels are pumped by a few event-loop threads (WSAPoll over non-blocking
// sockets), so an idle connection costs two sockets and no thread. Each loop owns its tunnels
// outright; other threads only queue new tunnels and wake the loop.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "proxycore/net/net_base.h"

namespace proxycore::net {

// Byte counts of one channel, written by the loops and read by the snapshot.
struct TrafficCounters {
    std::atomic<uint64_t> up{0};    // client to target
    std::atomic<uint64_t> down{0};  // target to client
};

class RelayLoops {
public:
    explicit RelayLoops(int loops);
    ~RelayLoops();
    RelayLoops(const RelayLoops&) = delete;
    RelayLoops& operator=(const RelayLoops&) = delete;

    // Takes both sockets. toUpstream is sent to the upstream first (a request already read
    // from the client); toClient likewise to the client. When cancel becomes true the tunnel
    // is closed at the loop's next turn (WakeAll makes that turn come at once).
    void Add(SOCKET client, SOCKET upstream, std::string toUpstream, std::string toClient,
             std::shared_ptr<TrafficCounters> counters, std::shared_ptr<std::atomic<bool>> cancel);
    int Active() const { return active.load(); }
    void WakeAll();
    void Stop();

private:
    struct Tunnel;
    struct Loop;
    void Run(Loop* loop);

    std::vector<std::unique_ptr<Loop>> loops;
    std::atomic<unsigned> next{0};
    std::atomic<int> active{0};
};

}  // namespace proxycore::net
