#pragma once
// Threads that run on their own once started: a job, a channel start, a node lookup, a loader.
// Nobody waits for them where they start, yet none is detached. With winpthreads a thread
// detached after its body returned gives its record back while the thread is still ending; the
// record's next owner (a new thread) then finds its start event or handle closed under it, and
// its join fails with ESRCH ("No such process"). So every worker stays joinable, and the
// registry joins it once it has said it is finished.
//
// Workers are counted while they run: tests wait for them before the objects they read go
// away, and the shutdown waits a bounded time. The registry itself is never destroyed, so a
// worker still running at exit never meets a destroyed lock.
#include <cstddef>
#include <cstdint>
#include <functional>

// Starts `body` on a worker thread; its end goes through RunGuarded. False, with nothing run,
// when the system gives no thread (reported like a thread fault).
bool StartWorker(const char* name, std::function<void()> body);

// Waits until no worker runs and joins the finished ones; false on time-out. Never from a
// worker: it would wait for itself.
bool WaitForWorkers(std::uint32_t timeoutMs);
std::size_t RunningWorkerCount();

// Runs `body` and catches whatever it throws: the fault goes to the debugger output with
// `name`, the thread ends normally and the process goes on. Every thread body of the program
// runs inside it.
void RunGuarded(const char* name, const std::function<void()>& body) noexcept;
// Faults RunGuarded caught since the process started.
std::size_t ThreadFaultCount();
