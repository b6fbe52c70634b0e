#include "updater/copy_tree.h"

#include <gtest/gtest.h>

#include <mutex>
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
}

// A running program's file cannot be replaced: it stays whole (never removed first), its
// temporary copy goes, its mark still shows and the copy goes on.
TEST(CopyTree, TargetInUseIsSkippedAndIntact)
{
    UpdateFolders folders("copy_in_use");
    folders.AddRelease("busy.exe", "new busy");
    folders.AddRelease("free.txt", "new free");
    WriteWholeFile(folders.install + "\\busy.exe", "old busy");
    RecordingSink sink;
    CopyResult result;
    {
        HeldFile held(folders.install + "\\busy.exe");
        ASSERT_TRUE(held.Held());
        result = Copy(folders, sink);
    }
    EXPECT_EQ(result.filesSkipped, 1);
    EXPECT_EQ(result.counter, 35);  // 1 + 1 copied + 33 filler
    EXPECT_EQ(sink.shown.size(), 2u + 33u);
    EXPECT_EQ(ReadWholeFile(folders.install + "\\busy.exe"), "old busy");
    EXPECT_EQ(ReadWholeFile(folders.install + "\\free.txt"), "new free");
    EXPECT_FALSE(Exists(folders.install + "\\busy.exe.update-new"));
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
