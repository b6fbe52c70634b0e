#pragma once
// Shared by the job, batch and event tests: the engine double loaded through the real binding,
// reset before each test.
#include <gtest/gtest.h>

#include "common/worker_threads.h"
#include "engine/engine_binding.h"
#include "tests/double/engine_double_client.h"

// The binding of this process, bound once (loads the double beside the executable).
inline EngineDoubleClient& DoubleEngine()
{
    static EngineDoubleClient client(BindEngine()->module);
    return client;
}

// Resets the double before each test; a missing double fails the test.
class DoubleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DoubleEngine().Ready()) << "engine double not loaded";
        DoubleEngine().Reset();
    }
    void TearDown() override
    {
        // No scripted event is delivered from here on, so none starts a worker; the workers the
        // test caused (lookups, node adds, jobs) read the fixture's sinks and hooks: they end
        // before the fixture does.
        if (DoubleEngine().Ready()) DoubleEngine().Reset();
        EXPECT_TRUE(WaitForWorkers(30000)) << RunningWorkerCount() << " workers still running";
    }
    EngineDoubleClient& engine() { return DoubleEngine(); }
};

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/channel_manager.h"
#include "engine/export_work.h"
#include "engine/job_dispatcher.h"
#include "engine/job_hooks.h"
#include "engine/job_queue.h"
#include "engine/progress_sink.h"
#include "settings/app_settings.h"

// One job run on a thread of its own, so that a test never waits on it without a bound: a
// batch that keeps waiting for results that never come would otherwise hang the whole test
// program. The run owns its thread and joins it: the job reads the test's channel and settings.
class JobRun {
public:
    explicit JobRun(JobRecord job)
    {
        auto finished = std::make_shared<std::promise<void>>();
        done_ = finished->get_future();
        thread_ = std::thread([job = std::move(job), finished] {
            RunGuarded("test job", [&job] { RunJob(job); });
            finished->set_value();
        });
    }
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;
    // A run nobody waited for is stopped before the test's channel and settings go away.
    ~JobRun()
    {
        if (!waited_) Wait(10000);
        if (thread_.joinable()) thread_.join();
    }

    // True when the job ended within `timeoutMs`. A job still running then is told to stop, as
    // Escape and the stop command would, and joined; the test fails on false.
    bool Wait(int timeoutMs)
    {
        waited_ = true;
        const bool ended = done_.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
        if (!ended) {
            GetSettings().FinishedTestCount = kBatchStopValue;
            GetJobQueue().RequestJobAbort();
        }
        if (thread_.joinable()) thread_.join();
        return ended;
    }

private:
    std::future<void> done_;
    std::thread thread_;
    bool waited_ = false;
};

// Runs the job and waits at most `timeoutMs` for it (see JobRun).
inline bool RunJobWithin(JobRecord job, int timeoutMs = 10000)
{
    JobRun run(std::move(job));
    return run.Wait(timeoutMs);
}

// A channel put straight into the channel map (no engine start), taken out again at the end.
class TestChannel {
public:
    explicit TestChannel(int nodeCount = 0)
    {
        static std::atomic<std::int32_t> nextId{700000};
        channel = std::make_shared<Channel>();
        channel->id = nextId.fetch_add(1);
        SetChannelListenHost(*channel, "127.0.0.1");
        channel->port = 2080;
        for (int i = 0; i < nodeCount; ++i) channel->nodes.push_back(MakeNode(i));
        GetChannelMap().Insert(channel);
    }
    ~TestChannel() { GetChannelMap().Erase(channel->id); }
    TestChannel(const TestChannel&) = delete;
    TestChannel& operator=(const TestChannel&) = delete;

    std::string Id() const { return std::to_string(channel->id); }
    std::uintptr_t ListParam() const { return reinterpret_cast<std::uintptr_t>(&channel->nodes); }
    NodePtr Node(std::size_t i)
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        return channel->nodes.at(i);
    }
    // A copy of node i taken under the channel's mutex.
    ProxyNode Copy(std::size_t i)
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        return *channel->nodes.at(i);
    }

    static NodePtr MakeNode(int i)
    {
        auto node = std::make_shared<ProxyNode>();
        node->id = NextNodeId();
        node->scheme = "vmess";
        node->server = "10.0.0." + std::to_string(i % 250);
        node->port = 1000 + i;
        node->key = node->server + ":" + std::to_string(node->port);
        node->link = "vmess://node" + std::to_string(i);
        return node;
    }

    ChannelPtr channel;
};

// Records the progress calls of the code under test (installed for the fixture's life).
class RecordingProgress : public ProgressSink {
public:
    struct Call {
        std::string what;  // "start" or "item"
        int count = 0;     // item count, or percent
        std::string name;
        std::string message;
        int index = 0;     // item index, or channel id for a start
        int timeoutMs = 0;
        bool library = false;  // a start fed by the library, or a report of its events
    };
    RecordingProgress() { SetProgressSink(this); }
    ~RecordingProgress() override { SetProgressSink(nullptr); }
    void StartProgress(int itemCount, const std::string& name, const std::string& message, int ownershipMark,
                       int channelId, int timeoutMs, ProgressFeed feed) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back({"start", itemCount, name, message, channelId, timeoutMs, feed == ProgressFeed::Library});
    }
    void UpdateProgressItem(int percent, const std::string& name, int item, int timeoutMs, ProgressReport from) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back({"item", percent, name, std::string(), item, timeoutMs, from == ProgressReport::Library});
    }
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<Call> Named(const std::string& what)
    {
        std::vector<Call> out;
        for (const Call& call : Calls())
            if (call.what == what) out.push_back(call);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<Call> calls_;
};

// Replaces the job hooks for a test and puts the previous ones back.
class ScopedJobHooks {
public:
    ScopedJobHooks() : saved_(GetJobHooks()) {}
    ~ScopedJobHooks() { GetJobHooks() = saved_; }
    JobHooks& hooks() { return GetJobHooks(); }

private:
    JobHooks saved_;
};

// An export prepared by a test: fixed contents, and the order in which the job asked for them.
class FixedExportWork : public ExportWork {
public:
    FixedExportWork(std::vector<std::string> names, std::vector<std::string> contents)
        : names_(std::move(names)), contents_(std::move(contents))
    {
    }
    std::size_t TemplateCount() const override { return names_.size(); }
    std::string TemplateName(std::size_t index) const override { return names_.at(index); }
    std::string BuildContent(std::size_t index) override
    {
        built.push_back(index);
        return contents_.at(index);
    }
    std::vector<std::size_t> built;

private:
    std::vector<std::string> names_;
    std::vector<std::string> contents_;
};
