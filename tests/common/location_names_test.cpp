/*
 * Follows place names from the source table local_one to a translated record.
 * LoadLocationNamesFrom builds one file per language from that table when the wanted one is
 * missing, then makes that language's map current; TranslatePlaceNames and TranslateLocationNames
 * look names up in it. The map is process-wide and is replaced as a whole, so an earlier snapshot
 * stays valid. The last test relies on this by translating while the language is switched.
 */
#include "common/location_names.h"

#include <windows.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "common/traditional_map.h"
#include "common/wide_file.h"
#include "tests/support/test_paths.h"

namespace {

TEST(SplitFields, StopsAtTheFirstEmptyField) {
    struct Case { const char* line; std::vector<std::string> fields; } cases[] = {
        {"a|b|c", {"a", "b", "c"}},
        {"a|b||c", {"a", "b", "|c"}},
        {"|a", {"|a"}},
        {"a|", {"a", ""}},
        {"", {""}},
        {"abc", {"abc"}},
    };
    // A separator at the very start of what is left ends the splitting, and the rest becomes one
    // field. "a|b||c" gives "a", then "b", then "|c"; an empty text still gives one field.
    for (const Case& c : cases) EXPECT_EQ(SplitFields(c.line, "|"), c.fields) << c.line;
}

// key|English|French|German|Russian|Japanese|Korean|Spanish|Portuguese|Chinese
const char kLocalOne[] =
    "us|United States|Etats-Unis|Vereinigte Staaten|США|アメリカ|미국|Estados Unidos|EUA|美国\n"
    "us_california|California|Californie|Kalifornien|Калифорния|カリフォルニア|캘리포니아|California|Califórnia|加利福尼亚\n"
    "us_california_los angeles|Los Angeles|Los Angeles|Los Angeles|Лос-Анджелес|ロサンゼルス|로스앤젤레스|Los Ángeles|Los Angeles|洛杉矶\n"
    "\n"
    "sg|Singapore|Singapour|Singapur|Сингапур|シンガポール|싱가포르|Singapur|Singapura|新加坡\n"
    "sg_singapore|Singapore|Singapour|Singapur|Сингапур|シンガポール|싱가포르|Singapur|Singapura|新加坡\n"
    "fr|France||Frankreich|Франция|フランス|프랑스|Francia|França|法国\n"  // empty field: skipped
    "de|Germany|Allemagne|Deutschland|Германия|ドイツ|독일|Alemania|Alemanha|德国\r\n";

class LocationNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateDirectoryA(folder.File("local").c_str(), nullptr);
        ASSERT_TRUE(WriteWholeFile(folder.File("local\\local_one"), kLocalOne));
    }
    void TearDown() override {
        LoadLocationNamesFrom(folder.Path() + "\\missing\\", 12);  // leaves an empty map
        // The traditional map is process-wide too and would otherwise reach later tests.
        ResetTraditionalMap();
    }
    std::string Folder() const { return folder.Path() + "\\"; }
    ScratchFolder folder{"location_names"};
};

TEST_F(LocationNamesTest, FirstLoadBuildsAllNineFilesAndServesAtOnce) {
    LoadLocationNamesFrom(Folder(), 1);
    auto names = LocationNamesSnapshot();
    EXPECT_EQ(names->map.at("us"), "美国");
    EXPECT_EQ(names->map.at("us_california_los angeles"), "洛杉矶");
    // The French field of this line is empty, so splitting stops after "France" and the line is
    // left out for Chinese as well.
    EXPECT_EQ(names->map.count("fr"), 0u);
    EXPECT_EQ(names->map.at("de"), "德国\r");  // a CR before LF stays in the last field
    for (const char* prefix : {"en", "fr", "de", "ru", "ja", "ko", "es", "pt", "zh"}) {
        std::string bytes;
        EXPECT_TRUE(ReadWideFileBytes(JoinWidePath(Folder(), std::string("local\\") + prefix + ".bin"), bytes))
            << prefix;
    }

    // Later loads read the built file: the source is no longer needed.
    DeleteFileA(folder.File("local\\local_one").c_str());
    // Language 5 is German. Its file was built by the first load, although that one asked for
    // Chinese.
    LoadLocationNamesFrom(Folder(), 5);
    EXPECT_EQ(LocationNamesSnapshot()->map.at("us"), "Vereinigte Staaten");
    LoadLocationNamesFrom(Folder(), 10);  // traditional Chinese takes the English file
    EXPECT_EQ(LocationNamesSnapshot()->map.at("us"), "United States");
    // A snapshot taken before a switch stays intact.
    EXPECT_EQ(names->map.at("us"), "美国");
}

