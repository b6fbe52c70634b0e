#pragma once
// The networking half of the library in one object: the channels, the node tests, the
// fetches and the crawler, with the worker pool and the relay loops they share. The exported
// entry points are thin wrappers over this; tests drive it directly.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/engine_exports.h"
#include "proxycore/net/channel.h"
#include "proxycore/net/crawler.h"
#include "proxycore/net/fetchers.h"
#include "proxycore/net/net_settings.h"
#include "proxycore/net/node_tests.h"
#include "proxycore/net/relay_loop.h"
#include "proxycore/net/split_rules.h"
#include "proxycore/net/task_pool.h"

namespace proxycore::net {

// Times the library uses, shortened by tests that must see them pass.
struct NetEngineTimes {
    int workerIdleMs = 20000;  // a pool worker without a task ends after this
    int handshakeMs = 15000;   // a local client's whole handshake
};

class NetEngine {
public:
    explicit NetEngine(NetEngineTimes times = NetEngineTimes());
    ~NetEngine();
    NetEngine(const NetEngine&) = delete;
    NetEngine& operator=(const NetEngine&) = delete;

    // The process-wide engine behind the exports; made on first use and never destroyed, so
    // that no worker outlives what it uses.
    static NetEngine& Instance();

    SettingsStore& Settings() { return settings; }
    NodeTester& Tester() { return tester; }
    Crawler& Crawl() { return crawler; }
    TaskPool& Pool() { return pool; }

    void SetCallback(EngineEventCallback callback) { defaultCallback.store(callback); }
    EngineEventCallback Callback() const { return defaultCallback.load(); }
    void SetExtractor(LinkExtractor extractor);
    LinkExtractor Extractor() const;

    // The split-rule file; re-read when it changes on disk.
    void SetRuleFile(const std::string& path);
    void SetRuleText(const std::string& text);
    // Rules kept elsewhere (the library's rule list): asked for again at most every two
    // seconds and re-read when their text changed.
    void SetRuleSource(std::function<std::string()> source);
    std::shared_ptr<const SplitRules> Rules();

    // Channels, by key. A channel that nodes were added to before it was created is kept and
    // started by AddChannel.
    std::string AddChannel(const std::string& key, int proxyMode, int extraPort);
    void DelChannel(const std::string& key);
    bool ActivateProxy(const std::string& key, const std::string& link);
    std::string AddProxy(const std::string& key, const std::string& link);
    void DeleteProxy(const std::string& key, const std::string& link);
    void ClearProxy(const std::string& key);
    void SetProxyMode(const std::string& key, int mode);
    void SetAutoMode(const std::string& key, int mode);
    void StartSelect(const std::string& key, int seconds);
    std::string Snapshot(const std::string& key);
    std::string ActiveHost(const std::string& key);
    // Starts a look-up of the channel's exit address; answers the last one known.
    std::string ActiveChannelIP(const std::string& key, int timeoutSeconds);
    // A temporary global channel for one node on a free local port; the same node gets the
    // same channel while it lives. Answers "127.0.0.1:port".
    std::string TempChannel(const std::string& link, int proxyMode);
    std::shared_ptr<Channel> Find(const std::string& key);

    // The first free port at or above firstPort on host; -1 when none.
    static int FreePort(const std::string& host, int firstPort);

    // Tasks queued or running, crawl workers and relay loops' tunnels are not counted: the
    // program throttles its test batches on this number.
    int RunningTasks() const;
    int ActiveTunnels() const { return relays.Active(); }
    // Local clients whose handshake bytes are still awaited.
    int WaitingHandshakes() const { return waits.Waiting(); }

    // Subscriptions: with a callback the rows arrive as event 11 and the answer is empty;
    // without one the answer is the rows. A fetch that brings no rows says why: the event's
    // data ("id\nurl") gets the reason as a third line, and the answer without a callback is
    // the reason alone, a text without the rows' field separator 0x08 that no reader of rows
    // takes for one.
    std::string GetSubscribe(EngineEventCallback callback, const std::string& channelId, int index,
                             const std::string& url, const std::string& proxyText, int attempts, int timeoutSeconds);

    // Stops every channel, test and crawl.
    void Release();

private:
    std::shared_ptr<Channel> FindOrCreate(const std::string& key);
    void SchedulerLoop();
    void EnsureScheduler();

    const NetEngineTimes times;
    SettingsStore settings;
    TaskPool pool;
    RelayLoops relays;
    ReadyWaits waits;
    NodeTester tester;
    Crawler crawler;
    std::atomic<EngineEventCallback> defaultCallback{nullptr};

    // Guards extractor.
    mutable std::mutex extractorLock;
    LinkExtractor extractor;

    // Guards rulePath, ruleSource, ruleSourceText, ruleStamp, rules and ruleCheckedAt.
    std::mutex rulesLock;
    std::string rulePath;
    std::function<std::string()> ruleSource;
    std::string ruleSourceText;
    unsigned long long ruleStamp = 0;
    uint64_t ruleCheckedAt = 0;
    std::shared_ptr<const SplitRules> rules = std::make_shared<SplitRules>();

    // Guards channels, tempChannels, scheduler and schedulerStop.
    std::mutex channelsLock;
    std::map<std::string, std::shared_ptr<Channel>> channels;
    std::map<std::string, std::shared_ptr<Channel>> tempChannels;  // by link
    std::thread scheduler;
    bool schedulerStop = false;
};

}  // namespace proxycore::net
