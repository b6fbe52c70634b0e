#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/default_texts.h"
#include "common/language_file.h"

namespace {

std::vector<std::string> Texts(const LanguageTable& table)
{
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].number, static_cast<int>(i));
        texts.push_back(table[i].text);
    }
    return texts;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(LanguageFile, OneTextPerLine)
{
    struct Case {
        std::string bytes;
        Lines texts;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\nb\nc", {"a", "b", "c"}},
        {"a\nb\nc\n", {"a", "b", "c"}},
        {"a\r\nb\r\n", {"a\r", "b\r"}},  // CR stays part of the text
        {"\n\nx", {"", "", "x"}},
        {"\n", {""}},
        {"%s\\n", {"%s\\n"}},             // no escapes in the file format
    };
    for (const Case& c : cases) EXPECT_EQ(Texts(ParseLanguageFile(c.bytes)), c.texts) << c.bytes;
}

TEST(LanguageFile, PrintfSignature)
{
    struct Case {
        const char* text;
        const char* signature;
    } cases[] = {
        {"plain", ""},
        {"%s", "s;"},
        {"%sMB and %d", "s;d;"},
        {"100%%", ""},
        {"%5.2f", "f;"},
        {"%-08d", "d;"},
        {"%*.*s", "**s;"},
        {"%lld %I64u %hhx %zu", "lld;I64u;hhx;zu;"},
        {"%n", "n;"},
        {"100%", "!;"},
        {"%1$s", "!;"},
        {"%y", "!;"},
        {"50% off", "o;"},  // "% o" is a conversion with the blank flag
    };
    for (const Case& c : cases) EXPECT_EQ(PrintfSignature(c.text), c.signature) << c.text;
    // A NUL is where printf stops reading, never a flag to skip over.
    EXPECT_EQ(PrintfSignature(std::string("%\0s", 3)), "!;");
}

TEST(LanguageFile, TranslationsWithOtherConversionsFallBackToBuiltIn)
{
    LanguageTable table = ParseLanguageFile(std::string(kDefaultTextCount + 10, '\n'));
    auto set = [&table](int number, const char* text) { table[number].text = text; };
    set(8, "Back");                           // no conversions either side
    set(9, "Forward %n");                     // writes through an argument nobody passes
    set(113, "Downloaded %sMB");              // same conversions
    set(119, "Top speed: %5sMb/s");           // a width changes no argument
    set(153, "Deleted %s records");           // %d in the built-in text
    set(339, "Read records.");                // drops the %d
    set(369, "Speed %s %s");                  // one argument too many
    set(439, "Latency 100%");                 // stray '%'
    set(kDefaultTextCount + 3, "extra %s");   // nothing built in to check against
    set(kDefaultTextCount + 4, "extra line");

    ReplaceMismatchedFormats(table);

    EXPECT_EQ(table[8].text, "Back");
    EXPECT_EQ(table[9].text, kBuiltInTexts[9]);
    EXPECT_EQ(table[113].text, "Downloaded %sMB");
    EXPECT_EQ(table[119].text, "Top speed: %5sMb/s");
    EXPECT_EQ(table[153].text, kBuiltInTexts[153]);
    EXPECT_EQ(table[339].text, kBuiltInTexts[339]);
    EXPECT_EQ(table[369].text, kBuiltInTexts[369]);
    EXPECT_EQ(table[439].text, kBuiltInTexts[439]);
    EXPECT_EQ(table[kDefaultTextCount + 3].text, "");
    EXPECT_EQ(table[kDefaultTextCount + 4].text, "extra line");
    EXPECT_EQ(table[200].text, "");  // an empty line stays empty
}
