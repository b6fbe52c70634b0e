#pragma once
// Settings saves asked for by other processes (message 3144). A save takes about half a second
// with 100,000 nodes and may first wait up to 10 s for channel starts, so it runs on a worker;
// the records the interface thread owns are copied on that thread before the worker starts.
// Requests that come while a save runs make one more save after it. The shutdown and log-off
// saves wait for the save in flight, replace the one still asked for, and close the queue:
// no save starts after them, so none can call the engine once it is released.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class SettingsSaveQueue {
public:
    // Runs on the interface thread and gives the work that finishes the save on the worker.
    using Prepare = std::function<std::function<void()>()>;

    explicit SettingsSaveQueue(Prepare prepare);
    // Waits for the save in flight.
    ~SettingsSaveQueue();
    SettingsSaveQueue(const SettingsSaveQueue&) = delete;
    SettingsSaveQueue& operator=(const SettingsSaveQueue&) = delete;

    // Interface thread. A save starts now, or once the one in flight has finished; false (and
    // nothing happens) after the final save.
    bool Request();
    // Interface thread, once a frame: starts the save asked for while another was running, once
    // that one has finished.
    void Poll();
    // Interface thread: the last save. Waits for the save in flight, drops the one asked for
    // (this one writes everything it would) and runs `save` here; afterwards no save starts.
    void RunFinal(const std::function<void()>& save);

    bool IsRunning() const;
    bool IsWaiting() const { return waiting_; }
    bool IsClosed() const { return closed_; }
    // The saves started on the worker so far.
    int StartedCount() const { return started_; }

private:
    void Start();
    void JoinFinished();

    Prepare prepare_;
    mutable std::mutex mutex_;  // guards running_
    std::condition_variable finished_;
    bool running_ = false;
    // Interface thread only.
    bool waiting_ = false;
    bool closed_ = false;
    int started_ = 0;
    std::thread worker_;
};

// The program's queue: copies the settings records, then writes them with the channels.
SettingsSaveQueue& GetSettingsSaveQueue();
