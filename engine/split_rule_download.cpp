#include "engine/split_rule_download.h"

#include <atomic>

#include "common/encoding.h"
#include "common/files.h"
#include "common/language_table.h"
#include "common/paths.h"
#include "engine/engine_binding.h"
#include "engine/job_dispatcher.h"
#include "engine/job_hooks.h"
#include "engine/shell_hooks.h"

namespace {

std::atomic<bool> downloadPending{false};
std::atomic<std::uint32_t> listVersion{0};

// Clears the pending flag however the job leaves, so a fault in the library call never leaves
// the page refusing every edit for the rest of the run.
struct PendingClear {
    ~PendingClear() { downloadPending.store(false); }
};

}  // namespace

bool QueueSplitRuleDownload(JobQueue& jobs)
{
    bool expected = false;
    if (!downloadPending.compare_exchange_strong(expected, true)) return false;
    jobs.EnqueueJob(DownloadSplitRulesJob, "", "0", -1, 0, 0, "");
    return true;
}

bool IsSplitRuleDownloadPending()
{
    return downloadPending.load();
}

std::uint32_t SplitRuleListVersion()
{
    return listVersion.load();
}

void RunSplitRuleDownload()
{
    PendingClear clear;
    EngineBinding* engine = GetEngine();
    const std::string answer = engine != nullptr ? engine->DownloadGFW(std::string(), std::string()) : std::string();
    if (answer.empty()) {
        ShowToast(GetText(355));
    } else {
        // A file that cannot be written keeps the previous rules whole; the user must know that
        // the restore did not reach it.
        const std::string path = MakeAbsolutePath("GFW.yaml");
        const FileWriteResult written = WriteOrAppendFile(path, answer, true);
        if (!written.Ok()) ShowToast(FileNotWrittenMessage({AnsiToWide(path)}, written.error));
        listVersion.fetch_add(1);
    }
    SetProgressValue(100, "mainprogress", GetText(50), 10000, false);
}
