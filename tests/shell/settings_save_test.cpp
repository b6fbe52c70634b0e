// Settings saves asked for by other processes: coalesced, finished on a worker from a copy made
// on the asking thread, and ended by the shutdown's own save, after which none starts.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/settings_save.h"

namespace {

// The saves' work: each waits until the test lets it finish, and the events are recorded in
// the order they happen.
class SaveScript {
public:
    SettingsSaveQueue::Prepare Prepare()
    {
        return [this] {
            const int number = ++prepared_;
            Record("copy " + std::to_string(number));
            copyThreads_.push_back(std::this_thread::get_id());
            return std::function<void()>([this, number] {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return released_ >= number; });
                events_.push_back("write " + std::to_string(number));
                if (number == throwOn_) throw std::runtime_error("disk full");
            });
        };
    }

    void Release(int number)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = number;
        changed_.notify_all();
    }

    void Record(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }

    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    int Prepared() const { return prepared_; }
    const std::vector<std::thread::id>& CopyThreads() const { return copyThreads_; }
    void ThrowOn(int number) { throwOn_ = number; }

private:
    std::mutex mutex_;  // guards released_, events_
    std::condition_variable changed_;
    int released_ = 0;
    std::vector<std::string> events_;
    int prepared_ = 0;  // asking thread only
    std::vector<std::thread::id> copyThreads_;
    int throwOn_ = 0;
};

// Polls as the main loop does until the queue has no save running.
void PollUntilIdle(SettingsSaveQueue& queue)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (queue.IsRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    queue.Poll();
}

TEST(SettingsSave, RequestsDuringASaveMakeOneMoreSaveCopiedOnTheAskingThread)
{
    SaveScript script;
    SettingsSaveQueue queue(script.Prepare());
    EXPECT_TRUE(queue.Request());
    EXPECT_TRUE(queue.IsRunning());
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(queue.Request());
    queue.Poll();  // the first still runs: nothing starts
    EXPECT_EQ(script.Prepared(), 1);
    EXPECT_TRUE(queue.IsWaiting());

    script.Release(1);
    PollUntilIdle(queue);  // the first finished: the one asked for meanwhile starts
    EXPECT_EQ(script.Prepared(), 2);
    EXPECT_FALSE(queue.IsWaiting());
    script.Release(2);
    PollUntilIdle(queue);
    EXPECT_EQ(queue.StartedCount(), 2);
    EXPECT_EQ(script.Events(), (std::vector<std::string>{"copy 1", "write 1", "copy 2", "write 2"}));
    // The copy of the second save was made after the first was written, on the asking thread.
    for (std::thread::id id : script.CopyThreads()) EXPECT_EQ(id, std::this_thread::get_id());

    // Idle again: a request starts at once.
    EXPECT_TRUE(queue.Request());
    EXPECT_EQ(script.Prepared(), 3);
    script.Release(3);
}

TEST(SettingsSave, FinalSaveWaitsForTheSaveInFlightAndNoneStartsAfterIt)
{
    SaveScript script;
    SettingsSaveQueue queue(script.Prepare());
    queue.Request();
    queue.Request();  // waits behind the first; the final save makes it needless
    std::atomic<bool> finalDone{false};
    std::thread shutdown([&] {
        queue.RunFinal([&] { script.Record("final"); });
        finalDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(finalDone.load()) << "the final save ran while another was writing";
    script.Release(1);
    shutdown.join();
    EXPECT_EQ(script.Events(), (std::vector<std::string>{"copy 1", "write 1", "final"}));

    // Closed: what comes later (another process's request, the next frame's poll) starts nothing.
    EXPECT_TRUE(queue.IsClosed());
    EXPECT_FALSE(queue.Request());
    queue.Poll();
    EXPECT_EQ(queue.StartedCount(), 1);
    EXPECT_EQ(script.Prepared(), 1);
    // A second final save (log-off, then the shutdown) still writes.
    queue.RunFinal([&] { script.Record("final"); });
    EXPECT_EQ(script.Events().back(), "final");
    EXPECT_EQ(script.Events().size(), 4u);
}

TEST(SettingsSave, FinalSaveWithNothingInFlightRunsAtOnce)
{
    SaveScript script;
    SettingsSaveQueue queue(script.Prepare());
    queue.RunFinal([&] { script.Record("final"); });
    EXPECT_EQ(script.Events(), std::vector<std::string>{"final"});
    EXPECT_FALSE(queue.Request());
    EXPECT_EQ(script.Prepared(), 0);
}

TEST(SettingsSave, AFailedSaveLeavesTheQueueWorking)
{
    SaveScript script;
    script.ThrowOn(1);
    SettingsSaveQueue queue(script.Prepare());
    queue.Request();
    script.Release(1);
    PollUntilIdle(queue);
    EXPECT_FALSE(queue.IsRunning());
    EXPECT_TRUE(queue.Request());
    script.Release(2);
    PollUntilIdle(queue);
    EXPECT_EQ(script.Events(), (std::vector<std::string>{"copy 1", "write 1", "copy 2", "write 2"}));
}

}  // namespace
