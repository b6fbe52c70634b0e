#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_events.h"
#include "engine/job_dispatcher.h"
#include "settings/app_settings.h"
#include "tests/engine/job_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// The final latency report the double sends for every GoTestlatency call: the call's tag
// (argument 2) echoed, 5 ms, 100 percent; the index is the call's (argument 3).
const char* const kLatencyReport = "{arg2}\b\b\b5000000\b\b100\b";
// The final validity report for GoAddFastVerify (tag argument 1, index argument 2).
const char* const kValidityReport = "{arg1}\b\b200\b7000000\b\b100\b";

class BatchTest : public DoubleTest {
protected:
    void SetUp() override
    {
        DoubleTest::SetUp();
        AppSettings& s = GetSettings();
        saved = {s.verifythread, s.verifytimeout, s.speedthread, s.speedtimeout, s.fragment, s.speedtestdown,
                 s.speedtestup};
        savedUrl = s.speedtesturl;
        s.FinishedTestCount = 0;
        GetJobQueue().ClearJobAbort();
    }
    void TearDown() override
    {
        AppSettings& s = GetSettings();
        s.verifythread = saved[0], s.verifytimeout = saved[1], s.speedthread = saved[2], s.speedtimeout = saved[3];
        s.fragment = static_cast<std::uint8_t>(saved[4]), s.speedtestdown = static_cast<std::uint8_t>(saved[5]);
        s.speedtestup = static_cast<std::uint8_t>(saved[6]);
        s.speedtesturl = savedUrl;
        s.FinishedTestCount = 0;
        GetJobQueue().ClearJobAbort();
        DoubleTest::TearDown();
    }
    static JobRecord Job(std::int32_t code, const TestChannel& channel)
    {
        JobRecord job;
        job.code = code;
        job.channelId = channel.Id();
        job.number = -1;
        job.param = channel.ListParam();
        return job;
    }

    RecordingProgress progress;
    std::vector<int> saved;
    std::string savedUrl;
};

