#include "proxycore/net/relay_loop.h"

#include <algorithm>

namespace proxycore::net {

namespace {
// One receive buffer per loop; a tunnel keeps only what its peer did not take yet, so a
// thousand idle tunnels hold no buffers.
constexpr size_t kScratch = 256 * 1024;
// A side whose pending bytes reach this stops reading until the peer catches up.
constexpr size_t kMaxPending = 256 * 1024;
constexpr int kPollMs = 1000;
constexpr int kReadRounds = 8;

// A connected loopback pair: other threads write a byte to writer to end a loop's wait at
// once (a datagram to itself was noticed late under Wine).
void MakeWakePair(SOCKET* reader, SOCKET* writer) {
    uint16_t port = 0;
    SOCKET listener = ListenTcp("127.0.0.1", 0, &port, nullptr);
    if (listener != INVALID_SOCKET) {
        *writer = ConnectTcp("127.0.0.1", port, Deadline::In(5000), nullptr);
        *reader = accept(listener, nullptr, nullptr);
        closesocket(listener);
    }
    SetNonBlocking(*reader, true);
    SetNonBlocking(*writer, true);
}

void DrainWakes(SOCKET s) {
    char drain[64];
    while (recv(s, drain, sizeof drain, 0) > 0) {
    }
}
}  // namespace

struct RelayLoops::Tunnel {
    SOCKET side[2] = {INVALID_SOCKET, INVALID_SOCKET};  // 0 client, 1 upstream
    std::string pending[2];                             // bytes waiting to be written to side i
    size_t pendingUsed[2] = {0, 0};
    bool readClosed[2] = {false, false};  // side i sent its end
    bool writeShut[2] = {false, false};   // we shut down writing to side i
    bool dead = false;
    // Encrypted tunnels only: the layers between the sockets, whether the client's end was
    // passed through them, and whether the server's bytes broke them (then the client gets
    // what was decoded before, and its end).
    std::unique_ptr<tunnel::LayerStack> layers;
    bool layersFinished = false;
    bool layersBroken = false;
    bool layersClosed = false;  // the server ended the stream within the layers
    std::shared_ptr<TrafficCounters> counters;
    std::shared_ptr<std::atomic<bool>> cancel;
};

struct RelayLoops::Loop {
    std::thread thread;
    SOCKET wakeSocket = INVALID_SOCKET;
    SOCKET wakeWriter = INVALID_SOCKET;
    // Guards incoming and stop.
    std::mutex lock;
    std::vector<std::unique_ptr<Tunnel>> incoming;
    bool stop = false;
    std::vector<std::unique_ptr<Tunnel>> tunnels;  // loop thread only
    std::vector<char> scratch;

