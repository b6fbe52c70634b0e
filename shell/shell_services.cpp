#include "shell/shell_services.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/channel_manager.h"
#include "engine/job_hooks.h"
#include "engine/progress_sink.h"
#include "engine/shell_hooks.h"
#include "engine/subscription_update.h"
#include "settings/settings_file.h"
#include "shell/app_window.h"
#include "shell/tab_pane.h"

namespace {

// Requests from worker threads that need the pane list, which only the UI thread may walk.
struct PendingRequests {
    std::mutex mutex;  // guards the three lists
    std::vector<std::pair<std::string, std::string>> toasts;  // text, pane name
    std::vector<std::pair<std::string, std::int32_t>> channelToasts;  // text, channel id
    std::vector<std::int32_t> renames;                          // channel ids
};

// Never destroyed: worker threads still running at exit may queue a request.
PendingRequests& Pending()
{
    static PendingRequests* pending = new PendingRequests();
    return *pending;
}

class TrackerSink : public ProgressSink {
public:
    void StartProgress(int itemCount, const std::string& name, const std::string& message, int ownershipMark,
                       int channelId, int timeoutMs, ProgressFeed feed) override
    {
        if (AppWindow* app = GetApp())
            app->StartProgress(itemCount, name, message, ownershipMark, channelId, timeoutMs, feed);
    }
    void UpdateProgressItem(int percent, const std::string& name, int item, int timeoutMs, ProgressReport from) override
    {
        if (AppWindow* app = GetApp()) app->UpdateProgressItem(percent, name, item, timeoutMs, from);
    }
};

}  // namespace

void InstallShellServices()
{
    // Never destroyed: worker threads still running at exit may report progress through it.
    static TrackerSink* sink = new TrackerSink();
    SetProgressSink(sink);
    ShellHooks& hooks = GetShellHooks();
    hooks.showToast = [](const std::string& text, const std::string& paneName) {
        AppWindow* app = GetApp();
        if (app == nullptr) return;
        if (paneName.empty()) {
            app->ShowToast(text.c_str(), nullptr);
            return;
        }
        std::lock_guard<std::mutex> lock(Pending().mutex);
        Pending().toasts.emplace_back(text, paneName);
    };
    hooks.showChannelToast = [](const std::string& text, std::int32_t channelId) {
        std::lock_guard<std::mutex> lock(Pending().mutex);
        Pending().channelToasts.emplace_back(text, channelId);
    };
    hooks.renamePaneByChannel = [](std::int32_t channelId) {
        std::lock_guard<std::mutex> lock(Pending().mutex);
        Pending().renames.push_back(channelId);
    };
    // Jobs, batches and engine events reach the main window through these; the pane look-up
    // stays with the main frame, which answers it from its per-frame snapshot.
    JobHooks& jobs = GetJobHooks();
    jobs.isQuitting = [] {
        AppWindow* app = GetApp();
        return app != nullptr && app->IsQuitting();
    };
    jobs.setProgressValue = [](int value, const std::string& name, const std::string& message, int timeoutMs,
                               bool onlyIfLarger) {
        if (AppWindow* app = GetApp()) app->SetProgressValue(value, name, message, timeoutMs, onlyIfLarger);
    };
    // The settings reader starts the automatic subscription update when "AutoUpdateVPN" is set.
    SetSubscriptionUpdateStarter(StartAutoUpdateSubscriptions);
}

void DrainShellRequests()
{
    std::vector<std::pair<std::string, std::string>> toasts;
    std::vector<std::pair<std::string, std::int32_t>> channelToasts;
    std::vector<std::int32_t> renames;
    {
        std::lock_guard<std::mutex> lock(Pending().mutex);
        toasts.swap(Pending().toasts);
        channelToasts.swap(Pending().channelToasts);
        renames.swap(Pending().renames);
    }
    AppWindow* app = GetApp();
    if (app == nullptr) return;
    for (const auto& toast : toasts) app->ShowToast(toast.first.c_str(), FindPaneByName(toast.second));
    for (const auto& toast : channelToasts) {
        TabPane* shown = nullptr;
        for (TabPane& pane : GetPaneList())
            if (shown == nullptr && pane.Open && !pane.Released && pane.ChannelId == toast.second) shown = &pane;
        app->ShowToast(toast.first.c_str(), shown);
    }
    for (std::int32_t id : renames) {
        if (ChannelPtr channel = FindChannel(id)) app->RenamePaneByChannel(id, GetChannelName(*channel));
    }
    app->Progress.RetireOrphans(IsChannelAlive);
}

bool IsChannelAlive(int channelId)
{
    // Id 0 is no channel: the records of the settings pages and of program-wide work.
    if (channelId == 0 || FindChannel(channelId) != nullptr) return true;
    for (TabPane& pane : GetPaneList())
        if (pane.Open && pane.ChannelId == channelId) return true;
    return false;
}
