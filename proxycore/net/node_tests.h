#pragma once
// Node tests: latency and jitter, validity, download and upload speed, and the reachability of
// speed-test servers. Each request runs on the task pool and ends with exactly one final
// event, whether it succeeded, failed, timed out or was stopped.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "engine/engine_exports.h"
#include "proxycore/net/net_settings.h"
#include "proxycore/net/node_info.h"
#include "proxycore/net/task_pool.h"

namespace proxycore::net {

struct LatencyResult {
    bool ok = false;
    int status = 0;
    uint64_t latencyNs = 0;  // mean of the samples
    uint64_t jitterNs = 0;   // mean difference between consecutive samples
    std::string error;
    std::string protocol;  // for nodes without a scheme: the one that answered ("socks5://...")
};

// Fetches url through node samples times (new connection each time) and measures the time to
// the first byte of each answer. Any HTTP answer counts: it proves the node carried it.
LatencyResult MeasureLatency(const NodeInfo& node, const std::string& url, int samples, int timeoutMs,
                             const std::atomic<bool>* cancel);

// The one final event a task owes, sent exactly once: by Send, or with the fallback payload
// when the task leaves without sending it (by a throw as well as by an early return).
class FinalEvent {
public:
    FinalEvent(EngineEventCallback cb, int type, int index, std::string data, std::string fallback)
        : cb(cb), type(type), index(index), data(std::move(data)), fallback(std::move(fallback)) {}
    ~FinalEvent();
    FinalEvent(const FinalEvent&) = delete;
    FinalEvent& operator=(const FinalEvent&) = delete;
    void Send(const std::string& payload);
    // The data sent with the event, once the work has learned more than it knew at the start.
    void SetData(std::string text) { data = std::move(text); }

private:
    EngineEventCallback cb;
    int type;
    int index;
    std::string data;
    std::string fallback;
    bool sent = false;
};

class NodeTester {
public:
    NodeTester(TaskPool& pool, SettingsStore& settings) : pool(pool), settings(settings) {}

    // Event 13 with latency (f8) and jitter (f9) in nanoseconds, or with f11 the reason.
    void TestLatency(EngineEventCallback cb, const std::string& tag, int index, const std::string& link,
                     int timeoutSeconds);
    // Events -1 (started) and 1 (final: f7 status, f8 latency, f10 "100", f11 detail).
    void AddFastVerify(EngineEventCallback cb, const std::string& tag, int index, const std::string& link,
                       const std::string& url, int timeoutSeconds, int attempts);
    // The same test on the calling thread; answers the final event text. With a callback the
    // final event is sent as well.
    std::string FastVerify(EngineEventCallback cb, const std::string& tag, int index, const std::string& link,
                           const std::string& url, int timeoutSeconds, int attempts);
    // Events 12 (progress), 5 (download: "latency\n" first, then "dlspeed\n"), 6 (upload,
    // "ulspeed\n") and the final 7 (f11 the result JSON, empty on failure with f6 the reason).
    // mode 1 download, 2 upload, 3 both. An empty link measures the direct line; an empty
    // upload address takes the settings' one, else the download address.
    void TestSpeed(EngineEventCallback cb, const std::string& tag, int index, const std::string& link,
                   int timeoutSeconds, const std::string& url, int mode, const std::string& uploadUrl = {});
    // Events -8 (progress) and 8 (data "progress name\nurl", payload the milliseconds to the
    // first byte, "0" when unreachable).
    void CheckSite(EngineEventCallback cb, const std::string& progressName, int index, const std::string& url);
    // Ends every running test early; each still sends its final event.
    void StopAll();
    // For tests: called inside every test task once it has started, so that a throw from it
    // shows what a failing task still sends. Applies to tests started afterwards.
    void InjectTaskFault(std::function<void()> fault);

private:
    std::shared_ptr<std::atomic<bool>> CurrentStop();
    std::function<void()> Fault();
    std::string RunVerify(const std::string& tag, const std::string& link, const std::string& url, int timeoutSeconds,
                          int attempts, const std::atomic<bool>* stop);

    TaskPool& pool;
    SettingsStore& settings;
    // Guards stopFlag; a stop replaces it so tests started afterwards run normally.
    std::mutex stopLock;
    std::shared_ptr<std::atomic<bool>> stopFlag = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> taskFault;  // guarded by stopLock
};

}  // namespace proxycore::net
