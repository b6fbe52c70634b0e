#include "engine/job_dispatcher.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/encoding.h"
#include "common/file_lines.h"
#include "common/files.h"
#include "common/language_table.h"
#include "common/paths.h"
#include "common/strings.h"
#include "common/wide_file.h"
#include "common/worker_threads.h"
#include "engine/batch_tests.h"
#include "engine/channel_manager.h"
#include "engine/decimal_ids.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "engine/export_work.h"
#include "engine/job_hooks.h"
#include "engine/node_import.h"
#include "engine/progress_sink.h"
#include "engine/shell_hooks.h"
#include "engine/share_links.h"
#include "engine/split_rule_download.h"
#include "engine/subscription_update.h"
#include "settings/app_settings.h"

namespace {

constexpr unsigned kFileChosenMessage = 3225;

void Sleep(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

EngineBinding* Engine()
{
    return GetEngine();
}

// The job's channel, whose pane tells what became of the job; 0 (the default pane) for none.
std::int32_t JobChannel(const JobRecord& job)
{
    const std::int32_t channelId = ParseDecimalId(job.channelId);
    return channelId < 0 ? 0 : channelId;
}

// A single-file export. A file that was not left, whether the system refused to make it (a
// read-only volume, a folder gone meanwhile) or took only part of it (which is gone again), is
// told with the system's reason: a silent end would pass for a good export.
void WriteExportFile(const JobRecord& job, const std::string& path, const std::string& text)
{
    const FileWriteResult result = WriteOrAppendFile(path, text, true);
    if (!result.Ok())
        ShowChannelToast(FileNotWrittenMessage({AnsiToWide(path)}, result.error), JobChannel(job));
}

// Asks for a file to save, with the naming rule of the single-file exports; empty when
// cancelled.
std::string ChooseExportPath(const std::string& proposedName)
{
    std::string path = ChooseSaveFilePath(proposedName);
    return path.empty() ? path : WithTextExtension(path);
}

// The nodes of the export list, copied under the mutex of the channel that owns the list; none
// when no registered channel owns it any more.
std::vector<ProxyNode> CopyExportNodes(const NodeList* list)
{
    std::vector<ProxyNode> copies;
    if (list == nullptr) return copies;
    for (const ChannelPtr& channel : GetChannelMap().Snapshot()) {
        std::lock_guard<std::mutex> lock(channel->mutex);
        bool owned = list == &channel->nodes;
        for (const auto& group : channel->groups) owned = owned || list == &group.second;
        if (!owned) continue;
        for (const NodePtr& node : *list)
            if (node) copies.push_back(*node);
        return copies;
    }
    return copies;
}

// The nodes a job carries (a filtered view's), copied under the mutex of the job's channel;
// none when that channel is closed.
std::vector<ProxyNode> CopyJobNodes(const JobRecord& job)
{
    std::vector<ProxyNode> copies;
    const std::int32_t channelId = ParseDecimalId(job.channelId);
    ChannelPtr channel = channelId < 0 ? nullptr : FindChannel(channelId);
    if (!channel || !job.nodes) return copies;
    std::lock_guard<std::mutex> lock(channel->mutex);
    copies.reserve(job.nodes->size());
    for (const NodePtr& node : *job.nodes)
        if (node) copies.push_back(*node);
    return copies;
}

void ExportLinks(const JobRecord& job)
{
    const std::string path = ChooseExportPath("Proxy.txt");
    if (path.empty()) return;
    const std::vector<ProxyNode> nodes = job.nodes ? CopyJobNodes(job) : CopyExportNodes(GetSettings().exportList);
    // Links are built outside any lock: the engine converts some of them.
    std::string text;
    for (const ProxyNode& node : nodes)
        text += (node.link.empty() ? NodeToShareLink(node) : node.link) + "\n";
    WriteExportFile(job, path, text);
}

void ImportLinkFile(const JobRecord& job)
{
    // The id is the number the text starts with.
    std::int32_t channelId = 0;
    for (char c : job.channelId) {
        if (c < '0' || c > '9' || channelId > (INT32_MAX - 9) / 10) break;
        channelId = channelId * 10 + (c - '0');
    }
    const std::string path = ChooseOpenFilePath("Proxy.txt");
    if (path.empty()) return;
    std::string text = ReadWholeFile(std::string_view(path));
    if (text.empty()) return;
    StartWorker("node import", [text = std::move(text), channelId]() mutable {
        ImportNodesThread(std::move(text), channelId, std::string());
    });
}

void ExportSubscriptions(const JobRecord& job)
{
    const std::string path = ChooseExportPath("Sub.txt");
    if (path.empty()) return;
    AppSettings& settings = GetSettings();
    std::string text;
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        for (const SubscriptionPtr& item : settings.subscriptions) {
            if (!item) continue;
            text += std::string(item->enabled ? "1" : "0") + "," + item->name + "," + item->url + "\r\n";
        }
    }
    WriteExportFile(job, path, text);
}

// A subscription-file line: three fields "enabled,name,url", or a bare URL.
SubscriptionPtr ParseSubscriptionFileLine(const std::string& line)
{
    if (line.size() < 8 || line.size() > 260) return nullptr;
    std::vector<std::string> fields;
    SplitString(line, fields, ',');
    auto item = std::make_shared<SubscriptionItem>();
    if (fields.size() == 1) {
        item->url = line;
        SetSubscriptionName(*item, "https");
        item->enabled = 0;
    } else if (fields.size() == 3) {
        item->url = fields[2];
        SetSubscriptionName(*item, fields[1]);
        item->enabled = fields[0] == "1" || fields[0] == "true" ? 1 : 0;
    } else {
        return nullptr;
    }
    return item;
}

void ImportSubscriptions()
{
    const std::string path = ChooseOpenFilePath("Sub.txt");
    if (path.empty()) return;
    std::vector<std::string> lines;
    ReadFileLines(path, lines);
    SubscriptionList items;
    for (const std::string& line : lines)
        if (SubscriptionPtr item = ParseSubscriptionFileLine(line)) items.push_back(item);
    if (items.empty()) return;
    AppSettings& settings = GetSettings();
    std::lock_guard<std::mutex> lock(settings.listLock);
    settings.subscriptions.insert(settings.subscriptions.end(), items.begin(), items.end());
}

void ExportEngineList(const JobRecord& job, const std::string& proposedName, std::string (EngineBinding::*list)())
{
    const std::string path = ChooseExportPath(proposedName);
    if (path.empty()) return;
    EngineBinding* engine = Engine();
    WriteExportFile(job, path, (engine ? (engine->*list)() : std::string()) + "\r\n");
}

void ImportSpeedServers()
{
    const std::string path = ChooseOpenFilePath("TestSpeed.txt");
    if (path.empty()) return;
    std::string text = ReadWholeFile(std::string_view(path));
    if (!text.empty() && Engine()) Engine()->ImportServer(text);
}

void CheckSpeedServers()
{
    AppSettings& settings = GetSettings();
    std::vector<std::shared_ptr<SpeedServer>> servers;
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        servers = settings.speedServers;
    }
    const std::int32_t paneChannel = GetPaneChannelId(nullptr);
    ProgressSink& progress = GetProgressSink();
    progress.StartProgress(static_cast<int>(servers.size()), "mainprogress", GetText(380), 0,
                           paneChannel < 0 ? 0 : paneChannel, 30000, ProgressFeed::Library);
    // Each check's result ends its item; the checks never started are ended here, however the
    // job leaves.
    FinishProgressItems unstarted(progress, "mainprogress", 0, servers.size());
    EngineBinding* engine = Engine();
    if (engine == nullptr) return;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        while (i > 50 && engine->NumGoroutine() > 2000) Sleep(100);
        SpeedServer& server = *servers[i];
        server.stop = 0;
        server.shownProgress = 0.01f;
        server.checkProgress = 0.01f;
        engine->CheckSpeedsite(OnCoreEvent, server.url, std::string(), "mainprogress", static_cast<int>(i), 0);
        unstarted.first = i + 1;
        Sleep(50);
    }
}

}  // namespace

