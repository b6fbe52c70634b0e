// The end of a worker's progress record: the items it has not reported are reported done however
// it leaves, so that a "mainprogress" record never stands short and holds back every batch.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/worker_threads.h"
#include "tests/engine/job_test_support.h"

namespace {

std::vector<int> ItemsDone(RecordingProgress& progress)
{
    std::vector<int> items;
    for (const RecordingProgress::Call& call : progress.Named("item")) {
        EXPECT_EQ(call.count, 100);
        EXPECT_EQ(call.name, "mainprogress");
        items.push_back(call.index);
    }
    return items;
}

TEST(FinishProgressItems, ReportsWhatTheWorkerLeftOpen)
{
    struct Case {
        const char* name;
        std::size_t first, end;       // the range at the start
        std::size_t movedFirst, movedEnd;  // where the worker had got to when it left
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"nothing reported yet", 0, 3, 0, 3, {0, 1, 2}},
        {"reported from the front", 0, 4, 2, 4, {2, 3}},
        {"reported from the back", 0, 4, 0, 1, {0}},
        {"everything reported", 0, 4, 4, 4, {}},
        {"empty record", 0, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        RecordingProgress progress;
        {
            FinishProgressItems finish(GetProgressSink(), "mainprogress", c.first, c.end);
            finish.first = c.movedFirst;
            finish.end = c.movedEnd;
        }
        EXPECT_EQ(ItemsDone(progress), c.expected) << c.name;
    }
}

TEST(FinishProgressItems, AWorkerThatThrowsStillEndsItsRecord)
{
    RecordingProgress progress;
    const std::size_t faults = ThreadFaultCount();
    ASSERT_TRUE(StartWorker("throwing lookup", [] {
        FinishProgressItems finish(GetProgressSink(), "mainprogress", 0, 3);
        GetProgressSink().UpdateProgressItem(100, "mainprogress", 0, -1);
        finish.first = 1;
        throw std::runtime_error("lookup failed");
    }));
    ASSERT_TRUE(WaitForWorkers(30000));
    EXPECT_EQ(ThreadFaultCount(), faults + 1);
    EXPECT_EQ(ItemsDone(progress), (std::vector<int>{0, 1, 2}));  // each item exactly once
}

}  // namespace
