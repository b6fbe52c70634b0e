// The worker pool: a burst of blocking tasks gets as many workers as the ceiling allows, the
// rest wait their turn, and every task runs exactly once.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <vector>

#include "proxycore/net/net_base.h"
#include "proxycore/net/task_pool.h"

using namespace proxycore::net;

TEST(TaskPool, BurstGrowsToTheCeilingAndRunsEveryTaskOnce) {
    const int ceiling = 24, tasks = 100;
    TaskPool pool(ceiling);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> running{0}, peak{0}, done{0};
    std::vector<std::atomic<int>> runs(tasks);
    for (int i = 0; i < tasks; ++i) {
        ASSERT_TRUE(pool.Submit([&, i] {
            int now = running.fetch_add(1) + 1;
            for (int p = peak.load(); now > p && !peak.compare_exchange_weak(p, now);) {
            }
            WaitForSingleObject(release, 20000);
            runs[static_cast<size_t>(i)].fetch_add(1);
            running.fetch_sub(1);
            done.fetch_add(1);
        }));
    }
    EXPECT_EQ(pool.Pending(), tasks);
    // Workers start one another; all of them end up blocked in a task.
    for (int waited = 0; running.load() < ceiling && waited < 15000; waited += 20) Sleep(20);
    EXPECT_EQ(running.load(), ceiling);
    EXPECT_LE(pool.Threads(), ceiling);
    SetEvent(release);
    for (int waited = 0; done.load() < tasks && waited < 15000; waited += 20) Sleep(20);
    EXPECT_EQ(done.load(), tasks);
    EXPECT_EQ(peak.load(), ceiling);
    for (auto& r : runs) EXPECT_EQ(r.load(), 1);
    EXPECT_EQ(pool.Pending(), 0);
    pool.Shutdown();
    EXPECT_EQ(pool.Threads(), 0);
    EXPECT_FALSE(pool.Submit([] {}));
    CloseHandle(release);
}
