/*
 * Checks how an IPv4 address is looked up in DB11 databases that BuildSyntheticDb11 makes in
 * memory. Most tests pass the bytes to Ip2LocationDatabase through MemoryDatabase, shortening or
 * damaging them first where errors are wanted, and read the record QueryAll returns. Lookup errors
 * come back as texts in countryShort, not as exceptions. The last test goes through Open, which
 * takes a path and returns null for an unusable file.
 */
#include "common/ip2location_reader.h"

#include <gtest/gtest.h>

#include "tests/common/synthetic_db11.h"
#include "tests/support/test_paths.h"

namespace {

Ip2LocationDatabase MemoryDatabase(const std::string& bytes) {
    return Ip2LocationDatabase(MakeMemoryByteSource(bytes));
}

TEST(Ip2LocationReader, AnswersEveryDb11FieldWithAndWithoutIndex) {
    // The index is an optional part of the file, so both layouts must give the same record.
    for (bool withIndex : {true, false}) {
        SCOPED_TRACE(withIndex ? "index" : "no index");
        Ip2LocationDatabase db = MemoryDatabase(BuildSyntheticDb11(SampleRanges(), 0xFFFFFFFFu, withIndex));
        ASSERT_TRUE(db.IsValid());
        EXPECT_EQ(db.DatabaseType(), 11);
        IpLocationRecord r = db.QueryAll("1.2.3.77");
        EXPECT_EQ(r.countryShort, "US");
        EXPECT_EQ(r.countryLong, "United States of America");
        EXPECT_EQ(r.region, "California");
        EXPECT_EQ(r.city, "Los Angeles");
        EXPECT_FLOAT_EQ(r.latitude, 34.05f);
        EXPECT_FLOAT_EQ(r.longitude, -118.24f);
        EXPECT_EQ(r.zipCode, "90001");
        EXPECT_EQ(r.timeZone, "-07:00");
    }
}

TEST(Ip2LocationReader, RangeBoundaries) {
    Ip2LocationDatabase db = MemoryDatabase(BuildSyntheticDb11(SampleRanges()));
    struct Case { const char* ip; const char* code; } cases[] = {
        {"0.0.0.0", "-"},         {"1.2.2.255", "-"},       {"1.2.3.0", "US"},
        {"1.2.3.255", "US"},      {"1.2.4.0", "GB"},        {"8.7.255.255", "GB"},
        {"8.8.8.8", "KR"},        {"8.9.255.255", "SG"},    {"8.10.0.0", "-"},
        {"255.255.255.254", "-"}, {"255.255.255.255", "-"},
    };
    for (const Case& c : cases) EXPECT_EQ(db.QueryAll(c.ip).countryShort, c.code) << c.ip;
}

TEST(Ip2LocationReader, AddressesOutsideTheRangesOrMalformedAreErrors) {
    std::vector<SyntheticRange> ranges = SampleRanges();
    ranges.erase(ranges.begin());  // nothing below 1.2.3.0
    Ip2LocationDatabase db = MemoryDatabase(BuildSyntheticDb11(ranges, ParseDottedQuad("9.0.0.0")));
    EXPECT_EQ(db.QueryAll("1.0.0.1").countryShort, kIpNotFoundText);
    EXPECT_EQ(db.QueryAll("9.0.0.0").countryShort, kIpNotFoundText);
    // The whole text must be an address: a blank before or after it, an empty part, a value above
    // 255 or a part of four digits is refused.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "1..2.3", "256.1.1.1", "1.2.3.4 ", " 1.2.3.4",
                            "a.b.c.d", "1.2.3.-4", "0001.1.1.1", "::1"}) {
        EXPECT_EQ(db.QueryAll(bad).countryShort, kIpInvalidAddressText) << bad;
    }
}

TEST(Ip2LocationReader, TruncatedFilesNeverReadPastTheirEnd) {
    // Every cut of the file must give either the right answer or an error, never a crash or
    // texts from outside the data (the memory source refuses reads past its end).
    const std::string whole = BuildSyntheticDb11(SampleRanges(), 0xFFFFFFFFu, false);
    // Steps of 7 make the cuts fall at each offset within a 4-byte value: lengths 0, 7, 14 and 21
    // leave 0, 3, 2 and 1 bytes over.
    for (std::size_t length = 0; length <= whole.size(); length += 7) {
        Ip2LocationDatabase db = MemoryDatabase(whole.substr(0, length));
        IpLocationRecord r = db.QueryAll("8.8.8.8");
        EXPECT_TRUE(r.countryShort == "KR" || r.countryShort == kIpNotFoundText)
            << "length " << length << ": " << r.countryShort;
    }
}

TEST(Ip2LocationReader, CorruptHeadersAndPointersEndTheLookup) {
    const std::string good = BuildSyntheticDb11(SampleRanges(), 0xFFFFFFFFu, false);
    struct Patch { const char* what; std::size_t at; std::uint32_t value; } patches[] = {
        {"row count far beyond the file", 5, 0xFFFFFFFFu},
        {"base beyond the file", 9, 0xFFFFFFF0u},
        {"index beyond the file", 21, 0xFFFFFF00u},
        {"country pointer beyond the file", 64 + 3 * 32 + 4, 0xFFFFFFF0u},
    };
    for (const Patch& p : patches) {
        std::string bytes = good;
        PutU32(bytes, p.at, p.value);
        Ip2LocationDatabase db = MemoryDatabase(bytes);
        IpLocationRecord r = db.QueryAll("8.8.8.8");
        EXPECT_TRUE(r.countryShort == "KR" || r.countryShort == kIpNotFoundText) << p.what;
    }
    // A region pointer into nowhere loses the region only.
    std::string bytes = good;
    PutU32(bytes, 64 + 3 * 32 + 8, 0xFFFFFFF0u);
    IpLocationRecord r = MemoryDatabase(bytes).QueryAll("8.8.8.8");
    EXPECT_EQ(r.countryShort, "KR");
    EXPECT_EQ(r.region, "");
    EXPECT_EQ(r.city, "Seoul");

    for (std::string header : {std::string(), std::string(28, '\0'), std::string(64, '\0')})
        EXPECT_FALSE(MemoryDatabase(header).IsValid());
}

TEST(Ip2LocationReader, OpensFilesAndRefusesMissingOnes) {
    ScratchFolder folder("ip2location_open");
    EXPECT_EQ(Ip2LocationDatabase::Open(folder.File("missing.bin")), nullptr);
    ASSERT_TRUE(WriteWholeFile(folder.File("db.bin"), BuildSyntheticDb11(SampleRanges())));
    auto db = Ip2LocationDatabase::Open(folder.File("db.bin"));
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->QueryAll("1.2.4.9").city, "London");
    // Open checks the contents as well: a file that exists but holds no database also gives null.
    ASSERT_TRUE(WriteWholeFile(folder.File("text.bin"), "not a database"));
    EXPECT_EQ(Ip2LocationDatabase::Open(folder.File("text.bin")), nullptr);
}

}  // namespace