std::string ServicePageUrl(const std::string& serviceBase, const std::string& page)
{
    std::size_t baseEnd = serviceBase.size();
    while (baseEnd > 0 && serviceBase[baseEnd - 1] == '/') --baseEnd;
    std::size_t pageStart = 0;
    while (pageStart < page.size() && page[pageStart] == '/') ++pageStart;
    return serviceBase.substr(0, baseEnd) + "/" + page.substr(pageStart);
}

namespace {

void PostFeedback(const JobRecord& job)
{
    EngineBinding* engine = Engine();
    if (engine == nullptr) return;
    std::string head;
    engine->EngineHttpRequest(ServicePageUrl(GetSettings().serviceBase, "addEmail.aspx"), "POST", std::string(), head,
                              std::string(), job.text, 20);
}

// The record is the export's own: a batch may hold "mainprogress" meanwhile, and an export must
// neither wait for it nor make it refuse work.
const char* const kExportProgressName = "exportprogress";
// A clash configuration of many nodes takes a while; the record retires after this long
// without an item done.
constexpr int kExportProgressTimeoutMs = 300000;

// Keeps the export's bar alive and moving while one file is built. The library converts the
// whole list of a channel in one call, which for 100,000 nodes takes minutes, and a record that
// hears nothing for 30 s is removed: the bar would go while the export runs on. Every beat
// reports the file being built at a percent that grows with the time it has taken, towards (never
// to) its end; the file's own 100 follows when it is written.
class BuildBeat {
public:
    BuildBeat(ProgressSink& sink, std::string name, int timeoutMs)
        : sink_(sink), name_(std::move(name)), timeoutMs_(timeoutMs), thread_([this] { Run(); })
    {
    }
    BuildBeat(const BuildBeat&) = delete;
    BuildBeat& operator=(const BuildBeat&) = delete;
    ~BuildBeat()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // File `item` is being built from now on.
    void Building(std::size_t item)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        item_ = item;
        since_ = std::chrono::steady_clock::now();
        building_ = true;
    }
    // Its content is built: the beats stop until the next file.
    void Built()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        building_ = false;
    }

