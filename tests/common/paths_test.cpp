/*
 * Checks the path helpers and ReadFileLines against the running test program and real files.
 * Expected absolute paths are made by appending a name straight to GetExeDirectory(), which works
 * because its result ends in a backslash. Files that must exist are written into a ScratchFolder
 * first, so each test brings its own data.
 */
#include "common/file_lines.h"
#include "common/paths.h"

#include "tests/support/test_paths.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void* FailingAllocate(std::size_t)
{
    return nullptr;
}

} // namespace

TEST(PathsTest, ExeDirectoryEndsInBackslashAndHoldsTheTest)
{
    const std::string directory = GetExeDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), '\\');
    EXPECT_NE(directory.find(':'), std::string::npos);
    EXPECT_EQ(ReadExeDirectory(), directory);
    EXPECT_EQ(GetExeDirectory(), directory);

    // The caller picks the allocator and owns the result, so malloc here pairs with the free
    // below. The text is copied into modulePath before the buffer goes.
    char* buffer = GetModulePathBuffer(&std::malloc);
    ASSERT_NE(buffer, nullptr);
    const std::string modulePath = buffer;
    std::free(buffer);
    EXPECT_EQ(modulePath.substr(0, directory.size()), directory);
    EXPECT_EQ(modulePath.substr(modulePath.size() - 4), ".exe");
    // Relative names are taken from the executable's folder, not the working folder.
    EXPECT_TRUE(FileExists(GetFileName(modulePath)));
    EXPECT_TRUE(FileExists(modulePath));

    // No allocator, and an allocator that returns null, both end in a null result.
    EXPECT_EQ(GetModulePathBuffer(nullptr), nullptr);
    EXPECT_EQ(GetModulePathBuffer(&FailingAllocate), nullptr);
}

TEST(PathsTest, MakeAbsolutePathTakesAnyColonAsAbsolute)
{
    const std::string directory = GetExeDirectory();
    struct Case {
        const char* path;
        std::string expected;
    };
    const Case cases[] = {
        {"C:\\data\\x.bin", "C:\\data\\x.bin"},
        {"C:x", "C:x"},
        {"file:x", "file:x"},
        {"local\\en-US", directory + "local\\en-US"},
        {"..\\up", directory + "..\\up"},
        {"", directory},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeAbsolutePath(c.path), c.expected) << c.path;
        EXPECT_EQ(MakeAbsolutePath(std::string(c.path)), c.expected) << c.path;
    }
}

TEST(PathsTest, FileExistsForFilesAndFolders)
{
    ScratchFolder folder("paths_exists");
    ASSERT_TRUE(WriteWholeFile(folder.File("x.txt"), "x"));
    EXPECT_TRUE(FileExists(folder.File("x.txt")));
    EXPECT_TRUE(FileExists(folder.Path()));
    EXPECT_FALSE(FileExists(folder.File("missing.txt")));
    EXPECT_FALSE(FileExists("no_such_file_beside_the_exe.bin"));
}

TEST(PathsTest, GetFileNameTakesLastOfEitherSeparator)
{
    // Whichever separator comes last decides: "a/b\c" gives "c". A trailing separator leaves an
    // empty name.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\a\\b.txt", "b.txt"}, {"a/b\\c", "c"}, {"a\\b/c", "c"}, {"name", "name"}, {"dir\\", ""}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFileName(c.first), c.second) << c.first;
}

TEST(ReadFileLinesTest, SplitsAtLfAndDropsOneCr)
{
    ScratchFolder folder("read_file_lines");
    const std::string path = folder.File("lines.txt");
    // Cutting at LF gives "a\r", "\r", "b", "c\r\r" and "last"; one CR then comes off each end, so
    // "c\r" keeps its other one.
    ASSERT_TRUE(WriteWholeFile(path, "a\r\n\r\nb\nc\r\r\nlast"));
    std::vector<std::string> lines = {"kept"};
    ReadFileLines(path, lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"kept", "a", "", "b", "c\r", "last"}));

    // A missing file neither adds nor clears lines: "kept" and the five lines read before make
    // six.
    ReadFileLines(folder.File("missing.txt"), lines);
    EXPECT_EQ(lines.size(), 6u);
}
