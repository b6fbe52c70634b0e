/*
 * Keeps a table of named progress records that job threads write and the interface thread draws,
 * with one mutex guarding the table and the records in it. A start makes or replaces a record, and
 * later reports raise its item percents or its target value. Drawing turns these into a shown
 * percent that moves towards the target from frame to frame, and also retires finished and stalled
 * records. Reports are dropped when a stop request stands or when they come from a library run
 * that no longer owns the record.
 */
#include "shell/progress_tracker.h"

#include <algorithm>
#include <cstdio>

#include "common/language_table.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/shell_clock.h"
#include "shell/tab_pane.h"

const char* const MainProgressName = "mainprogress";

namespace {

// The job queue treats any count at or past the stop value as a stop; so do the records.
bool StopRequested()
{
    return GetSettings().FinishedTestCount.load() >= ProgressStopValue;
}

}  // namespace

void ProgressTracker::StartProgress(int itemCount, const std::string& name, const std::string& message,
                                    int ownershipMark, int channelId, int timeoutMs, ProgressFeed feed)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Starting a name that still has a record replaces it whole, so the old percents, shown value
    // and linger count do not leak into the new run.
    ProgressRecord& record = records_[name];
    record = ProgressRecord();
    // A negative timeout turns into a huge unsigned one (-1 becomes 4294967295); the fixed 30000
    // limit in DrawProgress then retires the record.
    record.TimeoutMs = static_cast<std::uint32_t>(timeoutMs);
    record.Message = message;
    record.ItemCount = itemCount;
    record.LastUpdateTick = ShellTicks();
    if (itemCount > 0) {
        // The trailing parentheses zero the array, which the comparison in UpdateProgressItem and
        // the average in DrawProgress rely on.
        record.ItemPercents.reset(new std::int32_t[static_cast<std::size_t>(itemCount)]());
    }
    record.ItemsOwned = ownershipMark;
    record.ChannelId = channelId;
    // The stop value stays until the next batch starts; a job started meanwhile (a chain test,
    // an export) is not the batch it stopped.
    record.StartedUnderStop = StopRequested();
    // Zero is skipped when the counter wraps, because it stands for "no start" in both Generation
    // and libraryGeneration_.
    if (++lastGeneration_ == 0) ++lastGeneration_;
    record.Generation = lastGeneration_;
    if (feed == ProgressFeed::Library) libraryGeneration_ = record.Generation;
}

void ProgressTracker::UpdateProgressItem(int percent, const std::string& name, int item, int timeoutMs,
                                         ProgressReport from)
{
    const bool stop = StopRequested();
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = records_.find(name);
    if (found == records_.end()) return;
    ProgressRecord& record = found->second;
    // A dropped report does not renew LastUpdateTick either, so the record of a stopped batch ages
    // until the stall limits in DrawProgress retire it.
    if (stop && !record.StartedUnderStop) return;
    // If a library start got generation 4 and a worker start then replaced the name with 5, a late
    // library report finds 5 against 4 and is ignored.
    if (from == ProgressReport::Library && record.Generation != libraryGeneration_) return;
    if (item < 0) item = 0;
    // Any record started with items keeps their percents (a job's bar is their average); a
    // record made by SetProgressValue has none, and an index past the array stores nothing.
    if (item < record.ItemCount && record.ItemPercents && record.ItemPercents[item] <= percent) {
        record.ItemPercents[item] = percent >= 100 ? 100 : percent;
    }
    if (timeoutMs > 0) record.TimeoutMs = static_cast<std::uint32_t>(timeoutMs);
    // Renewed even when the percent was lower than the stored one or the index was out of range:
    // the report still shows the job is alive.
    record.LastUpdateTick = ShellTicks();
}

void ProgressTracker::SetProgressValue(int value, const std::string& name, const std::string& message,
                                       int timeoutMs, bool onlyIfLarger, ProgressReport from)
{
    const bool stop = StopRequested();
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = records_.find(name);
    if (stop && (found == records_.end() || !found->second.StartedUnderStop)) return;
    if (from == ProgressReport::Library && found != records_.end() && found->second.Generation != libraryGeneration_)
        return;
    // The message and timeout count only here, when the report creates the record; for an existing
    // one they are ignored.
    if (found == records_.end()) {
        ProgressRecord fresh;
        fresh.TimeoutMs = static_cast<std::uint32_t>(timeoutMs);
        fresh.Message = message;
        fresh.LastUpdateTick = ShellTicks();
        found = records_.emplace(name, std::move(fresh)).first;
    }
    ProgressRecord& record = found->second;
    // A value refused here leaves LastUpdateTick alone, so repeating the same value does not keep
    // a stalled record alive.
    if (onlyIfLarger && !(static_cast<float>(value) > record.Value)) return;
    record.Value = static_cast<float>(value);
    record.LastUpdateTick = ShellTicks();
}

bool ProgressTracker::IsProgressRunning() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.count(MainProgressName) != 0;
}

void ProgressTracker::FinishAllProgress()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A late UpdateProgressItem for a cleared name does nothing, while SetProgressValue may create
    // the name again.
    records_.clear();  // the item arrays go with their records
}

void ProgressTracker::RetireOrphans(const std::function<bool(std::int32_t channelId)>& channelAlive)
{
    // The look-up takes the channel map's lock, under which workers report progress: it runs
    // with the tracker's mutex released, so the two locks are never held in both orders.
    std::vector<std::int32_t> channels;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : records_) channels.push_back(entry.second.ChannelId);
    }
    std::sort(channels.begin(), channels.end());
    // Each channel is asked about once. The sorted order carries over to the list of gone
    // channels, which the binary search below needs.
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    std::vector<std::int32_t> gone;
    for (std::int32_t channel : channels)
        if (!channelAlive(channel)) gone.push_back(channel);
    if (gone.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = records_.begin(); it != records_.end();) {
        if (std::binary_search(gone.begin(), gone.end(), it->second.ChannelId)) it = records_.erase(it);
        else ++it;
    }
}

