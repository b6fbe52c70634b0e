#include "proxycore/net/channel.h"

#define PSAPI_VERSION 2
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <set>
#include <string_view>
#include <unordered_map>

#include "proxycore/net/dialer.h"
#include "proxycore/net/fetchers.h"
#include "proxycore/net/inbound.h"
#include "proxycore/net/node_tests.h"
#include "proxycore/net/tunneled_stream.h"

namespace proxycore::net {

namespace {
constexpr int kDialMs = 8000;
constexpr int kDialTotalMs = 20000;
constexpr int kProbeMs = 5000;
// A node that failed a connection is passed over by the failover for this long, unless no
// other node is left.
constexpr uint64_t kFailedHoldMs = 30000;
constexpr const char* kNoNodeText = "channel: no node to carry the connection";
// At most this many queued clients are taken in one hand-over, so that the first of a long
// burst is not kept waiting for the last.
constexpr size_t kAcceptBatch = 1024;

// The handshake is a few small writes each waiting for an answer; Nagle's delay on them would
// add a round of delayed acknowledgement to every connection. Set once the client has spoken,
// so that connections that never do cost no more than their accept.
void NoDelay(SOCKET s) {
    BOOL yes = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
}

std::string Fixed(double v, int decimals) {
    char text[32];
    snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

struct StreamTunnel;

}  // namespace

// The channel's worker-pumped tunnels. Stop shuts their sockets down, so that the client and
// the node see the end at once (the pumps' own waits end by the channel's closing flag, since
// a local shutdown does not wake a wait on every system). A tunnel leaves the set before its
// sockets are closed, under the same lock, so a shutdown never reaches a socket number that
// was closed and given out again.
struct Channel::OpenStreams {
    std::mutex lock;  // guards open and closed
    std::set<StreamTunnel*> open;
    bool closed = false;

