#include "engine/subscription_update.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "common/language_table.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/decimal_ids.h"
#include "engine/download_proxy.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "engine/job_hooks.h"
#include "engine/progress_sink.h"
#include "engine/shell_hooks.h"
#include "settings/app_settings.h"

namespace {

// The engine is asked to hold back only after this many items, and only while it runs more
// than this many tasks.
constexpr std::size_t kFreeItems = 50;
constexpr int kBusyTaskCount = 2000;
constexpr int kRetries = 3;
constexpr int kTimeoutSeconds = 15;

struct PendingFetch {
    std::string url;
    SubscriptionPtr item;
};

struct PendingFetches {
    std::mutex mutex;  // guards items
    std::multimap<std::pair<std::int32_t, std::int32_t>, PendingFetch> items;
};

// Never destroyed: a job or an engine event may still look a fetch up while the process ends.
PendingFetches& Fetches()
{
    static PendingFetches* fetches = new PendingFetches;
    return *fetches;
}

void Sleep(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int NumGoroutine(EngineBinding* engine)
{
    return engine != nullptr ? engine->NumGoroutine() : 0;
}

std::size_t EnabledCount(const SubscriptionList& items)
{
    std::size_t count = 0;
    for (const SubscriptionPtr& item : items)
        if (item && item->enabled == 1) ++count;
    return count;
}

// The fetches of one run of job 32: the results still awaited and the subscriptions that
// brought nothing. Told once the job has asked for every fetch and the last result is in.
class FetchBatch {
public:
    explicit FetchBatch(std::int32_t channelId) : channelId_(channelId) {}
    void Expect()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++awaited_;
    }
    void Result(const std::string& name, bool broughtNothing, const std::string& reason)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (awaited_ > 0) --awaited_;
            if (broughtNothing) failures_.push_back({name, reason});
        }
        TellWhenDone();
    }
    void Seal()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sealed_ = true;
        }
        TellWhenDone();
    }

private:
    void TellWhenDone()
    {
        std::vector<SubscriptionFailure> failures;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!sealed_ || awaited_ > 0 || told_) return;
            told_ = true;
            failures.swap(failures_);
        }
        if (!failures.empty()) ShowChannelToast(SubscriptionBatchMessage(failures), channelId_);
    }

    const std::int32_t channelId_;
    std::mutex mutex_;  // guards the fields below
    std::size_t awaited_ = 0;
    bool sealed_ = false;
    bool told_ = false;
    std::vector<SubscriptionFailure> failures_;
};

struct BatchFetch {
    std::string url;
    std::string name;
    std::shared_ptr<FetchBatch> batch;
};

struct BatchFetches {
    std::mutex mutex;  // guards items
    std::multimap<std::pair<std::int32_t, std::int32_t>, BatchFetch> items;
};

// Never destroyed, as Fetches().
BatchFetches& Batches()
{
    static BatchFetches* batches = new BatchFetches;
    return *batches;
}

// The name a notice gives a subscription: its own, else its address.
std::string NameOf(const SubscriptionItem& item, const std::string& url)
{
    const std::string name(item.name, strnlen(item.name, sizeof(item.name)));
    return name.empty() ? url : name;
}

}  // namespace

bool NoteSubscriptionResult(std::int32_t channelId, std::int32_t index, const std::string& url, bool broughtNothing,
                            const std::string& reason)
{
    std::vector<BatchFetch> taken;
    {
        BatchFetches& batches = Batches();
        std::lock_guard<std::mutex> lock(batches.mutex);
        auto range = batches.items.equal_range({channelId, index});
        for (auto at = range.first; at != range.second;) {
            if (url.empty() || at->second.url == url) {
                taken.push_back(at->second);
                at = batches.items.erase(at);
            } else {
                ++at;
            }
        }
    }
    for (const BatchFetch& fetch : taken) fetch.batch->Result(fetch.name, broughtNothing, reason);
    return !taken.empty();
}

void RegisterSubscriptionFetch(std::int32_t channelId, std::int32_t index, const SubscriptionPtr& item,
                               const std::string& url)
{
    PendingFetches& fetches = Fetches();
    std::lock_guard<std::mutex> lock(fetches.mutex);
    // A new fetch of the same item, index and URL (the user imports a row again before the
    // first answer came) replaces the old one instead of piling up.
    auto range = fetches.items.equal_range({channelId, index});
    for (auto at = range.first; at != range.second; ++at) {
        if (at->second.item == item && at->second.url == url) return;
    }
    fetches.items.insert({{channelId, index}, PendingFetch{url, item}});
}

std::vector<SubscriptionPtr> TakeSubscriptionFetches(std::int32_t channelId, std::int32_t index,
                                                     const std::string& url)
{
    std::vector<SubscriptionPtr> taken;
    PendingFetches& fetches = Fetches();
    std::lock_guard<std::mutex> lock(fetches.mutex);
    auto range = fetches.items.equal_range({channelId, index});
    for (auto at = range.first; at != range.second;) {
        if (url.empty() || at->second.url.empty() || at->second.url == url) {
            taken.push_back(at->second.item);
            at = fetches.items.erase(at);
        } else {
            ++at;
        }
    }
    return taken;
}

