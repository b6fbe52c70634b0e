#pragma once
// Named progress records: workers report how far a long operation is, each channel pane
// draws its channel's records as bars and retires them when finished or stalled.
// "mainprogress" is the one running batch of the program; while it exists no other batch
// starts.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/progress_sink.h"
#include "imgui.h"

struct TabPane;

struct ProgressRecord {
    float Value = 0.0f;             // target percent reported by the worker
    float Shown = 0.0f;             // percent on screen, moving towards Value
    std::uint32_t TimeoutMs = 30000;
    std::int32_t LingerFrames = 10;  // frames a finished bar stays
    std::int32_t ItemCount = 1;
    std::unique_ptr<std::int32_t[]> ItemPercents;  // per-item percents; none until started
    std::string Message;
    std::int32_t ItemsOwned = -1;
    std::int32_t ChannelId = 0;
    std::uint32_t LastUpdateTick = 0;
    // Started while a stop request stood: a job of its own that the stopped batch does not
    // include, whose reports are taken.
    bool StartedUnderStop = false;
    // Which start made the record (counted from 1; 0 for one made by SetProgressValue): the
    // library's reports are taken only by the record of the last start fed by the library.
    std::uint32_t Generation = 0;
};

// The name of the record of the running batch.
extern const char* const MainProgressName;
// FinishedTestCount holds this while a stop request of the running batch is in force.
constexpr std::int32_t ProgressStopValue = 9999999;

class ProgressTracker {
public:
    void StartProgress(int itemCount, const std::string& name, const std::string& message,
                       int ownershipMark, int channelId, int timeoutMs, ProgressFeed feed = ProgressFeed::Worker);
    void UpdateProgressItem(int percent, const std::string& name, int item, int timeoutMs,
                            ProgressReport from = ProgressReport::Worker);
    void SetProgressValue(int value, const std::string& name, const std::string& message,
                          int timeoutMs, bool onlyIfLarger, ProgressReport from = ProgressReport::Worker);
    bool IsProgressRunning() const;
    void FinishAllProgress();
    // Draws the records of the pane's channel along the bottom of the area and retires them.
    // UI thread, inside the pane's window.
    void DrawProgress(ImVec2 areaMin, ImVec2 areaMax, const TabPane& pane);
    // Retires every record whose channel no longer exists: nothing would ever draw it again,
    // and a stranded "mainprogress" would refuse every later batch.
    void RetireOrphans(const std::function<bool(std::int32_t channelId)>& channelAlive);

    // Tests and the frame benchmark look at the records through this.
    template <typename Fn>
    void Inspect(Fn fn) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fn(records_);
    }
    template <typename Fn>
    void Inspect(Fn fn)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fn(records_);
    }

private:
    mutable std::mutex mutex_;  // guards records_ and every record in it
    std::unordered_map<std::string, ProgressRecord> records_;
    std::uint32_t lastGeneration_ = 0;     // of the last start
    std::uint32_t libraryGeneration_ = 0;  // of the last start fed by the library; 0: none
};
