#include "updater/copy_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/updater/updater_fixture.h"
#include "updater/remove_tree.h"

namespace {

class RecordingSink : public CopySink {
public:
    void ShowMarks(const std::wstring& marks) override { shown.push_back(marks); }
    void CopyFinished() override { ++finished; }
    std::vector<std::wstring> shown;
    int finished = 0;
};

const CopyPacing NoPauses{0, 0};

CopyResult Copy(const UpdateFolders& folders, RecordingSink& sink, bool stopped = false)
{
    std::atomic<bool> stop{stopped};
    return CopyReleaseTree(Wide(folders.install) + L"\\", Wide(folders.release), sink, NoPauses, stop);
}

bool AllMarks(const std::wstring& text)
{
    return text.find_first_not_of(CopyMark) == std::wstring::npos;
}

}  // namespace

// The strip: one mark per file in its folder's run, then filler up to 34 marks for a short
// release, none for a long one.
TEST(CopyTree, MarksFillTheStripOnlyForShortReleases)
{
    struct Case {
        int rootFiles;
        int subFiles;
        std::size_t marksShown;  // calls of ShowMarks
        int counter;
    };
    const Case cases[] = {
        {10, 0, 34, 35},   // 10 files, 24 filler marks
        {34, 0, 34, 35},   // full already: no filler
        {3, 40, 43, 44},   // any depth counts
        {0, 0, 34, 35},    // an empty release still fills the strip
    };
    for (const Case& c : cases) {
        UpdateFolders folders("copy_marks");
        for (int i = 0; i < c.rootFiles; ++i) folders.AddRelease("f" + std::to_string(i) + ".txt", "x");
        for (int i = 0; i < c.subFiles; ++i) folders.AddRelease("sub\\g" + std::to_string(i) + ".txt", "y");
        RecordingSink sink;
        CopyResult result = Copy(folders, sink);
        EXPECT_EQ(result.outcome, CopyOutcome::Complete);
        EXPECT_EQ(sink.shown.size(), c.marksShown) << c.rootFiles << "+" << c.subFiles;
        EXPECT_EQ(result.counter, c.counter);
        EXPECT_EQ(sink.finished, 1);
        for (const std::wstring& marks : sink.shown) EXPECT_TRUE(AllMarks(marks));
        if (c.rootFiles + c.subFiles < 34 && c.subFiles == 0) {
            ASSERT_FALSE(sink.shown.empty());
            EXPECT_EQ(sink.shown.back().size(), 34u);
        }
        for (int i = 0; i < c.subFiles; ++i)
            EXPECT_EQ(ReadWholeFile(folders.install + "\\sub\\g" + std::to_string(i) + ".txt"), "y");
    }
}

TEST(CopyTree, MakesMissingFoldersAndReplacesInstalledFiles)
{
    UpdateFolders folders("copy_folders");
    folders.AddRelease("a\\b\\c.txt", "new c");
    folders.AddRelease("proxy.dll", "new engine");
    WriteWholeFile(folders.install + "\\proxy.dll", "old engine");
    WriteWholeFile(folders.install + "\\settings.txt", "kept");
    RecordingSink sink;
    CopyResult result = Copy(folders, sink);
    EXPECT_EQ(result.outcome, CopyOutcome::Complete);
    EXPECT_EQ(ReadWholeFile(folders.install + "\\a\\b\\c.txt"), "new c");
    EXPECT_EQ(ReadWholeFile(folders.install + "\\proxy.dll"), "new engine");
    EXPECT_EQ(ReadWholeFile(folders.install + "\\settings.txt"), "kept");
    EXPECT_FALSE(Exists(folders.install + "\\proxy.dll.update-new"));
    EXPECT_FALSE(Exists(folders.install + "\\proxy.dll.update-old"));
}

