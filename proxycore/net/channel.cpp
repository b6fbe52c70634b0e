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
constexpr int kProbeWorkers = 8;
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
    : key(std::move(key)), services(std::move(services)), streams(std::make_shared<OpenStreams>()) {}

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

int Channel::IndexOf(const std::string& link) const {
    if (nodeLinks.count(link) == 0) return -1;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].info.link == link) return static_cast<int>(i);
    }
    return -1;
}

std::string Channel::AddNode(const std::string& linkIn) {
    std::string link = Trim(linkIn);
    NodeInfo info;
    if (link.empty() || !ParseNodeLink(link, &info)) return {};
    std::lock_guard<std::mutex> guard(lock);
    if (nodeLinks.insert(info.link).second) {
        NodeState state;
        state.info = info;
        nodes.push_back(state);
        ++nodesAdded;
        refusedWithoutNode = false;
    }
    return info.Key();
}

bool Channel::Activate(const std::string& linkIn) {
    std::string link = Trim(linkIn);
    NodeInfo info;
    if (link.empty() || !ParseNodeLink(link, &info)) return false;
    std::lock_guard<std::mutex> guard(lock);
    int at = IndexOf(info.link);
    if (at < 0) {
        NodeState state;
        state.info = info;
        nodes.push_back(state);
        nodeLinks.insert(info.link);
        at = static_cast<int>(nodes.size()) - 1;
        ++nodesAdded;
        refusedWithoutNode = false;
    }
    active = at;
    // A node chosen by hand gets a fresh chance even if it failed a while ago.
    nodes[static_cast<size_t>(at)].working = true;
    nodes[static_cast<size_t>(at)].failedAt = 0;
    return true;
}

void Channel::DeleteNode(const std::string& linkIn) {
    std::string link = Trim(linkIn);
    std::lock_guard<std::mutex> guard(lock);
    int at = IndexOf(link);
    if (at < 0) return;
    nodes.erase(nodes.begin() + at);
    nodeLinks.erase(link);
    if (active == at) active = -1;
    else if (active > at) --active;
}

void Channel::ClearNodes() {
    std::lock_guard<std::mutex> guard(lock);
    nodes.clear();
    nodeLinks.clear();
    active = -1;
}

void Channel::SetProxyMode(int mode) { proxyMode.store(mode < 0 || mode > 2 ? 0 : mode); }

void Channel::SetAutoMode(int mode) { autoMode.store(mode < 0 || mode > 2 ? 0 : mode); }

void Channel::StartSelect(int seconds) {
    std::lock_guard<std::mutex> guard(lock);
    selectSeconds = seconds > 0 ? seconds : 60;
    nextProbe = NowMs();
}

size_t Channel::NodeCount() const {
    std::lock_guard<std::mutex> guard(lock);
    return nodes.size();
}

std::string Channel::ActiveHost() const {
    std::lock_guard<std::mutex> guard(lock);
    if (active < 0) return {};
    return nodes[static_cast<size_t>(active)].info.Key();
}

std::string Channel::ActiveLink() const {
    std::lock_guard<std::mutex> guard(lock);
    if (active < 0) return {};
    return nodes[static_cast<size_t>(active)].info.link;
}

void Channel::SetExitIp(const std::string& ip, const std::string& road) {
    std::lock_guard<std::mutex> guard(lock);
    exitIp = ip;
    exitIpRoad = road;
    exitIpKnown = true;
}

std::vector<NodeInfo> Channel::PickNodes() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<NodeInfo> out;
    if (nodes.empty()) return out;
    int mode = autoMode.load();
    uint64_t now = NowMs();
    auto usable = [&](const NodeState& n) {
        return n.info.Tunnelable() && (n.working || now - n.failedAt > kFailedHoldMs);
    };
    int first = active;
    if (mode == 2) {
        // Spread: the next working node in turn.
        for (size_t k = 0; k < nodes.size(); ++k) {
            size_t i = (balanceNext + k) % nodes.size();
            if (usable(nodes[i])) {
                first = static_cast<int>(i);
                balanceNext = i + 1;
                break;
            }
        }
    }
    if (first < 0) {
        for (size_t i = 0; i < nodes.size() && first < 0; ++i) {
            if (nodes[i].info.Tunnelable()) first = static_cast<int>(i);
        }
        if (first < 0) first = 0;
    }
    const NodeState& chosen = nodes[static_cast<size_t>(first)];
    // Without failover the chosen node is the only road; an encrypted one refuses the
    // connection with its reason.
    if (mode == 0 || chosen.info.Tunnelable()) out.push_back(chosen.info);
    if (mode == 0) return out;
    std::vector<const NodeState*> rest;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (static_cast<int>(i) != first && nodes[i].info.Tunnelable()) rest.push_back(&nodes[i]);
    }
    // Working nodes first, the fastest first; recently failed ones last.
    std::stable_sort(rest.begin(), rest.end(), [&](const NodeState* a, const NodeState* b) {
        bool ua = usable(*a), ub = usable(*b);
        if (ua != ub) return ua;
        uint64_t la = a->probed && a->working ? a->latencyNs : UINT64_MAX;
        uint64_t lb = b->probed && b->working ? b->latencyNs : UINT64_MAX;
        return la < lb;
    });
    for (const NodeState* n : rest) out.push_back(n->info);
    if (out.empty()) out.push_back(chosen.info);
    return out;
}

