#include "common/zip_extract.h"

#include <windows.h>

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "common/zip_paths.h"
#include "tests/support/test_paths.h"
#include "zip.h"

namespace {

struct TestEntry {
    std::string name;
    std::string data;
};

// 2024-03-05 14:30:20, local time.
constexpr unsigned kYear = 2024, kMonth = 3, kDay = 5, kHour = 14, kMinute = 30, kSecond = 20;

bool WriteZip(const std::string& path, const std::vector<TestEntry>& entries, int method = Z_DEFLATED) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const TestEntry& e : entries) {
        zip_fileinfo info = {};
        info.tmz_date.tm_year = kYear;
        info.tmz_date.tm_mon = kMonth - 1;
        info.tmz_date.tm_mday = kDay;
        info.tmz_date.tm_hour = kHour;
        info.tmz_date.tm_min = kMinute;
        info.tmz_date.tm_sec = kSecond;
        ok = ok && zipOpenNewFileInZip64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         method, method ? Z_DEFAULT_COMPRESSION : 0, 0) == ZIP_OK;
        ok = ok && (e.data.empty() ||
                    zipWriteInFileInZip(zip, e.data.data(), unsigned(e.data.size())) == ZIP_OK);
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class ZipExtractTest : public ::testing::Test {
protected:
    void SetUp() override { CreateDirectoryA(Out().c_str(), nullptr); }
    std::string Archive() const { return folder.File("test.zip"); }
    std::string Out() const { return folder.File("out"); }
    ScratchFolder folder{"zip_extract"};
};

