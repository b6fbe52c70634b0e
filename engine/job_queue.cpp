/*
 * Keeps delayed jobs and hands over those that have come due. Queuing stamps a record with the
 * clock; StartDueJobs compares that stamp with the current tick, moves due records out under the
 * mutex and passes them to the dispatcher, by default a worker thread running RunJob. The free
 * functions at the end send abort questions to the installed queue or the default one.
 */
#include "engine/job_queue.h"

#include <windows.h>

#include <utility>

#include "common/worker_threads.h"
#include "engine/job_dispatcher.h"
#include "engine/job_hooks.h"
#include "settings/app_settings.h"

namespace {

std::uint32_t SystemTick()
{
    return GetTickCount();
}

void StartJobThread(JobRecord job)
{
    StartWorker("job", [job = std::move(job)] { RunJob(job); });
}

std::atomic<JobQueue*> installedQueue{nullptr};

}  // namespace

JobQueue::JobQueue() : JobQueue(SystemTick, StartJobThread) {}

// An empty clock or dispatcher is replaced by the default, as calling an empty std::function would
// throw.
JobQueue::JobQueue(Clock clock, Dispatcher dispatcher)
    : clock_(clock ? std::move(clock) : Clock(SystemTick)),
      dispatcher_(dispatcher ? std::move(dispatcher) : Dispatcher(StartJobThread))
{
}

void JobQueue::EnqueueJob(std::int32_t code, const std::string& text, const std::string& channelId,
                          std::int32_t number, std::int32_t delayMs, std::uintptr_t param,
                          const std::string& text2, std::shared_ptr<const NodeList> nodes)
{
    JobRecord job;
    job.code = code;
    job.text = text;
    job.channelId = channelId;
    job.number = number;
    job.delayMs = delayMs;
    job.param = param;
    job.text2 = text2;
    job.nodes = std::move(nodes);
    EnqueueJob(std::move(job));
}

void JobQueue::EnqueueJob(JobRecord job)
{
    job.enqueueTick = clock_();
    std::lock_guard<std::mutex> lock(jobMutex_);
    jobs_.push_back(std::move(job));
}

std::vector<JobRecord> JobQueue::TakeQueuedJobs()
{
    std::lock_guard<std::mutex> lock(jobMutex_);
    std::vector<JobRecord> taken;
    taken.swap(jobs_);
    return taken;
}

void JobQueue::StartDueJobs()
{
    std::vector<JobRecord> due;
    {
        std::lock_guard<std::mutex> lock(jobMutex_);
        if (jobs_.empty()) return;
        // Read under the lock, after every stamp in the list was taken. A stamp later than this
        // value would give a difference near 2^32 and start its job at once.
        const std::uint32_t now = clock_();
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            // The unsigned difference stays right across the wrap of the tick counter at 2^32.
            const std::uint32_t elapsed = now - it->enqueueTick;
            // The delay must be exceeded: with delay 100, a job stamped 1000 stays at tick 1100
            // and starts at 1101. The 64-bit casts keep a negative delay negative; compared as
            // unsigned, -1 would become 4294967295 and hold the job back.
            if (static_cast<std::int64_t>(elapsed) <= static_cast<std::int64_t>(it->delayMs)) {
                ++it;
                continue;
            }
            due.push_back(std::move(*it));
            it = jobs_.erase(it);
        }
    }
    // Started outside the lock: a dispatcher that queues a follow-up job must not deadlock.
    for (JobRecord& job : due) dispatcher_(std::move(job));
}

std::size_t JobQueue::QueuedJobCount() const
{
    std::lock_guard<std::mutex> lock(jobMutex_);
    return jobs_.size();
}

JobQueue& GetJobQueue()
{
    // Never destroyed: a job thread may still ask it for the abort request while the process
    // ends.
    static JobQueue* defaultQueue = new JobQueue;
    // Loaded once, so the pointer tested is the one dereferenced even if another thread installs
    // null in between.
    JobQueue* queue = installedQueue.load();
    return queue != nullptr ? *queue : *defaultQueue;
}

void InstallJobQueue(JobQueue* queue)
{
    installedQueue.store(queue);
}

void ClearJobAbort()
{
    GetJobQueue().ClearJobAbort();
}

bool IsJobAbortRequested()
{
    return GetJobQueue().IsJobAbortRequested();
}

bool ShouldStopBatch()
{
    // The comparison is >= so that a counter raised past the stop value still ends the batch.
    return IsQuitting() || GetSettings().FinishedTestCount.load() >= kBatchStopValue ||
           IsJobAbortRequested();
}
