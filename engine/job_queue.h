#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/proxy_node.h"

class ExportWork;

// Background work described by the interface: a job code, its texts and a number or pointer,
// started on a job thread once its delay has passed. Copied by value into the queue and again
// into the job thread.
struct JobRecord {
    std::int32_t delayMs = 0;       // waits this long in the queue; 0: the next frame
    std::int32_t number = 0;        // a caller's number; no job reads it
    std::uint32_t enqueueTick = 0;  // tick count when queued
    std::int32_t code = 0;          // JobCode
    std::string text;               // first text; its meaning depends on the job
    std::string text2;              // a caller's text; no job reads it
    std::string channelId;          // decimal id of the channel worked on; "0" or empty for none
    // The node list of a batch test, a window handle, or 0. Not owned.
    std::uintptr_t param = 0;
    // A batch over a list that is none of the channel's own (a filtered view): the nodes, in the
    // view's order, held by the job so that the view may change its list meanwhile.
    std::shared_ptr<const NodeList> nodes;
    // Job 48: the export to convert and write; used by that job's thread only.
    std::shared_ptr<ExportWork> exportWork;
};

// The queue of jobs waiting for their start, owned by the main window; the main frame calls
// StartDueJobs once per frame on the interface thread. Also holds the job abort request that
// Escape sets and every batch job clears when it starts.
class JobQueue {
public:
    // Milliseconds since system start, wrapping at 2^32.
    using Clock = std::function<std::uint32_t()>;
    // Runs one due job; the default starts a detached thread running RunJob.
    using Dispatcher = std::function<void(JobRecord)>;

    JobQueue();
    JobQueue(Clock clock, Dispatcher dispatcher);
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Arguments in the callers' order; the record's tick is taken now.
    void EnqueueJob(std::int32_t code, const std::string& text, const std::string& channelId,
                    std::int32_t number, std::int32_t delayMs, std::uintptr_t param,
                    const std::string& text2, std::shared_ptr<const NodeList> nodes = nullptr);
    // Queues a record the caller filled; its tick is taken now.
    void EnqueueJob(JobRecord job);
    // Starts every job whose delay has passed, in queue order; a job not yet due does not
    // hold back a later one that is.
    void StartDueJobs();
    std::size_t QueuedJobCount() const;
    // Removes and returns every queued job, due or not, without starting any: what a caller
    // queued can be checked without running it.
    std::vector<JobRecord> TakeQueuedJobs();

    void RequestJobAbort() { abortRequested_.store(true); }
    void ClearJobAbort() { abortRequested_.store(false); }
    bool IsJobAbortRequested() const { return abortRequested_.load(); }

private:
    Clock clock_;
    Dispatcher dispatcher_;
    mutable std::mutex jobMutex_;  // guards jobs_ only; never held while a job runs
    std::vector<JobRecord> jobs_;
    std::atomic<bool> abortRequested_{false};
};

// The queue that job threads and the batch tests consult for the abort request: the one the
// main window installed, else a process-wide default.
JobQueue& GetJobQueue();
// Installs `queue` (not owned; it must outlive every job); null restores the default.
void InstallJobQueue(JobQueue* queue);

void ClearJobAbort();
bool IsJobAbortRequested();
// True when the program is quitting, the running batch was told to stop (the finished-test
// counter at 9999999 or more) or Escape asked for an abort.
bool ShouldStopBatch();

// The finished-test counter value by which a stop request ends every running batch.
constexpr std::int32_t kBatchStopValue = 9999999;
