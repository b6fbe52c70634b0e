#include "shell/settings_save.h"

#include <memory>
#include <utility>

#include "common/worker_threads.h"
#include "settings/settings_file.h"

SettingsSaveQueue::SettingsSaveQueue(Prepare prepare) : prepare_(std::move(prepare)) {}

SettingsSaveQueue::~SettingsSaveQueue()
{
    closed_ = true;
    if (worker_.joinable()) worker_.join();
}

bool SettingsSaveQueue::IsRunning() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

void SettingsSaveQueue::JoinFinished()
{
    if (worker_.joinable() && !IsRunning()) worker_.join();
}

void SettingsSaveQueue::Start()
{
    std::function<void()> work = prepare_ ? prepare_() : std::function<void()>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = true;
    }
    ++started_;
    worker_ = std::thread([this, work] {
        // A save that failed leaves the previous file (reported here); the next request tries again.
        if (work) RunGuarded("settings save", work);
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        finished_.notify_all();
    });
}

bool SettingsSaveQueue::Request()
{
    if (closed_) return false;
    JoinFinished();
    if (worker_.joinable()) {
        waiting_ = true;
        return true;
    }
    Start();
    return true;
}

void SettingsSaveQueue::Poll()
{
    JoinFinished();
    if (!waiting_ || closed_ || worker_.joinable()) return;
    waiting_ = false;
    Start();
}

void SettingsSaveQueue::RunFinal(const std::function<void()>& save)
{
    closed_ = true;
    waiting_ = false;
    if (worker_.joinable()) worker_.join();
    if (save) save();
}

SettingsSaveQueue& GetSettingsSaveQueue()
{
    // Never destroyed: the final save joins its worker, and a destructor at process exit would
    // only meet a queue that is already closed.
    static SettingsSaveQueue* queue = new SettingsSaveQueue([] {
        auto copy = std::make_shared<SettingsCopy>(CopySettingsRecords(GetSettings()));
        return std::function<void()>([copy] { SaveSettingsCopy(*copy); });
    });
    return *queue;
}