namespace {

// Holds one installed file that still has its old bytes once at least one other installed file
// has its new ones: the replacement fails after the copy has begun.
class HoldingSink : public RecordingSink {
public:
    HoldingSink(const std::string& install, std::vector<std::string> names) : install_(install), names_(std::move(names)) {}
    void ShowMarks(const std::wstring& marks) override
    {
        RecordingSink::ShowMarks(marks);
        if (!hunting || held) return;
        std::string stillOld;
        bool anyNew = false;
        for (const std::string& name : names_) {
            if (ReadWholeFile(install_ + "\\" + name) == "old " + name)
                stillOld = name;
            else
                anyNew = true;
        }
        if (!anyNew || stillOld.empty()) return;
        held = std::make_unique<HeldFile>(install_ + "\\" + stillOld);
        heldName = stillOld;
    }
    bool hunting = true;
    std::unique_ptr<HeldFile> held;
    std::string heldName;

private:
    std::string install_;
    std::vector<std::string> names_;
};

}  // namespace

// A target held open without sharing (a scanner, a second program) at the start or once the copy
// has begun: the installation is left as it was, never as a mix of two versions. Replaced files
// get their old bytes back, the release's new files and folders go, and no copy is left over.
TEST(CopyTree, TargetThatCannotBeReplacedLeavesTheInstallationAsItWas)
{
    const std::vector<std::string> installed = {"busy.exe", "proxy.dll", "sub\\data.txt", "zz.txt"};
    for (bool heldFromTheStart : {true, false}) {
        SCOPED_TRACE(heldFromTheStart ? "held from the start" : "held once the copy began");
        UpdateFolders folders("copy_in_use");
        MakeFolders(folders.install + "\\sub");
        for (const std::string& name : installed) {
            WriteWholeFile(folders.install + "\\" + name, "old " + name);
            folders.AddRelease(name, "new " + name);
        }
        folders.AddRelease("added.txt", "new file");
        folders.AddRelease("newdir\\deeper\\n.txt", "new folder");
        HoldingSink sink(folders.install, installed);
        std::unique_ptr<HeldFile> early;
        if (heldFromTheStart) {
            early = std::make_unique<HeldFile>(folders.install + "\\proxy.dll");
            ASSERT_TRUE(early->Held());
            sink.hunting = false;
        }
        CopyPacing pacing = NoPauses;
        pacing.replaceAttempts = 3;
        pacing.retryStepMs = 10;
        std::atomic<bool> stop{false};
        CopyResult result = CopyReleaseTree(Wide(folders.install) + L"\\", Wide(folders.release), sink, pacing, stop);
        if (!heldFromTheStart) {
            ASSERT_TRUE(sink.held && sink.held->Held()) << "the copy never had one file new and one old";
        }
        const std::string heldName = heldFromTheStart ? "proxy.dll" : sink.heldName;
        EXPECT_EQ(result.outcome, CopyOutcome::NotReplaced);
        const std::wstring failed = result.failedPath;
        EXPECT_EQ(std::string(failed.begin(), failed.end()), folders.install + "\\" + heldName);
        EXPECT_NE(result.error, 0u);
        EXPECT_TRUE(result.restored);
        EXPECT_EQ(sink.finished, 1);
        sink.held.reset();
        early.reset();
        for (const std::string& name : installed) EXPECT_EQ(ReadWholeFile(folders.install + "\\" + name), "old " + name);
        EXPECT_FALSE(Exists(folders.install + "\\added.txt"));
        EXPECT_FALSE(Exists(folders.install + "\\newdir"));
        EXPECT_EQ(FilesEndingIn(folders.install, ".update-new"), std::vector<std::string>{});
        EXPECT_EQ(FilesEndingIn(folders.install, ".update-old"), std::vector<std::string>{});
        EXPECT_EQ(ReadWholeFile(folders.release + "\\proxy.dll"), "new proxy.dll");  // the release is untouched
    }
}