private:
    static constexpr auto kEvery = std::chrono::milliseconds(1000);
    // The percent a file's bar reaches after this long (and half of the rest after as long again).
    static constexpr double kHalfSeconds = 20.0;

    void Run()
    {
        try {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!wake_.wait_for(lock, kEvery, [this] { return stop_; })) {
                if (!building_) continue;
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since_).count();
                const int percent = std::max(1, static_cast<int>(90.0 * (1.0 - std::pow(0.5, seconds / kHalfSeconds))));
                const std::size_t item = item_;
                // The sink takes the tracker's lock: never while this one is held.
                lock.unlock();
                sink_.UpdateProgressItem(percent, name_, static_cast<int>(item), timeoutMs_);
                lock.lock();
            }
        } catch (...) {
            // The bar then waits for the file's own report, or retires.
        }
    }

    ProgressSink& sink_;
    const std::string name_;
    const int timeoutMs_;
    std::mutex mutex_;  // guards the fields below
    std::condition_variable wake_;
    bool stop_ = false;
    bool building_ = false;
    std::size_t item_ = 0;
    std::chrono::steady_clock::time_point since_;
    std::thread thread_;  // last: it starts once the fields above are made
};

// Job 48. The file is chosen before anything is converted, so that a cancelled dialog costs
// nothing.
void ExportTemplates(const JobRecord& job)
{
    if (!job.exportWork) return;
    const std::string chosen = ChooseSaveFilePath(std::string());
    if (chosen.empty()) return;
    ExportWork& work = *job.exportWork;
    const std::size_t count = work.TemplateCount();
    const std::int32_t channelId = ParseDecimalId(job.channelId);
    ProgressSink& progress = GetProgressSink();
    progress.StartProgress(static_cast<int>(count), kExportProgressName, GetText(34), 0, channelId < 0 ? 0 : channelId,
                           kExportProgressTimeoutMs);
    FinishProgressItems unfinished(progress, kExportProgressName, 0, count);
    // One notice for all the files not left (on a full or read-only volume the next ones fail too):
    // a second notice would replace the first. The files are told together by the reason they fail.
    std::vector<std::pair<unsigned long, std::vector<std::wstring>>> notWritten;
    BuildBeat beat(progress, kExportProgressName, kExportProgressTimeoutMs);
    for (std::size_t i = 0; i < count && !IsQuitting(); ++i) {
        beat.Building(i);
        const std::string content = work.BuildContent(i);
        beat.Built();
        const std::wstring path = ToWide(MakeAbsolutePath(TemplateFileName(chosen, work.TemplateName(i))));
        const FileWriteResult result = WriteWideFileWhole(path, content, true);
        if (!result.Ok()) {
            auto same = std::find_if(notWritten.begin(), notWritten.end(),
                                     [&result](const auto& entry) { return entry.first == result.error; });
            if (same != notWritten.end()) same->second.push_back(path);
            else notWritten.emplace_back(result.error, std::vector<std::wstring>{path});
        }
        progress.UpdateProgressItem(100, kExportProgressName, static_cast<int>(i), kExportProgressTimeoutMs);
        unfinished.first = i + 1;
    }
    std::string notice;
    for (const auto& entry : notWritten)
        notice += (notice.empty() ? "" : "\n") + FileNotWrittenMessage(entry.second, entry.first);
    if (!notice.empty()) ShowChannelToast(notice, JobChannel(job));
}