    bool Add(StreamTunnel* t);
    void Remove(StreamTunnel* t) {
        std::lock_guard<std::mutex> guard(lock);
        open.erase(t);
    }
    void CloseAll();
    void Reopen() {
        std::lock_guard<std::mutex> guard(lock);
        closed = false;
    }
};

namespace {

// A tunnel whose upstream is not a plain socket (TLS to an HTTPS proxy), pumped with one
// worker per direction; such tunnels are rare and short of the relay loops' reach.
struct StreamTunnel {
    SocketHandle client;
    std::unique_ptr<Stream> upstream;
    std::shared_ptr<TrafficCounters> counters;
    std::shared_ptr<Channel::OpenStreams> registry;
    std::shared_ptr<std::atomic<bool>> closing;
    ~StreamTunnel() {
        if (registry) registry->Remove(this);
    }
    void ShutDown() {
        shutdown(client.Get(), SD_BOTH);
        if (upstream) shutdown(upstream->Socket(), SD_BOTH);
    }
};

// Idle tunnels may stay open a long time; a day bounds a forgotten one.
constexpr int kStreamIdleMs = 24 * 3600 * 1000;

void PumpClientToUpstream(std::shared_ptr<StreamTunnel> t) {
    // The channel's closing flag ends the waits too, where a shut-down socket would not.
    CancelScope cancel(t->closing.get());
    char buffer[32 * 1024];
    for (;;) {
        int n = RecvSome(t->client.Get(), buffer, sizeof buffer, Deadline::In(kStreamIdleMs));
        if (n <= 0) break;
        t->counters->up.fetch_add(static_cast<uint64_t>(n));
        if (!t->upstream->Write(buffer, static_cast<size_t>(n), Deadline::In(60000))) break;
    }
    t->ShutDown();
}

void PumpUpstreamToClient(std::shared_ptr<StreamTunnel> t) {
    CancelScope cancel(t->closing.get());
    char buffer[32 * 1024];
    for (;;) {
        int n = t->upstream->Read(buffer, sizeof buffer, Deadline::In(kStreamIdleMs));
        if (n <= 0) break;
        t->counters->down.fetch_add(static_cast<uint64_t>(n));
        if (!SendAll(t->client.Get(), buffer, static_cast<size_t>(n), Deadline::In(60000))) break;
    }
    t->ShutDown();
}

}  // namespace

bool Channel::OpenStreams::Add(StreamTunnel* t) {
    std::lock_guard<std::mutex> guard(lock);
    if (closed) return false;
    open.insert(t);
    return true;
}

void Channel::OpenStreams::CloseAll() {
    std::lock_guard<std::mutex> guard(lock);
    closed = true;
    for (StreamTunnel* t : open) t->ShutDown();
}

Channel::Channel(std::string key, ChannelServices services)
    : key(std::move(key)), services(std::move(services)), streams(std::make_shared<OpenStreams>()) {
    roundCursor = nodes.end();
}

Channel::~Channel() { Stop(); }

std::string Channel::Start(int mode, int extraPort) {
    proxyMode.store(mode);
    std::string host;
    uint16_t port = 0;
    if (!SplitHostPort(key, &host, &port)) return {};
    std::lock_guard<std::mutex> guard(lock);
    // Started already (a second AddChannel for the same key): where it really listens.
    if (!listeners.empty()) return address;
    uint16_t bound = 0;
    std::string error;
    SOCKET s = ListenTcp(host, port, &bound, &error);
    // The port is taken: the nearest free one above it, so the program can show where the
    // channel really is.
    for (int i = 1; s == INVALID_SOCKET && i <= 50 && port + i <= 65535; ++i)
        s = ListenTcp(host, static_cast<uint16_t>(port + i), &bound, &error);
    if (s == INVALID_SOCKET) return {};
    closing->store(false);
    streams->Reopen();
    listeners.push_back(s);
    if (extraPort > 0 && extraPort <= 65535 && extraPort != bound) {
        uint16_t extraBound = 0;
        SOCKET e = ListenTcp(host, static_cast<uint16_t>(extraPort), &extraBound, &error);
        if (e != INVALID_SOCKET) listeners.push_back(e);
    }
    auto self = shared_from_this();
    for (SOCKET l : listeners) {
        try {
            acceptThreads.emplace_back([self, l] {
                try {
                    self->AcceptLoop(l);
                } catch (...) {
                    ReportThreadFailure("channel accept");
                }
            });
        } catch (...) {
            // No thread for this port: it is closed by Stop like the others.
            ReportThreadFailure("channel accept start");
        }
    }
    listening.store(true);
    address = JoinHostPort(host, bound);
    return address;
}

void Channel::Stop() {
    std::vector<SOCKET> toClose;
    std::vector<std::thread> toJoin;
    {
        std::lock_guard<std::mutex> guard(lock);
        toClose.swap(listeners);
        toJoin.swap(acceptThreads);
        selectSeconds = 0;
    }
    closing->store(true);
    listening.store(false);
    for (SOCKET s : toClose) closesocket(s);
    // The tunnels end before the accept threads are waited for: a client sees its end however
    // late a loaded machine lets those threads run. A tunnel accepted meanwhile is refused.
    streams->CloseAll();
    if (services.relays) services.relays->WakeAll();
    if (services.waits) services.waits->Wake();
    for (auto& t : toJoin) {
        if (t.get_id() == std::this_thread::get_id()) t.detach();
        else if (t.joinable()) t.join();
    }
}

void Channel::AcceptLoop(SOCKET listener) {
    auto closingFlag = closing;
    std::vector<SOCKET> batch;
    for (;;) {
        SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) {
            if (closingFlag->load()) return;
            int err = WSAGetLastError();
            if (err == WSAENOTSOCK || err == WSAEINVAL) return;
            Sleep(10);  // out of sockets or memory for a moment
            continue;
        }
        // Clients already queued on the port are taken before any is handed over: the readiness
        // waits look at every socket they hold again for each hand-over, so after a burst of
        // thousands of connections handed over one by one a new client waited seconds. The port
        // does not block meanwhile, so the batch ends as soon as none is left.
        batch.assign(1, client);
        if (SetNonBlocking(listener, true)) {
            while (batch.size() < kAcceptBatch) {
                SOCKET more = accept(listener, nullptr, nullptr);
                if (more == INVALID_SOCKET) break;
                batch.push_back(more);
            }
            // A closed port's number may already belong to another socket.
            if (!closingFlag->load()) SetNonBlocking(listener, false);
        }
        if (closingFlag->load()) {
            for (SOCKET s : batch) closesocket(s);
            return;
        }
        for (SOCKET s : batch) {
            if (services.waits) {
                WaitForStep(s, InboundStage::Start, Deadline::In(services.handshakeMs), false);
                continue;
            }
            SetNonBlocking(s, false);  // taken while the port did not block
            auto self = shared_from_this();
            if (!services.pool->Submit([self, s] { self->HandleClient(s); })) closesocket(s);
        }
        if (services.waits) services.waits->Wake();
    }
}

void Channel::WaitForStep(SOCKET client, InboundStage stage, Deadline handshake, bool wake) {
    auto self = shared_from_this();
    services.waits->Add(
        client, handshake, [stage](const char* bytes, size_t size) { return InboundMessageReady(stage, bytes, size); },
        [self, stage, handshake](SOCKET s, bool ready) {
            // Not whole by the deadline, closed by the client or the channel: nothing to answer.
            if (!ready || self->closing->load()) {
                closesocket(s);
                return;
            }
            if (!self->services.pool->Submit([self, s, stage, handshake] { self->HandleStep(s, stage, handshake); }))
                closesocket(s);
        },
        closing, wake);
}

void Channel::HandleStep(SOCKET clientSocket, InboundStage stage, Deadline handshake) {
    SocketHandle client(clientSocket);
    CancelScope cancel(closing.get());
    if (stage == InboundStage::Start) NoDelay(client.Get());
    InboundRequest request;
    std::string error;
    InboundStep step = ReadInboundStep(client.Get(), &stage, handshake, &request, &error);
    if (step == InboundStep::Failed) return;
    if (step == InboundStep::Next) {
        WaitForStep(client.Release(), stage, handshake);
        return;
    }
    Serve(std::move(client), request, handshake);
}

Channel::NodeState* Channel::Find(const std::string& link) {
    auto it = byLink.find(std::string_view(link));
    return it == byLink.end() ? nullptr : &*it->second;
}

void Channel::Unrank(NodeState& n) {
    switch (n.rank) {
        case Rank::Working:
            working.erase(n.rankKey);
            workingBySeq.erase(n.seq);
            break;
        case Rank::Untried:
            untried.erase(n.rankKey);
            break;
        case Rank::Failed:
            failed.erase(n.rankKey);
            break;
        case Rank::None:
            break;
    }
    n.rank = Rank::None;
}

void Channel::Rerank(NodeState& n) {
    Unrank(n);
    if (!n.info.Tunnelable()) return;
    if (!n.tried) {
        n.rank = Rank::Untried;
        n.rankKey = {0, n.seq};
        untried.emplace(n.rankKey, &n);
    } else if (n.working) {
        // The fastest first; a node known only from a connection it carried has no latency.
        n.rank = Rank::Working;
        n.rankKey = {n.probed ? n.latencyNs : UINT64_MAX, n.seq};
        working.emplace(n.rankKey, &n);
        workingBySeq.emplace(n.seq, &n);
    } else {
        n.rank = Rank::Failed;
        n.rankKey = {n.failedAt, n.seq};
        failed.emplace(n.rankKey, &n);
    }
}

void Channel::SetActive(NodeState* n) {
    active = n;
    if (n && !n->peakDownMbps) n->peakDownMbps = std::make_shared<std::atomic<double>>(0.0);
}

void Channel::Publish() {
    std::lock_guard<std::mutex> guard(shownLock);
    if (!active) {
        shown = Shown();
        return;
    }
    // The link can be long: it is copied only when another node became the active one.
    if (shown.activeSeq != active->seq) {
        shown.activeSeq = active->seq;
        shown.activeKey = active->info.Key();
        shown.activeLink = active->info.link;
        shown.activePeak = active->peakDownMbps;
    }
    shown.activeWorking = active->working;
    shown.activeProbed = active->probed;
    shown.activeLatencyNs = active->latencyNs;
}

void Channel::HoldListLock(const std::function<void()>& whileHeld) {
    std::lock_guard<std::mutex> guard(lock);
    whileHeld();
}

std::string Channel::AddNode(const std::string& linkIn) {
    std::string link = Trim(linkIn);
    NodeInfo info;
    if (link.empty() || !ParseNodeLink(link, &info)) return {};
    std::string nodeKey = info.Key();
    std::lock_guard<std::mutex> guard(lock);
    if (!Find(info.link)) {
        NodeState& n = nodes.emplace_back();
        n.info = std::move(info);
        n.seq = nextSeq++;
        byLink.emplace(std::string_view(n.info.link), std::prev(nodes.end()));
        Rerank(n);
        nodeCount.store(nodes.size());
        ++nodesAdded;
        refusedWithoutNode.store(false);
    }
    return nodeKey;
}

bool Channel::Activate(const std::string& linkIn) {
    std::string link = Trim(linkIn);
    NodeInfo info;
    if (link.empty() || !ParseNodeLink(link, &info)) return false;
    std::lock_guard<std::mutex> guard(lock);
    NodeState* n = Find(info.link);
    if (!n) {
        n = &nodes.emplace_back();
        n->info = std::move(info);
        n->seq = nextSeq++;
        byLink.emplace(std::string_view(n->info.link), std::prev(nodes.end()));
        nodeCount.store(nodes.size());
        ++nodesAdded;
        refusedWithoutNode.store(false);
    }
    SetActive(n);
    // A node chosen by hand gets a fresh chance even if it failed a while ago.
    if (!n->working) n->tried = false;
    n->working = true;
    n->failedAt = 0;
    Rerank(*n);
    Publish();
    return true;
}

void Channel::DeleteNode(const std::string& linkIn) {
    std::string link = Trim(linkIn);
    std::lock_guard<std::mutex> guard(lock);
    auto it = byLink.find(std::string_view(link));
    if (it == byLink.end()) return;
    NodeList::iterator at = it->second;
    byLink.erase(it);
    Unrank(*at);
    if (probing && roundCursor == at) ++roundCursor;
    if (active == &*at) SetActive(nullptr);
    nodes.erase(at);
    nodeCount.store(nodes.size());
    Publish();
}

void Channel::ClearNodes() {
    // The nodes and their indexes are freed after the lock is let go: connections need not wait
    // for that.
    NodeList gone;
    std::unordered_map<std::string_view, NodeList::iterator> goneLinks;
    RankIndex goneWorking, goneUntried, goneFailed;
    std::map<uint64_t, NodeState*> goneBySeq;
    {
        std::lock_guard<std::mutex> guard(lock);
        goneLinks.swap(byLink);
        goneWorking.swap(working);
        goneUntried.swap(untried);
        goneFailed.swap(failed);
        goneBySeq.swap(workingBySeq);
        SetActive(nullptr);
        gone.swap(nodes);
        // The swap leaves the cursor with the old nodes; a running round ends with them.
        roundCursor = nodes.end();
        nodeCount.store(0);
        Publish();
    }
}

void Channel::SetProxyMode(int mode) { proxyMode.store(mode < 0 || mode > 2 ? 0 : mode); }

void Channel::SetAutoMode(int mode) { autoMode.store(mode < 0 || mode > 2 ? 0 : mode); }

void Channel::StartSelect(int seconds) {
    std::lock_guard<std::mutex> guard(lock);
    selectSeconds = seconds > 0 ? seconds : 60;
    nextProbe = NowMs();
}

size_t Channel::NodeCount() const { return nodeCount.load(); }

std::string Channel::ActiveHost() const {
    std::lock_guard<std::mutex> guard(shownLock);
    return shown.activeKey;
}

std::string Channel::ActiveLink() const {
    std::lock_guard<std::mutex> guard(shownLock);
    return shown.activeLink;
}

void Channel::SetExitIp(const std::string& ip, const std::string& road) {
    std::lock_guard<std::mutex> guard(shownLock);
    exitIp = ip;
    exitIpRoad = road;
    exitIpKnown = true;
}

bool Channel::NextNode(const std::vector<std::string>& dialled, Deadline total, SOCKET client, NodeInfo* out) {
    auto taken = [&](const NodeState* n) {
        return std::find(dialled.begin(), dialled.end(), n->info.link) != dialled.end();
    };
    // The first in an index's order that this connection has not dialled; the indexes only
    // hold nodes that can be tunnelled, and a connection dials a handful, so this stops soon.
    auto firstOf = [&](const RankIndex& index) -> const NodeState* {
        for (const auto& entry : index)
            if (!taken(entry.second)) return entry.second;
        return nullptr;
    };
    std::unique_lock<std::mutex> guard(lock);
    if (nodes.empty()) return false;
    const int mode = autoMode.load();
    const uint64_t now = NowMs();
    if (dialled.empty()) {
        const NodeState* first = nullptr;
        if (mode == 2 && !workingBySeq.empty()) {
            // Spread: the next working node in list order.
            auto next = workingBySeq.upper_bound(balanceNext);
            if (next == workingBySeq.end()) next = workingBySeq.begin();
            first = next->second;
            balanceNext = first->seq;
        }
        // A node that failed a moment ago is dialled again only when nothing better is known.
        if (!first && active && (mode == 0 || active->working || now - active->failedAt > kFailedHoldMs))
            first = active;
        if (!first && mode == 0) {
            if (!working.empty()) first = working.begin()->second;
            else if (!untried.empty()) first = untried.begin()->second;
            else if (!failed.empty()) first = failed.begin()->second;
            else first = &nodes.front();
        }
        // Without failover the chosen node is the only road; an encrypted one refuses the
        // connection with its reason.
        if (first && (mode == 0 || first->info.Tunnelable())) {
            *out = first->info;
            return true;
        }
        if (mode == 0) return false;
    } else if (mode == 0) {
        return false;
    }
    // Working nodes first, the fastest first. When none is known, a round of every node finds
    // one sooner than this connection could by dialling the list itself: it waits for that
    // round and takes the first node it finds.
    for (;;) {
        if (const NodeState* n = firstOf(working)) {
            *out = n->info;
            return true;
        }
        if (closing->load() || total.Passed()) return false;
        if (!RequestRound()) break;
        const uint64_t endedBefore = roundsEnded;
        while (roundsEnded == endedBefore && !firstOf(working) && !closing->load() && !total.Passed()) {
            roundNews.wait_for(guard, std::chrono::milliseconds(std::min(200, std::max(1, total.Left()))));
            guard.unlock();
            const bool gone = PeerClosed(client);
            guard.lock();
            if (gone) return false;
        }
        if (roundsEnded != endedBefore && !firstOf(working)) break;
    }
    // No round to wait for, or it found nothing this connection has not dialled: the nodes not
    // tried yet, then those that failed longest ago.
    if (const NodeState* n = firstOf(untried)) {
        *out = n->info;
        return true;
    }
    if (const NodeState* n = firstOf(failed)) {
        *out = n->info;
        return true;
    }
    // Not one node can be tunnelled: the chosen one refuses the connection with its reason.
    if (dialled.empty()) {
        *out = active ? active->info : nodes.front().info;
        return true;
    }
    return false;
}

void Channel::ReportDial(const NodeInfo& node, bool ok) {
    std::lock_guard<std::mutex> guard(lock);
    NodeState* n = Find(node.link);
    if (!n) return;
    n->working = ok;
    n->tried = true;
    n->failedAt = ok ? 0 : NowMs();
    Rerank(*n);
    // Failover: the node that carried the connection takes over from a failed active node.
    if (ok && autoMode.load() != 0 && active != n) {
        if (!active || !active->working || !active->info.Tunnelable()) SetActive(n);
    }
    if (ok) roundNews.notify_all();
    if (active == n) Publish();
}

bool Channel::RequestRound() {
    if (probing) return true;
    if (nodes.empty() || !FullRoundAllowed(NowMs()) || !services.pool) return false;
    probing = true;
    auto self = shared_from_this();
    auto round = [self] {
        try {
            self->ProbeAll(false);
        } catch (...) {
            std::lock_guard<std::mutex> guard(self->lock);
            self->EndRound(true);
            throw;
        }
    };
    if (!services.pool->Submit(round)) {
        probing = false;
        return false;
    }
    return true;
}

void Channel::HandleClient(SOCKET clientSocket) {
    SocketHandle client(clientSocket);
    CancelScope cancel(closing.get());
    NoDelay(client.Get());
    Deadline handshake = Deadline::In(services.handshakeMs);
    InboundRequest request;
    std::string error;
    if (!ReadInboundRequest(client.Get(), handshake, &request, &error)) return;
    Serve(std::move(client), request, handshake);
}

void Channel::Serve(SocketHandle client, const InboundRequest& request, Deadline handshake) {
    // Dials and handshakes below end early when the channel closes.
    CancelScope cancel(closing.get());
    std::string error;

    Route route = Route::Direct;
    int mode = proxyMode.load();
    if (mode == 2) {
        route = Route::Proxy;
    } else if (mode == 1) {
        std::shared_ptr<const SplitRules> rules = services.rules ? services.rules() : nullptr;
        route = rules ? rules->Match(request.host, ResolveIPv4Text) : Route::Direct;
    }
    std::unique_ptr<Stream> upstream;
    unsigned char socks5Failure = kSocks5ConnectionRefused;
    if (route == Route::Reject) {
        error = "blocked by rule";
    } else if (route == Route::Proxy) {
        // The client may give up while nodes are dialled or a round is waited for: the dials
        // then end, and the worker is free for the next connection.
        PeerWatchScope watch(client.Get());
        Deadline total = Deadline::In(kDialTotalMs);
        std::vector<std::string> dialled;
        NodeInfo node;
        while (static_cast<int>(dialled.size()) < kMaxDials && !closing->load() && !total.Passed() &&
               NextNode(dialled, total, client.Get(), &node)) {
            dialled.push_back(node.link);
            std::string err;
            upstream = Dial(&node, request.host, request.port, Deadline::In(std::min(kDialMs, total.Left())), &err);
            // A dial the client's leaving cut short says nothing of the node.
            if (!upstream && CancelRequested()) break;
            if (node.Tunnelable()) ReportDial(node, upstream != nullptr);
            if (upstream) break;
            if (error.empty()) error = err;
        }
        if (dialled.empty() && error.empty()) {
            if (total.Passed()) {
                error = "channel: no working node found in time";
            } else {
                // The user asked for a proxy, often to hide their own address: going direct
                // instead would expose it without a word, so the request is refused and the
                // status shows it.
                error = kNoNodeText;
                socks5Failure = kSocks5NetworkUnreachable;
                refusedWithoutNode.store(true);
            }
        }
    } else {
        upstream = Dial(nullptr, request.host, request.port, Deadline::In(kDialMs), &error);
    }
    if (!upstream || closing->load()) {
        // The dials may have outlasted the handshake's deadline; the client still gets its answer.
        ReplyInbound(client.Get(), request, false, error.empty() ? "connection failed" : error,
                     Deadline::In(services.handshakeMs), socks5Failure);
        return;
    }
    ReplyInbound(client.Get(), request, true, {}, Deadline::In(services.handshakeMs));
    if (upstream->IsPlain()) {
        SOCKET up = upstream->ReleaseSocket();
        services.relays->Add(client.Release(), up, request.forwardHead, {}, counters, closing);
        return;
    }
    if (auto* tunneled = dynamic_cast<TunneledStream*>(upstream.get())) {
        std::string decoded = tunneled->TakeDecoded();
        std::unique_ptr<tunnel::LayerStack> layers = tunneled->ReleaseLayers();
        SOCKET up = tunneled->ReleaseSocket();
        services.relays->Add(client.Release(), up, request.forwardHead, std::move(decoded), counters, closing,
                             std::move(layers));
        return;
    }
    if (!request.forwardHead.empty() && !upstream->WriteText(request.forwardHead, Deadline::In(kDialMs))) return;
    auto tunnel = std::make_shared<StreamTunnel>();
    tunnel->client = std::move(client);
    tunnel->upstream = std::move(upstream);
    tunnel->counters = counters;
    tunnel->closing = closing;
    if (!streams->Add(tunnel.get())) return;  // the channel closed meanwhile
    tunnel->registry = streams;
    if (!services.pool->Submit([tunnel] { PumpClientToUpstream(tunnel); })) return;
    PumpUpstreamToClient(tunnel);
}

void Channel::Tick() {
    bool due = false, all = false;
    uint64_t now = NowMs();
    {
        std::lock_guard<std::mutex> guard(lock);
        if (probing || nodes.empty()) return;
        if (selectSeconds > 0 && now >= nextProbe) {
            nextProbe = now + static_cast<uint64_t>(selectSeconds) * 1000;
            due = all = true;
        }
        // With failover on, the active node is checked every interval even without a
        // selection round, so a dead node is left before a user's connection finds it out.
        // Only the active node: a channel of thousands of nodes must not probe them all.
        if (autoMode.load() != 0 && now >= nextHealth) {
            nextHealth = now + HealthIntervalMs();
            due = true;
        }
        if (!due) return;
        probing = true;
    }
    auto self = shared_from_this();
    auto probe = [self, all] {
        try {
            self->ProbeAll(!all);
        } catch (...) {
            // Later rounds must still run, and connections waiting for this one go on.
            std::lock_guard<std::mutex> guard(self->lock);
            self->EndRound(all);
            throw;
        }
    };
    if (!services.pool->Submit(probe)) {
        std::lock_guard<std::mutex> guard(lock);
        probing = false;
    }
}

void Channel::ProbeNow() {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (probing) return;
        probing = true;
    }
    ProbeAll(false);
}