    void Wake() {
        char b = 1;
        send(wakeWriter, &b, 1, 0);  // a full pipe already wakes the loop
    }
};

RelayLoops::RelayLoops(int count) {
    EnsureWinsock();
    if (count < 1) count = 1;
    for (int i = 0; i < count; ++i) {
        auto loop = std::make_unique<Loop>();
        MakeWakePair(&loop->wakeSocket, &loop->wakeWriter);
        loop->scratch.resize(kScratch);
        Loop* raw = loop.get();
        loop->thread = std::thread([this, raw] {
            try {
                Run(raw);
            } catch (...) {
                ReportThreadFailure("relay loop");
            }
        });
        loops.push_back(std::move(loop));
    }
}

RelayLoops::~RelayLoops() { Stop(); }

void RelayLoops::Stop() {
    for (auto& loop : loops) {
        {
            std::lock_guard<std::mutex> guard(loop->lock);
            loop->stop = true;
        }
        loop->Wake();
    }
    for (auto& loop : loops) {
        if (loop->thread.joinable()) loop->thread.join();
        if (loop->wakeSocket != INVALID_SOCKET) closesocket(loop->wakeSocket);
        if (loop->wakeWriter != INVALID_SOCKET) closesocket(loop->wakeWriter);
        loop->wakeSocket = INVALID_SOCKET;
        loop->wakeWriter = INVALID_SOCKET;
    }
}

void RelayLoops::WakeAll() {
    for (auto& loop : loops) loop->Wake();
}

void RelayLoops::Add(SOCKET client, SOCKET upstream, std::string toUpstream, std::string toClient,
                     std::shared_ptr<TrafficCounters> counters, std::shared_ptr<std::atomic<bool>> cancel) {
    Add(client, upstream, std::move(toUpstream), std::move(toClient), std::move(counters), std::move(cancel), nullptr);
}

void RelayLoops::Add(SOCKET client, SOCKET upstream, std::string toUpstream, std::string toClient,
                     std::shared_ptr<TrafficCounters> counters, std::shared_ptr<std::atomic<bool>> cancel,
                     std::unique_ptr<tunnel::LayerStack> layers) {
    auto t = std::make_unique<Tunnel>();
    t->side[0] = client;
    t->side[1] = upstream;
    t->counters = counters ? std::move(counters) : std::make_shared<TrafficCounters>();
    t->cancel = std::move(cancel);
    if (layers) {
        t->counters->down.fetch_add(toClient.size());
        if (!toUpstream.empty() && !layers->Send(toUpstream, t->pending[1])) t->dead = true;
        t->layers = std::move(layers);
    } else {
        t->pending[1] = std::move(toUpstream);
    }
    t->pending[0] = std::move(toClient);
    SetNonBlocking(client, true);
    SetNonBlocking(upstream, true);
    BOOL yes = TRUE;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
    setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
    active.fetch_add(1);
    Loop* loop = loops[next.fetch_add(1) % loops.size()].get();
    {
        std::lock_guard<std::mutex> guard(loop->lock);
        if (!loop->stop) {
            loop->incoming.push_back(std::move(t));
        }
    }
    if (t) {  // the loop was stopping: nobody will pump this tunnel
        closesocket(client);
        closesocket(upstream);
        active.fetch_sub(1);
        return;
    }
    loop->Wake();
}

namespace {

// Writes what is pending for side i; false on a hard error.
bool Flush(SOCKET s, std::string& pending, size_t& used) {
    while (used < pending.size()) {
        size_t left = pending.size() - used;
        int n = send(s, pending.data() + used, static_cast<int>(std::min<size_t>(left, 1 << 20)), 0);
        if (n < 0) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) return true;
            return false;
        }
        used += static_cast<size_t>(n);
    }
    pending.clear();
    used = 0;
    return true;
}

}  // namespace

void RelayLoops::PassThroughLayers(Tunnel& t, int s, std::string_view bytes) {
    if (s == 0) {
        // The server is gone: what the client still sends has nowhere to go, and must not
        // end the tunnel before the client has read what was decoded for it.
        if (t.layersBroken || t.layersClosed) return;
        t.counters->up.fetch_add(bytes.size());
        if (!t.layers->Send(bytes, t.pending[1])) {
            t.dead = true;
            return;
        }
    } else {
        // Decoded straight behind what still waits for the client.
        const size_t queued = t.pending[0].size();
        if (!t.layers->Receive(bytes, t.pending[0], t.pending[1])) {
            // A forged, short or oversized frame: nothing more can be read from or said to
            // this server, but what was decoded before still reaches the client, then its end.
            t.layersBroken = true;
            t.readClosed[1] = true;
            t.writeShut[1] = true;
            t.pending[1].clear();
            t.pendingUsed[1] = 0;
            shutdown(t.side[1], SD_BOTH);
        } else if (t.layers->Closed()) {
            // The server's end inside the protocol (TLS close_notify): the client gets what
            // came before and then its end; the layers already queued the answer the server
            // waits for before it closes its socket.
            t.layersClosed = true;
            t.readClosed[1] = true;
        }
        t.counters->down.fetch_add(t.pending[0].size() - queued);
    }
    for (int side = 0; side < 2 && !t.dead; ++side) {
        if (side == 1 && t.writeShut[1]) continue;
        if (!Flush(t.side[side], t.pending[side], t.pendingUsed[side])) t.dead = true;
    }
}

void RelayLoops::Run(Loop* loop) {
    try {
        Pump(loop);
    } catch (...) {
        ReportThreadFailure("relay loop");
        // Tunnels queued from now on are closed by Add instead of waiting for a dead loop.
        std::lock_guard<std::mutex> guard(loop->lock);
        loop->stop = true;
    }
    for (auto& t : loop->tunnels) {
        closesocket(t->side[0]);
        closesocket(t->side[1]);
        active.fetch_sub(1);
    }
    loop->tunnels.clear();
    std::lock_guard<std::mutex> guard(loop->lock);
    for (auto& t : loop->incoming) {
        closesocket(t->side[0]);
        closesocket(t->side[1]);
        active.fetch_sub(1);
    }
    loop->incoming.clear();
}