void RunSubscriptionUpdateJob(const JobRecord& job)
{
    const std::int32_t channelId = ParseDecimalId(job.channelId);
    ChannelPtr channel = channelId >= 0 ? FindChannel(channelId) : nullptr;
    if (!channel) return;

    // The page edits URLs under the list's lock: each URL is copied under it, with its item, and
    // the downloads read only the copies.
    SubscriptionList items;
    std::vector<std::string> urls;
    std::string activeLink;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        items = channel->subscriptions;
        for (const SubscriptionPtr& item : items) urls.push_back(item ? item->url : std::string());
        activeLink = channel->activeNode.link;
    }
    if (items.empty()) {
        AppSettings& settings = GetSettings();
        std::lock_guard<std::mutex> lock(settings.listLock);
        items = settings.subscriptions;
        for (const SubscriptionPtr& item : items) urls.push_back(item ? item->url : std::string());
    }
    std::size_t remaining = EnabledCount(items);
    if (remaining == 0) return;

    ProgressSink& progress = GetProgressSink();
    progress.StartProgress(static_cast<int>(remaining), "mainprogress", std::string(), 0, channelId, 90000,
                           ProgressFeed::Library);
    // Items are asked for from the last index down and their results end them; the ones never
    // asked for, [0, remaining), are ended here however the job leaves.
    FinishProgressItems unasked(progress, "mainprogress", 0, remaining);
    // The caller's proxy text when it gave one (the subscription page passes the one it showed
    // the user), else the download proxy of now.
    const std::string proxy = (job.text2.empty() ? GetDownloadProxy(nullptr) : job.text2) + "\n" + activeLink;
    const bool viaProxy = GetSettings().useDownloadProxy != 0;
    EngineBinding* engine = GetEngine();
    auto batch = std::make_shared<FetchBatch>(channelId);
    // However the job leaves, the batch tells what came once the results are in.
    struct Sealer {
        FetchBatch& batch;
        ~Sealer() { batch.Seal(); }
    } sealer{*batch};
    for (std::size_t i = 0; i < items.size(); ++i) {
        const SubscriptionPtr& item = items[i];
        if (!item || item->enabled != 1) continue;
        while (i > kFreeItems && NumGoroutine(engine) > kBusyTaskCount) Sleep(100);
        // The subscription page draws a bar per item; the tool bar's update shows only the
        // main progress.
        if (job.text != "mainprogress") item->shownProgress = item->targetProgress = 0.01f;
        --remaining;
        const std::int32_t index = static_cast<std::int32_t>(remaining);
        RegisterSubscriptionFetch(channelId, index, item, urls[i]);
        if (engine != nullptr) {
            batch->Expect();
            {
                BatchFetches& batches = Batches();
                std::lock_guard<std::mutex> lock(batches.mutex);
                batches.items.insert({{channelId, index}, BatchFetch{urls[i], NameOf(*item, urls[i]), batch}});
            }
            engine->GetSubscribe(OnCoreEvent, 0, std::string(), job.channelId, index, urls[i],
                                 viaProxy ? proxy : std::string(), std::string(), kRetries, kTimeoutSeconds);
            unasked.end = remaining;
        }
        Sleep(50);
    }
}

void AutoUpdateSubscriptions()
{
    AutoUpdateSubscriptionsWith(AutoUpdatePacing());
}

void StartAutoUpdateSubscriptions()
{
    // Ends by itself after one pass, or early when the program quits.
    StartWorker("subscription update", AutoUpdateSubscriptions);
}

void AutoUpdateSubscriptionsWith(const AutoUpdatePacing& pacing)
{
    Sleep(pacing.startDelayMs);
    std::vector<ChannelPtr> channels;
    {
        ChannelManager& manager = GetChannelManager();
        manager.LockChannels();
        channels = GetChannelMap().Snapshot();
        manager.UnlockChannels();
    }
    EngineBinding* engine = GetEngine();
    const bool viaProxy = GetSettings().useDownloadProxy != 0;
    for (const ChannelPtr& channel : channels) {
        // Closed since the list was taken: its turn is skipped.
        if (FindChannel(channel->id) != channel) continue;
        SubscriptionList items;
        std::string displayName;
        std::string activeLink;
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            items = channel->subscriptions;
            displayName = channel->displayName;
            activeLink = channel->activeNode.link;
        }
        const std::size_t count = EnabledCount(items);
        if (count == 0) continue;
        ShowToast(std::string(GetText(104)) + " " + displayName);
        const std::string proxy = GetDownloadProxy(nullptr) + "\n" + activeLink;
        // One notice for the channel's subscriptions that brought nothing, once all were asked.
        std::vector<SubscriptionFailure> failures;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const SubscriptionPtr& item = items[i];
            if (!item || item->enabled != 1) continue;
            while (i > kFreeItems && NumGoroutine(engine) > kBusyTaskCount) Sleep(pacing.busyWaitMs);
            if (IsQuitting()) return;
            std::string reply;
            if (engine != nullptr)
                reply = engine->GetSubscribe(nullptr, 0, std::string(), std::to_string(channel->id),
                                             static_cast<std::int32_t>(count), item->url,
                                             viaProxy ? proxy : std::string(), std::string(), kRetries,
                                             kTimeoutSeconds);
            // Rows carry the field separator 0x08; an answer without one holds none, only the
            // reason the fetch brought nothing, if the library gave one. The channel keeps its
            // nodes then, and its pane says why.
            if (reply.find('\x08') == std::string::npos) {
                failures.push_back({NameOf(*item, item->url), reply});
            } else {
                // The channel already serves what it had: nodes it holds are not added again
                // at every start.
                TellSubscriptionCut(reply, channel->id);
                ParseResultBatch(reply, -1, true);
            }
            Sleep(pacing.itemPauseMs);
        }
        if (!failures.empty()) ShowChannelToast(SubscriptionBatchMessage(failures), channel->id);
        Sleep(pacing.channelPauseMs);
    }
}