void Channel::ReportDial(const NodeInfo& node, bool ok) {
    std::lock_guard<std::mutex> guard(lock);
    int at = IndexOf(node.link);
    if (at < 0) return;
    NodeState& n = nodes[static_cast<size_t>(at)];
    n.working = ok;
    n.failedAt = ok ? 0 : NowMs();
    // Failover: the node that carried the connection takes over from a failed active node.
    if (ok && autoMode.load() != 0 && active != at) {
        const NodeState* current = active >= 0 ? &nodes[static_cast<size_t>(active)] : nullptr;
        if (!current || !current->working || !current->info.Tunnelable()) active = at;
    }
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
        std::vector<NodeInfo> candidates = PickNodes();
        if (candidates.empty()) {
            // The user asked for a proxy, often to hide their own address: going direct instead
            // would expose it without a word, so the request is refused and the status shows it.
            error = kNoNodeText;
            socks5Failure = kSocks5NetworkUnreachable;
            std::lock_guard<std::mutex> guard(lock);
            refusedWithoutNode = true;
        }
        Deadline total = Deadline::In(kDialTotalMs);
        for (const NodeInfo& node : candidates) {
            if (total.Passed() || closing->load()) break;
            std::string err;
            upstream = Dial(&node, request.host, request.port, Deadline::In(std::min(kDialMs, total.Left())), &err);
            if (node.Tunnelable()) ReportDial(node, upstream != nullptr);
            if (upstream) break;
            if (error.empty()) error = err;
        }
    } else {
        upstream = Dial(nullptr, request.host, request.port, Deadline::In(kDialMs), &error);
    }
    if (!upstream || closing->load()) {
        ReplyInbound(client.Get(), request, false, error.empty() ? "connection failed" : error, handshake,
                     socks5Failure);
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
            // Later rounds must still run.
            std::lock_guard<std::mutex> guard(self->lock);
            self->probing = false;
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
    // The pauses count from a round's end: a round of many dead nodes outlasts them, and
    // counted from its start the next round would follow it without any pause at all.
    uint64_t now = NowMs();
    nextHealth = now + HealthIntervalMs();
    if (everyNode && selectSeconds > 0) nextProbe = now + static_cast<uint64_t>(selectSeconds) * 1000;
}

