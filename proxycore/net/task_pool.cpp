#include "proxycore/net/task_pool.h"

#include <windows.h>

#include <chrono>

#include "proxycore/net/net_base.h"

namespace proxycore::net {

namespace {
// Enough for the deepest call chain here (TLS handshakes included) and small enough that a
// thousand workers fit in a 32-bit address space.
constexpr SIZE_T kStackReserve = 256 * 1024;
}  // namespace

TaskPool::TaskPool(int maxThreads, int idleExitMs)
    : maxThreads(maxThreads > 0 ? maxThreads : 1), idleExitMs(idleExitMs > 0 ? idleExitMs : 1) {}

TaskPool::~TaskPool() { Shutdown(); }

int TaskPool::Threads() const {
    std::lock_guard<std::mutex> guard(lock);
    return threads;
}

bool TaskPool::Submit(std::function<void()> task) {
    {
        std::unique_lock<std::mutex> guard(lock);
        if (stopping) return false;
        queue.push_back(std::move(task));
        pending.fetch_add(1);
        // An idle worker that was woken but has not taken its task yet still counts as idle:
        // only as many tasks as there are idle workers can be left to them.
        if (idle >= static_cast<int>(queue.size())) {
            wake.notify_one();
            return true;
        }
        // A worker on its way starts the next one itself (see Run), so a burst of tasks costs
        // the caller one thread start at most.
        if (threads >= maxThreads || starting > 0) return true;
        ++threads;
        ++starting;
    }
    StartWorker();
    return true;
}

void TaskPool::StartWorker() {
    // Starting a thread is slow under load; no lock is held meanwhile so that the workers
    // keep taking tasks.
    HANDLE h = CreateThread(nullptr, kStackReserve, &TaskPool::ThreadMain, this, STACK_SIZE_PARAM_IS_A_RESERVATION,
                            nullptr);
    if (h) {
        CloseHandle(h);
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    --threads;
    --starting;
    if (threads == 0) allGone.notify_all();
}

unsigned long __stdcall TaskPool::ThreadMain(void* self) {
    // Run catches what tasks throw; this is for the pool's own bookkeeping, which must not end
    // the process either (the worker's count is then lost, so Shutdown could wait for it).
    try {
        static_cast<TaskPool*>(self)->Run();
    } catch (...) {
        ReportThreadFailure("task pool worker");
    }
    return 0;
}

void TaskPool::Run() {
    std::unique_lock<std::mutex> guard(lock);
    --starting;
    for (;;) {
        if (queue.empty()) {
            if (stopping) break;
            ++idle;
            bool woke = wake.wait_for(guard, std::chrono::milliseconds(idleExitMs),
                                      [this] { return !queue.empty() || stopping; });
            --idle;
            if (!woke) break;
            continue;
        }
        auto task = std::move(queue.front());
        queue.pop_front();
        // More waiting than idle workers can take: start the next worker before this task.
        bool startAnother = !stopping && static_cast<int>(queue.size()) > idle && threads < maxThreads && starting == 0;
        if (startAnother) {
            ++threads;
            ++starting;
        }
        guard.unlock();
        if (startAnother) StartWorker();
        try {
            task();
            task = nullptr;  // what it holds may be the last hold on a channel, whose end runs here
        } catch (...) {
            // A task's failure must not take the worker, or the process, down with it.
            ReportThreadFailure("pool task");
            task = nullptr;
        }
        pending.fetch_sub(1);
        guard.lock();
    }
    --threads;
    if (threads == 0) allGone.notify_all();
}

void TaskPool::Shutdown() {
    std::unique_lock<std::mutex> guard(lock);
    stopping = true;
    wake.notify_all();
    allGone.wait(guard, [this] { return threads == 0; });
}

}  // namespace proxycore::net
