#include "shell/update_download.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "common/command_line.h"
#include "common/folders.h"
#include "common/language_table.h"
#include "common/paths.h"
#include "common/worker_threads.h"
#include "common/zip_extract.h"
#include "engine/engine_binding.h"
#include "engine/engine_exports.h"
#include "engine/engine_loader.h"
#include "engine/job_hooks.h"
#include "engine/progress_sink.h"
#include "engine/shell_hooks.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/dock_viewports.h"
#include "shell/progress_tracker.h"
#include "shell/tab_open.h"
#include "shell/tab_pane.h"
#include "shell/update_check.h"

namespace {

// The record lives as long as the slowest step may take; the download refreshes it.
constexpr int UpdateProgressTimeoutMs = 300000;
constexpr int ManifestTimeoutSeconds = 30;
constexpr auto DownloadRefresh = std::chrono::seconds(2);
// How soon a stop request reaches the running download.
constexpr auto StopPoll = std::chrono::milliseconds(200);

std::atomic<bool>& UpdateStop()
{
    static std::atomic<bool> requested{false};
    return requested;
}

std::atomic<bool>& CloseRequested()
{
    static std::atomic<bool> requested{false};
    return requested;
}

class EngineUpdateEdges : public UpdateEdges {
public:
    std::string FetchText(const std::string& url) override
    {
        EngineBinding* engine = GetEngine();
        if (engine == nullptr) return std::string();
        std::string head;
        return engine->EngineHttpRequest(url, "GET", std::string(), head, std::string(), std::string(),
                                         ManifestTimeoutSeconds, EngineHttpsOnly);
    }

    bool StopRequested() override { return IsUpdateStopRequested() || IsQuitting(); }

    void DownloadFile(const std::string& url, const std::string& path,
                      const std::function<void()>& stillRunning) override
    {
        EngineBinding* engine = GetEngine();
        if (engine == nullptr) return;
        // The library's downloader blocks until it has ended; it runs on a worker of its own so
        // that this thread can keep the progress record alive, and this thread waits for it to
        // end, so the worker never outlives the strings it was given.
        struct Download {
            std::mutex mutex;  // guards done
            std::condition_variable ended;
            bool done = false;
        };
        auto download = std::make_shared<Download>();
        bool started = StartWorker("update download", [download, engine, url, path] {
            struct MarkDone {
                Download& d;
                ~MarkDone()
                {
                    std::lock_guard<std::mutex> lock(d.mutex);
                    d.done = true;
                    d.ended.notify_all();
                }
            } markDone{*download};
            engine->DownloadFile(url, path, EngineHttpsOnly);
        });
        if (!started) return;
        auto refreshed = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(download->mutex);
        while (!download->ended.wait_for(lock, StopPoll, [&] { return download->done; })) {
            lock.unlock();
            // Asked again while the download runs: a stop that came before the library had
            // started it is not lost.
            if (StopRequested()) engine->DownloadStop(path);
            if (std::chrono::steady_clock::now() - refreshed >= DownloadRefresh) {
                refreshed = std::chrono::steady_clock::now();
                stillRunning();
            }
            lock.lock();
        }
    }

    bool StartProcess(const std::wstring& application, const std::wstring& commandLine) override
    {
        std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
        line.push_back(L'\0');
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                            nullptr, &startup, &process))
            return false;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }

    void CloseProgram() override { CloseRequested().store(true); }
};

UpdateEdges*& InstalledEdges()
{
    static UpdateEdges* edges = nullptr;
    return edges;
}