void ExportCrawlErrors(const JobRecord& job)
{
    const std::string path = ChooseExportPath("err.txt");
    if (path.empty()) return;
    std::string text;
    const std::int32_t channelId = ParseDecimalId(job.channelId);
    if (ChannelPtr channel = channelId >= 0 ? FindChannel(channelId) : nullptr) {
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            for (const auto& entry : channel->urlResults) text += entry.second.s2 + "," + entry.second.s9 + "\n";
        }
        text += "\r\n";
    }
    WriteExportFile(job, path, text);
}

void ChooseFileForWindow(const JobRecord& job)
{
    const std::string path = ChooseOpenFilePath("*.*");
    AppSettings& settings = GetSettings();
    settings.SetChosenFilePath(std::string());
    if (!path.empty() && job.param != 0) settings.SetChosenFilePath(path);
    if (job.param != 0) PostWindowMessage(job.param, kFileChosenMessage);
}

}  // namespace

// Short enough for the corner notification to show whole: the folder is the one the user just
// chose, so the names go without it.
const char* const FileNotWrittenText =
    u8"无法写入 %s：%s。没有留下不完整的文件，同名的原有文件保持原样。\n"
    u8"%s could not be written: %s. No cut file was left; a file of the same name is as it was before.";

std::string FileNotWrittenMessage(const std::vector<std::wstring>& paths, unsigned long error)
{
    const std::string reason = ShortenUtf8(SystemErrorText(error), 80);
    // The names appear in both halves: each is shortened so that the whole notice fits the 519
    // bytes the corner notification keeps (a name can be 255 characters).
    constexpr std::size_t kNoticeBytes = 519;
    const std::size_t fixed = std::strlen(FileNotWrittenText) - 8 + 2 * reason.size();
    const std::size_t room = fixed < kNoticeBytes ? (kNoticeBytes - fixed) / 2 : 0;
    const std::size_t perName = paths.empty() ? room : std::max<std::size_t>(room / paths.size(), 4) - 4;
    std::string names;
    for (const std::wstring& path : paths) {
        const std::string name = "\"" + ShortenUtf8(GetFileName(WideToUtf8(path)), perName) + "\"";
        if (names.size() + name.size() + 2 > room) {
            names += ", ...";
            break;
        }
        names += (names.empty() ? "" : ", ") + name;
    }
    std::vector<char> message(std::strlen(FileNotWrittenText) + 2 * (names.size() + reason.size()) + 1);
    std::snprintf(message.data(), message.size(), FileNotWrittenText, names.c_str(), reason.c_str(), names.c_str(),
                  reason.c_str());
    return message.data();
}

std::string WithTextExtension(const std::string& chosenPath)
{
    return chosenPath.find('.') == std::string::npos ? chosenPath + ".txt" : chosenPath;
}

std::string TemplateFileName(const std::string& chosenPath, const std::string& templateName)
{
    // Only a '.' of the file's own name marks an extension: C:\my.dir\nodes has none.
    const std::size_t separator = chosenPath.find_last_of("\\/");
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    std::size_t dot = chosenPath.rfind('.');
    if (dot != std::string::npos && dot < nameStart) dot = std::string::npos;
    if (dot != std::string::npos)
        return chosenPath.substr(0, dot) + "_" + templateName + chosenPath.substr(dot);
    if (templateName == "SingBox") return chosenPath + ".json";
    if (templateName == "clash") return chosenPath + ".yaml";
    return chosenPath + "_" + templateName + ".txt";
}

void RunJob(JobRecord job)
{
    switch (job.code) {
    case ExportLinksJob: ExportLinks(job); break;
    case ImportLinkFileJob: ImportLinkFile(job); break;
    case ExportSubscriptionsJob: ExportSubscriptions(job); break;
    case ImportSubscriptionsJob: ImportSubscriptions(); break;
    case ExportSpeedServersJob: ExportEngineList(job, "TestSpeed.txt", &EngineBinding::GetServers); break;
    case ImportSpeedServersJob: ImportSpeedServers(); break;
    case CheckSpeedServersJob: CheckSpeedServers(); break;
    case DownloadSplitRulesJob: RunSplitRuleDownload(); break;
    case UpdateSubscriptionsJob: RunSubscriptionUpdateJob(job); break;
    case PostFeedbackJob: PostFeedback(job); break;
    case ExportTemplatesJob: ExportTemplates(job); break;
    case LatencyBatchJob:
    case FragmentValidityBatchJob:
    case ValidityBatchJob:
    case SpeedBatchJob: RunBatchTestJob(job); break;
    case ExportFinishedUrlsJob: ExportEngineList(job, "url.txt", &EngineBinding::GetFinishedUrls); break;
    case ExportCrawlErrorsJob: ExportCrawlErrors(job); break;
    case ChooseFileForWindowJob: ChooseFileForWindow(job); break;
    default: break;
    }
}
