// Worker threads: counted while they run, awaited by tests and the shutdown, joined by the
// registry (never detached), their faults caught; and the work pool's threads beside them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "common/work_pool.h"
#include "common/worker_threads.h"

namespace {

TEST(WorkerThreads, EveryWorkerIsAwaited)
{
    std::atomic<int> done{0};
    constexpr int count = 64;
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(StartWorker("test", [&done, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 4));
            done.fetch_add(1);
        }));
    }
    ASSERT_TRUE(WaitForWorkers(30000));
    EXPECT_EQ(done.load(), count);
    EXPECT_EQ(RunningWorkerCount(), 0u);
}

TEST(WorkerThreads, WaitEndsOnTimeWhileAWorkerRuns)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(StartWorker("held", [released] { released.wait(); }));
    EXPECT_FALSE(WaitForWorkers(50));
    EXPECT_EQ(RunningWorkerCount(), 1u);
    release.set_value();
    EXPECT_TRUE(WaitForWorkers(30000));
    EXPECT_EQ(RunningWorkerCount(), 0u);
}

// What a worker holds is let go before it counts as ended: a test that waited may free what
// the worker's captures point into.
TEST(WorkerThreads, CapturesAreReleasedBeforeTheWaitEnds)
{
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    ASSERT_TRUE(StartWorker("holder", [held] { EXPECT_EQ(*held, 7); }));
    held.reset();
    ASSERT_TRUE(WaitForWorkers(30000));
    EXPECT_TRUE(watch.expired());
}

TEST(WorkerThreads, FaultsAreCaughtReportedAndTheProcessGoesOn)
{
    struct Case {
        const char* name;
        void (*body)();
    };
    const Case cases[] = {
        {"standard exception", [] { throw std::runtime_error("broken"); }},
        {"other exception", [] { throw 42; }},
        {"allocation", [] { throw std::bad_alloc(); }},
    };
    for (const Case& c : cases) {
        const std::size_t before = ThreadFaultCount();
        ASSERT_TRUE(StartWorker(c.name, c.body)) << c.name;
        ASSERT_TRUE(WaitForWorkers(30000)) << c.name;
        EXPECT_EQ(ThreadFaultCount(), before + 1) << c.name;
    }
    // The same catch around a thread the caller owns.
    const std::size_t before = ThreadFaultCount();
    std::thread owned([] { RunGuarded("owned", [] { throw std::logic_error("owned"); }); });
    owned.join();
    EXPECT_EQ(ThreadFaultCount(), before + 1);
    std::atomic<bool> ran{false};
    ASSERT_TRUE(StartWorker("after", [&ran] { ran = true; }));
    ASSERT_TRUE(WaitForWorkers(30000));
    EXPECT_TRUE(ran.load());
}

// Short workers ending all the time beside threads that are joined, as the settings save joins
// its writer and reader while lookups and jobs come and go. A detached thread that ended before
// its detach once handed its record on while still ending, and a later join failed with
// "No such process".
TEST(WorkerThreads, JoinsHoldWhileShortWorkersComeAndGo)
{
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::thread churn([&] {
        while (!stop.load()) {
            if (StartWorker("short", [] {})) started.fetch_add(1);
        }
    });
    int joined = 0;
    try {
        for (int i = 0; i < 60; ++i) {
            std::thread first([] {});
            std::thread second([] { std::this_thread::yield(); });
            first.join();
            second.join();
            ++joined;
        }
    } catch (const std::system_error& fault) {
        ADD_FAILURE() << "join failed: " << fault.what();
    }
    stop = true;
    churn.join();
    EXPECT_EQ(joined, 60);
    EXPECT_GT(started.load(), 0);
    EXPECT_TRUE(WaitForWorkers(30000));
}

TEST(WorkPool, PartsRunAndTheirFaultsReachTheirFutures)
{
    for (unsigned threads : {1u, 3u, 0u}) {  // 0: one per hardware thread
        std::vector<std::future<void>> parts;
        std::atomic<int> ran{0};
        {
            WorkPool pool(threads);
            EXPECT_GE(pool.ThreadCount(), 1u);
            for (int i = 0; i < 20; ++i) {
                parts.push_back(pool.Submit([&ran, i] {
                    ran.fetch_add(1);
                    if (i == 7) throw std::runtime_error("part 7");
                }));
            }
            for (int i = 0; i < 20; ++i) {
                if (i == 7) EXPECT_THROW(parts[i].get(), std::runtime_error) << threads;
                else EXPECT_NO_THROW(parts[i].get()) << threads;
            }
        }
        EXPECT_EQ(ran.load(), 20) << threads;
    }
}

// A pool's queue runs to its end before the pool is gone, also what is queued last.
TEST(WorkPool, DestructionRunsWhatIsQueued)
{
    std::atomic<int> ran{0};
    {
        WorkPool pool(2);
        for (int i = 0; i < 50; ++i) pool.Submit([&ran] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 50);
}

}  // namespace
