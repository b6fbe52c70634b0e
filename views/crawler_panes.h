#pragma once
// The two crawler tables under the proxy table of a channel pane: the pages being crawled with
// their depths and progress on the left, the pages that failed with their errors on the right,
// a horizontal splitter for their height and a vertical one between them, and a menu in each
// to export the list, stop or pause the crawl, or close the panes.
//
// The library reports a page's progress only coarsely, so a row's bar also follows the time
// since the page was started (AdvanceCrawlerRow). The rows belong to the channel and are
// appended and updated by the library's event callback on its own threads: the tables read
// and advance them under the channel's mutex, and a menu choice that calls the library is
// carried out after that mutex is released. UI thread only.
#include <cstdint>
#include <vector>

#include "engine/test_result_record.h"

struct Channel;
class AppWindow;
class JobQueue;

// The view's two flags (kept by the view that draws the panes): the panes are shown, and they
// close by themselves once a pasted address has started crawling.
struct CrawlerPaneFlags {
    bool shown = false;
    bool autoClose = false;
};

// The height of the area under the proxy table while the panes are shown, and the width of the
// left pane (0 until the first use sets it to 0.55 of the window). Shared by every pane, kept
// for the run. UI thread only.
extern std::int32_t LowerPaneHeight;
extern std::int32_t ProgressPaneWidth;

enum class CrawlerCell { Nothing, Bar, Percent };

// One frame of a row's progress cell. While the row's progress lies strictly between 0 and 1
// and its shown progress (secondProgress) in [0, 1): unless paused, the shown progress moves
// halfway toward the progress and the progress rises to the time estimate, the elapsed time
// over the crawler's time-out (`timeoutSeconds`, at least 1 ms of divisor); a bar is drawn.
// A progress of 0 or at least 1 shows as a percent; anything else draws nothing.
CrawlerCell AdvanceCrawlerRow(TestResultRecord& row, std::uint32_t now, std::int32_t timeoutSeconds, bool paused);

// The panes close by themselves when the auto-close flag is set, no batch runs, and the first
// crawled row has reached 0.1.
bool ShouldAutoCloseCrawlerPanes(const CrawlerPaneFlags& flags, bool progressRunning,
                                 const std::vector<TestResultRecord>& rows);

// The four items of either pane's menu, fetched now (a language change replaces the texts):
// export, close, stop, and pause or continue.
struct CrawlerMenu {
    const char* items[4];
    std::int32_t codes[4];
};
CrawlerMenu CrawlerMenuItems(bool paused);

// Carries out a menu choice (0 or -1: none): 41 stops the crawl, 44 toggles the pause, 90
// queues the export of the crawled (job 53) or failed (job 54, with the channel id) list, 92
// closes the panes.
void ApplyCrawlerMenuChoice(std::int32_t code, bool errorPane, std::int32_t channelId, CrawlerPaneFlags& flags,
                            JobQueue& jobs);

// The panes, when `flags.shown`; drawn after the proxy table, inside the pane's window.
void DrawCrawlerPanes(AppWindow& app, Channel& channel, CrawlerPaneFlags& flags, std::int32_t& counter);
