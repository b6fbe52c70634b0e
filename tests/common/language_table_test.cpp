/*
 * Tests how a language table is chosen, published and read. BuildLanguageTable gets its input from
 * FakeSources, so file requests and conversions can be checked without a disk.
 * PublishLanguageTable makes a table current for the whole process, and GetText returns a raw
 * pointer into it. Replaced tables must therefore stay in memory, which the last two tests check
 * by switching while texts are held or read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/default_texts.h"
#include "common/language_build.h"
#include "common/language_table.h"

namespace {

// Language files and a traditional converter held in memory; records every file asked for.
struct FakeSources {
    std::map<std::string, std::string> files;
    std::vector<std::string> opened;

    LanguageSources Get()
    {
        LanguageSources sources;
        // The lambda captures this, so the FakeSources object must outlive the LanguageSources it
        // hands out.
        sources.readFile = [this](const std::string& name, std::string& bytes) {
            // Recorded before the search, so that requests for files that do not exist count too.
            opened.push_back(name);
            auto found = files.find(name);
            if (found == files.end()) return false;
            bytes = found->second;
            return true;
        };
        // The prefix makes a second conversion visible, since that would give "T:T:".
        sources.toTraditional = [](const std::string& text) { return "T:" + text; };
        return sources;
    }
};

const LanguageTable& BuiltIn()
{
    return DefaultLanguageTable();
}

}  // namespace

TEST(LanguageTable, LocaleNames)
{
    struct Case {
        int code;
        const char* locale;
    } cases[] = {
        {0, "en-US"}, {1, "zh-CN"}, {2, "zh-TW"}, {3, "fr-FR"}, {4, "ja-JP"},  {5, "de-DE"},
        {6, "es-ES"}, {7, "pt-PT"}, {8, "ru-RU"}, {9, "ko-KR"}, {10, "en-US"}, {11, "en-US"},
        {12, "it-IT"}, {13, "en-US"}, {-1, "en-US"}, {99, "en-US"},
    };
    // The codes 13, -1 and 99 have no locale of their own and fall back to English. 10 and 11 also
    // give en-US, yet the next test shows that building their tables opens no file.
    for (const Case& c : cases) EXPECT_STREQ(LocaleNameOfLanguage(c.code), c.locale) << c.code;
}

TEST(LanguageTable, BuiltInLanguagesNeverOpenAFile)
{
    FakeSources fake;
    EXPECT_EQ(BuildLanguageTable(1, fake.Get()), BuiltIn());
    for (int code : {2, 10, 11}) {
        LanguageTable table = BuildLanguageTable(code, fake.Get());
        ASSERT_EQ(table.size(), BuiltIn().size()) << code;
        EXPECT_EQ(table[463].text, std::string("T:") + kBuiltInTexts[463]);
        EXPECT_EQ(table[100].number, 100);
        // Converted afresh from the built-in texts each time, never from the last result.
        EXPECT_EQ(BuildLanguageTable(code, fake.Get()), table);
    }
    EXPECT_TRUE(fake.opened.empty());
}

TEST(LanguageTable, FileLanguagesAndTheirFallbacks)
{
    struct Case {
        int code;
        std::map<std::string, std::string> files;
        std::vector<std::string> opened;
        std::vector<std::string> firstTexts;  // empty: the built-in table
    } cases[] = {
        {3, {{"local\\fr-FR", "Retour\nAvant\n"}}, {"local\\fr-FR"}, {"Retour", "Avant"}},
        {3, {{"local\\en-US", "Back\n"}}, {"local\\fr-FR", "local\\en-US"}, {"Back"}},
        {13, {{"local\\en-US", "Back\n"}}, {"local\\en-US"}, {"Back"}},
        {12, {{"local\\it-IT", "Indietro"}}, {"local\\it-IT"}, {"Indietro"}},
        // Neither file: the built-in texts rather than blank labels.
        {5, {}, {"local\\de-DE", "local\\en-US"}, {}},
        // An empty file blanks labels just as a missing one would.
        {6, {{"local\\es-ES", ""}, {"local\\en-US", "Back"}}, {"local\\es-ES", "local\\en-US"}, {"Back"}},
    };
    for (const Case& c : cases) {
        FakeSources fake;
        fake.files = c.files;
        LanguageTable table = BuildLanguageTable(c.code, fake.Get());
        ASSERT_GE(fake.opened.size(), 1u);
        // The first request must be for the language's own file. The last one shows where the
        // search ended: at en-US after a missing or empty file, at the own file when it had texts.
        EXPECT_EQ(fake.opened[0], c.opened[0]) << c.code;
        EXPECT_EQ(fake.opened.back(), c.opened.back()) << c.code;
        if (c.firstTexts.empty()) {
            EXPECT_EQ(table, BuiltIn()) << c.code;
            continue;
        }
        // The table is as long as the file and is not filled up with built-in texts.
        ASSERT_EQ(table.size(), c.firstTexts.size()) << c.code;
        for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].text, c.firstTexts[i]);
    }
}

TEST(LanguageTable, FileTextsWithOtherConversionsAreNotUsed)
{
    FakeSources fake;
    std::string file;
    // The built-in text 153 takes %d, so a %s there would make printf read a number as a pointer.
    // Text 152 keeps its "x", which shows that the fallback works text by text.
    for (int i = 0; i < kDefaultTextCount; ++i) file += i == 153 ? "Deleted %s records\n" : "x\n";
    fake.files["local\\en-US"] = file;
    LanguageTable table = BuildLanguageTable(0, fake.Get());
    ASSERT_EQ(table.size(), static_cast<std::size_t>(kDefaultTextCount));
    EXPECT_EQ(table[153].text, kBuiltInTexts[153]);
    EXPECT_EQ(table[152].text, "x");
}

TEST(LanguageTable, GetTextBounds)
{
    // 463 is the last built-in number. Numbers outside the table give an empty text rather than
    // null, so the result can be used as a string without a check.
    PublishLanguageTable(BuiltIn());
    EXPECT_STREQ(GetText(463), u8"正在重启......");
    EXPECT_STREQ(GetText(464), "");
    EXPECT_STREQ(GetText(-1), "");
    EXPECT_STREQ(GetText(464, true), "");  // beyond the table

    // A three-line file: the third line, then nothing.
    PublishLanguageTable({{0, "a"}, {1, "b"}, {2, "c\r"}});
    EXPECT_STREQ(GetText(2), "c\r");
    EXPECT_STREQ(GetText(3), "");

    // Longer files are kept whole; only allowAnyNumber reaches past the built-in count.
    LanguageTable longer;
    for (int i = 0; i < 500; ++i) longer.push_back({i, "line " + std::to_string(i)});
    PublishLanguageTable(longer);
    EXPECT_STREQ(GetText(470), "");
    EXPECT_STREQ(GetText(470, true), "line 470");
    EXPECT_STREQ(GetText(499, true), "line 499");
    // 500 lines end at number 499: the flag lifts the built-in limit but not the end of the table.
    EXPECT_STREQ(GetText(500, true), "");
    EXPECT_STREQ(GetText(-5, true), "");

    PublishLanguageTable({});
    EXPECT_STREQ(GetText(0), "");
    EXPECT_STREQ(GetText(0, true), "");
}

TEST(LanguageTable, TextsOutliveALanguageSwitch)
{
    LanguageTable first{{0, "first zero"}, {1, "first one"}};
    LanguageTable second{{0, "second zero"}};
    const LanguageTable* published = PublishLanguageTable(first);
    const char* held = GetText(1);
    ASSERT_STREQ(held, "first one");

    PublishLanguageTable(second);
    EXPECT_STREQ(GetText(1), "");
    EXPECT_STREQ(held, "first one");  // still readable by whoever held it

    // Switching back reuses the kept table instead of keeping a second copy.
    EXPECT_EQ(PublishLanguageTable(first), published);
    EXPECT_EQ(GetText(1), held);
}

TEST(LanguageTable, WorkersReadWhileTheLanguageChanges)
{
    LanguageTable a, b;
    for (int i = 0; i < kDefaultTextCount; ++i) {
        a.push_back({i, "a" + std::to_string(i)});
        b.push_back({i, "bb" + std::to_string(i)});
    }
    // Published before the workers start; otherwise they could read a table left by an earlier
    // test and count it as bad.
    PublishLanguageTable(a);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        // w is captured by value because a worker outlives its round of the loop. The rest is
        // captured by reference and lives until the join.
        workers.emplace_back([&, w] {
            for (int round = 0; !stop.load(); ++round) {
                // Steps of 7 spread the reads over the table: worker 1 in round 10 asks for 71.
                int number = (round * 7 + w) % kDefaultTextCount;
                std::string text = GetText(number);
                std::string n = std::to_string(number);
                if (text != "a" + n && text != "bb" + n) ++bad;
            }
        });
    }
    // Two tables take turns, so the reuse checked in the test above keeps 2000 switches from
    // leaving 2000 tables in memory.
    for (int i = 0; i < 2000; ++i) PublishLanguageTable(i % 2 ? a : b);
    stop = true;
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(bad.load(), 0);
}
