#pragma once
// Worker threads for the blocking parts of the work: connection handshakes, node tests,
// downloads and crawl fetches. Threads are made on demand up to a ceiling and end after a
// quiet spell, so an idle library holds no threads here. Established tunnels do not occupy a
// worker: they move to the relay loops.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace proxycore::net {

class TaskPool {
public:
    // A worker ends after idleExitMs without a task.
    explicit TaskPool(int maxThreads, int idleExitMs = 20000);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues a task; false after Shutdown.
    bool Submit(std::function<void()> task);
    // Tasks queued or running.
    int Pending() const { return pending.load(); }
    int Threads() const;
    // Refuses new tasks and waits until every thread has left.
    void Shutdown();

private:
    static unsigned long __stdcall ThreadMain(void* self);
    void Run();
    void StartWorker();

    const int maxThreads;
    const int idleExitMs;
    std::atomic<int> pending{0};
    // Guards queue, threads, idle, starting and stopping.
    mutable std::mutex lock;
    std::condition_variable wake;
    std::condition_variable allGone;
    std::deque<std::function<void()>> queue;
    int threads = 0;
    int idle = 0;
    int starting = 0;  // counted in threads, not yet taking tasks
    bool stopping = false;
};

}  // namespace proxycore::net
