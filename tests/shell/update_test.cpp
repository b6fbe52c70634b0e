/*
 * Runs the update from manifest to started updater against scripted edges, then once against the
 * real edges with a double of the engine library behind them. FakeEdges stands in for network and
 * process calls: a test sets its answers, runs FetchUpdateManifest or UpdateThread, and reads back
 * its log. The UpdateTest fixture builds a small installation in a scratch folder, and Serve pairs
 * the archive to be downloaded with the hash the plan expects. Tests that go through
 * StartUpdateCheck or StartUpdate share process-wide state, so they wait for the workers before
 * they take their edges away.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/worker_threads.h"
#include "engine/engine_binding.h"
#include "engine/engine_loader.h"
#include "engine/progress_sink.h"
#include "engine/shell_hooks.h"
#include "settings/app_settings.h"
#include "shell/update_check.h"
#include "shell/update_download.h"
#include "tests/double/engine_double_client.h"
#include "tests/support/test_paths.h"
#include "zip.h"

namespace {

// Has the right length and only hex digits, so it passes the manifest's format check. Tests use it
// where the digest is never compared with a file, and Serve uses it as the digest that must not
// match.
const std::string ValidHash = std::string(64, 'a');

// A manifest text and the verdict expected for it; version is compared only when valid is true.
struct ManifestCase {
    const char* label;
    std::string text;
    bool valid;
    int version;
};

// Scripted network and process edges; records what the update asked of them, in order.
class FakeEdges : public UpdateEdges {
public:
    std::string FetchText(const std::string& url) override
    {
        log.push_back("fetch " + url);
        return answer;
    }
    void DownloadFile(const std::string& url, const std::string& path, const std::function<void()>& stillRunning) override
    {
        log.push_back("download " + url);
        // Called before the file is written, so a caller that reacts to a stop here still finds a
        // complete archive on disk once the call returns.
        stillRunning();
        // Leaving archiveBytes empty is how a test plays a download that fails: the call returns
        // normally and no file appears.
        if (!archiveBytes.empty()) WriteWholeFile(path, archiveBytes);
    }
    bool StopRequested() override { return stopRequested; }
    bool StartProcess(const std::wstring& application, const std::wstring& commandLine) override
    {
        // Logged before the result is known, so a refused start shows up in the log as well.
        log.push_back("start");
        startedApplication = application;
        startedCommandLine = commandLine;
        return startSucceeds;
    }
    // Only logs, so the test process survives the step in which the program would close itself.
    void CloseProgram() override { log.push_back("close"); }

    std::string answer;
    std::string archiveBytes;
    bool startSucceeds = true;
    bool stopRequested = false;
    std::vector<std::string> log;
    std::wstring startedApplication;
    std::wstring startedCommandLine;
};

class RecordingProgress : public ProgressSink {
public:
    void StartProgress(int itemCount, const std::string& name, const std::string&, int, int channelId, int timeoutMs,
                       ProgressFeed) override
    {
        // Packs the arguments into one string, so a test compares them all at once: "mainprogress
        // 1 7 300000" is one item on channel 7 with a timeout of 300000 milliseconds.
        starts.push_back(name + " " + std::to_string(itemCount) + " " + std::to_string(channelId) + " " +
                         std::to_string(timeoutMs));
    }
    void UpdateProgressItem(int percent, const std::string&, int, int, ProgressReport) override
    {
        percents.push_back(percent);
    }
    std::vector<std::string> starts;
    std::vector<int> percents;
};

// Writes the archive to path, leaves it there for the caller to hash or delete, and returns its
// bytes, or an empty string when it can't be created. Entry names are stored exactly as given,
// which lets a test pack names such as "../escaped.txt".
std::string MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return std::string();
    for (const auto& entry : entries) {
        zip_fileinfo info = {};
        zipOpenNewFileInZip64(zip, entry.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0);
        // An entry with empty content still gets its header and a place in the archive; only the
        // write is skipped.
        if (!entry.second.empty())
            zipWriteInFileInZip(zip, entry.second.data(), static_cast<unsigned>(entry.second.size()));
        zipCloseFileInZip(zip);
    }
    // Closing writes the zip's central directory, so the file is complete only after this and must
    // not be read earlier.
    zipClose(zip, nullptr);
    return ReadWholeFile(path);
}

// Widens byte by byte without any code page, so it is right only for ASCII text; the scratch
// folder's path has to keep to that.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// An installation in a scratch folder: the program, its engine and its updater.
class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteWholeFile(folder.File("proxy.exe"), "program");
        WriteWholeFile(folder.File("proxy.dll"), "old engine");
        // The trailing backslash belongs to the value: the install folder handed to the updater is
        // expected to end with it.
        plan.exeFolder = folder.Path() + "\\";
        plan.exeFolderWide = Wide(plan.exeFolder);
        plan.modulePath = Wide(folder.Path() + "/proxy.exe");  // a '/' the items must not keep
        plan.archiveUrl = "https://svc.example/Update/Release130.zip";
        plan.progressMessage = "progress";
        plan.channelId = 7;
        // The hook is global to the process, and the replacement captures this fixture. TearDown
        // must put the old one back, or a later toast would call into a destroyed object.
        savedToast = GetShellHooks().showToast;
        GetShellHooks().showToast = [this](const std::string& text, const std::string&) {
            std::lock_guard<std::mutex> lock(toastMutex);
            toasts.push_back(text);
        };
    }
    void TearDown() override { GetShellHooks().showToast = savedToast; }

    // A release archive served by the fake edges, with the manifest's hash matching it.
    void Serve(const std::vector<std::pair<std::string, std::string>>& entries, bool hashMatches = true)
    {
        // Built under another name than the download gets, so the update can't find it by
        // accident; it exists just long enough to be hashed.
        std::string scratch = folder.File("made.zip");
        edges.archiveBytes = MakeZip(scratch, entries);
        // With hashMatches false the archive itself stays well formed and only the expected digest
        // is wrong, so the hash check alone can reject it.
        plan.expectedSha256 = hashMatches ? FileSha256(scratch) : ValidHash;
        DeleteFileA(scratch.c_str());
    }
    std::string Release(const std::string& name) const { return folder.File("Download\\Release\\" + name); }
    bool Exists(const std::string& path) const { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
    // A folder that doesn't exist counts as empty, since an update that fails early may never have
    // created it. Files and subfolders both count as entries.
    bool ReleaseIsEmpty() const
    {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((folder.File("Download\\Release") + "\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return true;
        int entries = 0;
        do {
            std::string name = data.cFileName;
            // Windows lists "." and ".." even in an empty folder, so counting them would make the
            // result false every time.
            if (name != "." && name != "..") ++entries;
        } while (FindNextFileA(find, &data));
        FindClose(find);
        return entries == 0;
    }

    ScratchFolder folder{"update"};
    UpdatePlan plan;
    FakeEdges edges;
    RecordingProgress progress;
    std::mutex toastMutex;
    std::vector<std::string> toasts;
    std::function<void(const std::string&, const std::string&)> savedToast;
};

}  // namespace

TEST(UpdateManifest, AnswersAreCheckedBeforeUse)
{
    // Mixes upper and lower case on purpose: the parser has to accept both and hand the digest
    // back in lower case, as the comparison in the loop shows.
    const std::string hash = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef";
    // Each bad text departs from a good one in as few ways as possible. The short hash has 63
    // digits and the long one 65, while "not hex" has the right 64 characters with a "g" at the
    // end. The huge version, 99999999999, exceeds the 2147483647 an int can hold. The oversized
    // text starts with two good lines and fails through its length, because lines beginning with
    // "#" are accepted in the second case.
    const ManifestCase cases[] = {
        {"valid", "version=316\nsha256=" + hash + "\n", true, 316},
        {"crlf, other lines, any order", "# release\r\nsha256=" + hash + "\r\nversion=400\r\n", true, 400},
        {"short hash", "version=316\nsha256=" + hash.substr(1) + "\n", false, 0},
        {"long hash", "version=316\nsha256=" + hash + "0\n", false, 0},
        {"not hex", "version=316\nsha256=" + std::string(63, 'a') + "g\n", false, 0},
        {"no hash", "version=316\n", false, 0},
        {"no version", "sha256=" + hash + "\n", false, 0},
        {"zero version", "version=0\nsha256=" + hash + "\n", false, 0},
        {"signed version", "version=-3\nsha256=" + hash + "\n", false, 0},
        {"huge version", "version=99999999999\nsha256=" + hash + "\n", false, 0},
        {"twice", "version=316\nversion=317\nsha256=" + hash + "\n", false, 0},
        {"html page", "<html>version=316</html>", false, 0},
        {"empty", "", false, 0},
        {"oversized", "version=316\nsha256=" + hash + "\n" + std::string(ManifestMaxBytes, '#'), false, 0},
    };
    for (const ManifestCase& c : cases) {
        // A fresh manifest for each case keeps values parsed from an earlier text from satisfying
        // a later check.
        UpdateManifest manifest;
        EXPECT_EQ(ParseUpdateManifest(c.text, manifest), c.valid) << c.label;
        if (c.valid) {
            EXPECT_EQ(manifest.version, c.version) << c.label;
            EXPECT_EQ(manifest.sha256, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
        }
    }
}

TEST(UpdateManifest, FetchedOnlyOverHttpsAndHandedToTheInterfaceThread)
{
    FakeEdges edges;
    edges.answer = "version=316\nsha256=" + ValidHash + "\n";
    UpdateManifest manifest;
    EXPECT_FALSE(FetchUpdateManifest("http://svc.example/", edges, manifest));
    // The plain http address has to be refused before any edge is called, not after a fetch.
    EXPECT_TRUE(edges.log.empty());
    ASSERT_TRUE(FetchUpdateManifest("https://svc.example/", edges, manifest));
    EXPECT_EQ(edges.log, std::vector<std::string>{"fetch https://svc.example/Update/manifest.txt"});

    // Through the worker: the answer waits for the interface thread, which sets the settings.
    ResetUpdateCheck();
    // The worker uses this pointer to a local object, so the edges may be withdrawn only after
    // WaitForWorkers has returned.
    SetUpdateEdges(&edges);
    StartUpdateCheck("https://svc.example/");
    StartUpdateCheck("https://svc.example/");  // once per run
    EXPECT_TRUE(WaitForWorkers(10000));
    SetUpdateEdges(nullptr);
    // One fetch came from the direct call above and one from the worker; a third would mean that
    // the second StartUpdateCheck had started another check.
    EXPECT_EQ(edges.log.size(), 2u);
    AppSettings settings;
    ASSERT_TRUE(ApplyUpdateManifest(settings));
    EXPECT_EQ(settings.latestVersion, 316);
    EXPECT_EQ(UpdateSha256(), ValidHash);
    EXPECT_FALSE(ApplyUpdateManifest(settings));  // handed over once
    // The check's state outlives the test, so it is cleared here for whichever test runs next in
    // the process.
    ResetUpdateCheck();
}

TEST_F(UpdateTest, VerifiedReleaseStartsTheUpdaterWithItsThreeItemsThenCloses)
{
    Serve({{"Update.exe", "new updater"}, {"proxy.exe", "new program"}, {"data/x.txt", "x"}});
    EXPECT_EQ(UpdateThread(plan, edges, progress), UpdateOutcome::Started);
    // The whole log is compared, so the order counts: the program closes only after the updater
    // has been started, and no further edge call slips in.
    EXPECT_EQ(edges.log, (std::vector<std::string>{"download " + plan.archiveUrl, "start", "close"}));
    EXPECT_EQ(edges.startedApplication, Wide(Release("Update.exe")));
    UpdaterItems items = ReadUpdaterItems(edges.startedCommandLine);
    // The plan's module path has a "/" before proxy.exe, so equality here also shows that the
    // separator was converted.
    EXPECT_EQ(items.program, Wide(folder.File("proxy.exe")));
    EXPECT_EQ(items.installFolder, Wide(folder.Path() + "\\"));
    EXPECT_EQ(items.releaseFolder, Wide(folder.File("Download\\Release")));
    // The entry was packed as "data/x.txt", so unpacking has to create the subfolder as well as
    // the file.
    EXPECT_EQ(ReadWholeFile(Release("data\\x.txt")), "x");
    EXPECT_FALSE(Exists(folder.File("Download\\Release130.zip")));
    EXPECT_EQ(ReadWholeFile(folder.File("proxy.dll")), "old engine");  // the updater replaces it
    EXPECT_EQ(progress.starts, std::vector<std::string>{"mainprogress 1 7 300000"});
    EXPECT_EQ(progress.percents, (std::vector<int>{0, 25, 50, 75, 100}));
    EXPECT_TRUE(toasts.empty());
}

TEST_F(UpdateTest, WithoutUpdaterInTheReleaseTheOneBesideTheProgramStarts)
{
    Serve({{"proxy.exe", "new program"}});
    EXPECT_EQ(UpdateThread(plan, edges, progress), UpdateOutcome::NoUpdater);
    EXPECT_EQ(toasts.size(), 1u);
    // The same plan and edges run a second time; only this file differs, so it alone turns
    // NoUpdater into Started.
    WriteWholeFile(folder.File("Update.exe"), "old updater");
    EXPECT_EQ(UpdateThread(plan, edges, progress), UpdateOutcome::Started);
    EXPECT_EQ(edges.startedApplication, Wide(folder.File("Update.exe")));
}

// Every failure: nothing unpacked stays, nothing starts, the engine stays, the record is
// finished and the user told why.
TEST_F(UpdateTest, FailuresStartNothingAndSaySo)
{
    // Unscoped, so streaming a fault prints its number: a message ending in 2 points to
    // EscapingEntry.
    enum Fault { NoFile, TamperedArchive, EscapingEntry, AbsoluteEntry, NotAnArchive, FailedStart };
    struct Case {
        Fault fault;
        UpdateOutcome outcome;
    };
    const Case cases[] = {{NoFile, UpdateOutcome::NoArchive},
                          {TamperedArchive, UpdateOutcome::HashMismatch},
                          {EscapingEntry, UpdateOutcome::UnpackFailed},
                          {AbsoluteEntry, UpdateOutcome::UnpackFailed},
                          {NotAnArchive, UpdateOutcome::UnpackFailed},
                          {FailedStart, UpdateOutcome::StartFailed}};
    for (const Case& c : cases) {
        // Starts over with no archive, an empty log and a start that succeeds. The plan is carried
        // over, so each case has to set the expected hash itself, directly or through Serve.
        edges = FakeEdges();
        progress = RecordingProgress();
        toasts.clear();
        switch (c.fault) {
        case NoFile: plan.expectedSha256 = ValidHash; break;
        case TamperedArchive: Serve({{"Update.exe", "u"}}, false); break;
        // The harmless entry comes first: a partial release must not stay behind either.
        case EscapingEntry: Serve({{"Update.exe", "u"}, {"../escaped.txt", "out"}}); break;
        case AbsoluteEntry: Serve({{"Update.exe", "u"}, {"C:/absolute.txt", "out"}}); break;
        // The hash is taken from the very bytes that get served, so they pass the hash check and
        // the failure has to come from unpacking.
        case NotAnArchive:
            edges.archiveBytes = "not a zip";
            plan.expectedSha256 = "";
            {
                std::string scratch = folder.File("bytes.bin");
                WriteWholeFile(scratch, edges.archiveBytes);
                plan.expectedSha256 = FileSha256(scratch);
                DeleteFileA(scratch.c_str());
            }
            break;
        case FailedStart:
            Serve({{"Update.exe", "u"}});
            edges.startSucceeds = false;
            break;
        }
        EXPECT_EQ(UpdateThread(plan, edges, progress), c.outcome) << c.fault;
        bool started = false, closed = false;
        for (const std::string& step : edges.log) started |= step == "start", closed |= step == "close";
        EXPECT_EQ(started, c.fault == FailedStart) << c.fault;
        EXPECT_FALSE(closed) << c.fault;
        // A start is attempted only after unpacking, so the release folder isn't required to be
        // empty for that fault.
        if (c.fault != FailedStart) {
            EXPECT_TRUE(ReleaseIsEmpty()) << c.fault;
        }
        EXPECT_FALSE(Exists(folder.File("Download\\Release130.zip"))) << c.fault;
        // Where "../escaped.txt" would land if the name were joined to Download\Release unchecked.
        EXPECT_FALSE(Exists(folder.File("Download\\escaped.txt")));
        EXPECT_EQ(ReadWholeFile(folder.File("proxy.dll")), "old engine");
        // Calling back() on an empty vector is undefined, so this check has to end the test rather
        // than merely record a failure.
        ASSERT_FALSE(progress.percents.empty());
        EXPECT_EQ(progress.percents.back(), 100) << c.fault;
        ASSERT_EQ(toasts.size(), 1u) << c.fault;
        EXPECT_EQ(toasts[0], UpdateFailedMessage(c.outcome));
    }
}

// A stop asked for while the release downloads (Escape) ends the update there, even when the
// archive had arrived: nothing is unpacked or started, no file is left, and nothing is said as
// for a failure.
TEST_F(UpdateTest, StopDuringTheDownloadInstallsNothing)
{
    Serve({{"Update.exe", "u"}});
    // Set from the outset, yet the fake still writes the archive, which gives the case of a stop
    // that comes when the file has already arrived.
    edges.stopRequested = true;
    EXPECT_EQ(UpdateThread(plan, edges, progress), UpdateOutcome::Stopped);
    for (const std::string& step : edges.log) EXPECT_TRUE(step != "start" && step != "close") << step;
    EXPECT_FALSE(Exists(folder.File("Download\\Release130.zip")));
    EXPECT_TRUE(ReleaseIsEmpty());
    EXPECT_EQ(ReadWholeFile(folder.File("proxy.dll")), "old engine");
    ASSERT_FALSE(progress.percents.empty());
    EXPECT_EQ(progress.percents.back(), 100);
    EXPECT_TRUE(toasts.empty());
}

TEST(UpdateStart, StartsOncePerRun)
{
    FakeEdges edges;
    SetUpdateEdges(&edges);
    AppSettings& settings = GetSettings();
    // Pretends that an update has already begun. StartUpdate must then return without touching the
    // edges, which the empty log shows after the workers are done.
    settings.updateStarted = 1;
    StartUpdate(ReleaseNumber);
    EXPECT_TRUE(WaitForWorkers(10000));
    EXPECT_TRUE(edges.log.empty());
    SetUpdateEdges(nullptr);
    // GetSettings returns a reference to shared settings, so the mark is taken off again for later
    // tests.
    settings.updateStarted = 0;
}

// The real edges on the engine double: the manifest through the library's HTTP request, the
// archive through its downloader, which (as a failed download would) writes no file; both ask
// the library to keep to https, redirects included.
TEST(UpdateEngineEdges, ManifestAndDownloadGoThroughTheEngine)
{
    EngineBinding* engine = BindEngine();
    ASSERT_NE(engine, nullptr);
    EngineDoubleClient calls(engine->module);
    ASSERT_TRUE(calls.Ready());
    calls.Reset();
    // The answer puts "head" and a separator before the manifest; reading version 316 from it
    // shows that the text is taken from behind them.
    calls.ScriptAnswer("GoPostOrGet", "head_\r_|_\r_version=316\nsha256=" + ValidHash + "\n");
    UpdateManifest manifest;
    ASSERT_TRUE(FetchUpdateManifest("https://svc.example/", GetUpdateEdges(), manifest));
    EXPECT_EQ(manifest.version, 316);

    ScratchFolder folder("update_engine");
    UpdatePlan plan;
    plan.exeFolder = folder.Path() + "\\";
    plan.exeFolderWide = Wide(plan.exeFolder);
    plan.modulePath = Wide(folder.File("proxy.exe"));
    plan.archiveUrl = "https://svc.example/Update/Release130.zip";
    // Never compared with a file here: the download leaves none, so the run ends with NoArchive
    // first.
    plan.expectedSha256 = ValidHash;
    RecordingProgress progress;
    EXPECT_EQ(UpdateThread(plan, GetUpdateEdges(), progress), UpdateOutcome::NoArchive);
    bool downloaded = false;
    // The record covers the manifest fetch and the update run together, so one pass checks the
    // arguments of both.
    for (const DoubleCall& call : calls.Calls()) {
        if (call.name == "GoPostOrGet") {
            EXPECT_EQ(call.args[5], "https://svc.example/Update/manifest.txt");
            EXPECT_EQ(call.args[13], "1");
        }
        EXPECT_NE(call.name, "GoDownloader");
        if (call.name != "GoDownloadFile") continue;
        downloaded = true;
        EXPECT_EQ(call.args[0], plan.archiveUrl);
        EXPECT_EQ(call.args[1], folder.File("Download\\Release130.zip"));
        EXPECT_EQ(call.args[2], "1");
    }
    // Without this the loop would also pass if GoDownloadFile had never been called.
    EXPECT_TRUE(downloaded);
    EXPECT_TRUE(WaitForWorkers(10000));
    calls.Reset();
}