void ProgressTracker::DrawProgress(ImVec2 areaMin, ImVec2 areaMax, const TabPane& pane)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (records_.empty()) return;

    float areaWidth = areaMax.x - areaMin.x;
    float areaHeight = areaMax.y - areaMin.y;
    bool modalOpen = ImGui::GetTopMostPopupModal() != nullptr;
    ImGui::SetCursorPosY(modalOpen ? areaHeight - (ImGui::GetFrameHeight() + 3.0f)
                                   : areaHeight - (ImGui::GetFrameHeight() - 13.0f));

    std::uint32_t now = ShellTicks();
    int drawn = 0;
    bool mainMarked = false;
    for (auto it = records_.begin(); it != records_.end();) {
        ProgressRecord& record = it->second;
        bool isMain = it->first == MainProgressName;
        // Records of other channels are neither aged nor retired here, so a record waits until a
        // pane of its own channel is drawn or RetireOrphans takes it.
        if (record.ChannelId != pane.ChannelId) { ++it; continue; }
        if (record.Shown > 100.0f) { it = records_.erase(it); continue; }

        // A record made by SetProgressValue enters with the default count of 1 and no array. One
        // started with zero items skips this, stays at 0 percent and leaves through the stall
        // limits.
        if (record.ItemCount > 0) {
            // The bar of a record started with items is their average, whoever reports them.
            if (record.ItemPercents && record.Value < 100.0f) {
                long long sum = 0;
                for (int i = 0; i < record.ItemCount; ++i) sum += record.ItemPercents[i];
                // Whole division keeps the average below 100 until the last item is done: 100, 100
                // and 99 give 299 / 3 = 99. It can raise Value but not lower it.
                long long average = sum / record.ItemCount;
                if (static_cast<float>(average) > record.Value) record.Value = static_cast<float>(average);
            }
            if (isMain) {
                if (record.Value > record.Shown) {
                    float gap = record.Value - record.Shown;
                    // Far behind, the bar covers a tenth of the gap per draw (0 towards 50 moves
                    // by 5); within 10 points it creeps by 0.2. A finished batch skips the creep
                    // through the next test.
                    record.Shown += gap > 10.0f ? gap / 10.0f : 0.2f;
                }
                if (record.Value >= 100.0f) record.Shown = 100.0f;
            } else {
                if (record.Value > record.Shown) {
                    record.Shown += (record.Value - record.Shown) / 2.0f;
                    // Halving the gap would only creep up on 100, so the end is snapped: 0, 50,
                    // 75, 87.5, 93.75, then 96.875 becomes 100.
                    if (record.Shown > 95.0f && record.Value == 100.0f) record.Shown = 100.0f;
                }
                // A stalled job is drawn full once, then erased by the elapsed test below in the
                // same pass.
                if (now - record.LastUpdateTick > record.TimeoutMs) record.Shown = 100.0f;
            }
        }

        ++drawn;
        // Bars are placed from the right edge, 150 wide with a gap of 2: the first starts 152 from
        // the edge, the second 304.
        ImGui::SetCursorPosX(areaWidth - static_cast<float>(drawn) * 152.0f);
        std::string message = record.Message.size() > 30 ? record.Message.substr(0, 30) : record.Message;
        char overlay[260];
        std::snprintf(overlay, sizeof(overlay), "%s  %s%.0f%%", message.c_str(), GetText(57), record.Shown);
        ImGui::SetNextWindowSize(ImVec2(150.0f, 20.0f), ImGuiCond_Once);
        char childName[32];
        std::snprintf(childName, sizeof(childName), "progress%d", drawn);
        ImGui::BeginChild(childName, ImVec2(150.0f, 20.0f), false, ImGuiWindowFlags_NoScrollbar);
        ImGui::ProgressBar(record.Shown / 100.0f, ImVec2(150.0f, 20.0f), overlay);
        ImGui::EndChild();

        std::uint32_t elapsed = now - record.LastUpdateTick;
        // The fixed limit caps longer timeouts: a record with 60000 still goes after 30 seconds
        // without a report.
        if (elapsed > record.TimeoutMs || elapsed > 30000) {
            it = records_.erase(it);
            continue;
        }
        if (record.Shown >= 100.0f) {
            --record.LingerFrames;
            if (record.LingerFrames <= 0) {
                // The batch's record is not erased here, since its items must be checked first;
                // its linger count stays at or below zero, so the check repeats on each later
                // draw.
                if (isMain) mainMarked = true;
                else { it = records_.erase(it); continue; }
            }
        }
        ++it;
    }

    if (mainMarked) {
        auto found = records_.find(MainProgressName);
        if (found != records_.end()) {
            ProgressRecord& record = found->second;
            bool stillRunning = false;
            if (record.ItemPercents && record.ItemCount > 0 && record.Value > 99.0f) {
                bool fresh = now - record.LastUpdateTick < record.TimeoutMs;
                for (int i = 0; i < record.ItemCount; ++i) {
                    // SetProgressValue can bring the bar to 100 while items lag, say at 100 and
                    // 40; the record then stays as long as reports are recent.
                    if (record.ItemPercents[i] < 100 && fresh) stillRunning = true;
                    else record.ItemPercents[i] = 100;
                }
            }
            // IsProgressRunning tests only that this record exists, so erasing it is what ends the
            // batch for its callers.
            if (!stillRunning) records_.erase(found);
        }
    }
}
