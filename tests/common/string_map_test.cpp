/*
 * Checks the byte form of BinaryStringMap: pairs laid end to end, each a key and then a value, and
 * each of those a four-byte little-endian length followed by its bytes. Pair builds such input
 * with the class's own writer, while the damaged buffers are spelled out byte by byte. Reading
 * merges into the entries already in the map, and readOffset marks how far the single-string
 * reader has come.
 */
#include "common/string_map.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unordered_map>

using StringPairs = std::unordered_map<std::string, std::string>;

namespace {

std::string Pair(const std::string& key, const std::string& value)
{
    BinaryStringMap writer;
    std::ostringstream stream(std::ios::binary);
    writer.WriteLengthPrefixedString(stream, key);
    writer.WriteLengthPrefixedString(stream, value);
    return stream.str();
}

} // namespace

TEST(BinaryStringMapTest, WritesTheFileLayout)
{
    BinaryStringMap map;
    map.map["a"] = "bc";
    // The layout takes 4 + 1 + 4 + 2 = 11 bytes. The length is passed explicitly because the
    // literal holds NULs, and the literal is split before "a" because "\x00a" would read as one
    // hex escape.
    EXPECT_EQ(map.WriteStringMap(), std::string("\x01\x00\x00\x00" "a" "\x02\x00\x00\x00" "bc", 11));
    EXPECT_EQ(BinaryStringMap().WriteStringMap(), "");
}

TEST(BinaryStringMapTest, RoundTripsBinaryKeysAndValues)
{
    BinaryStringMap source;
    // A key of 70000 bytes needs more than 16 bits of length. The maps are compared, not the
    // bytes, since an unordered map has no fixed writing order.
    source.map = {{"", "empty key"}, {"empty value", ""}, {std::string("n\0l", 3), std::string("\0\xFF", 2)},
                  {"cn", "\xE4\xB8\xAD\xE5\x9B\xBD"}, {std::string(70000, 'k'), std::string(300, 'v')}};
    BinaryStringMap copy;
    copy.ReadStringMap(source.WriteStringMap());
    EXPECT_EQ(copy.map, source.map);
}

TEST(BinaryStringMapTest, AddsToExistingEntriesAndLastPairWins)
{
    const std::string file = Pair("k", "first") + Pair("x", "1") + Pair("k", "second");
    BinaryStringMap map;
    map.map["kept"] = "yes";
    map.ReadStringMap(file);
    EXPECT_EQ(map.map, (StringPairs{{"kept", "yes"}, {"k", "second"}, {"x", "1"}}));
    map.ReadStringMap(file);  // reading again changes nothing
    EXPECT_EQ(map.map, (StringPairs{{"kept", "yes"}, {"k", "second"}, {"x", "1"}}));
}

TEST(BinaryStringMapTest, TruncatedOrHostileBuffersKeepCompletePairs)
{
    const std::string good = Pair("us", "United States");
    struct Case {
        const char* what;
        std::string buffer;
        StringPairs expected;
    };
    // In the last row the good pair takes 4 + 2 + 4 + 13 = 23 bytes, so the next text would start
    // at 27. Adding 0xFFFFFFF0 to 27 in 32 bits wraps to 11, which would look like an end inside
    // the buffer.
    const Case cases[] = {
        {"empty", "", {}},
        {"short length field", std::string("\x01\x00\x00", 3), {}},
        {"key without value length", std::string("\x01\x00\x00\x00" "a", 5), {}},
        {"value length cut", std::string("\x01\x00\x00\x00" "a\x02\x00", 7), {}},
        {"value text cut", std::string("\x01\x00\x00\x00" "a\x02\x00\x00\x00" "b", 10), {}},
        {"huge key length", std::string("\xFF\xFF\xFF\xFF" "abc", 7), {}},
        {"huge value length after a pair", good + std::string("\x01\x00\x00\x00" "a\xFF\xFF\xFF\xFF" "xyz", 12),
         {{"us", "United States"}}},
        {"offset near the 32-bit limit", good + std::string("\xF0\xFF\xFF\xFF", 4), {{"us", "United States"}}},
    };
    for (const Case& c : cases) {
        BinaryStringMap map;
        map.ReadStringMap(c.buffer);
        EXPECT_EQ(map.map, c.expected) << c.what;
    }
}

TEST(BinaryStringMapTest, ReadLengthPrefixedStringAdvancesOnlyOnSuccess)
{
    // The second length claims five bytes where three remain. The failed read leaves the offset at
    // 6, before that length field and not after it, and keeps the earlier text.
    const std::string buffer = std::string("\x02\x00\x00\x00" "hi\x05\x00\x00\x00" "abc", 13);
    BinaryStringMap map;
    std::string text;
    ASSERT_TRUE(map.ReadLengthPrefixedString(buffer, text));
    EXPECT_EQ(text, "hi");
    EXPECT_EQ(map.readOffset, 6u);
    EXPECT_FALSE(map.ReadLengthPrefixedString(buffer, text));
    EXPECT_EQ(text, "hi");
    EXPECT_EQ(map.readOffset, 6u);
}