uint64_t Channel::HealthIntervalMs() const {
    int interval = services.settings ? services.settings->Get().intervalSeconds : 15;
    return static_cast<uint64_t>(interval > 0 ? interval : 15) * 1000;
}

uint64_t Channel::SelectionIntervalMs() const {
    return static_cast<uint64_t>(selectSeconds > 0 ? selectSeconds : 60) * 1000;
}

bool Channel::FullRoundAllowed(uint64_t now) const {
    // Probing every node again right after a round that found none working would find the same:
    // with thousands of dead nodes the channel would do nothing but probe. Once the last round
    // found a working node, the failover target is probably among them and is looked for at once.
    return !lastFullRoundFoundNone || now >= lastFullRoundEnd + SelectionIntervalMs();
}

void Channel::EndRound(bool everyNode) {
    probing = false;
    ++roundsEnded;
    roundNews.notify_all();
    // The pauses count from a round's end: a round of many dead nodes outlasts them, and
    // counted from its start the next round would follow it without any pause at all.
    uint64_t now = NowMs();
    nextHealth = now + HealthIntervalMs();
    if (everyNode && selectSeconds > 0) nextProbe = now + static_cast<uint64_t>(selectSeconds) * 1000;
}

Channel::NodeState* Channel::TakeProbe(const std::string& link, const LatencyResult& r) {
    NodeState* n = Find(link);
    if (!n) return nullptr;
    n->probed = true;
    n->tried = true;
    n->working = r.ok;
    n->latencyNs = r.latencyNs;
    if (!r.ok) n->failedAt = NowMs();
    Rerank(*n);
    if (active == n) Publish();
    return n;
}

