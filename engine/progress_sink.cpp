#include "engine/progress_sink.h"

#include <atomic>

namespace {

class SilentProgressSink : public ProgressSink {
public:
    void StartProgress(int, const std::string&, const std::string&, int, int, int) override {}
    void UpdateProgressItem(int, const std::string&, int, int) override {}
};

std::atomic<ProgressSink*> installedSink{nullptr};

}  // namespace

ProgressSink& GetProgressSink()
{
    ProgressSink* sink = installedSink.load();
    if (sink != nullptr) return *sink;
    static SilentProgressSink silent;
    return silent;
}

void SetProgressSink(ProgressSink* sink)
{
    installedSink.store(sink);
}