// Counts the tests in flight (started and not yet answered) by looking at the nodes, every
// millisecond, and keeps the largest count seen.
class InFlightMonitor {
public:
    explicit InFlightMonitor(TestChannel& channel) : channel_(channel), thread_([this] { Run(); }) {}
    ~InFlightMonitor() { Stop(); }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int Max() const { return max_.load(); }

private:
    void Run()
    {
        while (!stop_) {
            int inFlight = 0;
            {
                std::lock_guard<std::mutex> lock(channel_.channel->mutex);
                for (const NodePtr& node : channel_.channel->nodes)
                    if (node->testPhase == 5 && node->progress < 1.0f) ++inFlight;
            }
            if (inFlight > max_) max_ = inFlight;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    TestChannel& channel_;
    std::atomic<bool> stop_{false};
    std::atomic<int> max_{0};
    std::thread thread_;
};

TEST_F(BatchTest, SmallListStartsEveryTestWithoutWaiting)
{
    TestChannel channel(5);
    // The results come long after the five 50 ms pauses: a batch that waited on them would end
    // only after they were all in.
    engine().ScriptEvent("GoTestlatency", 5000, LatencyResult, "{arg3}", "", kLatencyReport);
    ASSERT_TRUE(RunJobWithin(Job(LatencyBatchJob, channel), 60000));
    EXPECT_EQ(GetSettings().FinishedTestCount.load(), 0) << "the batch waited on its results";
    auto calls = engine().CallsNamed("GoTestlatency");
    ASSERT_EQ(calls.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        NodePtr node = channel.Node(i);
        EXPECT_EQ(calls[i].args[0], "callback");
        EXPECT_EQ(calls[i].args[2], FormatTestTag(channel.Id(), node->id, "mainprogress", "", 9, ""));
        EXPECT_EQ(calls[i].args[3], std::to_string(i));
        EXPECT_EQ(calls[i].args[4], node->link);
        EXPECT_EQ(calls[i].args[5], "9");
    }
    EXPECT_TRUE(engine().CallsNamed("GoNumGoroutine").empty());  // only from index 51 on
    ProxyNode started = channel.Copy(0);
    EXPECT_EQ(started.testPhase, 5);
    EXPECT_FLOAT_EQ(started.progress, 0.01f);
    auto starts = progress.Named("start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].count, 5);
    EXPECT_EQ(starts[0].timeoutMs, 300000);
    ASSERT_TRUE(engine().WaitForEvents(60000));
    EXPECT_EQ(GetSettings().FinishedTestCount.load(), 5);
    EXPECT_FLOAT_EQ(channel.Copy(4).latency, 5.0f);
}

TEST_F(BatchTest, ConcurrencyBoundIsTheLimitPlusOne)
{
    GetSettings().verifythread = 2;
    TestChannel channel(8);
    engine().ScriptEvent("GoTestlatency", 400, LatencyResult, "{arg3}", "", kLatencyReport);
    InFlightMonitor monitor(channel);
    ASSERT_TRUE(RunJobWithin(Job(LatencyBatchJob, channel)));
    ASSERT_TRUE(engine().WaitForEvents(5000));
    monitor.Stop();
    EXPECT_EQ(monitor.Max(), 3);  // reached, never passed
    EXPECT_EQ(engine().CallsNamed("GoTestlatency").size(), 8u);
    EXPECT_EQ(GetSettings().FinishedTestCount.load(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(channel.Copy(i).latency, 5.0f) << i;
}

TEST_F(BatchTest, EscapeStopsNewStartsWhileStartedResultsStillApply)
{
    GetSettings().verifythread = 1;
    TestChannel channel(6);
    engine().ScriptEvent("GoAddFastVerify", 600, VerifyDone, "{arg2}", "", kValidityReport);
    JobRun batch(Job(ValidityBatchJob, channel));
    ASSERT_TRUE(engine().WaitForCalls("GoAddFastVerify", 2, 3000));
    GetJobQueue().RequestJobAbort();  // Escape while the batch waits for a free slot
    ASSERT_TRUE(batch.Wait(3000));
    ASSERT_TRUE(engine().WaitForEvents(5000));
    auto calls = engine().CallsNamed("GoAddFastVerify");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[1], FormatTestTag(channel.Id(), channel.Node(0)->id, "mainprogress", "globalwebtest", 9, ""));
    EXPECT_EQ(calls[0].args[9], "0");  // no fragment
    for (int i = 0; i < 2; ++i) {
        ProxyNode node = channel.Copy(i);
        EXPECT_EQ(node.globalweb, 1) << i;
        EXPECT_EQ(node.testDone, 1) << i;
        EXPECT_FLOAT_EQ(node.latency, 7.0f) << i;
    }
    EXPECT_EQ(channel.Copy(2).testPhase, 0);  // never started
    EXPECT_EQ(GetSettings().FinishedTestCount.load(), 2);

    // The next batch clears the request when it starts. Its tests answer too: with the limit 1
    // it waits for them after its second start.
    engine().Reset();
    engine().ScriptEvent("GoAddFastVerify", 20, VerifyDone, "{arg2}", "", kValidityReport);
    ASSERT_TRUE(RunJobWithin(Job(ValidityBatchJob, channel)));
    EXPECT_EQ(engine().CallsNamed("GoAddFastVerify").size(), 6u);
    ASSERT_TRUE(engine().WaitForEvents(5000));
    EXPECT_EQ(GetSettings().FinishedTestCount.load(), 6);
}

TEST_F(BatchTest, ResultsOfNodesGoneFromTheListStillFreeTheirSlots)
{
    // With the limit 1 the batch waits after its second start until a result comes in. Both
    // started nodes are replaced before their results arrive: the results find no node, and
    // only if they are counted all the same can the batch go on to the last two nodes.
    struct Case {
        std::int32_t code;
        const char* call;
        int type;
        const char* indexArg;
        const char* report;
    };
    const Case cases[] = {
        {LatencyBatchJob, "GoTestlatency", LatencyResult, "{arg3}", kLatencyReport},
        {ValidityBatchJob, "GoAddFastVerify", VerifyDone, "{arg2}", kValidityReport},
    };
    GetSettings().verifythread = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        engine().Reset();
        GetSettings().FinishedTestCount = 0;
        TestChannel channel(4);
        engine().ScriptEvent(c.call, 300, c.type, c.indexArg, "", c.report);
        JobRun batch(Job(c.code, channel));
        ASSERT_TRUE(engine().WaitForCalls(c.call, 2, 3000));
        {
            std::lock_guard<std::mutex> lock(channel.channel->mutex);
            channel.channel->nodes[0] = TestChannel::MakeNode(10);
            channel.channel->nodes[1] = TestChannel::MakeNode(11);
        }
        ASSERT_TRUE(batch.Wait(5000)) << "the batch kept waiting for results it had received";
        ASSERT_TRUE(engine().WaitForEvents(5000));
        EXPECT_EQ(engine().CallsNamed(c.call).size(), 4u);
        EXPECT_EQ(GetSettings().FinishedTestCount.load(), 4);
        EXPECT_EQ(channel.Copy(0).testPhase, 0);  // the replacements were never tested
        EXPECT_GT(channel.Copy(3).latency, 0.0f);  // the last node got its result
    }
}

// Tests were tagged with the active group's name and their results looked up in the stored list
// of that name: nodes added to the live list since the group was chosen kept no result, and a
// batch over another group lost all of them. The tag names the list tested.
TEST_F(BatchTest, EveryResultReachesTheNodeInTheListTested)
{
    struct Kind {
        std::int32_t code;
        const char* call;
        int type;
        const char* indexArg;
        const char* data;
        const char* report;
    };
    const Kind kinds[] = {
        {LatencyBatchJob, "GoTestlatency", LatencyResult, "{arg3}", "", kLatencyReport},
        {ValidityBatchJob, "GoAddFastVerify", VerifyDone, "{arg2}", "", kValidityReport},
        // The final speed report carries the tag in `data`; "false" is a failed test, which
        // still finishes the node.
        {SpeedBatchJob, "GoTestProxySpeed", SpeedTestResult, "{arg3}", "{arg2}", "false"},
    };
    for (const Kind& kind : kinds) {
        for (const char* listName : {"live", "other"}) {
            SCOPED_TRACE(std::string(kind.call) + " over the " + listName + " list");
            engine().Reset();
            GetSettings().FinishedTestCount = 0;
            TestChannel channel;
            NodeList* tested = nullptr;
            {
                std::lock_guard<std::mutex> lock(channel.channel->mutex);
                Channel& c = *channel.channel;
                c.activeGroup = "main";
                c.groups["main"] = {TestChannel::MakeNode(0), TestChannel::MakeNode(1)};
                c.nodes = c.groups["main"];
                c.nodes.push_back(TestChannel::MakeNode(2));  // added since "main" was chosen
                c.nodes.push_back(TestChannel::MakeNode(3));
                c.groups["other"] = {TestChannel::MakeNode(4), TestChannel::MakeNode(5), TestChannel::MakeNode(6)};
                tested = std::string(listName) == "live" ? &c.nodes : &c.groups["other"];
            }
            engine().ScriptEvent(kind.call, 10, kind.type, kind.indexArg, kind.data, kind.report);
            JobRecord job = Job(kind.code, channel);
            job.param = reinterpret_cast<std::uintptr_t>(tested);
            ASSERT_TRUE(RunJobWithin(job));
            ASSERT_TRUE(engine().WaitForEvents(5000));
            std::lock_guard<std::mutex> lock(channel.channel->mutex);
            ASSERT_EQ(engine().CallsNamed(kind.call).size(), tested->size());
            for (const NodePtr& node : *tested) {
                if (kind.type == SpeedTestResult)
                    EXPECT_EQ(node->testPhase, 255) << node->link;
                else
                    EXPECT_GT(node->latency, 0.0f) << node->link;
            }
            EXPECT_EQ(GetSettings().FinishedTestCount.load(), static_cast<int>(tested->size()));
        }
    }
}

TEST_F(BatchTest, StopValueEndsTheBatchBeforeItsNextTest)
{
    GetSettings().verifythread = 100;
    TestChannel channel(10);
    JobRun batch(Job(LatencyBatchJob, channel));
    ASSERT_TRUE(engine().WaitForCalls("GoTestlatency", 3, 3000));
    GetSettings().FinishedTestCount = kBatchStopValue;
    ASSERT_TRUE(batch.Wait(3000));
    EXPECT_LE(engine().CallsNamed("GoTestlatency").size(), 4u);
}

TEST_F(BatchTest, FragmentValidityTestsOnlyTlsNodes)
{
    TestChannel channel(301);
    channel.Node(300)->tls = "tls";
    const auto begin = Clock::now();
    ASSERT_TRUE(RunJobWithin(Job(FragmentValidityBatchJob, channel), 60000));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
    auto calls = engine().CallsNamed("GoAddFastVerify");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[2], "300");
    EXPECT_EQ(calls[0].args[1], FormatTestTag(channel.Id(), channel.Node(300)->id, "mainprogress", "", 9, ""));
    EXPECT_EQ(calls[0].args[9], "1");  // through a TLS fragment
    auto starts = progress.Named("start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].count, 1);
    // A pause for each of the 300 nodes left out would take 15 s: the bound is half of that.
    EXPECT_LT(elapsed, 7500) << "the nodes left out were paused for";
    EXPECT_EQ(channel.Copy(0).testPhase, 0);
    EXPECT_EQ(channel.Copy(300).testPhase, 6);
}

TEST_F(BatchTest, EngineLoadIsConsultedFromIndex51On)
{
    GetSettings().verifythread = 1000;
    TestChannel channel(60);
    ASSERT_TRUE(RunJobWithin(Job(ValidityBatchJob, channel)));
    EXPECT_EQ(engine().CallsNamed("GoAddFastVerify").size(), 60u);
    EXPECT_EQ(engine().CallsNamed("GoNumGoroutine").size(), 9u);  // indexes 51 to 59
}

TEST_F(BatchTest, SpeedBatchChoosesTheCallPerNode)
{
    AppSettings& settings = GetSettings();
    settings.fragment = 1;
    settings.speedtestdown = 1;
    settings.speedtestup = 1;
    settings.speedtesturl = "http://up.example";
    TestChannel channel(3);
    channel.Node(1)->tls = "tls";
    channel.Node(1)->fragmentOnly = 2;
    channel.Node(2)->tls = "tls";  // TLS, but not fragment-only
    channel.Node(0)->location.ip = "198.51.100.7";
    ASSERT_TRUE(RunJobWithin(Job(SpeedBatchJob, channel)));
    auto speed = engine().CallsNamed("GoTestProxySpeed");
    auto xray = engine().CallsNamed("GoSpeedByxray");
    ASSERT_EQ(speed.size(), 2u);
    ASSERT_EQ(xray.size(), 1u);
    EXPECT_EQ(speed[0].args[3], "0");
    EXPECT_EQ(speed[0].args[5], "198.51.100.7");
    EXPECT_EQ(speed[0].args[6], "30");
    EXPECT_EQ(speed[0].args[7], "http://up.example");
    EXPECT_EQ(speed[0].args[8], "3");  // both directions
    EXPECT_EQ(xray[0].args[2], GetChannelKey(*channel.channel));
    EXPECT_EQ(xray[0].args[3], "1");
    EXPECT_EQ(xray[0].args[5], channel.Node(1)->link);
    EXPECT_EQ(channel.Copy(0).testPhase, 1);
    EXPECT_EQ(progress.Named("start")[0].count, 3);

    settings.speedtestdown = 0;
    engine().Reset();
    ASSERT_TRUE(RunJobWithin(Job(SpeedBatchJob, channel)));
    EXPECT_EQ(engine().CallsNamed("GoTestProxySpeed")[0].args[8], "2");
    EXPECT_EQ(channel.Copy(0).testPhase, 2);
}

TEST_F(BatchTest, NoChannelOrForeignListStartsNothing)
{
    TestChannel channel(3);
    JobRecord job = Job(LatencyBatchJob, channel);
    for (const char* id : {"-1", "", "x1", "99999999999"}) {
        job.channelId = id;
        ASSERT_TRUE(RunJobWithin(job));
    }
    job = Job(LatencyBatchJob, channel);
    job.channelId = std::to_string(channel.channel->id + 5);
    ASSERT_TRUE(RunJobWithin(job));
    NodeList foreign = {TestChannel::MakeNode(1)};
    job = Job(LatencyBatchJob, channel);
    job.param = reinterpret_cast<std::uintptr_t>(&foreign);
    ASSERT_TRUE(RunJobWithin(job));
    job.param = 0;
    ASSERT_TRUE(RunJobWithin(job));
    EXPECT_TRUE(engine().CallsNamed("GoTestlatency").empty());

    // A group list of the channel is a list the batch may walk.
    {
        std::lock_guard<std::mutex> lock(channel.channel->mutex);
        channel.channel->groups["g"] = {TestChannel::MakeNode(7)};
    }
    job.param = reinterpret_cast<std::uintptr_t>(&channel.channel->groups["g"]);
    ASSERT_TRUE(RunJobWithin(job));
    EXPECT_EQ(engine().CallsNamed("GoTestlatency").size(), 1u);
}

// A filtered view's list is none of the channel's: the job carries its nodes and walks exactly
// them, in the view's order; the results reach the nodes of the live list.
TEST_F(BatchTest, JobsOwnListIsWalkedInItsOrder)
{
    TestChannel channel(5);
    engine().ScriptEvent("GoTestlatency", 2000, LatencyResult, "{arg3}", "", kLatencyReport);
    JobRecord job = Job(LatencyBatchJob, channel);
    job.param = 0;
    job.nodes = std::make_shared<const NodeList>(NodeList{channel.Node(3), channel.Node(1)});
    ASSERT_TRUE(RunJobWithin(job));
    const auto calls = engine().CallsNamed("GoTestlatency");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[4], channel.Node(3)->link);
    EXPECT_EQ(calls[1].args[4], channel.Node(1)->link);
    EXPECT_EQ(calls[0].args[2], FormatTestTag(channel.Id(), channel.Node(3)->id, "mainprogress", "", 9, ""));
    const auto starts = progress.Named("start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].count, 2);
    ASSERT_TRUE(engine().WaitForEvents(5000));
    EXPECT_EQ(GetSettings().FinishedTestCount.load(), 2);
    EXPECT_FLOAT_EQ(channel.Copy(3).latency, 5.0f);
    EXPECT_FLOAT_EQ(channel.Copy(1).latency, 5.0f);
    EXPECT_EQ(channel.Copy(0).testPhase, 0);

    // Not while the channel is closed.
    GetChannelMap().Erase(channel.channel->id);
    ASSERT_TRUE(RunJobWithin(job));
    EXPECT_EQ(engine().CallsNamed("GoTestlatency").size(), 2u);
}

TEST_F(BatchTest, ClosedChannelEndsTheBatch)
{
    auto channel = std::make_unique<TestChannel>(10);
    JobRun batch(Job(LatencyBatchJob, *channel));
    ASSERT_TRUE(engine().WaitForCalls("GoTestlatency", 2, 3000));
    GetChannelMap().Erase(channel->channel->id);  // closed while the batch runs
    ASSERT_TRUE(batch.Wait(3000));
    EXPECT_LE(engine().CallsNamed("GoTestlatency").size(), 3u);
}

}  // namespace