namespace {

// Threads of a round: made for the round and gone with it, with the small stacks of the pool's
// workers, so that a round's many probes fit in a 32-bit address space beside the pool.
class RoundThreads {
public:
    explicit RoundThreads(std::function<void()> body) : body(std::move(body)) {}
    ~RoundThreads() { Join(); }
    // Starts up to count threads; answers how many started.
    size_t Start(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            HANDLE h = CreateThread(nullptr, 256 * 1024, &RoundThreads::Main, this, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                    nullptr);
            if (!h) break;
            handles.push_back(h);
        }
        return handles.size();
    }
    void Join() {
        for (HANDLE h : handles) {
            WaitForSingleObject(h, INFINITE);
            CloseHandle(h);
        }
        handles.clear();
    }

private:
    static unsigned long __stdcall Main(void* self) {
        try {
            static_cast<RoundThreads*>(self)->body();
        } catch (...) {
            ReportThreadFailure("node probe");
        }
        return 0;
    }
    std::function<void()> body;
    std::vector<HANDLE> handles;
};

}  // namespace

void Channel::ProbeAll(bool activeFirst) {
    std::string url = services.settings ? services.settings->Get().probeUrl : std::string();
    if (activeFirst) {
        NodeInfo current;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (active) current = active->info;
        }
        // A working active node is all a health check needs to know.
        bool probed = false;
        LatencyResult r;
        if (current.Tunnelable()) {
            r = MeasureLatency(current, url, 1, kProbeMs, closing.get());
            probed = true;
        }
        std::lock_guard<std::mutex> guard(lock);
        if (probed) TakeProbe(current.link, r);
        if (r.ok || !FullRoundAllowed(NowMs())) {
            EndRound(false);
            return;
        }
    }
    uint64_t addedBefore = 0;
    size_t listSize = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        roundCursor = nodes.begin();
        activeFromRound = false;
        addedBefore = nodesAdded;
        listSize = nodes.size();
    }
    // Each prober takes the next node from the list as it goes (a node deleted meanwhile is
    // stepped over) and hands its result to the channel at once: a connection waiting for a
    // working node takes the first one found, however long the silent nodes keep the rest.
    std::atomic<bool> foundWorking{false};
    auto prober = [&] {
        for (;;) {
            NodeInfo info;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (closing->load() || roundCursor == nodes.end()) return;
                info = roundCursor->info;
                ++roundCursor;
            }
            LatencyResult r;
            if (info.Tunnelable()) r = MeasureLatency(info, url, 1, kProbeMs, closing.get());
            else r.error = info.RefusalText();
            std::lock_guard<std::mutex> guard(lock);
            NodeState* n = TakeProbe(info.link, r);
            if (!n || !r.ok) continue;
            foundWorking.store(true);
            // Failover: the first working node found takes over from a failed active node.
            if (autoMode.load() != 0 && (!active || !active->working || !active->info.Tunnelable())) {
                SetActive(n);
                activeFromRound = true;
                Publish();
            }
            roundNews.notify_all();
        }
    };
    {
        RoundThreads threads(prober);
        threads.Start(std::min<size_t>(kProbeWorkers, listSize) - (listSize > 0 ? 1 : 0));
        try {
            prober();
        } catch (...) {
            ReportThreadFailure("node probe");
        }
    }

    std::lock_guard<std::mutex> guard(lock);
    roundCursor = nodes.end();
    EndRound(true);
    lastFullRoundEnd = NowMs();
    // Nodes that came in during the round may not have been in its list: its finding nothing
    // says nothing about them.
    lastFullRoundFoundNone = !foundWorking.load() && nodesAdded == addedBefore;
    if (autoMode.load() == 0) return;
    // The node in use, chosen by the user or by an earlier failover, stays while it works:
    // speed first switches only when the active node fails, and then to the fastest working
    // node; traffic balance keeps spreading but leaves a dead active node the same way. A
    // node this round put in place of a failed one gives way to the fastest it found.
    bool activeDead = !active || !active->working;
    if ((activeDead || activeFromRound) && !working.empty() && working.begin()->second->probed) {
        SetActive(working.begin()->second);
        Publish();
    }
    activeFromRound = false;
}

