#include "engine/batch_tests.h"

#include <windows.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "engine/decimal_ids.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "engine/job_dispatcher.h"
#include "engine/progress_sink.h"
#include "settings/app_settings.h"

namespace {

const char* const kMainProgress = "mainprogress";
constexpr int kProgressTimeoutMs = 300000;
// The engine's own load is consulted only past the first nodes, and holds the batch back while
// it runs more than this many tasks.
constexpr std::size_t kFreeNodes = 50;
constexpr int kBusyTaskCount = 2000;
constexpr int kWaitStepMs = 100;
constexpr int kValidityWaitStepMs = 200;
constexpr int kStartPauseMs = 50;

void Sleep(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

struct Batch {
    ChannelPtr channel;
    std::uintptr_t list = 0;  // address of the node list, compared, dereferenced only if current
    std::shared_ptr<const NodeList> nodes;  // the job's own list, walked instead when set
    std::string channelId;
    EngineBinding* engine = nullptr;
    int started = 0;
};

// The list `param` names, when it is still the channel's live list or one of its group lists,
// with the name that test tags give it: empty for the live list, else the group's name (read
// each time: a group may be renamed while the batch runs). Called with the channel's mutex
// held.
NodeList* ResolveList(Channel& channel, std::uintptr_t param, std::string* tagName = nullptr)
{
    if (param == reinterpret_cast<std::uintptr_t>(&channel.nodes)) {
        if (tagName != nullptr) tagName->clear();
        return &channel.nodes;
    }
    for (auto& group : channel.groups) {
        if (param != reinterpret_cast<std::uintptr_t>(&group.second)) continue;
        if (tagName != nullptr) *tagName = group.first;
        return &group.second;
    }
    return nullptr;
}

// Node i of the batch's list, or null when the channel was closed, the list is gone or ends
// before i; `tagName` names the list in the test's tag, so that the result finds the node in
// the list that was tested (the active group's stored list lacks the nodes added to the live
// list since the group was chosen). Called with the channel's mutex held.
NodePtr NodeAt(Batch& batch, std::size_t i, std::string* tagName = nullptr)
{
    if (FindChannel(batch.channel->id) != batch.channel) return nullptr;
    if (batch.nodes) {
        // A filtered view holds nodes of the live list; a node deleted since is still tested,
        // and its result, finding no node, is only counted.
        if (tagName != nullptr) tagName->clear();
        return i < batch.nodes->size() ? (*batch.nodes)[i] : nullptr;
    }
    NodeList* list = ResolveList(*batch.channel, batch.list, tagName);
    if (list == nullptr || i >= list->size()) return nullptr;
    return (*list)[i];
}

// Waits while too many of the batch's tests are in flight or the engine is too busy; false
// when the batch is to stop. The comparisons are strict: a test may start while started minus
// finished is at most `limit`.
bool Throttle(Batch& batch, std::size_t i, int limit, int waitStepMs)
{
    AppSettings& settings = GetSettings();
    for (;;) {
        const bool engineBusy = i > kFreeNodes && batch.engine->NumGoroutine() > kBusyTaskCount;
        const bool tooMany = batch.started - settings.FinishedTestCount.load() > limit;
        if (!engineBusy && !tooMany) break;
        if (ShouldStopBatch()) return false;
        Sleep(waitStepMs);
    }
    return !ShouldStopBatch();
}

bool IsTlsNode(const ProxyNode& node)
{
    return node.tls == "tls";
}

void RunLatencyBatch(Batch& batch, std::size_t n)
{
    AppSettings& settings = GetSettings();
    GetProgressSink().StartProgress(static_cast<int>(n), kMainProgress, GetText(378), 0, batch.channel->id,
                                    kProgressTimeoutMs, ProgressFeed::Library);
    settings.FinishedTestCount.store(0);
    for (std::size_t i = 0; i < n; ++i) {
        if (!Throttle(batch, i, settings.verifythread, kWaitStepMs)) return;
        const int timeout = settings.verifytimeout;
        std::string tag;
        std::string link;
        {
            std::lock_guard<std::mutex> lock(batch.channel->mutex);
            std::string listName;
            NodePtr node = NodeAt(batch, i, &listName);
            if (!node) return;
            node->latency = -1.0f;
            node->jitter = -1.0f;
            node->progress = 0.01f;
            node->peak = 0.001f;
            node->testPhase = 5;
            node->phaseTick = static_cast<std::int32_t>(GetTickCount());
            tag = FormatTestTag(batch.channelId, node->id, kMainProgress, std::string(), timeout, listName);
            link = node->link;
        }
        batch.engine->Testlatency(OnCoreEvent, 0, tag, static_cast<int>(i), link, timeout);
        ++batch.started;
        Sleep(kStartPauseMs);
    }
}

void RunValidityBatch(Batch& batch, std::size_t listLength, bool throughFragment)
{
    AppSettings& settings = GetSettings();
    std::size_t n = listLength;
    if (throughFragment) {
        std::lock_guard<std::mutex> lock(batch.channel->mutex);
        n = 0;
        for (std::size_t i = 0; i < listLength; ++i)
            if (NodePtr node = NodeAt(batch, i); node && IsTlsNode(*node)) ++n;
    }
    GetProgressSink().StartProgress(static_cast<int>(n), kMainProgress, GetText(378), 0, batch.channel->id,
                                    kProgressTimeoutMs, ProgressFeed::Library);
    settings.FinishedTestCount.store(0);
    for (std::size_t i = 0; i < listLength; ++i) {
        if (throughFragment) {
            std::lock_guard<std::mutex> lock(batch.channel->mutex);
            NodePtr node = NodeAt(batch, i);
            if (!node) return;
            if (!IsTlsNode(*node)) continue;  // passed over: no wait, not started
        }
        if (!Throttle(batch, i, settings.verifythread, kValidityWaitStepMs)) return;
        // The channel stays locked across the engine call, so the reset and the start of the
        // test are one step for every other reader of the node; the engine never calls back
        // from inside the call.
        std::lock_guard<std::mutex> lock(batch.channel->mutex);
        std::string listName;
        NodePtr node = NodeAt(batch, i, &listName);
        if (!node) return;
        if (throughFragment && !IsTlsNode(*node)) continue;
        const std::string tag = FormatTestTag(batch.channelId, node->id, kMainProgress,
                                              throughFragment ? std::string() : std::string("globalwebtest"),
                                              settings.verifytimeout, listName);
        node->progress = 0.0f;
        node->peak = 0.0f;
        node->testDone = 0;
        node->globalweb = 0;
        node->latency = -1.0f;
        node->jitter = -1.0f;
        node->testPhase = 6;
        batch.engine->AddFastVerify(OnCoreEvent, tag, static_cast<int>(i), node->link,
                                    settings.GetSharedText(&AppSettings::verifyurl), settings.verifythread, settings.verifytimeout, 3, false, throughFragment);
        ++batch.started;
    }
}

void RunSpeedBatch(Batch& batch, std::size_t n)
{
    AppSettings& settings = GetSettings();
    const int mode = settings.speedtestdown && settings.speedtestup ? 3 : settings.speedtestup ? 2 : 1;
    settings.FinishedTestCount.store(0);
    GetProgressSink().StartProgress(static_cast<int>(n), kMainProgress, GetText(380), 0, batch.channel->id,
                                    kProgressTimeoutMs, ProgressFeed::Library);
    std::string customUrl;
    for (std::size_t i = 0; i < n; ++i) {
        if (!Throttle(batch, i, settings.speedthread, kWaitStepMs)) return;
        {
            // Held across the engine call, as for the validity tests.
            std::lock_guard<std::mutex> lock(batch.channel->mutex);
            std::string listName;
            NodePtr node = NodeAt(batch, i, &listName);
            if (!node) return;
            node->testPhase = mode == 2 ? 2 : 1;
            node->latency = -1.0f;
            node->jitter = -1.0f;
            node->speedServer.downloadSpeed = 0.0f;
            node->speedServer.uploadSpeed = 0.0f;
            node->progress = 0.01f;
            node->peak = 0.001f;
            node->xrayWebtest = 0;
            node->phaseTick = static_cast<std::int32_t>(GetTickCount());
            const std::string storedUrl = settings.GetSharedText(&AppSettings::speedtesturl);
            if (!storedUrl.empty()) customUrl = storedUrl;
            const std::string tag = FormatTestTag(batch.channelId, node->id, kMainProgress, std::string(),
                                                  settings.speedtimeout, listName);
            if (settings.fragment && IsTlsNode(*node) && node->fragmentOnly == 2) {
                batch.engine->SpeedByxray(OnCoreEvent, 0, GetChannelEngineKey(*batch.channel), static_cast<int>(i), tag,
                                          node->link, customUrl, std::string(), std::string());
            } else {
                batch.engine->TestProxySpeed(OnCoreEvent, 0, tag, static_cast<int>(i), node->link,
                                             node->location.ip, settings.speedtimeout, customUrl, mode);
            }
        }
        ++batch.started;
        Sleep(kStartPauseMs);
    }
}

}  // namespace

void RunBatchTestJob(const JobRecord& job)
{
    const std::int32_t channelId = ParseDecimalId(job.channelId);
    if (channelId < 0) return;
    Batch batch;
    batch.channel = FindChannel(channelId);
    batch.engine = GetEngine();
    if (!batch.channel || batch.engine == nullptr) return;
    batch.list = job.param;
    batch.nodes = job.nodes;
    batch.channelId = job.channelId;
    std::size_t n = 0;
    if (batch.nodes) {
        n = batch.nodes->size();
    } else {
        std::lock_guard<std::mutex> lock(batch.channel->mutex);
        NodeList* list = ResolveList(*batch.channel, batch.list);
        if (list == nullptr) return;
        n = list->size();
    }
    ClearJobAbort();
    switch (job.code) {
    case LatencyBatchJob: RunLatencyBatch(batch, n); break;
    case FragmentValidityBatchJob: RunValidityBatch(batch, n, true); break;
    case ValidityBatchJob: RunValidityBatch(batch, n, false); break;
    case SpeedBatchJob: RunSpeedBatch(batch, n); break;
    default: break;
    }
}