// An error thrown right after a file is renamed into place, whichever file it is: every file
// placed so far, that one included, gets its old bytes back and the release's new files go.
TEST(CopyTree, ErrorRightAfterAFileIsPlacedTakesThatFileBackToo)
{
    const std::vector<std::string> installed = {"a.txt", "proxy.dll", "sub\\data.txt"};
    const int releaseFiles = 4;
    for (int throwAt = 1; throwAt <= releaseFiles; ++throwAt) {
        SCOPED_TRACE("thrown after file " + std::to_string(throwAt));
        UpdateFolders folders("copy_thrown");
        MakeFolders(folders.install + "\\sub");
        for (const std::string& name : installed) {
            WriteWholeFile(folders.install + "\\" + name, "old " + name);
            folders.AddRelease(name, "new " + name);
        }
        folders.AddRelease("added.txt", "new file");
        CopyPacing pacing = NoPauses;
        int placed = 0;
        std::wstring thrownAfter;
        pacing.afterPlaced = [&](const std::wstring& target) {
            if (++placed < throwAt) return;
            thrownAfter = target;
            throw std::runtime_error("thrown after placing");
        };
        RecordingSink sink;
        std::atomic<bool> stop{false};
        EXPECT_THROW(CopyReleaseTree(Wide(folders.install), Wide(folders.release), sink, pacing, stop),
                     std::runtime_error);
        ASSERT_FALSE(thrownAfter.empty());
        for (const std::string& name : installed)
            EXPECT_EQ(ReadWholeFile(folders.install + "\\" + name), "old " + name) << name;
        EXPECT_FALSE(Exists(folders.install + "\\added.txt"));
        EXPECT_EQ(FilesEndingIn(folders.install, ".update-new"), std::vector<std::string>{});
        EXPECT_EQ(FilesEndingIn(folders.install, ".update-old"), std::vector<std::string>{});
    }
}

// A file let go of while it is tried again is replaced, and the copy ends whole.
TEST(CopyTree, TargetLetGoWhileTriedAgainIsReplaced)
{
    UpdateFolders folders("copy_let_go");
    WriteWholeFile(folders.install + "\\proxy.dll", "old engine");
    folders.AddRelease("proxy.dll", "new engine");
    folders.AddRelease("free.txt", "new free");
    HeldFile held(folders.install + "\\proxy.dll");
    ASSERT_TRUE(held.Held());
    CopyPacing pacing = NoPauses;
    pacing.replaceAttempts = 3;
    int pauses = 0;
    pacing.retryPause = [&](DWORD) {
        ++pauses;
        held.Close();
    };
    RecordingSink sink;
    std::atomic<bool> stop{false};
    CopyResult result = CopyReleaseTree(Wide(folders.install), Wide(folders.release), sink, pacing, stop);
    EXPECT_EQ(result.outcome, CopyOutcome::Complete);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(ReadWholeFile(folders.install + "\\proxy.dll"), "new engine");
    EXPECT_EQ(ReadWholeFile(folders.install + "\\free.txt"), "new free");
    EXPECT_EQ(FilesEndingIn(folders.install, ".update-old"), std::vector<std::string>{});
}

// The settings file and its companions are the user's: a release that carries them leaves the
// user's as they were, and adds none the user did not have.
TEST(CopyTree, UsersSettingsFilesAreNeverReplaced)
{
    struct Case {
        const char* name;
        bool users;
    };
    const Case cases[] = {
        {"Settings.Txt", true},
        {"SettingsTmp.TXT", true},
        {"settings.txt.unreadable", true},
        {"SETTINGS.TXT.UNREADABLE12", true},
        {"data\\settings.txt", true},
        {"settings.txt.bak", false},
        {"settings.txt.unreadable.txt", false},
        {"my settings.txt", false},
        {"settings.txt2", false},
        {"settingstmp.txt.old", false},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.name).substr(std::string(c.name).rfind('\\') + 1);
        EXPECT_EQ(IsUserFileName(Wide(name)), c.users) << c.name;
    }

    UpdateFolders folders("copy_settings");
    MakeFolders(folders.install + "\\data");
    WriteWholeFile(folders.install + "\\settings.txt", "channels kept");
    WriteWholeFile(folders.install + "\\settings.txt.unreadable", "kept aside");
    for (const Case& c : cases) folders.AddRelease(c.name, std::string("release ") + c.name);
    RecordingSink sink;
    EXPECT_EQ(Copy(folders, sink).outcome, CopyOutcome::Complete);
    EXPECT_EQ(ReadWholeFile(folders.install + "\\settings.txt"), "channels kept");
    EXPECT_EQ(ReadWholeFile(folders.install + "\\settings.txt.unreadable"), "kept aside");
    EXPECT_FALSE(Exists(folders.install + "\\settingstmp.txt"));
    EXPECT_FALSE(Exists(folders.install + "\\settings.txt.unreadable12"));
    EXPECT_FALSE(Exists(folders.install + "\\data\\settings.txt"));
    for (const Case& c : cases) {
        if (!c.users) {
            EXPECT_EQ(ReadWholeFile(folders.install + "\\" + c.name), std::string("release ") + c.name);
        }
    }
}

