#pragma once
// A channel: a local mixed port (HTTP, SOCKS4/4a, SOCKS5) whose connections go direct or
// through the channel's active node, by its proxy mode (0 direct, 1 rule split, 2 global).
// Nodes can be added, activated and removed while connections run; a change applies to new
// connections. With an automatic mode the channel fails over to the next working node when a
// connection through the active one cannot be made, to the fastest working node (mode 1), or
// spreads connections over the working nodes (mode 2); periodic probes find which work and
// how fast, and leave a dead active node.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "proxycore/net/inbound.h"
#include "proxycore/net/node_info.h"
#include "proxycore/net/node_tests.h"
#include "proxycore/net/relay_loop.h"
#include "proxycore/net/split_rules.h"
#include "proxycore/net/net_settings.h"
#include "proxycore/net/task_pool.h"

namespace proxycore::net {

struct ChannelServices {
    TaskPool* pool = nullptr;
    RelayLoops* relays = nullptr;
    // Where accepted clients wait for their handshake bytes; null: on a worker.
    ReadyWaits* waits = nullptr;
    SettingsStore* settings = nullptr;
    // The whole handshake of a client, from its connection to its request.
    int handshakeMs = 15000;
    // The rules of the rule-split mode as they stand now (may be null: everything direct).
    std::function<std::shared_ptr<const SplitRules>()> rules;
};

class Channel : public std::enable_shared_from_this<Channel> {
public:
    Channel(std::string key, ChannelServices services);
    ~Channel();

    const std::string& Key() const { return key; }
    // Opens the listening port(s). The channel key's port when free, else a free one near it;
    // answers the address it listens on ("host:port"), empty when nothing could be opened.
    std::string Start(int proxyMode, int extraPort);
    bool Listening() const { return listening.load(); }
    // Closes the ports and every connection of the channel.
    void Stop();

    // Adds a node (ignored when empty or already present); answers its key or empty.
    std::string AddNode(const std::string& link);
    // Makes link the active node, adding it first when needed. False for an unreadable link.
    bool Activate(const std::string& link);
    void DeleteNode(const std::string& link);
    void ClearNodes();
    void SetProxyMode(int mode);
    int ProxyMode() const { return proxyMode.load(); }
    // 0 none, 1 fastest working node, 2 spread over the working nodes.
    void SetAutoMode(int mode);
    // Probes every node `seconds` after the end of the last such round (first round at once).
    void StartSelect(int seconds);

    // The 15 fields of the status snapshot, separated by 0x08.
    std::string Snapshot();
    // "host:port" of the node in use, empty when none.
    std::string ActiveHost() const;
    std::string ActiveLink() const;
    size_t NodeCount() const;
    // The exit address found through road (the active link then, empty for direct).
    void SetExitIp(const std::string& ip, const std::string& road);

    // Runs due probes; called by the engine's scheduler about once a second.
    void Tick();
    // Probes the nodes now, on the calling thread (tests use this to avoid waiting).
    void ProbeNow();
    // Runs `whileHeld` on the calling thread while the node list's lock is held (tests show
    // with it which calls do not wait for that lock).
    void HoldListLock(const std::function<void()>& whileHeld);

    std::shared_ptr<TrafficCounters> Counters() const { return counters; }

    // The tunnels the channel's workers pump (defined beside them).
    struct OpenStreams;

    // At most this many nodes are dialled for one connection.
    static constexpr int kMaxDials = 5;
    // Nodes a selection round probes at once.
    static constexpr int kProbeWorkers = 128;

private:
    // Where a node stands for the failover, each with its own order, so that a connection
    // finds the nodes to try without looking at the others.
    enum class Rank { None, Working, Untried, Failed };

    struct NodeState {
        NodeInfo info;
        uint64_t seq = 0;        // order of arrival: the list's order
        bool probed = false;
        bool working = true;     // last probe or connection succeeded (optimistic until told)
        bool tried = false;      // a probe or a dial has told
        uint64_t latencyNs = 0;  // last probe
        uint64_t failedAt = 0;   // NowMs of the last failed connection
        Rank rank = Rank::None;
        std::pair<uint64_t, uint64_t> rankKey;
        // Made when the node first becomes the active one; the snapshot raises it without the
        // list's lock.
        std::shared_ptr<std::atomic<double>> peakDownMbps;
    };
    using NodeList = std::list<NodeState>;
    using RankIndex = std::map<std::pair<uint64_t, uint64_t>, NodeState*>;

    // What the snapshot and the active-host calls answer from: the interface thread asks for
    // them every 400 ms and must not wait behind the list's lock.
    struct Shown {
        uint64_t activeSeq = UINT64_MAX;  // none
        std::string activeKey;
        std::string activeLink;
        bool activeWorking = false;
        bool activeProbed = false;
        uint64_t activeLatencyNs = 0;
        std::shared_ptr<std::atomic<double>> activePeak;
    };