std::string SnapshotPeakField(double peakMbps) {
    // Four decimals give "d.dddd" at the least; a NaN or negative rate is no measurement.
    if (!(peakMbps > 0)) return "0";
    return Fixed(peakMbps, 4);
}

std::string Channel::Snapshot() {
    uint64_t now = NowMs();
    uint64_t up = counters->up.load();
    uint64_t down = counters->down.load();
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ticks = [](FILETIME f) { return (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    uint64_t busy = ticks(kernel) + ticks(user);  // 100 ns units
    PROCESS_MEMORY_COUNTERS mem{};
    mem.cb = sizeof mem;
    GetProcessMemoryInfo(GetCurrentProcess(), &mem, sizeof mem);
    MEMORYSTATUSEX total{};
    total.dwLength = sizeof total;
    GlobalMemoryStatusEx(&total);
    double memPercent = total.ullTotalPhys ? 100.0 * static_cast<double>(mem.WorkingSetSize) / static_cast<double>(total.ullTotalPhys) : 0;
    SYSTEM_INFO sys;
    GetSystemInfo(&sys);

    // Only the small lock of what is shown: the list's lock is held by connections, rounds and
    // adds, and the interface thread asks for this every 400 ms.
    std::unique_lock<std::mutex> guard(shownLock);
    const bool hasActive = shown.activeSeq != UINT64_MAX;
    if (lastSampleMs == 0) {
        lastSampleMs = now;
        lastUp = up;
        lastDown = down;
        cpuLastWall = now;
        cpuLastBusy = busy;
    } else if (now - lastSampleMs >= 300) {
        double seconds = static_cast<double>(now - lastSampleMs) / 1000.0;
        upMbps = static_cast<double>(up - lastUp) * 8 / 1e6 / seconds;
        downMbps = static_cast<double>(down - lastDown) * 8 / 1e6 / seconds;
        double cpus = sys.dwNumberOfProcessors ? sys.dwNumberOfProcessors : 1;
        cpuPercent = static_cast<double>(busy - cpuLastBusy) / 10000.0 / static_cast<double>(now - cpuLastWall) / cpus * 100;
        lastSampleMs = now;
        lastUp = up;
        lastDown = down;
        cpuLastWall = now;
        cpuLastBusy = busy;
        if (hasActive && shown.activePeak) {
            double peak = shown.activePeak->load();
            while (downMbps > peak && !shown.activePeak->compare_exchange_weak(peak, downMbps)) {
            }
        }
    }
    std::vector<std::string> f(15);
    f[0] = Fixed(downMbps, 2);
    f[1] = Fixed(upMbps, 2);
    f[2] = Fixed(static_cast<double>(down) / 1e6, 2);
    f[3] = Fixed(static_cast<double>(up) / 1e6, 2);
    // Poor: the active node failed, or there is none and a request that needed one was refused.
    bool poor = hasActive ? !shown.activeWorking : refusedWithoutNode.load() && proxyMode.load() != 0;
    f[4] = poor ? "false" : "true";
    f[5] = hasActive && shown.activeProbed && shown.activeWorking ? std::to_string(shown.activeLatencyNs / 1000000) : "";
    f[6] = SnapshotPeakField(hasActive && shown.activePeak ? shown.activePeak->load() : 0.0);
    f[7] = std::to_string(nodeCount.load());
    f[8] = std::to_string(proxyMode.load());
    f[9] = hasActive ? shown.activeKey : "";
    std::string road = proxyMode.load() == 0 || !hasActive ? std::string() : shown.activeLink;
    // Only the exit of the road in use: after a switch the last road's address would be taken
    // for the new node's until the look-up below has found its own.
    f[10] = exitIpKnown && exitIpRoad == road ? exitIp : "";
    f[11] = "";
    f[12] = Fixed(std::min(100.0, std::max(0.0, cpuPercent)), 1);
    f[13] = Fixed(memPercent, 1);
    f[14] = hasActive ? shown.activeLink : "";
    std::string out;
    for (size_t i = 0; i < f.size(); ++i) {
        if (i) out.push_back('\x08');
        for (char c : f[i]) out.push_back(c == '\x08' ? ' ' : c);
    }
    bool lookUp = (!exitIpKnown || road != exitIpRoad) && !exitLookupBusy && listening.load() &&
                  (road != exitTriedRoad || exitLookupAt == 0 || now - exitLookupAt >= 10000) && services.pool &&
                  services.settings;
    if (lookUp) {
        exitLookupBusy = true;
        exitLookupAt = now;
        exitTriedRoad = road;
    }
    guard.unlock();
    if (lookUp) {
        auto self = shared_from_this();
        NetSettings settings = services.settings->Get();
        bool queued = services.pool->Submit([self, road, settings] {
            std::string ip;
            try {
                if (!self->closing->load()) ip = LookUpExitIp(road, settings, 10);
            } catch (...) {
                ip.clear();  // a failed look-up; the next snapshot asks again
            }
            std::lock_guard<std::mutex> g(self->shownLock);
            self->exitLookupBusy = false;
            if (ip.empty()) return;
            self->exitIp = ip;
            self->exitIpRoad = road;
            self->exitIpKnown = true;
        });
        if (!queued) {
            guard.lock();
            exitLookupBusy = false;
        }
    }
    return out;
}

}  // namespace proxycore::net
