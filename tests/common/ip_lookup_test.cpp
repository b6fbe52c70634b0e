/*
 * Runs addresses through the whole lookup: a DB11 file on disk is opened, the matching row is
 * shaped into PlaceNames, and the names are translated if the language asks for it. The fixture
 * writes a new database for each test and empties the location-name map, which the whole process
 * shares, before and after. The last test uses LookupIpLocation, which finds the database beside
 * the executable by itself.
 */
#include "common/ip_lookup.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "tests/common/synthetic_db11.h"
#include "tests/support/test_paths.h"

namespace {

// The fields LookupIpLocation uses, plus one it must not touch.
struct Location {
    // This type exists only here, so LookupIpLocation has to be a template that finds the members
    // by name; renaming one it uses stops the build.
    std::string code, ip, country, region, city, isp = "kept";
};

class IpLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion in SetUp makes GoogleTest skip the test body, so no test runs without
        // its database.
        ASSERT_TRUE(WriteWholeFile(Database(), BuildSyntheticDb11(Ranges())));
        // An empty location-name map: translations keep the English names.
        LoadLocationNamesFrom(folder.Path() + "\\", 12);
    }
    void TearDown() override { LoadLocationNamesFrom(folder.Path() + "\\missing\\", 12); }
    static std::vector<SyntheticRange> Ranges() {
        std::vector<SyntheticRange> ranges = SampleRanges();
        ranges.push_back({ParseDottedQuad("9.0.0.0"), "CN", "China", "Beijing, Municipality",
                          "Beijing, Municipality", 0, 0, "", ""});
        ranges.push_back({ParseDottedQuad("9.1.0.0"), "XYZW", "bogus", "r", "c", 0, 0, "", ""});
        ranges.push_back({ParseDottedQuad("9.2.0.0"), "FR", "France", "Ile-de-France", "Paris", 0, 0, "", ""});
        ranges.push_back({ParseDottedQuad("9.3.0.0"), "-", "-", "-", "-", 0, 0, "", ""});
        return ranges;
    }
    std::string Database() const { return folder.File("db11.bin"); }
    bool Lookup(const std::string& ip, PlaceNames& place, int language = 0) {
        return LookupIpPlace(Database(), ip, language, place);
    }
    ScratchFolder folder{"ip_lookup"};
};

TEST_F(IpLookupTest, SyntheticDatabaseAnswersCountryRegionAndCity) {
    PlaceNames place;
    ASSERT_TRUE(Lookup("9.2.1.1", place));
    EXPECT_EQ(place.code, "FR");
    EXPECT_EQ(place.country, "France");
    EXPECT_EQ(place.region, "Ile-de-France");
    EXPECT_EQ(place.city, "Paris");
}

TEST_F(IpLookupTest, NamesAreShapedAsTheProgramShowsThem) {
    struct Case { const char* ip; PlaceNames out; } cases[] = {
        {"1.2.3.4", {"US", "America", "California", "Los Angeles"}},
        {"001.002.003.004", {"US", "America", "California", "Los Angeles"}},
        {"1.2.4.1", {"GB", "Britain", "England", "London"}},
        {"8.8.8.8", {"KR", "Korea ", "Seoul", ""}},            // bracket cut, city = region
        {"8.9.1.1", {"SG", "Singapore", "", "Singapore  Central"}},  // region = country
        {"9.0.0.1", {"CN", "China", "Beijing  Municipality", ""}},   // commas become blanks
    };
    for (const Case& c : cases) {
        PlaceNames place{"old", "old", "old", "old"};
        ASSERT_TRUE(Lookup(c.ip, place)) << c.ip;
        EXPECT_EQ(place.code, c.out.code) << c.ip;
        EXPECT_EQ(place.country, c.out.country) << c.ip;
        EXPECT_EQ(place.region, c.out.region) << c.ip;
        EXPECT_EQ(place.city, c.out.city) << c.ip;
    }
}