void RelayLoops::Pump(Loop* loop) {
    std::vector<WSAPOLLFD> fds;
    std::vector<std::pair<size_t, int>> owners;  // (tunnel index, side) per poll entry
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(loop->lock);
            if (loop->stop) break;
            for (auto& t : loop->incoming) loop->tunnels.push_back(std::move(t));
            loop->incoming.clear();
        }
        fds.clear();
        owners.clear();
        WSAPOLLFD wake{};
        wake.fd = loop->wakeSocket;
        wake.events = POLLRDNORM;
        fds.push_back(wake);
        owners.emplace_back(SIZE_MAX, 0);
        for (size_t i = 0; i < loop->tunnels.size(); ++i) {
            Tunnel& t = *loop->tunnels[i];
            for (int s = 0; s < 2; ++s) {
                short events = 0;
                int other = 1 - s;
                // Read side s only while its peer has room for more.
                if (!t.readClosed[s] && t.pending[other].size() - t.pendingUsed[other] < kMaxPending) events |= POLLRDNORM;
                if (t.pendingUsed[s] < t.pending[s].size()) events |= POLLWRNORM;
                if (!events) continue;
                WSAPOLLFD fd{};
                fd.fd = t.side[s];
                fd.events = events;
                fds.push_back(fd);
                owners.emplace_back(i, s);
            }
        }
        int rc = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), kPollMs);
        if (rc < 0) Sleep(1);
        if (fds[0].revents) DrainWakes(loop->wakeSocket);
        for (size_t k = 1; rc > 0 && k < fds.size(); ++k) {
            short re = fds[k].revents;
            if (!re) continue;
            Tunnel& t = *loop->tunnels[owners[k].first];
            if (t.dead) continue;
            int s = owners[k].second;
            int other = 1 - s;
            if (re & (POLLRDNORM | POLLHUP | POLLERR)) {
                if (!t.readClosed[s]) {
                    // A busy tunnel is read again while its peer takes everything at once:
                    // each round of polling costs more than the reads it saves.
                    for (int round = 0; round < kReadRounds && !t.dead; ++round) {
                        int n = recv(t.side[s], loop->scratch.data(), static_cast<int>(loop->scratch.size()), 0);
                        if (n == 0) {
                            t.readClosed[s] = true;
                            break;
                        }
                        if (n < 0) {
                            if (WSAGetLastError() != WSAEWOULDBLOCK) t.dead = true;
                            break;
                        }
                        if (t.layers) {
                            PassThroughLayers(t, s, std::string_view(loop->scratch.data(), static_cast<size_t>(n)));
                            if (t.layersBroken || t.layersClosed || t.pendingUsed[other] < t.pending[other].size() ||
                                static_cast<size_t>(n) < loop->scratch.size())
                                break;
                            continue;
                        }
                        (s == 0 ? t.counters->up : t.counters->down).fetch_add(static_cast<uint64_t>(n));
                        size_t got = static_cast<size_t>(n), sent = 0;
                        if (t.pendingUsed[other] >= t.pending[other].size()) {
                            // Nothing queued for the peer: send straight from the read buffer.
                            while (sent < got) {
                                int w = send(t.side[other], loop->scratch.data() + sent, static_cast<int>(got - sent), 0);
                                if (w < 0) {
                                    if (WSAGetLastError() != WSAEWOULDBLOCK) t.dead = true;
                                    break;
                                }
                                sent += static_cast<size_t>(w);
                            }
                        }
                        if (sent < got) {
                            t.pending[other].append(loop->scratch.data() + sent, got - sent);
                            if (!t.dead && !Flush(t.side[other], t.pending[other], t.pendingUsed[other])) t.dead = true;
                        }
                        // The peer is backed up: wait for it to drain before reading more.
                        if (t.pendingUsed[other] < t.pending[other].size() || static_cast<size_t>(n) < loop->scratch.size())
                            break;
                    }
                } else if (re & POLLERR) {
                    t.dead = true;
                }
            }
            if (!t.dead && (re & POLLWRNORM) && !(s == 1 && t.layersBroken)) {
                if (!Flush(t.side[s], t.pending[s], t.pendingUsed[s])) t.dead = true;
            }
        }
        // Half-closes, cancellations and finished tunnels.
        size_t keep = 0;
        for (size_t i = 0; i < loop->tunnels.size(); ++i) {
            Tunnel& t = *loop->tunnels[i];
            if (t.cancel && t.cancel->load()) t.dead = true;
            if (t.layers && t.readClosed[0] && !t.layersFinished && !t.layersBroken && !t.layersClosed && !t.dead) {
                // The client's end becomes the protocol's closing record (vmess's empty
                // chunk), if the protocol has one.
                t.layersFinished = true;
                if (!t.layers->Finish(t.pending[1]) || !Flush(t.side[1], t.pending[1], t.pendingUsed[1])) t.dead = true;
            }
            for (int s = 0; s < 2 && !t.dead; ++s) {
                int other = 1 - s;
                // Side s has finished sending and everything it sent was delivered: pass the
                // end on, so that request-then-close clients still get their answer.
                if (t.readClosed[s] && !t.writeShut[other] && t.pendingUsed[other] >= t.pending[other].size()) {
                    // Not as a bare end of the socket under encrypted layers: ss-server and the
                    // WebSocket transports take that for the end of the whole connection and
                    // drop the answer still on its way. The server's own end, its idle time-out
                    // or the channel's closing ends such a tunnel.
                    if (!(t.layers && other == 1)) shutdown(t.side[other], SD_SEND);
                    t.writeShut[other] = true;
                }
            }
            bool finished = t.dead || (t.writeShut[0] && t.writeShut[1]);
            if (finished) {
                closesocket(t.side[0]);
                closesocket(t.side[1]);
                active.fetch_sub(1);
                continue;
            }
            if (keep != i) loop->tunnels[keep] = std::move(loop->tunnels[i]);
            ++keep;
        }
        loop->tunnels.resize(keep);
    }
}

