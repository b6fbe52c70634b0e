/*
 * Tests the timed job queue, the batch stop check and the job dispatcher without real waiting or
 * dialogs. In the queue tests a record goes in through EnqueueJob, the test moves a plain tick
 * variable, and StartDueJobs hands the due records to a callback that only notes them. The stop
 * and dispatcher tests change process-wide state (installed queue, settings, hooks) and put it
 * back at the end, so that later tests start clean.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/job_dispatcher.h"
#include "engine/job_hooks.h"
#include "engine/job_queue.h"
#include "settings/app_settings.h"
#include "tests/engine/job_test_support.h"

namespace {

// A queue on a hand-moved clock that records the jobs it starts instead of running them.
struct QueueFixture {
    std::uint32_t now = 1000;
    std::vector<JobRecord> started;
    // Both lambdas capture `this`, so a fixture must stay where it was built: a copy's queue would
    // still read the clock and fill the list of the old object.
    JobQueue queue{[this] { return now; }, [this](JobRecord job) { started.push_back(job); }};

    std::vector<std::int32_t> StartedCodes() const
    {
        std::vector<std::int32_t> codes;
        for (const JobRecord& job : started) codes.push_back(job.code);
        return codes;
    }
};

TEST(JobQueueTest, RecordTakesArgumentsInCallerOrder)
{
    QueueFixture f;
    int list = 0;
    f.queue.EnqueueJob(49, "first", "123", -1, 0, reinterpret_cast<std::uintptr_t>(&list), "second");
    f.now += 1;
    f.queue.StartDueJobs();
    ASSERT_EQ(f.started.size(), 1u);
    const JobRecord& job = f.started[0];
    EXPECT_EQ(job.code, 49);
    EXPECT_EQ(job.text, "first");
    EXPECT_EQ(job.channelId, "123");
    EXPECT_EQ(job.number, -1);
    EXPECT_EQ(job.delayMs, 0);
    EXPECT_EQ(job.param, reinterpret_cast<std::uintptr_t>(&list));
    EXPECT_EQ(job.text2, "second");
    // The tick is taken when the job is queued, so it stays 1000 although the clock reads 1001 at
    // the start.
    EXPECT_EQ(job.enqueueTick, 1000u);
    EXPECT_EQ(f.queue.QueuedJobCount(), 0u);
}

TEST(JobQueueTest, DelaysAndOrder)
{
    QueueFixture f;
    f.queue.EnqueueJob(25, "", "0", -1, 0, 0, "");
    f.queue.EnqueueJob(23, "", "0", -1, 5000, 0, "");
    f.queue.EnqueueJob(21, "", "0", -1, 0, 0, "");

    f.queue.StartDueJobs();  // same tick as queued: a zero delay waits for the tick to move
    EXPECT_TRUE(f.started.empty());

    f.now += 1;
    f.queue.StartDueJobs();
    EXPECT_EQ(f.StartedCodes(), (std::vector<std::int32_t>{25, 21}));  // the later job is not held back
    EXPECT_EQ(f.queue.QueuedJobCount(), 1u);

    f.now = 1000 + 5000;  // elapsed equal to the delay: still waiting
    f.queue.StartDueJobs();
    EXPECT_EQ(f.started.size(), 2u);
    f.now += 1;
    f.queue.StartDueJobs();
    EXPECT_EQ(f.StartedCodes(), (std::vector<std::int32_t>{25, 21, 23}));
    // A second pass on the same tick starts nothing, because a started job has left the queue.
    f.queue.StartDueJobs();
    EXPECT_EQ(f.started.size(), 3u);
}

TEST(JobQueueTest, TickCounterWrapDoesNotStall)
{
    QueueFixture f;
    f.now = 0xFFFFFF00u;  // 256 ms before the wrap
    f.queue.EnqueueJob(28, "", "0", -1, 1000, 0, "");
    f.now = 0x00000100u;  // 512 ms later, past the wrap
    // Elapsed time has to be a 32-bit unsigned difference: 0x100 - 0xFFFFFF00 gives 0x200, or 512,
    // still below 1000. Widened to 64 bits it would be negative, and the job would not start after
    // the wrap.
    f.queue.StartDueJobs();
    EXPECT_TRUE(f.started.empty());
    f.now = 0xFFFFFF00u + 1001u;  // wraps to 0x2E9
    f.queue.StartDueJobs();
    EXPECT_EQ(f.started.size(), 1u);
}

TEST(JobQueueTest, NegativeDelayStartsAtOnce)
{
    QueueFixture f;
    f.queue.EnqueueJob(26, "", "0", -1, -5, 0, "");
    // The clock has not moved: 0 elapsed already exceeds -5, provided the comparison is signed.
    // Read as unsigned, -5 would be a wait of about 49 days.
    f.queue.StartDueJobs();
    EXPECT_EQ(f.started.size(), 1u);
}

TEST(JobQueueTest, DispatcherMayQueueFollowUpJobs)
{
    std::uint32_t now = 10;
    std::vector<std::int32_t> started;
    JobQueue* self = nullptr;
    JobQueue queue([&] { return now; },
                   [&](JobRecord job) {
                       started.push_back(job.code);
                       if (job.code == 21) self->EnqueueJob(23, "", "0", -1, 0, 0, "");
                   });
    // The callback reaches the queue through this pointer, so it must be set before the first
    // StartDueJobs.
    self = &queue;
    queue.EnqueueJob(21, "", "0", -1, 0, 0, "");
    now = 11;
    queue.StartDueJobs();
    // Job 21 is gone and the one left is its follow-up, queued at tick 11 during the pass; with
    // zero delay it has to wait for tick 12.
    EXPECT_EQ(queue.QueuedJobCount(), 1u);
    now = 12;
    queue.StartDueJobs();
    EXPECT_EQ(started, (std::vector<std::int32_t>{21, 23}));
}

TEST(JobQueueTest, AbortRequestAndBatchStop)
{
    JobQueue queue([] { return 0u; }, [](JobRecord) {});
    // The free functions below take no queue argument and work on the installed one. It is a
    // local, so it is uninstalled before the test returns.
    InstallJobQueue(&queue);
    AppSettings& settings = GetSettings();
    settings.FinishedTestCount = 0;
    EXPECT_FALSE(ShouldStopBatch());

    queue.RequestJobAbort();
    EXPECT_TRUE(IsJobAbortRequested());
    EXPECT_TRUE(ShouldStopBatch());
    ClearJobAbort();
    EXPECT_FALSE(ShouldStopBatch());

    // Each stop cause is raised alone, with the others cleared, so a true result can come only
    // from that one.
    settings.FinishedTestCount = kBatchStopValue;
    EXPECT_TRUE(ShouldStopBatch());
    settings.FinishedTestCount = 0;

    GetJobHooks().isQuitting = [] { return true; };
    EXPECT_TRUE(ShouldStopBatch());
    GetJobHooks().isQuitting = nullptr;
    EXPECT_FALSE(ShouldStopBatch());
    InstallJobQueue(nullptr);
}

class JobCodeTest : public DoubleTest {};

TEST_F(JobCodeTest, UnknownCodesEndWithoutEffect)
{
    // Codes outside the table reach RunJob and return at once: no dialog, no engine call.
    int dialogs = 0;
    // The replacement hooks capture the local counter by reference; without restoring this copy
    // they would outlive it.
    JobHooks saved = GetJobHooks();
    GetJobHooks().chooseSaveFile = [&](const std::string&, std::string&) { return ++dialogs, false; };
    GetJobHooks().chooseOpenFile = [&](const std::string&, std::string&) { return ++dialogs, false; };
    for (std::int32_t code : {0, 20, 27, 29, 31, 33, 40, 42, 47, 56, -1, 1000}) {
        JobRecord job;
        job.code = code;
        job.channelId = "1";
        RunJob(job);
    }
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(engine().Calls().empty());
    GetJobHooks() = saved;
}

}  // namespace
