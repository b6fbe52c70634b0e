#include "common/worker_threads.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <iterator>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

namespace {

struct Worker {
    std::thread thread;
    bool finished = false;
};

struct Registry {
    std::mutex mutex;  // guards workers and running
    std::condition_variable changed;
    std::list<Worker> workers;
    std::size_t running = 0;
};

// Never destroyed: workers may still end while the process runs down.
Registry& Workers()
{
    static Registry* registry = new Registry;
    return *registry;
}

std::atomic<std::size_t> faultCount{0};

void ReportFault(const char* name, const char* what) noexcept
{
    faultCount.fetch_add(1);
    char line[256];
    std::snprintf(line, sizeof(line), "Corvo: thread \"%s\" ended by an exception: %s\n", name ? name : "?",
                  what ? what : "unknown");
    OutputDebugStringA(line);
}

// Joins the workers that said they are finished. Each is taken out of the list under the lock
// first, so two callers never join the same thread; the joins run outside it, as a worker ends
// by taking the lock.
void JoinFinished()
{
    Registry& registry = Workers();
    std::list<Worker> finished;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        for (auto it = registry.workers.begin(); it != registry.workers.end();) {
            auto next = std::next(it);
            if (it->finished)
                finished.splice(finished.end(), registry.workers, it);
            it = next;
        }
    }
    for (Worker& worker : finished)
        if (worker.thread.joinable())
            worker.thread.join();
}

}  // namespace

void RunGuarded(const char* name, const std::function<void()>& body) noexcept
{
    try {
        body();
    } catch (const std::exception& fault) {
        ReportFault(name, fault.what());
    } catch (...) {
        ReportFault(name, nullptr);
    }
}

std::size_t ThreadFaultCount()
{
    return faultCount.load();
}

bool StartWorker(const char* name, std::function<void()> body)
{
    JoinFinished();
    Registry& registry = Workers();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.workers.emplace_back();
    auto entry = std::prev(registry.workers.end());
    try {
        // Made under the lock: the worker can mark its entry finished only once the entry holds
        // its thread.
        entry->thread = std::thread([name, body = std::move(body), entry]() mutable {
            RunGuarded(name, body);
            // What the body holds (a channel, a list) goes before the end is announced: a
            // waiter may free what it points into.
            RunGuarded(name, [&body] { body = nullptr; });
            Registry& owner = Workers();
            {
                std::lock_guard<std::mutex> done(owner.mutex);
                entry->finished = true;
                --owner.running;
            }
            owner.changed.notify_all();
        });
    } catch (const std::exception& fault) {
        registry.workers.erase(entry);
        ReportFault(name, fault.what());
        return false;
    }
    ++registry.running;
    return true;
}

bool WaitForWorkers(std::uint32_t timeoutMs)
{
    Registry& registry = Workers();
    bool idle = false;
    {
        std::unique_lock<std::mutex> lock(registry.mutex);
        idle = registry.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                         [&registry] { return registry.running == 0; });
    }
    JoinFinished();
    return idle;
}

std::size_t RunningWorkerCount()
{
    Registry& registry = Workers();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.running;
}