namespace {
// A client that sent part of a message and stalls stays readable: it is looked at again after
// a pause that doubles while nothing new comes, so a crowd of stalled clients costs a few
// peeks a second each rather than a busy loop.
constexpr int kFirstRecheckMs = 5;
constexpr int kLastRecheckMs = 1000;
constexpr int kWaitPollMs = 1000;
// Looks again per turn at most: clients that stalled together come due together, and a turn
// spent on all of them would keep a new client waiting for its own look.
constexpr size_t kRechecksPerTurn = 32;
}  // namespace

struct ReadyWaits::Entry {
    SOCKET s = INVALID_SOCKET;
    Deadline deadline;
    ReadyTest ready;
    Done done;
    std::shared_ptr<std::atomic<bool>> cancel;
    size_t seen = 0;         // bytes peeked at the last look
    int pauseMs = 0;         // current pause between looks
    uint64_t recheckAt = 0;  // NowMs; 0 while the socket is polled
    bool outcome = false;
};

ReadyWaits::ReadyWaits(size_t peekBytes) : peekBytes(peekBytes ? peekBytes : 1) {
    EnsureWinsock();
    MakeWakePair(&wakeSocket, &wakeWriter);
    thread = std::thread([this] {
        try {
            Run();
        } catch (...) {
            ReportThreadFailure("handshake wait");
        }
    });
}

ReadyWaits::~ReadyWaits() { Stop(); }

void ReadyWaits::Wake() {
    char b = 1;
    send(wakeWriter, &b, 1, 0);  // a full pipe already wakes the loop
}

void ReadyWaits::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    Wake();
    if (thread.joinable()) thread.join();
    if (wakeSocket != INVALID_SOCKET) closesocket(wakeSocket);
    if (wakeWriter != INVALID_SOCKET) closesocket(wakeWriter);
    wakeSocket = INVALID_SOCKET;
    wakeWriter = INVALID_SOCKET;
}

