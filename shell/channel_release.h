#pragma once
// Releasing the channel of a closed channel tab. A batch test walks the channel's node list on
// a job thread; the channel is emptied and stopped only once that batch has ended, so the job
// queue of the main window counts the batch jobs running per channel.
#include <cstddef>
#include <cstdint>

#include "engine/job_queue.h"

// The main window's job queue: jobs start on detached threads as usual, batch tests counted.
JobQueue& GetShellJobQueue();
bool IsBatchRunningOn(std::int32_t channelId);

// Empties and stops the channel now, or, while a batch test runs on it, asks every running
// batch to stop and releases the channel once its batch has ended (ReleaseWaitingChannels).
void ReleasePaneChannel(std::int32_t channelId);
// Once per frame: releases the waiting channels whose batch has ended.
void ReleaseWaitingChannels();
std::size_t WaitingChannelCount();
