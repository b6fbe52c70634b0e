/*
 * Checks on real directory trees how folders are created and emptied, and above all what must
 * survive. LockedFile plays another program that keeps a file open, which makes the folder around
 * it count as in use. CleanDirectoryRecursive reports through its flag whether a tree is free, and
 * CleanDirectory leaves a sub-folder in use untouched while it removes the rest. A link is removed
 * as a link, without touching what it points to.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "common/files.h"
#include "common/folders.h"
#include "tests/support/test_paths.h"

namespace {

// Holds a file open with no sharing, as another program using it would.
class LockedFile {
public:
    // The file must already exist. A failed open does not throw, so the test asks Held() before
    // relying on the lock.
    explicit LockedFile(const std::string& path)
        : handle_(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~LockedFile()
    {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// ASSERT_TRUE needs a function returning void, and a failure here ends this helper, not the test
// that called it.
void MakeFolder(const std::string& path)
{
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
}

}  // namespace

TEST(Folders, EnsureDirectoryCreatesOneLevelOnly)
{
    ScratchFolder folder("folders_ensure");
    // The parent x is missing, so neither level comes into being.
    EnsureDirectory(folder.File("x\\y"), false);
    EXPECT_FALSE(FileOrFolderExists(folder.File("x")));

    EnsureDirectory(folder.File("x"), false);
    EXPECT_TRUE(FileOrFolderExists(folder.File("x")));
    ASSERT_TRUE(WriteWholeFile(folder.File("x\\keep"), "1"));
    EnsureDirectory(folder.File("x"), false);
    EXPECT_TRUE(FileOrFolderExists(folder.File("x\\keep")));

    // true empties a folder that already exists but keeps the folder itself.
    EnsureDirectory(folder.File("x"), true);
    EXPECT_TRUE(FileOrFolderExists(folder.File("x")));
    EXPECT_FALSE(FileOrFolderExists(folder.File("x\\keep")));
}

TEST(Folders, CleanDirectoryKeepsSubFoldersInUse)
{
    ScratchFolder folder("folders_clean");
    // top: a file, a sub-folder with a file in use (and a free sibling), and a nested sub-folder
    // tree that nobody holds.
    ASSERT_TRUE(WriteWholeFile(folder.File("loose.txt"), "1"));
    MakeFolder(folder.File("busy"));
    ASSERT_TRUE(WriteWholeFile(folder.File("busy\\free.txt"), "2"));
    MakeFolder(folder.File("busy\\inner"));
    ASSERT_TRUE(WriteWholeFile(folder.File("busy\\inner\\held.txt"), "3"));
    MakeFolder(folder.File("idle"));
    MakeFolder(folder.File("idle\\deep"));
    ASSERT_TRUE(WriteWholeFile(folder.File("idle\\deep\\a.txt"), "4"));
    ASSERT_TRUE(WriteWholeFile(folder.File("idle\\b.txt"), "5"));

    // Declared after the scratch folder, so the handle is closed before the folder object is
    // destroyed.
    LockedFile held(folder.File("busy\\inner\\held.txt"));
    ASSERT_TRUE(held.Held());

    bool unlocked = true;
    CleanDirectoryRecursive(folder.File("busy"), unlocked);
    EXPECT_FALSE(unlocked);
    // Set again so that the answer for busy cannot leak into the one for idle.
    unlocked = true;
    CleanDirectoryRecursive(folder.File("idle"), unlocked);
    EXPECT_TRUE(unlocked);
    EXPECT_TRUE(FileOrFolderExists(folder.File("idle\\deep\\a.txt")));  // the check changes nothing

    CleanDirectory(folder.Path());
    EXPECT_TRUE(FileOrFolderExists(folder.Path()));
    EXPECT_FALSE(FileOrFolderExists(folder.File("loose.txt")));
    EXPECT_FALSE(FileOrFolderExists(folder.File("idle")));
    // free.txt could have been deleted, yet it stays: one held file, even a level further down,
    // spares the whole sub-folder.
    EXPECT_TRUE(FileOrFolderExists(folder.File("busy\\free.txt")));
    EXPECT_TRUE(FileOrFolderExists(folder.File("busy\\inner\\held.txt")));
}

TEST(Folders, CleanDirectoryRemovesLinksWithoutEnteringThem)
{
    // The target lies outside the cleaned folder, so precious.txt could be lost only by following
    // the link.
    ScratchFolder outside("folders_link_target");
    ASSERT_TRUE(WriteWholeFile(outside.File("precious.txt"), "keep me"));
    ScratchFolder folder("folders_link");
    // Windows may refuse this call to a user without the right to make links, hence a skip and not
    // a failure.
    if (!CreateSymbolicLinkA(folder.File("link").c_str(), outside.Path().c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
        GTEST_SKIP() << "directory links cannot be made here";
    DWORD attributes = GetFileAttributesA(folder.File("link").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "the link is not reported as a reparse point here";

    CleanDirectory(folder.Path());
    EXPECT_TRUE(FileOrFolderExists(outside.File("precious.txt")));
    EXPECT_FALSE(FileOrFolderExists(folder.File("link")));
}