void Channel::ProbeAll(bool activeFirst) {
    std::vector<NodeInfo> list;
    if (activeFirst) {
        NodeInfo current;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (active >= 0) current = nodes[static_cast<size_t>(active)].info;
        }
        // A working active node is all a health check needs to know.
        bool probed = false;
        LatencyResult r;
        if (current.Tunnelable()) {
            std::string url = services.settings ? services.settings->Get().probeUrl : std::string();
            r = MeasureLatency(current, url, 1, kProbeMs, closing.get());
            probed = true;
        }
        std::lock_guard<std::mutex> guard(lock);
        if (probed) {
            int at = IndexOf(current.link);
            if (at >= 0) {
                NodeState& n = nodes[static_cast<size_t>(at)];
                n.probed = true;
                n.working = r.ok;
                n.latencyNs = r.latencyNs;
                if (!r.ok) n.failedAt = NowMs();
            }
        }
        if (r.ok || !FullRoundAllowed(NowMs())) {
            EndRound(false);
            return;
        }
    }
    uint64_t addedBefore = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        list.reserve(nodes.size());
        for (const auto& n : nodes) list.push_back(n.info);
        addedBefore = nodesAdded;
    }
    std::string url = services.settings ? services.settings->Get().probeUrl : std::string();
    std::vector<LatencyResult> results(list.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next.fetch_add(1)) < list.size();) {
            if (closing->load()) break;
            if (list[i].Tunnelable()) results[i] = MeasureLatency(list[i], url, 1, kProbeMs, closing.get());
            else results[i].error = list[i].RefusalText();
        }
    };
    std::vector<std::thread> workers;
    size_t count = std::min<size_t>(kProbeWorkers, list.size());
    for (size_t i = 1; i < count; ++i) {
        try {
            workers.emplace_back([&worker] {
                try {
                    worker();
                } catch (...) {
                    ReportThreadFailure("node probe");
                }
            });
        } catch (...) {
            break;  // fewer probe threads: the ones running share the list
        }
    }
    try {
        worker();
    } catch (...) {
        ReportThreadFailure("node probe");
    }
    for (auto& w : workers) w.join();

    bool foundWorking = false;
    for (const LatencyResult& r : results) foundWorking = foundWorking || r.ok;

    std::lock_guard<std::mutex> guard(lock);
    EndRound(true);
    lastFullRoundEnd = NowMs();
    // Nodes that came in during the round were not in its list: its finding nothing says
    // nothing about them.
    lastFullRoundFoundNone = !foundWorking && nodesAdded == addedBefore;
    // A result goes back to the position its node had when the round began, shifted by what
    // the nodes met so far have moved. A deletion moves every node after it: the positions of
    // all links are then looked up once, where a search for each of 100,000 results held the
    // lock, and every new connection with it, for tens of seconds.
    std::unordered_map<std::string_view, size_t> positions;
    bool positionsBuilt = false;
    std::ptrdiff_t shift = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string& link = list[i].link;
        const std::ptrdiff_t guess = static_cast<std::ptrdiff_t>(i) + shift;
        size_t at = nodes.size();
        if (guess >= 0 && static_cast<size_t>(guess) < nodes.size() && nodes[static_cast<size_t>(guess)].info.link == link) {
            at = static_cast<size_t>(guess);
        } else {
            if (!positionsBuilt) {
                positions.reserve(nodes.size());
                for (size_t k = 0; k < nodes.size(); ++k) positions.emplace(nodes[k].info.link, k);
                positionsBuilt = true;
            }
            auto found = positions.find(link);
            if (found == positions.end()) continue;
            at = found->second;
            shift = static_cast<std::ptrdiff_t>(at) - static_cast<std::ptrdiff_t>(i);
        }
        NodeState& n = nodes[at];
        n.probed = true;
        n.working = results[i].ok;
        n.latencyNs = results[i].latencyNs;
        if (!results[i].ok) n.failedAt = NowMs();
    }
    if (autoMode.load() == 0) return;
    // The node in use, chosen by the user or by an earlier failover, stays while it works:
    // speed first switches only when the active node fails, and then to the fastest working
    // node; traffic balance keeps spreading but leaves a dead active node the same way.
    bool activeDead = active < 0 || !nodes[static_cast<size_t>(active)].working;
    if (activeDead) {
        int best = -1;
        for (size_t i = 0; i < nodes.size(); ++i) {
            const NodeState& n = nodes[i];
            if (!n.working || !n.info.Tunnelable() || !n.probed) continue;
            if (best < 0 || n.latencyNs < nodes[static_cast<size_t>(best)].latencyNs) best = static_cast<int>(i);
        }
        if (best >= 0) active = best;
    }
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

    std::unique_lock<std::mutex> guard(lock);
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
        if (active >= 0) {
            NodeState& n = nodes[static_cast<size_t>(active)];
            n.peakDownMbps = std::max(n.peakDownMbps, downMbps);
        }
    }
    const NodeState* a = active >= 0 ? &nodes[static_cast<size_t>(active)] : nullptr;
    std::vector<std::string> f(15);
    f[0] = Fixed(downMbps, 2);
    f[1] = Fixed(upMbps, 2);
    f[2] = Fixed(static_cast<double>(down) / 1e6, 2);
    f[3] = Fixed(static_cast<double>(up) / 1e6, 2);
    // Poor: the active node failed, or there is none and a request that needed one was refused.
    bool poor = a ? !a->working : refusedWithoutNode && proxyMode.load() != 0;
    f[4] = poor ? "false" : "true";
    f[5] = a && a->probed && a->working ? std::to_string(a->latencyNs / 1000000) : "";
    f[6] = SnapshotPeakField(a ? a->peakDownMbps : 0.0);
    f[7] = std::to_string(nodes.size());
    f[8] = std::to_string(proxyMode.load());
    f[9] = a ? a->info.Key() : "";
    std::string road = proxyMode.load() == 0 || !a ? std::string() : a->info.link;
    // Only the exit of the road in use: after a switch the last road's address would be taken
    // for the new node's until the look-up below has found its own.
    f[10] = exitIpKnown && exitIpRoad == road ? exitIp : "";
    f[11] = "";
    f[12] = Fixed(std::min(100.0, std::max(0.0, cpuPercent)), 1);
    f[13] = Fixed(memPercent, 1);
    f[14] = a ? a->info.link : "";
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
            std::lock_guard<std::mutex> g(self->lock);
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