TEST_F(IpLookupTest, FailuresLeaveTheRecordAsItWas) {
    const std::string longIp(260, '1');
    struct Case { std::string database; std::string ip; } cases[] = {
        {folder.File("missing.bin"), "1.2.3.4"},
        {Database(), ""},
        {Database(), longIp},
        {Database(), "not an address"},
        {Database(), "9.1.0.1"},  // the database answers with no country code
    };
    for (const Case& c : cases) {
        // Known values in the record reveal a write made before the failure was noticed.
        PlaceNames place{"old", "old country", "old region", "old city"};
        EXPECT_FALSE(LookupIpPlace(c.database, c.ip, 1, place)) << c.ip;
        EXPECT_EQ(place.code, "old");
        EXPECT_EQ(place.country, "old country");
        EXPECT_EQ(place.city, "old city");
    }
}

TEST_F(IpLookupTest, EveryWayOutClosesTheDatabase) {
    // Windows refuses to delete a file while a handle without delete sharing is open on it.
    for (const char* ip : {"", "9.1.0.1", "nonsense", "1.2.3.4"}) {
        PlaceNames place;
        Lookup(ip, place, 1);
        ASSERT_TRUE(DeleteFileA(Database().c_str())) << "still open after looking up '" << ip << "'";
        ASSERT_TRUE(WriteWholeFile(Database(), BuildSyntheticDb11(Ranges())));
    }
}

// Zeros go only from the front of a part, and its last digit stays: "000" becomes "0", while 100
// keeps both of its zeros.
TEST_F(IpLookupTest, StripLeadingZeros) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"010.001.000.255", "10.1.0.255"}, {"0.0.0.0", "0.0.0.0"}, {"001.002.003.004", "1.2.3.4"},
        {"000", "0"}, {"0", "0"}, {"", ""}, {"10.100.0.01", "10.100.0.1"},
    };
    for (const Case& c : cases) EXPECT_EQ(StripLeadingZeros(c.in), c.out) << c.in;
}

TEST_F(IpLookupTest, TranslatesForLanguagesOtherThanEnglish) {
    CreateDirectoryA(folder.File("local").c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(folder.File("local\\local_one"),
        "us|United States|Etats-Unis|x|x|x|x|x|x|美国\n"
        "us_california|California|Californie|x|x|x|x|x|x|加利福尼亚\n"));
    LoadLocationNamesFrom(folder.Path() + "\\", 1);
    // The Chinese map is loaded during both lookups, so the language argument decides. With 0 the
    // country stays "America", the shaped database text, and does not become the "United States"
    // of the map file's English column.
    PlaceNames english, chinese;
    ASSERT_TRUE(Lookup("1.2.3.4", english, 0));
    EXPECT_EQ(english.country, "America");
    ASSERT_TRUE(Lookup("1.2.3.4", chinese, 1));
    EXPECT_EQ(chinese.country, "美国");
    EXPECT_EQ(chinese.region, "加利福尼亚");
    EXPECT_EQ(chinese.city, "Los Angeles");  // not in the map: stays English
}

TEST_F(IpLookupTest, LookupIpLocationReadsTheDatabaseBesideTheExecutable) {
    Location record;
    record.ip = "1.2.3.4";
    record.country = "unchanged";
    const std::string path = IpDatabasePath();
    ASSERT_EQ(path, GetExeDirectory() + "data\\db11.bin");
    // No database shipped: nothing changes and nothing fails.
    DeleteFileA(path.c_str());
    LookupIpLocation(record, 0);
    EXPECT_EQ(record.country, "unchanged");

    // The result is ignored because the folder may exist already; if it could not be made, the
    // write below fails the test.
    CreateDirectoryA((GetExeDirectory() + "data").c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(path, BuildSyntheticDb11(Ranges())));
    LookupIpLocation(record, 0);
    DeleteFileA(path.c_str());
    EXPECT_EQ(record.code, "US");
    EXPECT_EQ(record.country, "America");
    EXPECT_EQ(record.region, "California");
    EXPECT_EQ(record.city, "Los Angeles");
    EXPECT_EQ(record.isp, "kept");
}

}  // namespace