TEST_F(ZipExtractTest, ExtractsFoldersNestedFilesAndEmptyFiles) {
    ASSERT_TRUE(WriteZip(Archive(), {{"dir/", ""},
                                     {"dir/a.txt", "alpha"},
                                     {"a/b/c.txt", std::string(20000, 'x')},  // several read pieces
                                     {"empty.txt", ""}}));
    ZipExtractor zip(Archive(), "");
    EXPECT_TRUE(zip.ExtractAllEntries(Out()));
    EXPECT_TRUE(IsDirectory(Out() + "\\dir"));
    EXPECT_EQ(ReadWholeFile(Out() + "\\dir\\a.txt"), "alpha");
    EXPECT_TRUE(IsDirectory(Out() + "\\a\\b"));
    EXPECT_EQ(ReadWholeFile(Out() + "\\a\\b\\c.txt"), std::string(20000, 'x'));
    ASSERT_TRUE(Exists(Out() + "\\empty.txt"));
    EXPECT_EQ(ReadWholeFile(Out() + "\\empty.txt"), "");

    // The entry's time becomes the file's last-write time.
    HANDLE file = CreateFileA((Out() + "\\empty.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME written = {}, local = {};
    GetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    FileTimeToLocalFileTime(&written, &local);
    SYSTEMTIME time = {};
    FileTimeToSystemTime(&local, &time);
    EXPECT_EQ(time.wYear, kYear);
    EXPECT_EQ(time.wMonth, kMonth);
    EXPECT_EQ(time.wDay, kDay);
    EXPECT_EQ(time.wHour, kHour);
    EXPECT_EQ(time.wMinute, kMinute);
    EXPECT_EQ(time.wSecond, kSecond);
}

// Each entry is written from its own place in the archive, in archive order: a name stored twice
// ends with the later bytes, as any unzip leaves it.
TEST_F(ZipExtractTest, EveryEntryIsReadFromItsOwnPlace) {
    ASSERT_TRUE(WriteZip(Archive(), {{"same.txt", "first"}, {"other.txt", "o"}, {"same.txt", "second"}}));
    ZipExtractor zip(Archive(), "");
    EXPECT_TRUE(zip.ExtractAllEntries(Out()));
    zip.Close();
    EXPECT_EQ(ReadWholeFile(Out() + "\\same.txt"), "second");
    EXPECT_EQ(ReadWholeFile(Out() + "\\other.txt"), "o");
}

TEST_F(ZipExtractTest, EntriesThatWouldLeaveTheTargetExtractNothingOutsideIt) {
    const std::string driveTarget = "C:\\corvo_zip_escape.txt";
    DeleteFileA(driveTarget.c_str());
    // Windows drops the blanks and dots that end a name, so ".. " climbs as ".." does.
    for (const char* bad : {"..\\x.txt", "../x.txt", "a/../../x.txt", "a\\..\\..\\x.txt", "dir/..",
                            "C:/corvo_zip_escape.txt", "C:corvo_zip_escape.txt", "/x.txt", "\\x.txt",
                            ".. /x.txt", "a/.. /.. /x.txt", ".. \\x.txt", ".../x.txt"}) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(WriteZip(Archive(), {{"first.txt", "1"}, {bad, "escaped"}, {"last.txt", "3"}}));
        {
            ZipExtractor zip(Archive(), "");
            EXPECT_FALSE(zip.ExtractAllEntries(Out()));
        }
        EXPECT_TRUE(Exists(Out() + "\\first.txt"));  // entries before the bad one are written
        EXPECT_FALSE(Exists(Out() + "\\last.txt"));  // later ones are not tried
        EXPECT_FALSE(Exists(folder.File("x.txt")));
        EXPECT_FALSE(Exists(folder.Path() + "\\..\\x.txt"));
        EXPECT_FALSE(Exists(driveTarget));
        EXPECT_FALSE(Exists("\\x.txt"));
        DeleteFileA((Out() + "\\first.txt").c_str());
    }
}

// A device name is no file on Windows, whatever follows its first dot: "NUL" swallows the entry
// and reports it written, "COM1" opens a port. Such an entry fails the extraction, with nothing
// written under it, in any case and in any segment.
TEST_F(ZipExtractTest, DeviceNamesAreRefused) {
    for (const char* device : {"NUL", "aux", "Con", "PRN", "COM1", "com9.bin", "LPT1", "lpt3.txt", "nul.tar.gz",
                               "COM1.bin", "prn.", "dir/nul", "con/readme.txt", "NUL .txt"}) {
        SCOPED_TRACE(device);
        ASSERT_TRUE(WriteZip(Archive(), {{"first.txt", "1"}, {device, "device"}, {"last.txt", "3"}}));
        {
            ZipExtractor zip(Archive(), "");
            EXPECT_FALSE(zip.ExtractAllEntries(Out()));
        }
        EXPECT_FALSE(Exists(Out() + "\\last.txt"));
        DeleteFileA((Out() + "\\first.txt").c_str());
    }
}

// A small archive can hold gigabytes (a megabyte of zeros packs into about a kilobyte): what an
// archive states it unpacks to, all entries together, is held to a ceiling, and an archive past it
// writes nothing at all.
TEST_F(ZipExtractTest, ArchivesPastTheCeilingWriteNothing) {
    const std::string zeros(1 << 20, '\0');
    const std::vector<TestEntry> twoFiles = {
        {"a.txt", std::string(600, 'a')}, {"dir/", ""}, {"dir/b.txt", std::string(600, 'b')}};
    struct Case {
        std::vector<TestEntry> entries;
        std::uint64_t ceiling;
        bool whole;
    };
    const Case cases[] = {
        {twoFiles, 1200, true},
        {twoFiles, 1199, false},  // the sum counts, though each file is below
        {{{"zeros.bin", zeros}}, 64 * 1024, false},
        {{{"zeros.bin", zeros}}, zeros.size(), true},
        {{{"first.txt", "1"}, {"zeros.bin", zeros}, {"last.txt", "3"}}, zeros.size(), false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        const std::string out = Out() + "\\case" + std::to_string(index++);
        CreateDirectoryA(out.c_str(), nullptr);
        ASSERT_TRUE(WriteZip(Archive(), c.entries));
        {
            ZipExtractor zip(Archive(), "");
            EXPECT_EQ(zip.ExtractAllEntries(out, c.ceiling), c.whole);
        }
        for (const TestEntry& e : c.entries) {
            const std::string path = out + "\\" + e.name;
            if (!c.whole) {
                EXPECT_FALSE(Exists(path)) << e.name;
            } else if (e.name.back() != '/') {
                EXPECT_EQ(ReadWholeFile(path), e.data) << e.name;
            }
        }
        if (!c.whole) {
            EXPECT_TRUE(RemoveDirectoryA(out.c_str()));  // empty: nothing left behind
        }
    }
    EXPECT_LT(ReadWholeFile(Archive()).size(), 16u * 1024u);  // the last archive: 1 MB in a few KB
}

TEST_F(ZipExtractTest, DamagedArchivesThrowTheirTexts) {
    try {
        ZipExtractor zip(folder.File("missing.zip"), "");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error loading zip file!");
    }
    ASSERT_TRUE(WriteWholeFile(folder.File("text.zip"), "this is no archive"));
    EXPECT_THROW(ZipExtractor(folder.File("text.zip"), ""), std::runtime_error);

    // A stored entry whose bytes were changed fails its checksum when it is closed.
    ASSERT_TRUE(WriteZip(Archive(), {{"a.txt", "hello world"}}, 0));
    std::string bytes = ReadWholeFile(Archive());
    std::size_t at = bytes.find("hello world");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'j';
    ASSERT_TRUE(WriteWholeFile(Archive(), bytes));
    ZipExtractor zip(Archive(), "");
    try {
        zip.ExtractAllEntries(Out());
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error -105 openinginternal file 'a.txt' in zip");
    }
}

TEST_F(ZipExtractTest, CloseTwiceAndAFileThatCannotBeCreated) {
    ASSERT_TRUE(WriteZip(Archive(), {{"blocked", "data"}, {"after.txt", "x"}}));
    // A folder of the entry's name stands where the file must go.
    CreateDirectoryA((Out() + "\\blocked").c_str(), nullptr);
    ZipExtractor zip(Archive(), "");
    EXPECT_FALSE(zip.ExtractAllEntries(Out()));
    EXPECT_FALSE(Exists(Out() + "\\after.txt"));
    zip.Close();
    zip.Close();
    EXPECT_FALSE(zip.ExtractAllEntries(Out()));
    // The archive is no longer held open.
    EXPECT_TRUE(DeleteFileA(Archive().c_str()));
}

TEST(ZipPaths, NormalizePath) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"a\\.\\b", "a/b"},     {"a/x/../b", "a/b"},   {".//a", "/a"},
        {"./././a", "a"},       {"a//b///c", "a/b/c"}, {"a/b/x/../../c", "a/c"},
        {"../a/../b", "../b"},  {"x/../b", "x/../b"},  {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalizePath(c.in), c.out) << c.in;
}