void ReadyWaits::Add(SOCKET s, Deadline deadline, ReadyTest ready, Done done, std::shared_ptr<std::atomic<bool>> cancel,
                     bool wake) {
    auto e = std::make_unique<Entry>();
    e->s = s;
    e->deadline = deadline;
    e->ready = std::move(ready);
    e->done = std::move(done);
    e->cancel = std::move(cancel);
    SetNonBlocking(s, true);
    waiting.fetch_add(1);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!stopping) incoming.push_back(std::move(e));
    }
    if (e) {  // stopped: nobody will look at this socket
        waiting.fetch_sub(1);
        SetNonBlocking(s, false);
        try {
            e->done(s, false);
        } catch (...) {
            ReportThreadFailure("handshake wait");
        }
        return;
    }
    if (wake) Wake();
}

void ReadyWaits::Run() {
    std::vector<std::unique_ptr<Entry>> entries, finished;
    for (;;) {
        try {
            {
                std::lock_guard<std::mutex> guard(lock);
                if (stopping) break;
                for (auto& e : incoming) entries.push_back(std::move(e));
                incoming.clear();
            }
            Turn(entries, finished);
        } catch (...) {
            ReportThreadFailure("handshake wait");
            Sleep(10);  // a failure that repeats must not spin
        }
        // The owners are called outside the lock: they submit to the pool or close.
        for (auto& e : finished) {
            waiting.fetch_sub(1);
            SetNonBlocking(e->s, false);
            try {
                e->done(e->s, e->outcome);
            } catch (...) {
                ReportThreadFailure("handshake wait");
            }
        }
        finished.clear();
    }
    std::lock_guard<std::mutex> guard(lock);
    for (auto& e : incoming) entries.push_back(std::move(e));
    incoming.clear();
    for (auto& e : entries) {
        waiting.fetch_sub(1);
        try {
            e->done(e->s, false);
        } catch (...) {
        }
    }
    entries.clear();
}

void ReadyWaits::Turn(std::vector<std::unique_ptr<Entry>>& entries, std::vector<std::unique_ptr<Entry>>& finished) {
    uint64_t now = NowMs();
    std::vector<WSAPOLLFD> fds;
    std::vector<size_t> owners;
    WSAPOLLFD wake{};
    wake.fd = wakeSocket;
    wake.events = POLLRDNORM;
    fds.push_back(wake);
    int timeout = kWaitPollMs;
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& e = *entries[i];
        int left = e.deadline.Left();
        if (left < timeout) timeout = left;
        if (e.recheckAt) {
            // Due ones left over from the last turn make this poll only look for news.
            timeout = std::min(timeout, e.recheckAt > now ? static_cast<int>(e.recheckAt - now) : 0);
            continue;
        }
        WSAPOLLFD fd{};
        fd.fd = e.s;
        fd.events = POLLRDNORM;
        fds.push_back(fd);
        owners.push_back(i);
    }
    int rc = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeout < 0 ? 0 : timeout);
    if (rc < 0) Sleep(1);
    if (fds[0].revents) DrainWakes(wakeSocket);
    std::vector<char> peek(peekBytes);
    std::vector<bool> look(entries.size(), false);
    for (size_t k = 1; rc > 0 && k < fds.size(); ++k) {
        if (fds[k].revents) look[owners[k - 1]] = true;
    }
    now = NowMs();
    size_t rechecks = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& e = *entries[i];
        if (e.recheckAt && e.recheckAt <= now && rechecks < kRechecksPerTurn) {
            look[i] = true;
            ++rechecks;
        }
        bool finish = false;
        if (look[i]) {
            int n = recv(e.s, peek.data(), static_cast<int>(peek.size()), MSG_PEEK);
            if (n > 0 && e.ready(peek.data(), static_cast<size_t>(n))) {
                e.outcome = true;
                finish = true;
            } else if (n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK)) {
                finish = true;  // closed or failed before the message was whole
            } else if (n > 0) {
                // Part of the message: look again later, soon while it keeps growing.
                size_t got = static_cast<size_t>(n);
                e.pauseMs = got > e.seen ? kFirstRecheckMs : std::min(e.pauseMs * 2, kLastRecheckMs);
                e.seen = got;
                e.recheckAt = now + static_cast<uint64_t>(e.pauseMs);
            } else {
                e.recheckAt = 0;
            }
        }
        if (!finish && (e.deadline.Passed() || (e.cancel && e.cancel->load()))) finish = true;
        if (finish) {
            finished.push_back(std::move(entries[i]));
        }
    }
    entries.erase(std::remove(entries.begin(), entries.end(), nullptr), entries.end());
}

}  // namespace proxycore::net