namespace {

// The 8.3 alias the file system gives the file at `path`; empty when it gives none.
std::string ShortNameOf(const std::string& path)
{
    char shortPath[MAX_PATH] = {};
    DWORD length = GetShortPathNameA(path.c_str(), shortPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::string();
    std::string name(shortPath, length);
    name = name.substr(name.find_last_of('\\') + 1);
    const std::string longName = path.substr(path.find_last_of('\\') + 1);
    return CompareStringOrdinal(Wide(name).c_str(), -1, Wide(longName).c_str(), -1, TRUE) == CSTR_EQUAL ? std::string()
                                                                                                    : name;
}

}  // namespace

// A release file named with the 8.3 alias of a user's file names that very file: the copy
// judges what the target resolves to, not the name the release gives it.
TEST(CopyTree, ShortAliasOfAUsersFileIsNotReplaced)
{
    UpdateFolders folders("copy_alias");
    const std::vector<std::string> users = {"settings.txt.unreadable", "settings.txt.unreadable7", "settingstmp.txt"};
    std::vector<std::string> aliases;
    for (const std::string& name : users) {
        WriteWholeFile(folders.install + "\\" + name, "user's " + name);
        const std::string alias = ShortNameOf(folders.install + "\\" + name);
        ASSERT_FALSE(alias.empty()) << "no 8.3 alias for " << name;
        // The alias opens the user's file: that is what a release file of that name replaces.
        ASSERT_EQ(ReadWholeFile(folders.install + "\\" + alias), "user's " + name) << alias;
        EXPECT_FALSE(IsUserFileName(Wide(alias))) << alias;
        folders.AddRelease(alias, "release " + alias);
        aliases.push_back(alias);
    }
    folders.AddRelease("proxy.dll", "new engine");
    RecordingSink sink;
    EXPECT_EQ(Copy(folders, sink).outcome, CopyOutcome::Complete);
    for (const std::string& name : users) EXPECT_EQ(ReadWholeFile(folders.install + "\\" + name), "user's " + name);
    EXPECT_EQ(ReadWholeFile(folders.install + "\\proxy.dll"), "new engine");
}

// A "<name>.update-old" the update did not make (an earlier update's copy that could not be put
// back) is never deleted or overwritten, whether this update ends whole, is taken back, or
// cannot place a file.
TEST(CopyTree, EarlierKeptCopiesSurviveTheNextUpdate)
{
    enum Ending { Whole, TakenBack };
    for (Ending ending : {Whole, TakenBack}) {
        SCOPED_TRACE(ending == Whole ? "whole" : "taken back");
        UpdateFolders folders("copy_kept");
        MakeFolders(folders.install + "\\sub");
        // zz.txt is the one held when the copy is taken back: its placing fails, with an earlier copy beside it.
        const std::vector<std::string> names = {"proxy.dll", "sub\\data.txt", "zz.txt"};
        for (const std::string& name : names) {
            WriteWholeFile(folders.install + "\\" + name, "old " + name);
            WriteWholeFile(folders.install + "\\" + name + ".update-old", "earlier " + name);
            folders.AddRelease(name, "new " + name);
        }
        RecordingSink plain;
        HoldingSink holding(folders.install, {"proxy.dll", "zz.txt"});
        holding.hunting = ending == TakenBack;
        CopySink& sink = ending == Whole ? static_cast<CopySink&>(plain) : holding;
        CopyPacing pacing = NoPauses;
        pacing.replaceAttempts = 2;
        pacing.retryStepMs = 10;
        std::atomic<bool> stop{false};
        CopyResult result = CopyReleaseTree(Wide(folders.install) + L"\\", Wide(folders.release), sink, pacing, stop);
        if (ending == TakenBack) {
            ASSERT_TRUE(holding.held && holding.held->Held());
            EXPECT_EQ(holding.heldName, "zz.txt");
        }
        holding.held.reset();
        EXPECT_EQ(result.outcome, ending == Whole ? CopyOutcome::Complete : CopyOutcome::NotReplaced);
        for (const std::string& name : names) {
            EXPECT_EQ(ReadWholeFile(folders.install + "\\" + name + ".update-old"), "earlier " + name) << name;
            EXPECT_EQ(ReadWholeFile(folders.install + "\\" + name), (ending == Whole ? "new " : "old ") + name);
        }
        // Only the earlier copies are left: the update's own went with the whole copy or the take-back.
        EXPECT_EQ(FilesEndingIn(folders.install, ".update-old"),
                  (std::vector<std::string>{"proxy.dll.update-old", "sub\\data.txt.update-old", "zz.txt.update-old"}));
    }
}

TEST(CopyTree, StopsBetweenFilesAndWhenAFolderCannotBeListed)
{
    UpdateFolders folders("copy_stop");
    folders.AddRelease("a.txt", "a");
    RecordingSink stoppedSink;
    EXPECT_EQ(Copy(folders, stoppedSink, true).outcome, CopyOutcome::Stopped);
    EXPECT_FALSE(Exists(folders.install + "\\a.txt"));
    EXPECT_EQ(stoppedSink.finished, 1);
    EXPECT_TRUE(stoppedSink.shown.empty());  // no filler after a stop

    RecordingSink missingSink;
    std::atomic<bool> stop{false};
    CopyResult missing =
        CopyReleaseTree(Wide(folders.install), Wide(folders.release + "\\absent"), missingSink, NoPauses, stop);
    EXPECT_EQ(missing.outcome, CopyOutcome::Unreadable);
    EXPECT_EQ(missingSink.finished, 1);
}

// A link inside the release is neither followed by the copy nor by the removal: nothing it
// points at is copied, and nothing there is deleted.
TEST(CopyTree, JunctionInReleaseIsNotFollowed)
{
    UpdateFolders folders("copy_junction");
    WriteWholeFile(folders.outside + "\\precious.txt", "keep me");
    folders.AddRelease("x.txt", "x");
    std::string link = folders.release + "\\link";
    if (!MakeJunction(link, folders.outside)) GTEST_SKIP() << "this system makes no junctions";
    folders.links.push_back(link);
    RecordingSink sink;
    Copy(folders, sink);
    EXPECT_FALSE(Exists(folders.install + "\\link\\precious.txt"));
    EXPECT_EQ(ReadWholeFile(folders.install + "\\x.txt"), "x");

    RemoveReleaseTree(Wide(folders.release));
    EXPECT_EQ(ReadWholeFile(folders.outside + "\\precious.txt"), "keep me");
}

TEST(RemoveTree, KeepsFoldersInUseAndStopsAtARootFileInUse)
{
    {
        UpdateFolders folders("remove_whole");
        folders.AddRelease("a.txt", "a");
        folders.AddRelease("sub\\deep\\b.txt", "b");
        EXPECT_TRUE(RemoveReleaseTree(Wide(folders.release)));
        EXPECT_FALSE(Exists(folders.release));
        EXPECT_TRUE(Exists(folders.install));
    }
    {
        UpdateFolders folders("remove_busy_folder");
        folders.AddRelease("busy\\in use.dll", "held");
        folders.AddRelease("busy\\other.txt", "o");
        folders.AddRelease("free\\c.txt", "c");
        HeldFile held(folders.release + "\\busy\\in use.dll");
        ASSERT_TRUE(held.Held());
        EXPECT_FALSE(RemoveReleaseTree(Wide(folders.release)));
        EXPECT_TRUE(Exists(folders.release + "\\busy\\other.txt"));  // the folder stays whole
        EXPECT_FALSE(Exists(folders.release + "\\free"));
    }
    {
        // The updater running from the release: its own file stays, and so does the folder.
        UpdateFolders folders("remove_busy_root");
        folders.AddRelease("Update.exe", "running");
        HeldFile held(folders.release + "\\Update.exe");
        ASSERT_TRUE(held.Held());
        EXPECT_FALSE(RemoveReleaseTree(Wide(folders.release)));
        EXPECT_TRUE(Exists(folders.release + "\\Update.exe"));
    }
}
