#pragma once
#include <cstdint>
#include <string>
#include <vector>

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

// Which item a subscription download was for: the engine echoes only the channel id, the index
// the caller passed and the URL, so the caller notes the item here and the result event takes
// it back to mark that item of the list the caller used. Job 32 and a single import of the
// subscription page may run on one channel at once with equal indices: every registration is
// kept, and the URL tells them apart.
void RegisterSubscriptionFetch(std::int32_t channelId, std::int32_t index, const SubscriptionPtr& item,
                               const std::string& url = std::string());
// Takes every registration of the channel and index whose URL is `url`; with an empty `url`
// (a result that does not name its URL) every registration of the channel and index.
std::vector<SubscriptionPtr> TakeSubscriptionFetches(std::int32_t channelId, std::int32_t index,
                                                     const std::string& url = std::string());

// What job 32 tells of the subscriptions that brought nothing: one notice for the whole batch
// once every result is in, as results of several fetches arrive within milliseconds and each
// notice would replace the last. A result of a fetch of a batch is noted here instead of told
// on its own; true when a batch took it.
bool NoteSubscriptionResult(std::int32_t channelId, std::int32_t index, const std::string& url, bool broughtNothing,
                            const std::string& reason);
