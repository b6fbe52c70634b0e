#include "engine/job_dispatcher.h"

#include <algorithm>
#include <chrono>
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

// A single-file export. A file that cannot be opened ends the export without a word; one the
// system took only part of is gone again, and the user must hear of it, or a cut list would pass
// for a whole one.
void WriteExportFile(const JobRecord& job, const std::string& path, const std::string& text)
{
    const FileWriteResult result = WriteOrAppendFile(path, text, true);
    if (result.outcome == FileWriteResult::NotWritten)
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
                           paneChannel < 0 ? 0 : paneChannel, 30000);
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
    // One notice for all the files that did not fit (on a full volume the next ones fail too): a
    // second notice would replace the first. The files are told together by the reason they fail.
    std::vector<std::pair<unsigned long, std::vector<std::wstring>>> notWritten;
    for (std::size_t i = 0; i < count && !IsQuitting(); ++i) {
        const std::string content = work.BuildContent(i);
        const std::wstring path = ToWide(MakeAbsolutePath(TemplateFileName(chosen, work.TemplateName(i))));
        // A file that cannot be opened is skipped without a word.
        const FileWriteResult result = WriteWideFileWhole(path, content, true);
        if (result.outcome == FileWriteResult::NotWritten) {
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
    std::string names;
    for (const std::wstring& path : paths)
        names += (names.empty() ? "\"" : ", \"") + GetFileName(WideToUtf8(path)) + "\"";
    const std::string reason = SystemErrorText(error);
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
