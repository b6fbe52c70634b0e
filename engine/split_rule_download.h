#pragma once
// The default split-rule list, downloaded again on a job thread: the library takes it in place
// of its rules, "GFW.yaml" in the program's folder gets a copy, and whoever shows the library's
// rules learns through the list version that it must read them again. The download can take as
// long as the library's network time-out, so it never runs on the interface thread.
#include <cstdint>

class JobQueue;

// Queues the download (DownloadSplitRulesJob). False, with nothing queued, while an earlier one
// is queued or running: two downloads would replace the list twice, and a rule edited between
// them would land in a list the editor has not read.
bool QueueSplitRuleDownload(JobQueue& jobs);
// From the queueing until the job has ended, however it ended.
bool IsSplitRuleDownloadPending();
// Grows by one each time a download put a new list in the library; 0 at start.
std::uint32_t SplitRuleListVersion();

// The job's body: the library's download, the copy, the list version, then the "mainprogress"
// record completed. A failed download (empty answer) shows text 355 and changes nothing.
void RunSplitRuleDownload();
