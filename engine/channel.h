#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/proxy_node.h"
#include "engine/subscription_item.h"
#include "engine/test_result_record.h"

// One local listening proxy: an address and port that the engine runs for the program, bound
// to one active node of its live node list. The engine knows it only by its channel key
// (listenHost ':' port).
struct Channel {
    Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    char listenHost[40] = {};
    std::string type = "socks5";
    // The edit buffer of the channel settings table; the channel start rewrites it when the
    // engine moves the channel to another port. Guarded by addressMutex.
    char portText[8] = {};
    // Written by channel start threads while the UI reads them for display, hence atomic.
    std::atomic<std::int32_t> port{10100};
    std::atomic<std::int32_t> extraPort{0};  // > 0: the port the system proxy points at

    // mutex guards groups, activeGroup, nodes and the nodes they point to.
    std::map<std::string, NodeList> groups;
    std::string activeGroup;
    NodeList nodes;  // the live list: what the table shows and the engine serves
    // Moves on (under mutex) whenever nodes leave the live list or the list is replaced. A view's
    // filtered list shares the nodes; when it sees a new value it drops the nodes the channel no
    // longer holds, so the table never shows, tests or deletes a node that is gone.
    std::uint32_t liveListChanges = 0;

    SubscriptionList subscriptions;
    char addressText[512] = {};
    char lastAddressText[512] = {};

    std::mutex mutex;

    // The tab title: the address the engine answered when it created the channel, or what the
    // user typed since. Never a key: the engine knows the channel by engineKey. Guarded by
    // addressMutex.
    char name[260] = {};
    // The key the last start passed to the engine, and the address the channel has listened on
    // since (the engine may answer another port). Host and port edits take effect only at the
    // next start, so every engine call and look-up on the running channel uses these rather
    // than listenHost and port. Empty before the first start; not saved. Guarded by addressMutex.
    std::string engineKey;
    std::string listeningHost;
    std::int32_t listeningPort = 0;
    // Leaf lock for name, portText and the started address only: never held while taking any
    // other lock, so the UI may take it while drawing and a start thread while holding nothing
    // else.
    mutable std::mutex addressMutex;

    ProxyNode activeNode;  // copy of the node last made active
    std::int32_t proxyMode = 1;     // 0 direct, 1 rule split, 2 global
    std::int32_t failoverMode = 1;  // 0 none, 1 speed first, 2 traffic balance
    std::atomic<std::uint8_t> systemProxy{0};  // at most one channel carries it
    std::int32_t selectedIndex = -1;           // index in nodes, -1 none
    std::uint8_t nodeLock = 0;
    std::uint8_t autoSelect = 1;
    std::uint8_t accountFlag = 1;
    std::string displayName;
    std::string activeHostText;
    std::vector<std::string> lastSnapshot;
    std::vector<std::string> snapshot;
    std::uint32_t snapshotTick = 0;
    std::vector<TestResultRecord> progressRows;
    std::vector<TestResultRecord> errorRows;
    std::vector<std::string> foundTexts;
    std::unordered_map<std::string, TestResultRecord> urlResults;
    std::int32_t resultCounters[3] = {0, 0, 0};
    std::int32_t id = 0;  // tick count plus channel count when made; not stored
    // A node the user made active by hand, which the status bar's active-node poll waits for
    // while the hold counts down: one per channel, so one channel's poll never runs down
    // another's. Interface thread only.
    std::int32_t pendingActiveNodeId = -1;
    std::int32_t activeNodeHold = 0;
};

using ChannelPtr = std::shared_ptr<Channel>;

// listenHost ':' port ("127.0.0.1:2080"): the key the next start will pass to the engine.
std::string GetChannelKey(const Channel& channel);
// The key the engine knows the channel by: the one its last start passed, else (never started)
// the key its next start will pass.
std::string GetChannelEngineKey(const Channel& channel);
// Called by the channel start: the key it passed to the engine and the address the channel
// listens on from then on.
void SetChannelStarted(Channel& channel, const std::string& key, const std::string& host, std::int32_t port);

// name and portText, read and written under the channel's addressMutex.
std::string GetChannelName(const Channel& channel);
void SetChannelName(Channel& channel, const std::string& name);  // cut to 259 characters
std::string GetChannelPortText(const Channel& channel);
void SetChannelPortText(Channel& channel, const std::string& text);  // cut to 7 characters
void SetChannelListenHost(Channel& channel, const std::string& host);  // cut to 39 characters

// The host the channel listens on since its last start, else its edited host.
std::string GetChannelListeningHost(const Channel& channel);
// Host ':' port where the channel listens since its last start: after the engine moved it off a
// held port, the moved port, while the engine still knows it by its engine key. Before the first
// start, its channel key.
std::string GetChannelListeningAddress(const Channel& channel);
// The port the Windows system proxy points at: extraPort when above 0, else the port the
// channel listens on since its last start (its edited port before the first start).
std::int32_t GetSystemProxyPort(const Channel& channel);
