#pragma once
#include <cstdint>
#include <string>

#include "engine/job_queue.h"
#include "engine/subscription_item.h"

// Job 32: fetches every enabled subscription of a channel (the channel's own list, or the
// settings' list when the channel has none) through the engine; the nodes arrive as event 11.
void RunSubscriptionUpdateJob(const JobRecord& job);

// The thread body of the automatic update at start-up: every enabled subscription of every
// channel registered now, once, synchronously through the engine. Links a channel already
// holds are not added again.
void AutoUpdateSubscriptions();
// Starts AutoUpdateSubscriptions on a detached thread: the starter that the settings reader
// calls after reading the file when "AutoUpdateVPN" is set (SetSubscriptionUpdateStarter).
void StartAutoUpdateSubscriptions();

// The waits of the automatic update, in milliseconds.
struct AutoUpdatePacing {
    int startDelayMs = 3000;   // lets the channels and the engine start first
    int busyWaitMs = 1000;     // step while the engine runs too many tasks
    int itemPauseMs = 1000;    // after each subscription
    int channelPauseMs = 1000; // after each channel with enabled subscriptions
};
void AutoUpdateSubscriptionsWith(const AutoUpdatePacing& pacing);

// Which item a subscription download of job 32 was for: the engine echoes only the channel id
// and the index the job passed, so the job notes the item here and the result event takes it
// back to mark that item of the list the job used.
void RegisterSubscriptionFetch(std::int32_t channelId, std::int32_t index, const SubscriptionPtr& item);
SubscriptionPtr TakeSubscriptionFetch(std::int32_t channelId, std::int32_t index);
