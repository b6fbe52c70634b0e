/*
 * Exercises the file helpers against real files: cleaning names, reading and writing whole files,
 * testing existence and finding the running module. The files live in a ScratchFolder made by the
 * test that needs them. ReadWholeFile has two overloads that behave differently: a
 * std::string_view path gives text with CR LF turned into LF, while a std::string path gives the
 * bytes unchanged, so the argument type in a check matters.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "common/files.h"
#include "tests/support/test_paths.h"

TEST(SanitizeFileName, ReservedCharactersBecomeBlanks)
{
    struct Case {
        const char* name;
        const char* cleaned;
    } cases[] = {
        {"a:b?.txt", "a b .txt"},
        {"???", ""},
        {"", ""},
        {"Proxy.txt", "Proxy.txt"},
        {"a/b\\c*d\"e<f>g|h", "a b c d e f g h"},
        {"name\r\n", "name"},
        {"x  y  ", "x  y"},
        {"  lead", "  lead"},
    };
    for (const Case& c : cases) {
        // Cleaning works in place and needs a writable copy; 64 bytes hold the longest name in the
        // table.
        char buffer[64];
        std::strcpy(buffer, c.name);
        SanitizeFileName(buffer);
        EXPECT_STREQ(buffer, c.cleaned) << c.name;
    }
    // Null has to be accepted; the check is that the call returns.
    SanitizeFileName(nullptr);
}

TEST(Files, ReadWholeFileTurnsCrLfIntoLf)
{
    ScratchFolder folder("files_read");
    const std::string path = folder.File("lines.txt");
    ASSERT_TRUE(WriteWholeFile(path, "a\r\nb"));
    EXPECT_EQ(ReadWholeFile(std::string_view(path)), "a\nb");

    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(path, bytes));
    EXPECT_EQ(bytes, "a\r\nb");

    EXPECT_EQ(ReadWholeFile(std::string_view(folder.File("missing.txt"))), "");
    bytes = "kept";
    EXPECT_FALSE(ReadFileBytes(folder.File("missing.txt"), bytes));
    // A failed read leaves the caller's buffer as it was.
    EXPECT_EQ(bytes, "kept");
}

TEST(Files, WriteReplacesOrAppendsBytesUnchanged)
{
    ScratchFolder folder("files_write");
    const std::string path = folder.File("out.txt");
    WriteOrAppendFile(path, "one\r\n", true);
    // false appends, true replaces. The 5 bytes already there plus these 9, NUL included, make the
    // 14 expected below.
    WriteOrAppendFile(path, std::string("two\0three", 9), false);
    EXPECT_EQ(ReadWholeFile(path), std::string("one\r\ntwo\0three", 14));  // byte-exact reader
    EXPECT_TRUE(WriteOrAppendFile(path, "new", true).Ok());
    EXPECT_EQ(ReadWholeFile(path), "new");
    // Appending to a file that does not exist creates it.
    EXPECT_TRUE(WriteOrAppendFile(folder.File("fresh.txt"), "appended", false).Ok());
    EXPECT_EQ(ReadWholeFile(folder.File("fresh.txt")), "appended");

    // A folder that does not exist: nothing is written, and the caller hears that nothing could
    // be opened.
    const FileWriteResult missing = WriteOrAppendFile(folder.File("no\\such\\out.txt"), "x", true);
    EXPECT_EQ(missing.outcome, FileWriteResult::NotOpened);
    EXPECT_NE(missing.error, 0u);
    EXPECT_FALSE(FileOrFolderExists(folder.File("no")));

    // A file another program holds without sharing stays as it was, with no temporary beside it.
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WriteOrAppendFile(path, "replaced", true).outcome, FileWriteResult::NotOpened);
    EXPECT_EQ(WriteOrAppendFile(path, "appended", false).outcome, FileWriteResult::NotOpened);
    // Has to come before the next read, which the exclusive handle would also shut out.
    CloseHandle(held);
    EXPECT_EQ(ReadWholeFile(path), "new");
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(folder.File("out.txt?*").c_str(), &found);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "left behind: " << found.cFileName;
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

TEST(Files, ExistenceAndModulePath)
{
    ScratchFolder folder("files_exist");
    ASSERT_TRUE(WriteWholeFile(folder.File("f"), "x"));
    EXPECT_TRUE(FileOrFolderExists(folder.File("f")));
    EXPECT_TRUE(FileOrFolderExists(folder.Path()));
    EXPECT_FALSE(FileOrFolderExists(folder.File("g")));
    EXPECT_FALSE(FileOrFolderExists(""));

    std::string module = GetModulePath();
    // Guards the substr below: with fewer than 4 characters, size() - 4 would wrap around to a
    // huge position.
    ASSERT_GT(module.size(), 4u);
    EXPECT_EQ(module.substr(module.size() - 4), ".exe");
    EXPECT_NE(module.find(':'), std::string::npos);
    EXPECT_TRUE(FileOrFolderExists(module));
}
