#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/default_texts.h"
#include "common/language_file.h"

namespace {

// The figures below were counted over the text list itself, not over the generated table,
// so a text lost or changed by the generator shows up here. They include text 447, the
// import's count of lines it could not read, which the list leaves empty.
constexpr int kNonEmptyTexts = 426;
constexpr int kFormatTexts = 10;
constexpr int kMenuTexts = 55;
constexpr std::size_t kTotalBytes = 9365;
// FNV-1a 64 over "<number>\0<text>\0" for the numbers 0 to 463 in order.
constexpr std::uint64_t kTableDigest = 0x4eaec18b99123c25ull;

std::uint64_t TableDigest()
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    auto add = [&hash](const std::string& bytes) {
        for (unsigned char byte : bytes) {
            hash ^= byte;
            hash *= 0x100000001b3ull;
        }
    };
    for (int i = 0; i < kDefaultTextCount; ++i) {
        add(std::to_string(i));
        add(std::string(1, '\0'));
        add(kBuiltInTexts[i]);
        add(std::string(1, '\0'));
    }
    return hash;
}

}  // namespace

TEST(DefaultTexts, FiguresAndDigestMatchTheTextList)
{
    int nonEmpty = 0, formats = 0, menus = 0;
    std::size_t bytes = 0;
    for (int i = 0; i < kDefaultTextCount; ++i) {
        const char* text = kBuiltInTexts[i];
        ASSERT_NE(text, nullptr) << i;
        if (*text != '\0') ++nonEmpty;
        if (!PrintfSignature(text).empty()) ++formats;
        if (std::strchr(text, '|') != nullptr) ++menus;
        bytes += std::strlen(text);
    }
    EXPECT_EQ(nonEmpty, kNonEmptyTexts);
    EXPECT_EQ(formats, kFormatTexts);
    EXPECT_EQ(menus, kMenuTexts);
    EXPECT_EQ(bytes, kTotalBytes);
    EXPECT_EQ(TableDigest(), kTableDigest);
}

TEST(DefaultTexts, TextsThatAreEasyToGetWrong)
{
    struct Case {
        int number;
        const char* text;
    } cases[] = {
        {0, ""},                                             // the library's version text
        {1, u8"该列自动宽###SizeOne"},
        {7, "(Untitled)"},
        {51, u8"错误信息  "},                                // two trailing blanks
        {56, ""},                                            // not listed
        {159, u8"点击此列按 \"%s\" 升序、降序交替排序。"},   // inner quotes
        {208, u8"验证此代理|(Ctrl+R)"},
        {382, ""},
        {462, ""},
        {463, u8"正在重启......"},
    };
    for (const Case& c : cases) EXPECT_STREQ(kBuiltInTexts[c.number], c.text) << c.number;

    // Only the two proxy-mode help texts carry line breaks, three each, as real line feeds.
    for (int i = 0; i < kDefaultTextCount; ++i) {
        const std::string text = kBuiltInTexts[i];
        int feeds = 0;
        for (char c : text) feeds += c == '\n';
        EXPECT_EQ(feeds, (i == 349 || i == 350) ? 3 : 0) << i;
        EXPECT_EQ(text.find("\\n"), std::string::npos) << i;
    }
}

TEST(DefaultTexts, TableEntriesCarryTheirPosition)
{
    const LanguageTable& table = DefaultLanguageTable();
    ASSERT_EQ(table.size(), static_cast<std::size_t>(kDefaultTextCount));
    for (int i = 0; i < kDefaultTextCount; ++i) {
        EXPECT_EQ(table[i].number, i);
        EXPECT_EQ(table[i].text, kBuiltInTexts[i]);
    }
    EXPECT_EQ(&DefaultLanguageTable(), &table);
}
