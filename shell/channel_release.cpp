#include "shell/channel_release.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/decimal_ids.h"
#include "engine/job_dispatcher.h"
#include "settings/app_settings.h"

namespace {

struct BatchCounts {
    std::mutex mutex;  // guards running
    std::map<std::int32_t, int> running;  // channel id to batch jobs running on it
};

// Never destroyed: a job thread ends its count while the process may be ending.
BatchCounts& Batches()
{
    static BatchCounts* counts = new BatchCounts;
    return *counts;
}

// Channels of closed tabs waiting for their batch to end; interface thread only.
std::vector<std::int32_t>& Waiting()
{
    static std::vector<std::int32_t> waiting;
    return waiting;
}

bool IsBatchJob(std::int32_t code)
{
    return code == LatencyBatchJob || code == FragmentValidityBatchJob || code == ValidityBatchJob ||
           code == SpeedBatchJob;
}

void CountBatch(std::int32_t channelId, int step)
{
    std::lock_guard<std::mutex> lock(Batches().mutex);
    int& count = Batches().running[channelId];
    count += step;
    if (count <= 0) Batches().running.erase(channelId);
}

void StartCountedJob(JobRecord job)
{
    const bool batch = IsBatchJob(job.code);
    const std::int32_t channelId = ParseDecimalId(job.channelId);
    // Counted before the thread starts, so a tab closed in the same frame already sees it.
    if (batch) CountBatch(channelId, 1);
    auto endBatch = [batch, channelId] {
        if (batch) CountBatch(channelId, -1);
    };
    const bool started = StartWorker("job", [job, endBatch] {
        // Ends the count however the job leaves: a count left up holds the closed tab's channel
        // for the rest of the run.
        struct EndOnExit {
            const decltype(endBatch)& end;
            ~EndOnExit() { end(); }
        } endOnExit{endBatch};
        RunJob(job);
    });
    if (!started) endBatch();
}

void ReleaseChannelNow(std::int32_t channelId)
{
    ChannelPtr channel = FindChannel(channelId);
    if (!channel) return;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->nodes.clear();
    }
    GetChannelManager().StopChannel(channelId);
}

}  // namespace

JobQueue& GetShellJobQueue()
{
    static JobQueue queue([] { return static_cast<std::uint32_t>(GetTickCount()); }, StartCountedJob);
    return queue;
}

bool IsBatchRunningOn(std::int32_t channelId)
{
    std::lock_guard<std::mutex> lock(Batches().mutex);
    return Batches().running.count(channelId) != 0;
}

void ReleasePaneChannel(std::int32_t channelId)
{
    if (!IsBatchRunningOn(channelId)) {
        ReleaseChannelNow(channelId);
        return;
    }
    GetSettings().FinishedTestCount.store(kBatchStopValue);
    std::vector<std::int32_t>& waiting = Waiting();
    if (std::find(waiting.begin(), waiting.end(), channelId) == waiting.end()) waiting.push_back(channelId);
}

void ReleaseWaitingChannels()
{
    std::vector<std::int32_t>& waiting = Waiting();
    for (std::size_t i = 0; i < waiting.size();) {
        if (IsBatchRunningOn(waiting[i])) {
            ++i;
            continue;
        }
        ReleaseChannelNow(waiting[i]);
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

std::size_t WaitingChannelCount()
{
    return Waiting().size();
}