    void AcceptLoop(SOCKET listener);
    // The blocking handshake on a worker, for channels without readiness waits.
    void HandleClient(SOCKET client);
    // Hands the client to the readiness waits until its next message is whole, then runs
    // the step at stage on a worker; wake false when the caller wakes the waits itself.
    void WaitForStep(SOCKET client, InboundStage stage, Deadline handshake, bool wake = true);
    void HandleStep(SOCKET client, InboundStage stage, Deadline handshake);
    // Connects the request's target and hands the pair to the relay loops.
    void Serve(SocketHandle client, const InboundRequest& request, Deadline handshake);
    // The next node a proxied connection dials; false when there is none to dial. `dialled`
    // holds the links this connection dialled already. May wait, until total, for a running
    // selection round to find a working node.
    bool NextNode(const std::vector<std::string>& dialled, Deadline total, SOCKET client, NodeInfo* out);
    void ReportDial(const NodeInfo& node, bool ok);
    // Probes every node; with activeFirst only the active one unless it fails.
    void ProbeAll(bool activeFirst);
    uint64_t HealthIntervalMs() const;
    // Under lock: the pause between selection rounds (60 s unless StartSelect said otherwise).
    uint64_t SelectionIntervalMs() const;
    // Under lock: a round is over; the next ones are due counted from now.
    void EndRound(bool everyNode);
    // Under lock: whether a failed health check may probe every node now.
    bool FullRoundAllowed(uint64_t now) const;
    // Under lock: starts a round of every node on a worker unless one runs or it is not allowed;
    // true when a round runs afterwards.
    bool RequestRound();
    // Under lock: the node of a link, null when none.
    NodeState* Find(const std::string& link);
    // Under lock: takes a probe's result in.
    NodeState* TakeProbe(const std::string& link, const LatencyResult& r);
    // Under lock: files the node under its rank after its state changed.
    void Rerank(NodeState& n);
    void Unrank(NodeState& n);
    // Under lock: the answers of the snapshot and active-host calls follow the active node.
    void Publish();
    void SetActive(NodeState* n);

    const std::string key;
    ChannelServices services;
    std::shared_ptr<TrafficCounters> counters = std::make_shared<TrafficCounters>();
    std::shared_ptr<std::atomic<bool>> closing = std::make_shared<std::atomic<bool>>(false);
    // Tunnels pumped by workers (TLS to an HTTPS node), so Stop can close them.
    std::shared_ptr<OpenStreams> streams;
    std::atomic<bool> listening{false};
    std::atomic<int> proxyMode{0};
    std::atomic<int> autoMode{0};
    std::atomic<int> handshakes{0};
    std::atomic<size_t> nodeCount{0};
    // A request that needed a node was refused since the last node came in.
    std::atomic<bool> refusedWithoutNode{false};

    // Guards nodes, byLink, the rank indexes, active, balanceNext, roundCursor, listeners,
    // address, acceptThreads, selectSeconds, nextProbe, nextHealth, probing, the round's
    // fields and nodesAdded. Nothing under it walks the list but a round's hand-out of its
    // next node and ClearNodes.
    mutable std::mutex lock;
    // Signalled when a round finds a working node or ends, for the connections waiting on it.
    std::condition_variable roundNews;
    NodeList nodes;
    // Keys are views of the nodes' own links (a list keeps its elements in place).
    std::unordered_map<std::string_view, NodeList::iterator> byLink;
    // Working: by latency (unprobed last), then order. Untried: by order. Failed: the longest
    // failed first. workingBySeq spreads connections in list order for traffic balance.
    RankIndex working, untried, failed;
    std::map<uint64_t, NodeState*> workingBySeq;
    NodeState* active = nullptr;
    uint64_t balanceNext = 0;  // seq of the node the last spread connection took
    uint64_t nextSeq = 1;
    std::vector<SOCKET> listeners;
    std::string address;  // where the first listener is bound
    std::vector<std::thread> acceptThreads;
    int selectSeconds = 0;
    uint64_t nextProbe = 0;
    uint64_t nextHealth = 0;
    bool probing = false;
    // The next node a round of every node probes; nodes.end() when it has handed out the last.
    NodeList::iterator roundCursor;
    // Rounds of every node that ended, and whether the running one replaced a failed active node
    // with the first working node it found (the round's end then takes the fastest).
    uint64_t roundsEnded = 0;
    bool activeFromRound = false;
    // The last round of every node: when it ended, and whether it found no working node among
    // a list that did not grow while it ran (then a failed health check waits for the selection
    // interval instead of probing every node again).
    uint64_t lastFullRoundEnd = 0;
    bool lastFullRoundFoundNone = false;
    // Counts the nodes that came in, so that a round can tell whether its list was the whole one.
    uint64_t nodesAdded = 0;

    // Guards shown and the exit address, traffic and processor fields below. Taken under lock,
    // never the other way round.
    mutable std::mutex shownLock;
    Shown shown;
    std::string exitIp;
    // The road (active link, empty for direct) exitIp was found for; a snapshot whose road
    // differs looks the address up again in the background, and a failed look-up is tried
    // again after ten seconds.
    std::string exitIpRoad;
    std::string exitTriedRoad;
    bool exitIpKnown = false;
    uint64_t exitLookupAt = 0;
    bool exitLookupBusy = false;
    uint64_t lastSampleMs = 0;
    uint64_t lastUp = 0, lastDown = 0;
    double upMbps = 0, downMbps = 0;
    uint64_t cpuLastWall = 0, cpuLastBusy = 0;
    double cpuPercent = 0;
};

// Field 6 of the snapshot, the active node's peak download speed in Mb/s. The status bar
// counts a field of five characters or fewer as "not measured" and shows the first five of a
// longer one, so a measured peak always has at least six ("0.0004", "5.2000") and an
// unmeasured one stays "0".
std::string SnapshotPeakField(double peakMbps);

}  // namespace proxycore::net
