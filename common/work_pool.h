#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

// A few threads for one long piece of work cut into parts (the settings file's node lines):
// parts run in the order submitted, and the owner collects each by its future, in its own order.
class WorkPool {
public:
    // `threads` 0: one per hardware thread, at most 8.
    explicit WorkPool(unsigned threads = 0);
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;
    // Runs what is queued to the end, then joins the threads.
    ~WorkPool();

    std::future<void> Submit(std::function<void()> task);
    // At least 1: a pool the system gave no thread runs each part on the caller's thread, and
    // callers size their windows of parts in flight by this.
    unsigned ThreadCount() const { return threads_.empty() ? 1u : static_cast<unsigned>(threads_.size()); }

private:
    void Run();

    std::mutex mutex_;  // guards queue_ and stopping_
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
