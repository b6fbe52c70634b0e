#pragma once
// Established tunnels are pumped by a few event-loop threads (WSAPoll over non-blocking
// sockets), so an idle connection costs two sockets and no thread. Each loop owns its tunnels
// outright; other threads only queue new tunnels and wake the loop.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "proxycore/net/net_base.h"
#include "proxycore/tunnel/layer_stack.h"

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
    // The same through an encrypted tunnel: layers sit between the two sockets, toUpstream is
    // still the client's plaintext and toClient plaintext the layers already decoded. The
    // counters count what the client side sees.
    void Add(SOCKET client, SOCKET upstream, std::string toUpstream, std::string toClient,
             std::shared_ptr<TrafficCounters> counters, std::shared_ptr<std::atomic<bool>> cancel,
             std::unique_ptr<tunnel::LayerStack> layers);
    int Active() const { return active.load(); }
    void WakeAll();
    void Stop();

private:
    struct Tunnel;
    struct Loop;
    void Run(Loop* loop);
    void Pump(Loop* loop);
    void PassThroughLayers(Tunnel& t, int side, std::string_view bytes);

    std::vector<std::unique_ptr<Loop>> loops;
    std::atomic<unsigned> next{0};
    std::atomic<int> active{0};
};

// Sockets waiting until their client has sent all of the next message a handshake reads, on
// one thread polling them all, so a slow or stalled client holds no worker. The bytes are only
// peeked: the handshake step takes them itself once they are all there, and never waits.
class ReadyWaits {
public:
    // Looks at the bytes the client has sent so far; true when the step can run without
    // waiting (also when the bytes already prove the message bad).
    using ReadyTest = std::function<bool(const char* bytes, size_t size)>;
    // Takes the socket back: ready false when the deadline passed, the client closed or failed
    // first, the cancel flag was set or the waits stopped.
    using Done = std::function<void(SOCKET s, bool ready)>;

    // peekBytes bounds what ReadyTest is shown: the longest message a step reads.
    explicit ReadyWaits(size_t peekBytes);
    ~ReadyWaits();
    ReadyWaits(const ReadyWaits&) = delete;
    ReadyWaits& operator=(const ReadyWaits&) = delete;

    // wake false leaves the loop asleep: a caller handing over several sockets at once calls
    // Wake after the last, so that the loop looks at all its sockets once for all of them.
    void Add(SOCKET s, Deadline deadline, ReadyTest ready, Done done, std::shared_ptr<std::atomic<bool>> cancel,
             bool wake = true);
    int Waiting() const { return waiting.load(); }
    // Makes a cancellation take effect now rather than at the next turn.
    void Wake();
    void Stop();

private:
    struct Entry;
    void Run();
    void Turn(std::vector<std::unique_ptr<Entry>>& entries, std::vector<std::unique_ptr<Entry>>& finished);

    const size_t peekBytes;
    std::thread thread;
    SOCKET wakeSocket = INVALID_SOCKET;
    SOCKET wakeWriter = INVALID_SOCKET;
    std::atomic<int> waiting{0};
    // Guards incoming and stopping.
    std::mutex lock;
    std::vector<std::unique_ptr<Entry>> incoming;
    bool stopping = false;
};

}  // namespace proxycore::net
