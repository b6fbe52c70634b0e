#pragma once
#include <cstddef>
#include <string>

// Who reports the items of a record. A job that hands its work to the library (a batch test, a
// chain test, a server check, a subscription update, a crawl) hears of it through the library's
// events, which arrive also after the job was stopped, and the table reports the rows under
// test; a worker that does the work itself reports it from its own thread.
enum class ProgressFeed {
    Worker,   // the starter's own thread reports its items
    Library,  // the library's events and the table's rows report them
};
// Where one report comes from: a report of the library's events (or the table's rows) is taken
// only by the record of the last job started with ProgressFeed::Library, so that the late
// events of a stopped batch never move the bar of a job started after it (an import).
enum class ProgressReport {
    Worker,
    Library,
};

// Where long engine work reports progress: the shell's named progress records ("mainprogress"
// for the running long operation). The shell installs its tracker at start-up; until then,
// and in tests that install none, reports go nowhere. Callable from any thread.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // Replaces the record `name` with a fresh one of `itemCount` items.
    virtual void StartProgress(int itemCount, const std::string& name, const std::string& message,
                               int ownershipMark, int channelId, int timeoutMs,
                               ProgressFeed feed = ProgressFeed::Worker) = 0;
    // Item `item` of record `name` is `percent` done.
    virtual void UpdateProgressItem(int percent, const std::string& name, int item, int timeoutMs,
                                    ProgressReport from = ProgressReport::Worker) = 0;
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
