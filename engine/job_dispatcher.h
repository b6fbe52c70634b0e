#pragma once
#include <string>
#include <vector>

#include "engine/job_queue.h"

// The job codes of the queue. A code not listed ends its job thread without any effect.
enum JobCode : std::int32_t {
    ExportLinksJob = 21,            // share links of the job's nodes, else of the settings' export list, to a file
    ImportLinkFileJob = 22,         // a file of links into channel `channelId`
    ExportSubscriptionsJob = 23,    // the settings' subscription list to "Sub.txt"
    ImportSubscriptionsJob = 24,    // a subscription file into the settings' list
    ExportSpeedServersJob = 25,     // the engine's speed-test server list to "TestSpeed.txt"
    ImportSpeedServersJob = 26,     // a speed-test server list file into the engine
    CheckSpeedServersJob = 28,      // reachability of every speed-test server
    DownloadSplitRulesJob = 30,     // the default split-rule list into the engine and "GFW.yaml"
    UpdateSubscriptionsJob = 32,    // the subscriptions of channel `channelId`
    PostFeedbackJob = 41,           // `text` to the feedback service
    ExportTemplatesJob = 48,        // the export `exportWork` carries, one file per template
    LatencyBatchJob = 49,           // latency of the node list `param`
    FragmentValidityBatchJob = 50,  // validity of its TLS nodes through a TLS fragment
    ValidityBatchJob = 51,          // validity of the node list `param`
    SpeedBatchJob = 52,             // download and upload speed of the node list `param`
    ExportFinishedUrlsJob = 53,     // the crawler's finished URLs to "url.txt"
    ExportCrawlErrorsJob = 54,      // the crawl errors of channel `channelId` to "err.txt"
    ChooseFileForWindowJob = 55,    // a file choice handed to the window `param`
};

// The body of a job thread: runs the job of `job.code` and returns when it is done.
void RunJob(JobRecord job);

// The file name of one export template for the path the user chose (job 48): the template's
// name goes before the extension of the file's own name, or after the name with ".txt" (".json"
// for "SingBox", ".yaml" for "clash") when it has none.
std::string TemplateFileName(const std::string& chosenPath, const std::string& templateName);

// The address of `page` on the maker's service: the base keeps a trailing '/' (the settings
// add one), so the two are joined with exactly one '/' between them.
std::string ServicePageUrl(const std::string& serviceBase, const std::string& page);

// The notice of files that could not be written whole (Chinese, then English): their names and
// the system's reason for error number `error`.
extern const char* const FileNotWrittenText;
std::string FileNotWrittenMessage(const std::vector<std::wstring>& paths, unsigned long error);

// The single-file exports add ".txt" to a chosen path without any '.'.
std::string WithTextExtension(const std::string& chosenPath);
