#pragma once
// The update: once the user accepts the update question, StartUpdate runs UpdateThread on a
// worker. It downloads the release archive, checks its SHA-256 against the manifest's, unpacks
// it into "Download\Release", starts the updater (Update.exe) with the program, the
// installation folder and the release folder, and has the whole program quit so that the
// updater can replace its files. The thread reaches the network, processes and the interface
// thread only through UpdateEdges, so each step's decision is tested with fakes.
#include <functional>
#include <string>

class AppWindow;
class ProgressSink;

// The program's own version and the release number in the archive's name.
constexpr int OwnVersion = 315;
constexpr int ReleaseNumber = 130;

class UpdateEdges {
public:
    virtual ~UpdateEdges() = default;
    // The body of a GET of `url` over https alone (a redirect elsewhere fails it); empty on failure.
    virtual std::string FetchText(const std::string& url) = 0;
    // Downloads `url` into the file `path` over https alone and returns when the download has
    // ended, calling `stillRunning` every few seconds meanwhile; once StopRequested answers true
    // the download ends soon, leaving no file. Success shows as the file.
    virtual void DownloadFile(const std::string& url, const std::string& path,
                              const std::function<void()>& stillRunning) = 0;
    // The user asked the update to stop (Escape), or the program is quitting.
    virtual bool StopRequested() = 0;
    // Starts `application` with `commandLine` (which does not repeat its name).
    virtual bool StartProcess(const std::wstring& application, const std::wstring& commandLine) = 0;
    // Has the interface thread quit the program, torn-off windows included.
    virtual void CloseProgram() = 0;
};

// The edges in force: the engine's HTTP request and downloader, CreateProcessW and a request
// that the main loop runs between frames, unless a test installed others (null restores them).
UpdateEdges& GetUpdateEdges();
void SetUpdateEdges(UpdateEdges* edges);

// Everything UpdateThread needs, read on the interface thread when the update starts.
struct UpdatePlan {
    std::string exeFolder;          // the program's folder, ending in '\' (ANSI, for the files)
    std::wstring exeFolderWide;     // the same folder as the updater's items, ending in '\'
    std::wstring modulePath;        // the running executable
    std::string archiveUrl;         // serviceBase + "Update/Release130.zip"
    std::string expectedSha256;     // from the manifest
    std::string progressMessage;    // text 50
    int channelId = 0;              // the active pane's channel, whose pane draws the bar
};

enum class UpdateOutcome { Started, NoArchive, HashMismatch, UnpackFailed, NoUpdater, StartFailed, Stopped };

// "mainprogress" advances by stage: downloaded 25, verified 50, unpacked 75, started 100.
constexpr int ProgressDownloaded = 25;
constexpr int ProgressVerified = 50;
constexpr int ProgressUnpacked = 75;

// The whole update after the question. On failure the archive and anything unpacked are
// deleted, nothing is started, the progress record is finished and the reason shown as a corner
// notification. A stop the user asked for (Escape) ends it the same way before the updater
// starts, without a notification: the download ends at once and leaves no file. "proxy.dll" is never deleted here: the updater replaces it by rename, and a
// release without it or a failed copy must still leave an engine.
UpdateOutcome UpdateThread(const UpdatePlan& plan, UpdateEdges& edges, ProgressSink& progress);

// The corner notification of a failed update.
std::string UpdateFailedMessage(UpdateOutcome outcome);

// The plan for this program: its folders, the archive address under `serviceBase`, the
// manifest's hash and the active pane's channel.
UpdatePlan MakeUpdatePlan(int releaseNumber, const std::string& serviceBase, const std::string& expectedSha256,
                          int channelId);

// Starts UpdateThread on a worker, at most once per run (`updateStarted`); an Escape pressed
// before it does not stop it. Interface thread.
void StartUpdate(int releaseNumber);

// The update's own stop, asked for by the Escape that also stops the tests. Only StartUpdate
// clears it: a batch started after the Escape clears the tests' stop, and must not undo the
// update's.
void RequestUpdateStop();
bool IsUpdateStopRequested();

// Interface thread, between frames: carries out a close request of the update. True when the
// program was asked to quit.
bool RunPendingUpdateClose(AppWindow& app);
