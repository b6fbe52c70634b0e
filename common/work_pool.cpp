#include "common/work_pool.h"

#include <system_error>
#include <utility>

#include "common/worker_threads.h"

WorkPool::WorkPool(unsigned threads)
{
    if (threads == 0) {
        threads = std::thread::hardware_concurrency();
        if (threads == 0)
            threads = 2;
        if (threads > 8)
            threads = 8;
    }
    threads_.reserve(threads);
    // A thread the system refuses leaves the pool smaller; with none, Submit runs each part at
    // once. A constructor that threw here would leave the started threads joinable in a vector
    // that ends the process when destroyed.
    try {
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this] { RunGuarded("work pool", [this] { Run(); }); });
    } catch (const std::system_error&) {
    }
}

WorkPool::~WorkPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

std::future<void> WorkPool::Submit(std::function<void()> task)
{
    std::packaged_task<void()> packaged(std::move(task));
    std::future<void> done = packaged.get_future();
    if (threads_.empty()) {
        packaged();  // what the part throws is kept in its future, as on a pool thread
        return done;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(packaged));
    }
    wake_.notify_one();
    return done;
}

void WorkPool::Run()
{
    for (;;) {
        std::packaged_task<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}
