#pragma once
// The progress bar of a node under test in the proxy table. The library reports only coarse
// steps, so each frame the bar's shown value eases toward the node's target, the speed-test
// phases are estimated from the elapsed time, and the node's share of the running
// "mainprogress" operation is fed from here. The step rule is plain (AdvanceJobProgress,
// FinishJobProgress) so that it is tested without a window; DrawJobProgress adds the clock,
// the settings, the progress records and the bar. UI thread only, under the channel's mutex
// (the engine's event callback raises the target under it).
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/proxy_node.h"

class AppWindow;

// What one step asks of the progress records.
struct JobProgressReport {
    // SetProgressValue(estimate, "mainprogress", row, spanMs, true).
    bool setValue = false;
    int estimate = 0;
    int spanMs = 0;
    // UpdateProgressItem(percent, "mainprogress", row, -1).
    bool updateItem = false;
    int percent = 0;
};

// Steps 1 and 2: the estimate of the speed-test phases and the easing of the shown value
// (`peak`) toward the target (`progress`). `timeoutSeconds` is the speed-test time-out; the
// estimate's span is at least 1 ms, whatever the time-out.
JobProgressReport AdvanceJobProgress(ProxyNode& node, bool operationRuns, std::uint32_t now,
                                     std::int32_t timeoutSeconds);

// Ends the display once the bar is full: target and shown value 0, state 255, done. True when
// it ended here.
bool FinishJobProgress(ProxyNode& node);

// One frame of a node's bar: advance, report, draw (unless `draw` is false or the node is done)
// and finish. `app` carries the progress records.
void DrawJobProgress(AppWindow& app, ProxyNode& node, bool operationRuns, float barHeight, std::int32_t row,
                     bool draw);

// The row ranges [first, end) the clipper drew in a frame.
using DrawnRows = std::vector<std::pair<std::int32_t, std::int32_t>>;

// True when the cell of `column` (10 latency, 12 download, 13 upload, 14 verification) shows
// the node's bar rather than its value.
bool CellShowsProgress(const ProxyNode& node, int column);

// The rows scrolled out of view: while an operation runs, a node in the download phase keeps
// advancing (without drawing), so its share of "mainprogress" moves on and its bar is where it
// should be when it scrolls back. Every other state only moves when its event arrives.
// Walking 100,000 nodes every frame would cost a millisecond and more of cache misses, so the
// rows found in the download phase are kept from frame to frame (stepped each frame) and each
// frame scans one slice of the list for new ones: a node is found within a few frames of its
// start. The caller holds the channel's mutex; one scan per view.
struct HiddenProgressScan {
    std::size_t next = 0;                                // where the next slice starts
    std::vector<std::pair<std::int32_t, NodePtr>> rows;  // row and node found in the phase
};
constexpr std::size_t HiddenScanSlice = 4096;
void AdvanceHiddenProgress(AppWindow& app, const NodeList& shown, const DrawnRows& drawn, bool operationRuns,
                           HiddenProgressScan& scan);
