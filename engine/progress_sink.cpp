/*
 * Holds the process-wide progress receiver and completes the items a worker leaves unreported.
 * GetProgressSink falls back to a sink that drops its reports, so callers need no null check.
 */
#include "engine/progress_sink.h"

#include <atomic>
#include <utility>

namespace {

class SilentProgressSink : public ProgressSink {
public:
    void StartProgress(int, const std::string&, const std::string&, int, int, int, ProgressFeed) override {}
    void UpdateProgressItem(int, const std::string&, int, int, ProgressReport) override {}
};

std::atomic<ProgressSink*> installedSink{nullptr};

}  // namespace

ProgressSink& GetProgressSink()
{
    // Loaded once, so the pointer tested is the pointer returned even if another thread installs a
    // new sink.
    ProgressSink* sink = installedSink.load();
    if (sink != nullptr) return *sink;
    static SilentProgressSink silent;
    return silent;
}

void SetProgressSink(ProgressSink* sink)
{
    installedSink.store(sink);
}

FinishProgressItems::FinishProgressItems(ProgressSink& sink, std::string name, std::size_t firstItem,
                                         std::size_t endItem)
    : first(firstItem), end(endItem), sink_(sink), name_(std::move(name))
{
}

FinishProgressItems::~FinishProgressItems()
{
    // Destructors are noexcept by default: an exception leaving this one would end the program.
    try {
        // With 10 items and `first` at 4, items 4 to 9 are reported; with `first` equal to `end`,
        // none.
        for (; first < end; ++first)
            sink_.UpdateProgressItem(100, name_, static_cast<int>(first), -1);
    } catch (...) {
        // The sink failed as well: the record's own time-out is all that is left.
    }
}