TEST_F(LocationNamesTest, ItalianHasNoColumnAndRebuildsEveryTime) {
    LoadLocationNamesFrom(Folder(), 12);
    EXPECT_TRUE(LocationNamesSnapshot()->map.empty());
    // Language 12 has no file of its own, so a load goes back to local_one and builds the files
    // again; that is how en.bin returns.
    DeleteFileA(folder.File("local\\en.bin").c_str());
    LoadLocationNamesFrom(Folder(), 12);
    std::string bytes;
    EXPECT_TRUE(ReadWideFileBytes(JoinWidePath(Folder(), "local\\en.bin"), bytes));
}

TEST_F(LocationNamesTest, TranslationKeepsEnglishNamesTheMapLacks) {
    LoadLocationNamesFrom(Folder(), 3);
    // Keys are in lower case and joined with underscores: US with California is found as
    // us_california. The country is found by its code alone, so "America" becomes "Etats-Unis"
    // although the map file's English name is "United States".
    struct Case {
        PlaceNames in;
        PlaceNames out;
    } cases[] = {
        {{"US", "America", "California", "Los Angeles"}, {"US", "Etats-Unis", "Californie", "Los Angeles"}},
        // Names the map lacks keep their English form (country and city too).
        {{"JP", "Japan", "Tokyo", "Shibuya"}, {"JP", "Japan", "Tokyo", "Shibuya"}},
        {{"us", "America", "Nevada", "Reno"}, {"us", "Etats-Unis", "Nevada", "Reno"}},
        // Region equal to the country and city equal to the region end empty.
        {{"SG", "Singapore", "Singapore", "Singapore"}, {"SG", "Singapour", "", ""}},
        // Only two-letter codes are translated.
        {{"USA", "America", "California", ""}, {"USA", "America", "California", ""}},
        {{"", "America", "California", ""}, {"", "America", "California", ""}},
    };
    for (Case& c : cases) {
        PlaceNames place = c.in;
        TranslatePlaceNames(place, 3);
        EXPECT_EQ(place.country, c.out.country) << c.in.country;
        EXPECT_EQ(place.region, c.out.region) << c.in.region;
        EXPECT_EQ(place.city, c.out.city) << c.in.city;
    }
    // Italian users have an empty map: every name stays English.
    LoadLocationNamesFrom(Folder(), 12);
    PlaceNames place{"US", "America", "California", "Los Angeles"};
    TranslatePlaceNames(place, 12);
    EXPECT_EQ(place.country, "America");
    EXPECT_EQ(place.city, "Los Angeles");
}

struct RecordWithNames {
    std::string code, ip, country, region, city, isp = "kept";
};

TEST_F(LocationNamesTest, TraditionalLanguagesConvertTheNames) {
    // Only 国 has a pair, so 美国 becomes 美國 while 加利福尼亚 stays as the Chinese column has it.
    ASSERT_TRUE(WriteWideFileBytes(JoinWidePath(Folder(), "简繁对照表.txt"), "国,國\n"));
    CreateDirectoryA(folder.File("data").c_str(), nullptr);
    LoadTraditionalMapFrom(Folder());
    LoadLocationNamesFrom(Folder(), 2);
    // isp is left out of the list and so keeps its default "kept".
    RecordWithNames record{"US", "1.2.3.4", "America", "California", "Los Angeles"};
    TranslateLocationNames(record, 2);
    EXPECT_EQ(record.country, "美國");
    EXPECT_EQ(record.region, "加利福尼亚");
    // The city's key contains the English region, us_california_los angeles, so the translated
    // region must not be used to form it.
    EXPECT_EQ(record.city, "洛杉矶");
    EXPECT_EQ(record.code, "US");
    EXPECT_EQ(record.isp, "kept");
}

TEST_F(LocationNamesTest, LanguageSwitchWhileOtherThreadsTranslate) {
    LoadLocationNamesFrom(Folder(), 1);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                // A new record each round, because a region that is already translated would no
                // longer match a key.
                PlaceNames place{"US", "America", "California", "Los Angeles"};
                TranslatePlaceNames(place, 1);
                // These are the country names of the three maps loaded in turn. "America" would
                // mean that a reader met an empty or half-filled map.
                if (place.country != "美国" && place.country != "United States" &&
                    place.country != "Etats-Unis")
                    ++bad;
            }
        });
    }
    // i % 3 picks English for 0, Chinese for 1 and French for 2, so i = 5 loads language 3.
    for (int i = 0; i < 200; ++i) LoadLocationNamesFrom(Folder(), i % 3 == 0 ? 0 : i % 3 == 1 ? 1 : 3);
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace
