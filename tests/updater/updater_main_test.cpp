#include "updater/updater_main.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/updater/updater_fixture.h"
#include "updater/wait_for_program.h"

namespace {

// Stands in for the window: the loop ends when the copy says it has finished, as the window's
// WM_CLOSE would, or at once when `closedByUser` is set.
class FakePlatform : public UpdaterPlatform, public CopySink {
public:
    void Pause(DWORD ms) override
    {
        pauses.push_back(ms);
        Sleep(ms);
    }
    void CreateLabel(const std::wstring& text) override { label = text; }
    CopySink& Sink() override { return *this; }
    void ShowMarks(const std::wstring& marks) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (throwAtMark != 0 && marks.size() == throwAtMark) throw std::runtime_error("strip failed");
        label = marks;
        if (closeAfterFirstMark) closed = true;
        changed.notify_all();
    }
    void CopyFinished() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        changed.notify_all();
    }
    // A window nobody closes would wait for ever; a test sees that as an open loop.
    void RunMessageLoop() override
    {
        std::unique_lock<std::mutex> lock(mutex);
        loopClosed = changed.wait_for(lock, std::chrono::seconds(20), [this] { return closed; });
    }
    bool WaitForProgramExit(const std::wstring& program) override
    {
        waitedFor.push_back(program);
        return programEnds;
    }
    bool StartProgram(const std::wstring& program) override
    {
        started.push_back(program);
        events.push_back(L"start");
        return true;
    }
    void ShowNotInstalled(const std::wstring& text) override
    {
        messages.push_back(text);
        events.push_back(L"message");
    }

    std::mutex mutex;  // guards label and closed
    std::condition_variable changed;
    std::wstring label;
    bool closed = false;
    bool closeAfterFirstMark = false;
    std::size_t throwAtMark = 0;  // ShowMarks throws when the run reaches this many marks
    bool loopClosed = false;
    bool programEnds = true;
    std::vector<DWORD> pauses;
    std::vector<std::wstring> waitedFor;
    std::vector<std::wstring> started;
    std::vector<std::wstring> messages;
    std::vector<std::wstring> events;
};

UpdaterItems ItemsOf(const UpdateFolders& folders)
{
    UpdaterItems items;
    items.program = Wide(folders.install + "\\proxy.exe");
    items.installFolder = Wide(folders.install + "\\");
    items.releaseFolder = Wide(folders.release);
    return items;
}

const CopyPacing NoPauses{0, 0};

}  // namespace

TEST(UpdaterItems, OnlyAReleaseInsideTheInstallationIsUsed)
{
    UpdateFolders folders("items_safe");
    WriteWholeFile(folders.install + "\\proxy.exe", "program");
    const std::wstring install = Wide(folders.install);
    struct Case {
        std::wstring program, installFolder, releaseFolder;
        bool safe;
    };
    const Case cases[] = {
        {install + L"\\proxy.exe", install + L"\\", install + L"\\Download\\Release", true},
        {install + L"\\proxy.exe", install, install + L"\\Download\\Release\\", true},
        {install + L"\\PROXY.EXE", install + L"\\", install + L"\\download\\release", true},
        {install + L"\\proxy.exe", install + L"\\", L"Download\\Release", false},          // relative
        {install + L"\\proxy.exe", install + L"\\", L"\\Download\\Release", false},        // no drive
        {install + L"\\proxy.exe", install + L"\\", install + L"\\", false},               // the installation
        {install + L"\\proxy.exe", install + L"\\", install + L"\\.", false},
        {install + L"\\proxy.exe", install + L"\\", install + L"\\Download\\..", false},
        {install + L"\\proxy.exe", install + L"\\", install + L"2\\Release", false},       // a sibling
        {install + L"\\proxy.exe", install + L"\\Download\\", install + L"\\Download\\Release", false},  // program outside
        {install + L"\\Download", install + L"\\", install + L"\\Download\\Release", false},  // a folder
        {install + L"\\absent.exe", install + L"\\", install + L"\\Download\\Release", false},
        {L"", install + L"\\", install + L"\\Download\\Release", false},
        {install + L"\\proxy.exe", L"", install + L"\\Download\\Release", false},
    };
    for (const Case& c : cases) {
        UpdaterItems items{c.program, c.installFolder, c.releaseFolder};
        EXPECT_EQ(AreUpdaterItemsSafe(items), c.safe) << std::string(c.releaseFolder.begin(), c.releaseFolder.end());
    }
}

TEST(UpdaterRun, CopiesStartsTheProgramAndRemovesTheRelease)
{
    UpdateFolders folders("run_whole");
    WriteWholeFile(folders.install + "\\proxy.exe", "old program");
    folders.AddRelease("proxy.exe", "new program");
    folders.AddRelease("Update.exe", "new updater");
    FakePlatform platform;
    UpdaterItems items = ItemsOf(folders);
    UpdateRunResult result = RunUpdate(items, platform, NoPauses);
    EXPECT_TRUE(result.itemsAccepted);
    EXPECT_EQ(platform.waitedFor, std::vector<std::wstring>{items.program});
    EXPECT_EQ(result.copy.outcome, CopyOutcome::Complete);
    EXPECT_EQ(ReadWholeFile(folders.install + "\\proxy.exe"), "new program");
    EXPECT_EQ(platform.started, std::vector<std::wstring>{items.program});
    EXPECT_TRUE(result.releaseRemoved);
    EXPECT_FALSE(Exists(folders.release));
    EXPECT_EQ(platform.label.size(), 34u);
    EXPECT_TRUE(platform.messages.empty());
}

// A copy that does not end whole - a file of the installation held open without sharing, or an
// error thrown inside the copy (here by the strip, once a file was placed) - is never a finished
// update: the window closes, the installation stays as it was, the release is kept, and the user
// is told what stopped it before the old program starts again.
TEST(UpdaterRun, ACopyThatDoesNotEndWholeIsToldAndTheOldProgramStarts)
{
    enum Ending { Held, Thrown };
    for (Ending ending : {Held, Thrown}) {
        SCOPED_TRACE(ending == Held ? "held" : "thrown");
        UpdateFolders folders("run_not_whole");
        WriteWholeFile(folders.install + "\\proxy.exe", "old program");
        WriteWholeFile(folders.install + "\\proxy.dll", "old engine");
        folders.AddRelease("proxy.exe", "new program");
        folders.AddRelease("proxy.dll", "new engine");
        folders.AddRelease("data\\added.txt", "new file");
        std::unique_ptr<HeldFile> held;
        if (ending == Held) {
            held = std::make_unique<HeldFile>(folders.install + "\\proxy.dll");
            ASSERT_TRUE(held->Held());
        }
        FakePlatform platform;
        if (ending == Thrown) platform.throwAtMark = 1;
        CopyPacing pacing = NoPauses;
        pacing.replaceAttempts = 2;
        UpdaterItems items = ItemsOf(folders);
        UpdateRunResult result = RunUpdate(items, platform, pacing);
        held.reset();
        EXPECT_TRUE(platform.loopClosed) << "the window was never closed";
        EXPECT_EQ(result.copy.outcome, ending == Held ? CopyOutcome::NotReplaced : CopyOutcome::Unfinished);
        EXPECT_EQ(ReadWholeFile(folders.install + "\\proxy.exe"), "old program");
        EXPECT_EQ(ReadWholeFile(folders.install + "\\proxy.dll"), "old engine");
        EXPECT_FALSE(Exists(folders.install + "\\data"));
        EXPECT_EQ(FilesEndingIn(folders.install, ".update-old"), std::vector<std::string>{});
        EXPECT_FALSE(result.releaseRemoved);
        EXPECT_EQ(ReadWholeFile(folders.release + "\\proxy.dll"), "new engine");
        EXPECT_EQ(platform.events, (std::vector<std::wstring>{L"message", L"start"}));
        EXPECT_EQ(platform.started, std::vector<std::wstring>{items.program});
        ASSERT_EQ(platform.messages.size(), 1u);
        EXPECT_EQ(platform.messages[0], NotInstalledText(result.copy, items.releaseFolder));
    }
}

// The message names what stopped the copy and where the release waits, in both languages, and
// says so when a replaced file could not be put back.
TEST(UpdaterRun, NotInstalledTextSaysWhatAndWhere)
{
    const std::wstring release = L"C:\\Corvo\\Download\\Release";
    struct Case {
        CopyOutcome outcome;
        const wchar_t* path;
        DWORD error;
        bool restored;
        std::vector<std::wstring> said;
    };
    const Case cases[] = {
        {CopyOutcome::NotReplaced, L"C:\\Corvo\\proxy.dll", ERROR_SHARING_VIOLATION, true,
         {L"\"C:\\Corvo\\proxy.dll\"", L"could not be replaced", L"is as it was before", L"无法替换"}},
        {CopyOutcome::NotReplaced, L"C:\\Corvo\\proxy.dll", ERROR_ACCESS_DENIED, false,
         {L"could not be replaced", L".update-old", L"未能恢复"}},
        {CopyOutcome::Unreadable, L"C:\\Corvo\\Download\\Release\\data", ERROR_ACCESS_DENIED, true,
         {L"\"C:\\Corvo\\Download\\Release\\data\"", L"could not be read", L"is as it was before"}},
        {CopyOutcome::Stopped, L"", 0, true, {L"stopped", L"is as it was before"}},
        {CopyOutcome::Unfinished, L"", 0, true, {L"an error ended the copy", L"复制时出错", L"is as it was before"}},
    };
    for (const Case& c : cases) {
        CopyResult copy;
        copy.outcome = c.outcome;
        copy.failedPath = c.path;
        copy.error = c.error;
        copy.restored = c.restored;
        const std::wstring text = NotInstalledText(copy, release);
        EXPECT_NE(text.find(L"The update could not be installed"), std::wstring::npos);
        EXPECT_NE(text.find(L"\"" + release + L"\""), std::wstring::npos);
        for (const std::wstring& part : c.said)
            EXPECT_NE(text.find(part), std::wstring::npos) << static_cast<int>(c.outcome) << " lacks part " << part.size();
        EXPECT_EQ(text.find(L"is as it was before") != std::wstring::npos, c.restored);
    }
}

// Without items 2 and 3 (a double click), with items that fail the checks, or with the program
// still running after the wait, the strip shows for about a second and nothing is touched.
TEST(UpdaterRun, RefusedRunsTouchNothing)
{
    enum Variant { NoItems, ReleaseOutside, ProgramStillRunning };
    for (Variant variant : {NoItems, ReleaseOutside, ProgramStillRunning}) {
        UpdateFolders folders("run_refused");
        WriteWholeFile(folders.install + "\\proxy.exe", "old program");
        folders.AddRelease("proxy.exe", "new program");
        WriteWholeFile(folders.outside + "\\x.txt", "x");
        UpdaterItems items = ItemsOf(folders);
        FakePlatform platform;
        if (variant == NoItems) items.installFolder.clear(), items.releaseFolder.clear();
        if (variant == ReleaseOutside) items.releaseFolder = Wide(folders.outside);
        if (variant == ProgramStillRunning) platform.programEnds = false;
        UpdateRunResult result = RunUpdate(items, platform, NoPauses);
        // The strip's second, and no other wait.
        EXPECT_EQ(platform.pauses, std::vector<DWORD>{1000}) << variant;
        EXPECT_EQ(platform.label, std::wstring(1, CopyMark));
        EXPECT_TRUE(platform.started.empty()) << variant;
        EXPECT_EQ(ReadWholeFile(folders.install + "\\proxy.exe"), "old program");
        EXPECT_TRUE(Exists(folders.release + "\\proxy.exe"));
        EXPECT_TRUE(Exists(folders.outside + "\\x.txt"));
        EXPECT_EQ(result.itemsAccepted, variant == ProgramStillRunning);
    }
}

// Closing the window mid-copy: the copy stops after its current file, the program is started
// and the release stays for the next update.
TEST(UpdaterRun, ClosedWindowStopsTheCopyAndKeepsTheRelease)
{
    UpdateFolders folders("run_closed");
    WriteWholeFile(folders.install + "\\proxy.exe", "old program");
    for (int i = 0; i < 20; ++i) folders.AddRelease("f" + std::to_string(i) + ".txt", "x");
    FakePlatform platform;
    platform.closeAfterFirstMark = true;
    CopyPacing slow{100, 0};  // the loop ends long before the second file
    UpdateRunResult result = RunUpdate(ItemsOf(folders), platform, slow);
    EXPECT_EQ(result.copy.outcome, CopyOutcome::Stopped);
    EXPECT_EQ(result.copy.counter, 2);
    EXPECT_EQ(platform.started.size(), 1u);
    EXPECT_FALSE(result.releaseRemoved);
    EXPECT_TRUE(Exists(folders.release + "\\f0.txt"));
    // What the stopped copy had put in place is taken back: the installation is the old one.
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(Exists(folders.install + "\\f" + std::to_string(i) + ".txt")) << i;
    EXPECT_EQ(platform.events, (std::vector<std::wstring>{L"message", L"start"}));
}

TEST(WaitForProgram, WaitsAtMostItsTimeOut)
{
    struct Case {
        int runningPolls;  // polls that still find the program; -1 for ever
        bool ended;
        DWORD waited;
    };
    const Case cases[] = {{0, true, 0}, {5, true, 500}, {-1, false, 30000}};
    for (const Case& c : cases) {
        DWORD clock = 0;
        int polls = 0;
        bool ended = WaitUntilEnded([&] { return c.runningPolls < 0 || polls++ < c.runningPolls; },
                                    ProgramExitTimeoutMs, 100, [&] { return clock; }, [&](DWORD ms) { clock += ms; });
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(clock, c.waited);
    }
}

// The real process look-up: this test program runs, but it is never counted as the program.
TEST(WaitForProgram, FindsOtherProcessesOfTheImageOnly)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_FALSE(IsProgramRunning(self));
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring host = std::wstring(system) + L"\\cmd.exe";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    std::wstring line = L"cmd.exe";
    if (!CreateProcessW(host.c_str(), &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process))
        GTEST_SKIP() << "no cmd.exe";
    EXPECT_TRUE(IsProgramRunning(host));
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_TRUE(WaitForProgramExit(host));
}
