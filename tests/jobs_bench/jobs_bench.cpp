// Two figures of the job layer, measured against the engine test double:
//  - results: how many latency results per second the event callback applies when the double
//    delivers 100,000 of them as fast as it can, and that every one was applied;
//  - pacing: how long a latency batch of 1,000 nodes with the concurrency 100 takes when every
//    test answers after 20 ms, against the time its own 50 ms pause after each start sets.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "engine/job_dispatcher.h"
#include "engine/progress_sink.h"
#include "settings/app_settings.h"
#include "tests/double/engine_double_client.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts the progress updates, as the shell's tracker would take them, under one lock.
class CountingProgress : public ProgressSink {
public:
    void StartProgress(int, const std::string&, const std::string&, int, int, int, ProgressFeed) override {}
    void UpdateProgressItem(int, const std::string&, int, int, ProgressReport) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++updates_;
    }
    long Updates()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return updates_;
    }

private:
    std::mutex mutex_;
    long updates_ = 0;
};

ChannelPtr MakeChannel(int nodeCount)
{
    auto channel = std::make_shared<Channel>();
    channel->id = MakeChannelId();
    SetChannelListenHost(*channel, "127.0.0.1");
    channel->port = 2080;
    for (int i = 0; i < nodeCount; ++i) {
        auto node = std::make_shared<ProxyNode>();
        node->id = NextNodeId();
        node->scheme = "vmess";
        node->server = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        node->port = 1000 + i;
        node->key = node->server + ":" + std::to_string(node->port);
        node->link = "vmess://node" + std::to_string(i);
        channel->nodes.push_back(node);
    }
    GetChannelMap().Insert(channel);
    return channel;
}

void BenchResults(EngineDoubleClient& engine)
{
    constexpr int kResults = 100000;
    constexpr int kNodes = 1000;
    engine.Reset();
    AppSettings& settings = GetSettings();
    settings.FinishedTestCount = 0;
    CountingProgress progress;
    SetProgressSink(&progress);
    ChannelPtr channel = MakeChannel(kNodes);
    const std::string channelId = std::to_string(channel->id);
    std::vector<std::int32_t> ids;
    for (const NodePtr& node : channel->nodes) ids.push_back(node->id);

    // Every result is queued first and held, so that the double then delivers them back to back
    // from its own thread, as fast as it can call the callback.
    GetEngine()->Testlatency(OnCoreEvent, 0, std::string(), 0, std::string(), 9);  // the callback
    if (!engine.HoldEvents(true)) {
        std::printf("the double cannot hold events; no figure\n");
        return;
    }
    const auto queueStart = Clock::now();
    for (int k = 0; k < kResults; ++k) {
        const int i = k % kNodes;
        // Latency k + 1 microseconds, so that the last result of each node is known.
        const std::string payload = FormatTestTag(channelId, ids[static_cast<std::size_t>(i)], "mainprogress",
                                                  std::string(), 9, std::string()) +
                                    "\b\b\b" + std::to_string((k + 1) * 1000LL) + "\b2000000\b100\b";
        engine.FireEvent(0, LatencyResult, i, std::string(), payload);
    }
    const double queueSeconds = SecondsSince(queueStart);
    const auto start = Clock::now();
    engine.HoldEvents(false);
    const bool delivered = engine.WaitForEvents(600000);
    const double seconds = SecondsSince(start);

    int wrong = 0;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        for (int i = 0; i < kNodes; ++i) {
            const int last = kResults - kNodes + i;  // the last k with k % kNodes == i
            const float expected = static_cast<float>((last + 1) * 1000LL * 1e-6);
            const ProxyNode& node = *channel->nodes[static_cast<std::size_t>(i)];
            if (std::abs(node.latency - expected) > 1e-3f || std::abs(node.jitter - 2.0f) > 1e-4f) ++wrong;
        }
    }
    const int finished = settings.FinishedTestCount.load();
    std::printf("latency results: %d over %d nodes, queued in %.2f s\n", kResults, kNodes, queueSeconds);
    std::printf("  delivered and applied in %.3f s: %.0f results/s%s\n", seconds, kResults / seconds,
                delivered ? "" : " (delivery timed out)");
    std::printf("  finished-test counter %d (expected %d), progress updates %ld, nodes with a wrong last "
                "value %d\n",
                finished, kResults, progress.Updates(), wrong);
    std::printf("  all applied: %s\n", delivered && finished == kResults && wrong == 0 ? "yes" : "NO");
    GetChannelMap().Erase(channel->id);
    SetProgressSink(nullptr);
    engine.Reset();
}

