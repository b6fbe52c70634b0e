#include "views/extract_proxies.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>

#include "common/language_table.h"
#include "common/worker_threads.h"
#include "engine/download_proxy.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "engine/proxy_groups.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/progress_tracker.h"

namespace {

std::string EngineKey(const Channel& channel)
{
    return GetChannelEngineKey(channel);
}

std::string BufferText(const char* buffer, std::size_t capacity)
{
    return std::string(buffer, strnlen(buffer, capacity));
}

// Finishes the one item of the record the extraction started, however the thread leaves.
class StartedRecord {
public:
    explicit StartedRecord(AppWindow& app) : app_(app) {}
    StartedRecord(const StartedRecord&) = delete;
    StartedRecord& operator=(const StartedRecord&) = delete;
    ~StartedRecord() { Finish(); }
    void Start(std::int32_t channelId)
    {
        // The crawl's result rows report its progress through the library's events.
        app_.StartProgress(1, MainProgressName, std::string(), 0, channelId, kExtractionProgressTimeoutMs,
                           ProgressFeed::Library);
        started_ = true;
    }
    void Finish()
    {
        if (!started_) return;
        started_ = false;
        app_.UpdateProgressItem(100, MainProgressName, 0, -1);
    }

private:
    AppWindow& app_;
    bool started_ = false;
};

}  // namespace

ExtractionRequest MakeExtractionRequest(const ChannelPtr& channel, TabPane* pane, bool requested)
{
    ExtractionRequest request;
    request.channel = channel;
    request.channelKey = EngineKey(*channel);
    request.channelId = channel->id;
    request.text = BufferText(channel->addressText, sizeof(channel->addressText));
    request.requested = requested;
    const AppSettings& settings = GetSettings();
    const CrawlerOptions& crawler = settings.crawler;
    request.urlInclude = BufferText(crawler.urlInclude, sizeof(crawler.urlInclude));
    request.urlExclude = BufferText(crawler.urlExclude, sizeof(crawler.urlExclude));
    request.timeOut = crawler.TimeOut;
    request.threadCount = crawler.ThreadCount;
    request.maxTotal = crawler.MaxTotal;
    if (crawler.UseProxy != 0 || settings.subscriptionUseProxy != 0) request.proxy = GetDownloadProxy(pane);
    return request;
}

void ExtractProxiesThread(AppWindow& app, EngineBinding& engine, TabPane* pane, const ExtractionRequest& request)
{
    if (engine.CrawlerIsRuning()) {
        app.ShowToast(GetText(158), pane);
        return;
    }
    if (request.text.empty() || !request.channel) return;
    Channel& channel = *request.channel;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        channel.progressRows.clear();
        channel.errorRows.clear();
        channel.urlResults.clear();
        // The counters only climb while rows come in: a new crawl starts them from zero.
        std::fill(std::begin(channel.resultCounters), std::end(channel.resultCounters), 0);
    }
    StartedRecord record(app);
    if (!app.IsProgressRunning()) record.Start(request.channelId);
    // The library fetches the text as typed: paths and tokens of an address are case-sensitive.
    engine.CrawleUrl(OnCoreEvent, 0, request.channelKey, std::to_string(request.channelId), 0, request.text,
                     request.proxy, request.urlInclude, request.urlExclude, request.timeOut, 3, false, 3,
                     request.threadCount, request.requested ? 0 : 100, 0, request.maxTotal, 1000000);
    record.Finish();

    std::string group;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        group = channel.activeGroup;
        // The re-apply stores the live list under the active group only when the group has an
        // entry; a channel without one would come back empty.
        GetGroupNodeList(channel.groups, group);
    }
    SwitchChannelGroup(channel, group, true);
}

bool StartExtraction(AppWindow& app, TabPane* pane, ExtractionRequest request)
{
    return StartWorker("ExtractProxiesThread", [&app, pane, request = std::move(request)] {
        EngineBinding* engine = GetEngine();
        if (engine != nullptr) ExtractProxiesThread(app, *engine, pane, request);
    });
}