TEST(ZipPaths, ParentDirectoryAndEntryNames) {
    struct Parent { const char* in; const char* out; } parents[] = {
        {"file", ""}, {"", ""}, {"a/b/", "a/b"}, {"a\\b\\c.txt", "a\\b"}, {"a/b\\c", "a/b"},
    };
    for (const Parent& p : parents) EXPECT_EQ(ParentDirectory(p.in), p.out) << p.in;

    for (const char* good : {"a.txt", "dir/", "a/b/c.txt", "a\\b.txt", "..a/b", "a/..b", "a/./b", ".hidden",
                             "my files/read me.txt", "a.b/c",
                             // Only the whole first part of a segment names a device.
                             "console.txt", "nul1", "com10.txt", "lpt", "auxiliary/x", "a.nul", "com.txt",
                             "my.con/x", "null"})
        EXPECT_TRUE(IsSafeZipEntryName(good)) << good;
    for (const char* bad : {"", "..", "../x", "..\\x", "a/..", "a\\..\\b", "/x", "\\x", "C:/x", "C:x",
                            "c:\\x", "a:b",
                            // Names Windows changes: a segment of dots and blanks only, or one
                            // ending in a dot or a blank, names another file than it shows.
                            "...", ".. ", ". ", " ..", "a/.../b", "a/. /b", "a\\.. \\b", "x.txt.", "x.txt ",
                            "dir./x", "dir /x", "a\\b.\\c", "dir. /",
                            // Device names, with or without an extension, in any case and segment.
                            "NUL", "nul", "AUX", "aux.txt", "CON", "con.json", "PRN", "prn.log", "COM1",
                            "COM1.bin", "com9", "LPT1", "lpt9.txt", "nul.tar.gz", "Com0", "LPT0",
                            "dir/NUL", "CON/readme.txt", "a\\aux\\b.txt", "CONIN$", "conout$.txt",
                            "NUL .txt", "com\xB9", "lpt\xC2\xB2.txt"})
        EXPECT_FALSE(IsSafeZipEntryName(bad)) << bad;
}

TEST(ZipPaths, CreateDirectoryTree) {
    ScratchFolder folder("zip_tree");
    EXPECT_TRUE(CreateDirectoryTree("a\\b\\c", folder.Path()));
    EXPECT_TRUE(IsDirectory(folder.File("a\\b\\c")));
    EXPECT_TRUE(CreateDirectoryTree("a\\b\\c", folder.Path()));  // existing: true at once
    EXPECT_TRUE(CreateDirectoryTree(folder.File("x/y"), ""));
    EXPECT_TRUE(IsDirectory(folder.File("x\\y")));
    EXPECT_FALSE(CreateDirectoryTree("z", folder.File("missing")));
    EXPECT_FALSE(Exists(folder.File("missing")));
    EXPECT_TRUE(PathExists(folder.File("a")));
    EXPECT_FALSE(PathExists(folder.File("nothing")));
    EXPECT_TRUE(IsWritablePath(folder.File("a")));
}

}  // namespace
