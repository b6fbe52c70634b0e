#include "views/job_progress.h"

#include <algorithm>
#include <string>

#include "engine/proxy_node.h"
#include "imgui.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/shell_clock.h"

namespace {

constexpr std::uint8_t kDownloadPhase = 1;
constexpr std::uint8_t kUploadPhase = 2;
constexpr std::uint8_t kFinished = 255;

// The span of a phase in milliseconds: `tenths` tenths of the time-out. A time-out of 0 or
// below (or one so large that the milliseconds overflow) must not give a zero or negative
// divisor.
int PhaseSpan(std::int32_t timeoutSeconds, int tenths)
{
    long long d = static_cast<long long>(timeoutSeconds) * 1000;
    long long span = tenths * d / 10;
    return static_cast<int>(std::clamp<long long>(span, 1, 0x7fffffff));
}

// First percent of the phase plus its share of the phase's 40 %, from the elapsed time.
// Capped at 100: the phase may outlast its estimate, and a truncation beyond the range of int
// is undefined.
int PhaseEstimate(int base, std::uint32_t elapsed, int span)
{
    std::uint32_t product = elapsed * 40u;  // 32-bit on purpose: the estimate wraps as the tick does
    double value = base + static_cast<double>(product) / span;
    return static_cast<int>(std::min(value, 100.0));
}

void Ease(ProxyNode& node, float largeGap, float smallStep)
{
    if (node.progress <= node.peak) return;
    float gap = node.progress - node.peak;
    node.peak += gap > largeGap ? gap / 10.0f : smallStep;
}

}  // namespace

JobProgressReport AdvanceJobProgress(ProxyNode& node, bool operationRuns, std::uint32_t now,
                                     std::int32_t timeoutSeconds)
{
    JobProgressReport report;
    bool speedPhase = node.testPhase == 0 || node.testPhase == kDownloadPhase || node.testPhase == kUploadPhase;
    if (operationRuns && speedPhase) {
        if (node.progress < 1.0f) {
            int span = PhaseSpan(timeoutSeconds, 2);
            int estimate = 0;
            std::uint32_t elapsed = now - static_cast<std::uint32_t>(node.phaseTick);
            if (node.testPhase == kDownloadPhase) {
                span = PhaseSpan(timeoutSeconds, 4);
                estimate = PhaseEstimate(20, elapsed, span);
            } else if (node.testPhase == kUploadPhase) {
                span = PhaseSpan(timeoutSeconds, 4);
                estimate = PhaseEstimate(60, elapsed, span);
            }
            if (static_cast<float>(estimate) > node.progress * 100.0f) {
                node.progress = static_cast<float>(estimate) * 0.01f;
                report.setValue = true;
                report.estimate = estimate;
                report.spanMs = span;
            }
            Ease(node, 0.2f, 0.02f);
        }
        if (node.progress >= 1.0f || node.peak > 0.99f) node.peak = 1.0f;
        return report;
    }
    Ease(node, 0.1f, 0.01f);
    if (operationRuns) {
        report.updateItem = true;
        report.percent = static_cast<int>(node.peak * 100.0f);
    }
    return report;
}

bool FinishJobProgress(ProxyNode& node)
{
    if (!(node.peak >= 1.0f || (node.progress >= 1.0f && node.peak >= 0.98f))) return false;
    node.progress = 0.0f;
    node.peak = 0.0f;
    node.testPhase = kFinished;
    node.testDone = 1;
    return true;
}

void DrawJobProgress(AppWindow& app, ProxyNode& node, bool operationRuns, float barHeight, std::int32_t row,
                     bool draw)
{
    JobProgressReport report = AdvanceJobProgress(node, operationRuns, ShellTicks(), GetSettings().speedtimeout);
    // The rows under test report for the batch that started their tests, never into the record
    // of a job started after that batch was stopped.
    if (report.setValue)
        app.SetProgressValue(report.estimate, "mainprogress", std::to_string(row), report.spanMs, true,
                             ProgressReport::Library);
    if (report.updateItem) app.UpdateProgressItem(report.percent, "mainprogress", row, -1, ProgressReport::Library);
    if (draw) {
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2.0f);
        if (node.testDone == 0) ImGui::ProgressBar(node.peak, ImVec2(ImGui::GetColumnWidth(), barHeight), "");
    }
    FinishJobProgress(node);
}

bool CellShowsProgress(const ProxyNode& node, int column)
{
    const bool moving = node.peak > 0.0f && node.peak < 1.0f;
    switch (column) {
    case 10: return (node.testPhase == 0 || node.testPhase == 5) && moving;
    case 12: return node.testPhase == kDownloadPhase && moving;
    case 13: return node.testPhase == kUploadPhase && moving;
    // The validity test's events raise the target straight to 1 or leave it at 0.
    case 14: return node.testPhase == 6 && node.progress > 0.0f && node.progress <= 1.0f;
    default: return false;
    }
}

namespace {

bool InDownloadPhase(const ProxyNode& node)
{
    return node.testPhase == kDownloadPhase && node.peak > 0.0f && node.peak < 1.0f;
}

}  // namespace

void AdvanceHiddenProgress(AppWindow& app, const NodeList& shown, const DrawnRows& drawn, bool operationRuns,
                           HiddenProgressScan& scan)
{
    if (!operationRuns) {
        scan = HiddenProgressScan();
        return;
    }
    const std::size_t count = shown.size();
    if (scan.next >= count) scan.next = 0;
    const std::size_t end = std::min(count, scan.next + HiddenScanSlice);
    for (std::size_t row = scan.next; row < end; ++row) {
        const NodePtr& node = shown[row];
        if (!node || !InDownloadPhase(*node)) continue;
        const bool known = std::any_of(scan.rows.begin(), scan.rows.end(),
                                       [&node](const std::pair<std::int32_t, NodePtr>& r) { return r.second == node; });
        if (!known) scan.rows.emplace_back(static_cast<std::int32_t>(row), node);
    }
    scan.next = end >= count ? 0 : end;

    // A row whose node moved (a sort, a deletion) or left the phase is dropped; the scan finds
    // it again where it is now.
    auto stale = [&](const std::pair<std::int32_t, NodePtr>& r) {
        const std::size_t row = static_cast<std::size_t>(r.first);
        return row >= count || shown[row] != r.second || !InDownloadPhase(*r.second);
    };
    scan.rows.erase(std::remove_if(scan.rows.begin(), scan.rows.end(), stale), scan.rows.end());
    for (const auto& r : scan.rows) {
        const std::int32_t row = r.first;
        const bool wasDrawn = std::any_of(drawn.begin(), drawn.end(), [row](const std::pair<std::int32_t, std::int32_t>& d) {
            return row >= d.first && row < d.second;
        });
        if (!wasDrawn) DrawJobProgress(app, *r.second, true, 0.0f, row, false);
    }
}
