/*
 * Checks how UTF-8 text is cut into characters, and how a map from simplified to traditional
 * characters is built from comma-separated lines, cached in a binary file and used to convert
 * text. The fixture gives its tests a scratch folder with a data subfolder for the cache, and
 * resets the shared map before and after each one so that no test sees another's entries. Most
 * tests write a source, load it from that folder, then check the snapshot or converted text. The
 * last one lets a first conversion trigger the load.
 */
#include "common/traditional_map.h"

#include <windows.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "common/wide_file.h"
#include "tests/support/test_paths.h"

namespace {

TEST(SplitUtf8Characters, LengthsFromTheLeadByte) {
    // The lead byte alone sets the length: 0xFC takes six bytes and 0xF8 five, though modern UTF-8
    // has no such characters. A character cut by the end comes out short and is not dropped.
    struct Case { std::string text; std::vector<std::string> characters; } cases[] = {
        {"", {}},
        {"ab", {"a", "b"}},
        {"\xE4\xB8\xAD" "a", {"\xE4\xB8\xAD", "a"}},                // 3-byte character
        {"\xC3\xA9\xF0\x9F\x87\xA8", {"\xC3\xA9", "\xF0\x9F\x87\xA8"}},  // 2 and 4 bytes
        {"\x80" "a", {"\x80", "a"}},                              // stray continuation byte
        {"a\xE4\xB8", {"a", "\xE4\xB8"}},                           // cut by the end
        {"\xFC\x80\x80\x80\x80\x80" "b", {"\xFC\x80\x80\x80\x80\x80", "b"}},
        {"\xF8\x80\x80\x80\x80", {"\xF8\x80\x80\x80\x80"}},
    };
    for (const auto& c : cases) {
        // Starting with one element shows that the pieces are appended, while the returned count
        // covers the new ones only.
        std::vector<std::string> out{"kept"};
        EXPECT_EQ(SplitUtf8Characters(c.text, out), c.characters.size());
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.characters.begin(), c.characters.end());
        EXPECT_EQ(out, expected);
    }
}

class TraditionalMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateDirectoryA(folder.File("data").c_str(), nullptr);
        ResetTraditionalMap();
    }
    void TearDown() override { ResetTraditionalMap(); }
    void WriteSource(const std::string& text) {
        ASSERT_TRUE(WriteWideFileBytes(JoinWidePath(folder.Path() + "\\", "简繁对照表.txt"), text));
    }
    std::string Folder() const { return folder.Path() + "\\"; }
    ScratchFolder folder{"traditional_map"};
};

TEST_F(TraditionalMapTest, BuildsFromTheSourceKeepingOnlyTwoPieceLines) {
    WriteSource("汉,漢\n"
                "这,這\n"
                "bad line\n"
                "a,b,c\n"
                ",空\n"
                "这,這這\n"  // a later line of a key replaces the earlier one
                "为,為\r\n");  // the CR stays in the value
    BinaryStringMap map;
    BuildTraditionalMapFrom(Folder(), map);
    // Seven lines leave four keys: two lines lack exactly two pieces, one key comes twice, and the
    // empty key counts.
    EXPECT_EQ(map.map.size(), 4u);
    EXPECT_EQ(map.map["汉"], "漢");
    EXPECT_EQ(map.map["这"], "這這");
    EXPECT_EQ(map.map[""], "空");
    EXPECT_EQ(map.map["为"], "為\r");
}

TEST_F(TraditionalMapTest, LoadWritesTheCacheAndLaterLoadsReadIt) {
    WriteSource("汉,漢\n语,語\n");
    LoadTraditionalMapFrom(Folder());
    EXPECT_EQ(TraditionalMapSnapshot()->map.size(), 2u);
    std::string cache;
    ASSERT_TRUE(ReadWideFileBytes(JoinWidePath(Folder(), "data\\traditional.bin"), cache));
    EXPECT_FALSE(cache.empty());

    // With the source gone the cache alone gives the same map.
    DeleteFileW(JoinWidePath(Folder(), "简繁对照表.txt").c_str());
    // Without this reset the map of the first load would still be in memory and the cache would
    // prove nothing.
    ResetTraditionalMap();
    LoadTraditionalMapFrom(Folder());
    EXPECT_EQ(TraditionalMapSnapshot()->map.size(), 2u);
    EXPECT_EQ(ToTraditionalChinese("汉语abc"), "漢語abc");
}

TEST_F(TraditionalMapTest, WithoutSourcesTextsStayUnchanged) {
    LoadTraditionalMapFrom(Folder());
    EXPECT_TRUE(TraditionalMapSnapshot()->map.empty());
    EXPECT_EQ(ToTraditionalChinese("汉语 ASCII"), "汉语 ASCII");
    EXPECT_EQ(ToTraditionalChinese(""), "");
}

TEST_F(TraditionalMapTest, ReloadsWhileOtherThreadsConvert) {
    WriteSource("汉,漢\n语,語\n");
    // Loading before the threads start keeps their first conversion from triggering the lazy load.
    LoadTraditionalMapFrom(Folder());
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> converters;
    for (int t = 0; t < 3; ++t) {
        converters.emplace_back([&] {
            while (!stop)
                if (ToTraditionalChinese("汉语") != "漢語") ++bad;
        });
    }
    // Each reload brings the same entries, so a converter that meets an empty or half-filled map
    // shows up in the bad count.
    for (int i = 0; i < 100; ++i) LoadTraditionalMapFrom(Folder());
    stop = true;
    for (auto& converter : converters) converter.join();
    EXPECT_EQ(bad, 0);
}

TEST_F(TraditionalMapTest, FirstConversionLoadsTheMapBesideTheExecutable) {
    // The lazy load reads the executable's folder: place a source there for this test only.
    const std::wstring source = JoinWidePath(GetExeDirectory(), "简繁对照表.txt");
    const std::wstring cache = JoinWidePath(GetExeDirectory(), "data\\traditional.bin");
    CreateDirectoryA((GetExeDirectory() + "data").c_str(), nullptr);
    // A cache from an earlier run could otherwise supply the entries.
    DeleteFileW(cache.c_str());
    ASSERT_TRUE(WriteWideFileBytes(source, "国,國\n"));
    EXPECT_EQ(ToTraditionalChinese("中国"), "中國");
    EXPECT_EQ(TraditionalMapSnapshot()->map.size(), 1u);
    DeleteFileW(source.c_str());
    DeleteFileW(cache.c_str());
}

}  // namespace