// Sleeps 50 ms at a time beside the batch, under the same load and the same timer: Wine's
// sleeps last longer than asked, by an amount that depends on the machine's load.
class PauseReference {
public:
    PauseReference() : thread_([this] { Run(); }) {}
    ~PauseReference() { Stop(); }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    double MeanPauseSeconds() const { return pauses_ > 0 ? seconds_ / pauses_ : 0.05; }

private:
    void Run()
    {
        const auto start = Clock::now();
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ++pauses_;
            seconds_ = SecondsSince(start);
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<int> pauses_{0};
    std::atomic<double> seconds_{0.0};
    std::thread thread_;
};

void BenchPacing(EngineDoubleClient& engine)
{
    constexpr int kNodes = 1000;
    constexpr int kLimit = 100;
    constexpr int kAnswerMs = 20;
    engine.Reset();
    AppSettings& settings = GetSettings();
    const int savedLimit = settings.verifythread;
    settings.verifythread = kLimit;
    settings.FinishedTestCount = 0;
    CountingProgress progress;
    SetProgressSink(&progress);
    ChannelPtr channel = MakeChannel(kNodes);
    engine.ScriptEvent("GoTestlatency", kAnswerMs, LatencyResult, "{arg3}", "",
                       "{arg2}\b\b\b5000000\b\b100\b");

    JobRecord job;
    job.code = LatencyBatchJob;
    job.channelId = std::to_string(channel->id);
    job.number = -1;
    job.param = reinterpret_cast<std::uintptr_t>(&channel->nodes);
    // The most tests in flight (started, not yet answered), seen by a watcher every 2 ms.
    std::atomic<bool> batchDone{false};
    std::atomic<int> maxInFlight{0};
    std::thread watcher([&] {
        while (!batchDone) {
            int inFlight = 0;
            {
                std::lock_guard<std::mutex> lock(channel->mutex);
                for (const NodePtr& node : channel->nodes)
                    if (node->testPhase == 5 && node->progress < 1.0f) ++inFlight;
            }
            if (inFlight > maxInFlight) maxInFlight = inFlight;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    PauseReference reference;
    const auto start = Clock::now();
    RunJob(job);
    const double seconds = SecondsSince(start);
    reference.Stop();
    batchDone = true;
    watcher.join();
    const double pause = reference.MeanPauseSeconds();
    const bool delivered = engine.WaitForEvents(10000);

    int answered = 0;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        for (const NodePtr& node : channel->nodes)
            if (node->latency > 4.99f && node->latency < 5.01f) ++answered;
    }
    const double expected = kNodes * pause;
    std::printf("latency batch: %d nodes, concurrency %d, answers after %d ms\n", kNodes, kLimit, kAnswerMs);
    std::printf("  a 50 ms pause lasted %.2f ms beside it; %d pauses: %.2f s\n", pause * 1000, kNodes, expected);
    std::printf("  batch took %.2f s: %.2f s (%.1f%%) beyond its pauses, %.3f ms per start\n", seconds,
                seconds - expected, (seconds - expected) / expected * 100, (seconds - expected) / kNodes * 1000);
    std::printf("  tests started %zu, answered %d, finished-test counter %d, most in flight %d%s\n",
                engine.CallsNamed("GoTestlatency").size(), answered, settings.FinishedTestCount.load(),
                maxInFlight.load(), delivered ? "" : " (delivery timed out)");
    GetChannelMap().Erase(channel->id);
    settings.verifythread = savedLimit;
    SetProgressSink(nullptr);
    engine.Reset();
}

}  // namespace

int main(int argc, char** argv)
{
    const char* filter = argc > 1 ? argv[1] : "";
    EngineBinding* binding = BindEngine();
    EngineDoubleClient engine(binding != nullptr ? binding->module : nullptr);
    if (!engine.Ready()) {
        std::printf("engine double not loaded\n");
        return 1;
    }
    if (std::strstr("results", filter) != nullptr) {
        std::printf("== results\n");
        BenchResults(engine);
        std::fflush(stdout);
    }
    if (std::strstr("pacing", filter) != nullptr) {
        std::printf("== pacing\n");
        BenchPacing(engine);
        std::fflush(stdout);
    }
    return 0;
}
