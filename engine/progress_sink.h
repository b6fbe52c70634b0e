#pragma once
#include <cstddef>
#include <string>

// Where long engine work reports progress: the shell's named progress records ("mainprogress"
// for the running long operation). The shell installs its tracker at start-up; until then,
// and in tests that install none, reports go nowhere. Callable from any thread.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // Replaces the record `name` with a fresh one of `itemCount` items.
    virtual void StartProgress(int itemCount, const std::string& name, const std::string& message,
                               int ownershipMark, int channelId, int timeoutMs) = 0;
    // Item `item` of record `name` is `percent` done.
    virtual void UpdateProgressItem(int percent, const std::string& name, int item, int timeoutMs) = 0;
};

ProgressSink& GetProgressSink();
// Installs `sink` (not owned; it must outlive its use); null restores the silent one.
void SetProgressSink(ProgressSink* sink);

// Reports items [first, end) of record `name` done when it goes out of scope: the items a worker
// has not reported yet, however it leaves. A "mainprogress" record with an item short stands
// until its time-out, and while it stands no other batch of the program starts. The worker moves
// `first` or `end` as it reports items itself.
class FinishProgressItems {
public:
    FinishProgressItems(ProgressSink& sink, std::string name, std::size_t first, std::size_t end);
    FinishProgressItems(const FinishProgressItems&) = delete;
    FinishProgressItems& operator=(const FinishProgressItems&) = delete;
    ~FinishProgressItems();

    std::size_t first;
    std::size_t end;

private:
    ProgressSink& sink_;
    std::string name_;
};