bool FileIsThere(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FileIsThere(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool SameHash(std::string a, std::string b)
{
    if (a.size() != 64 || b.size() != 64) return false;
    auto lower = [](std::string& s) {
        std::transform(s.begin(), s.end(), s.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; });
    };
    lower(a);
    lower(b);
    return a == b;
}

bool Unpack(const std::string& archive, const std::string& destination)
{
    try {
        ZipExtractor zip(archive, std::string());
        bool whole = zip.ExtractAllEntries(destination);
        zip.Close();
        return whole;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

UpdateEdges& GetUpdateEdges()
{
    // Never destroyed: the update's worker may still run at exit.
    static EngineUpdateEdges* real = new EngineUpdateEdges();
    return InstalledEdges() != nullptr ? *InstalledEdges() : *real;
}

void SetUpdateEdges(UpdateEdges* edges) { InstalledEdges() = edges; }

std::string UpdateFailedMessage(UpdateOutcome outcome)
{
    const char* chinese = u8"无法启动更新程序";
    const char* english = "the updater could not be started";
    switch (outcome) {
    case UpdateOutcome::NoArchive:
        chinese = u8"下载失败";
        english = "the download failed";
        break;
    case UpdateOutcome::HashMismatch:
        chinese = u8"下载的文件校验不符";
        english = "the downloaded file did not match its checksum";
        break;
    case UpdateOutcome::UnpackFailed:
        chinese = u8"无法解压新版本";
        english = "the release could not be unpacked";
        break;
    case UpdateOutcome::NoUpdater:
        chinese = u8"找不到更新程序";
        english = "the updater was not found";
        break;
    default: break;
    }
    return std::string(u8"升级失败：") + chinese + u8"。\nThe update failed: " + english + ".";
}

UpdateOutcome UpdateThread(const UpdatePlan& plan, UpdateEdges& edges, ProgressSink& progress)
{
    const std::string name = MainProgressName;
    progress.StartProgress(1, name, plan.progressMessage, 0, plan.channelId, UpdateProgressTimeoutMs);
    auto stage = [&](int percent) { progress.UpdateProgressItem(percent, name, 0, UpdateProgressTimeoutMs); };
    auto fail = [&](UpdateOutcome outcome) {
        // A finished record goes at once; a stranded one would refuse every batch until its time-out.
        stage(100);
        ShowToast(UpdateFailedMessage(outcome));
        return outcome;
    };

    auto stopped = [&] {
        stage(100);
        return UpdateOutcome::Stopped;
    };

    const std::string download = plan.exeFolder + "Download";
    EnsureDirectory(download, true);
    const std::string archive = download + "\\Release" + std::to_string(ReleaseNumber) + ".zip";
    edges.DownloadFile(plan.archiveUrl, archive, [&] { stage(0); });
    if (edges.StopRequested()) {
        // A download that ended just as the stop came is not wanted either.
        DeleteFileA(archive.c_str());
        return stopped();
    }
    if (!FileIsThere(archive)) return fail(UpdateOutcome::NoArchive);
    stage(ProgressDownloaded);

    // The archive becomes code this program starts: it must be the one the manifest names.
    if (!SameHash(FileSha256(archive), plan.expectedSha256)) {
        DeleteFileA(archive.c_str());
        return fail(UpdateOutcome::HashMismatch);
    }
    stage(ProgressVerified);

    const std::string release = download + "\\Release";
    EnsureDirectory(release, true);
    bool unpacked = Unpack(archive, release);
    DeleteFileA(archive.c_str());
    if (!unpacked) {
        // A refused or unwritten entry leaves a partial release, which must never be installed.
        CleanDirectory(release);
        return fail(UpdateOutcome::UnpackFailed);
    }
    stage(ProgressUnpacked);

    UpdaterItems items;
    items.program = ToBackslashes(plan.modulePath);
    items.installFolder = plan.exeFolderWide;
    items.releaseFolder = plan.exeFolderWide + L"Download\\Release";
    std::wstring updater = items.releaseFolder + L"\\Update.exe";
    if (!FileIsThere(updater)) updater = plan.exeFolderWide + L"Update.exe";
    if (!FileIsThere(updater)) return fail(UpdateOutcome::NoUpdater);
    if (edges.StopRequested()) {
        CleanDirectory(release);
        return stopped();
    }
    if (!edges.StartProcess(updater, JoinUpdaterItems(items))) return fail(UpdateOutcome::StartFailed);
    stage(100);
    edges.CloseProgram();
    return UpdateOutcome::Started;
}

UpdatePlan MakeUpdatePlan(int releaseNumber, const std::string& serviceBase, const std::string& expectedSha256,
                          int channelId)
{
    UpdatePlan plan;
    plan.exeFolder = GetExeDirectory();
    std::vector<wchar_t> module(32768);
    DWORD length = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    plan.modulePath.assign(module.data(), length < module.size() ? length : 0);
    std::wstring backslashed = ToBackslashes(plan.modulePath);
    std::size_t slash = backslashed.rfind(L'\\');
    if (slash != std::wstring::npos) plan.exeFolderWide = backslashed.substr(0, slash + 1);
    plan.archiveUrl = serviceBase + "Update/Release" + std::to_string(releaseNumber) + ".zip";
    plan.expectedSha256 = expectedSha256;
    plan.progressMessage = GetText(50);
    plan.channelId = channelId;
    return plan;
}

void StartUpdate(int releaseNumber)
{
    AppSettings& settings = GetSettings();
    if (settings.updateStarted != 0) return;
    settings.updateStarted = 1;
    int channelId = 0;
    if (AppWindow* app = GetApp())
        if (TabPane* pane = GetActivePane(*app)) channelId = pane->ChannelId;
    UpdatePlan plan = MakeUpdatePlan(releaseNumber, settings.serviceBase, UpdateSha256(), channelId);
    // An Escape from before the question was answered (a stopped test) is no stop of the update.
    UpdateStop().store(false);
    StartWorker("update", [plan] { UpdateThread(plan, GetUpdateEdges(), GetProgressSink()); });
}

void RequestUpdateStop() { UpdateStop().store(true); }

bool IsUpdateStopRequested() { return UpdateStop().load(); }

bool RunPendingUpdateClose(AppWindow& app)
{
    if (!CloseRequested().exchange(false)) return false;
    // The whole program quits: closing the main window alone would leave the panes of torn-off
    // windows running, and the updater would wait for this program in vain.
    for (TabPane& pane : GetPaneList()) pane.Open = false;
    CloseDockViewportHosts();
    app.CloseTopWindow();
    if (!app.IsQuitting()) {
        app.RequestQuit();
        PostQuitMessage(0);
    }
    return true;
}
