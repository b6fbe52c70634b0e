/*
 * Tables of inputs and expected results fix the exact rules of the text helpers, from splitting,
 * trimming and replacing to classification, lower-casing and hashing. Several helpers edit their
 * argument or add to a container passed in, so the tests also compare what is left there
 * afterwards. Where two functions do the same job, such as StartsWith and HasPrefix, both run on
 * the same rows and must agree. Texts with a NUL inside are built with an explicit length, since a
 * plain literal would end at it.
 */
#include "common/fnv1a.h"
#include "common/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

using Pieces = std::vector<std::string>;

TEST(SplitStringTest, KeepsEmptyPiecesAndAppends)
{
    struct Case {
        std::string text;
        Pieces expected;
    };
    // Empty text gives no piece at all; otherwise there is one piece more than there are
    // separators, so "a,b," gives three and "," gives two empty ones.
    const Case cases[] = {
        {"", {}},
        {",", {"", ""}},
        {"a,b,", {"a", "b", ""}},
        {"a,,b", {"a", "", "b"}},
        {",a", {"", "a"}},
        {"abc", {"abc"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitByCharStream(c.text, ','), c.expected) << '"' << c.text << '"';
        // SplitString must leave earlier contents in place, so the expected list is "kept"
        // followed by the same pieces.
        Pieces appended = {"kept"};
        SplitString(c.text, appended, ',');
        Pieces expected = {"kept"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(appended, expected) << '"' << c.text << '"';
    }
}

TEST(SplitStringTest, NodeLineSeparatorAndEmbeddedNul)
{
    const std::string line = std::string("bGluaw==\x07name\x07", 14) + std::string("\0x", 2);
    EXPECT_EQ(SplitByCharStream(line, '\x07'), (Pieces{"bGluaw==", "name", std::string("\0x", 2)}));
}

TEST(SplitNTest, LimitsAndDropsEmptyTail)
{
    struct Case {
        std::string text;
        std::string delimiter;
        int maxSplits;
        Pieces expected;
    };
    // maxSplits counts cuts, not pieces: with 1, "k=v=w" is cut once and "v=w" stays whole. With
    // -1 there is no limit, and with 0 no cut. Only an empty piece at the end is dropped; one at
    // the front or in the middle stays.
    const Case cases[] = {
        {"k=v=w", "=", 1, {"k", "v=w"}},
        {"k=v=w", "=", -1, {"k", "v", "w"}},
        {"=v", "=", -1, {"", "v"}},
        {"", "=", -1, {}},
        {"a::b::", "::", -1, {"a", "b"}},
        {"a::::b", "::", -1, {"a", "", "b"}},
        {"a=b", "=", 0, {"a=b"}},
        {"abc", "::", 5, {"abc"}},
        {"a=b=", "=", 1, {"a", "b="}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitN(c.text, c.delimiter, c.maxSplits), c.expected) << c.text << " / " << c.maxSplits;
}

TEST(TrimAndReplaceTest, InPlaceEdits)
{
    std::string text = "value \t\r\n \n";
    TrimRight(text);
    EXPECT_EQ(text, "value");
    text = " \r\n\t";
    TrimRight(text);
    EXPECT_EQ(text, "");
    text = "\vx\f";  // only blank, LF, CR and TAB count
    TrimRight(text);
    EXPECT_EQ(text, "\vx\f");

    text = "a\\b\\c";
    ReplaceChar(text, '\\', '/');
    EXPECT_EQ(text, "a/b/c");

    // The replacement holds the search text: searching resumes behind it, so no endless loop.
    text = "a.b.c";
    ReplaceAll(text, ".", "..");
    EXPECT_EQ(text, "a..b..c");
    // Matches do not overlap: the first two letters become "b" and the third has no partner left.
    text = "aaa";
    ReplaceAll(text, "aa", "b");
    EXPECT_EQ(text, "ba");
    text = "xyz";
    // An empty search text would match at every position, so it changes nothing.
    ReplaceAll(text, "", "q");
    EXPECT_EQ(text, "xyz");

    // Each pass starts again from the beginning, so a replacement can be matched again.
    text = "a.b.c";
    ReplaceFirstN(text, ".", "-", 1);
    EXPECT_EQ(text, "a-b.c");
    text = "x";
    // Three passes each turn the first "x" into two: "xx", "xxx", "xxxx".
    ReplaceFirstN(text, "x", "xx", 3);
    EXPECT_EQ(text, "xxxx");
    text = "a.b";
    // A count above the number of matches is harmless; the work ends when nothing more is found.
    ReplaceFirstN(text, ".", "", 5);
    EXPECT_EQ(text, "ab");
    ReplaceFirstN(text, "a", "z", 0);
    EXPECT_EQ(text, "ab");
}

TEST(ParseQueryStringTest, FirstValueWinsAndNothingDecoded)
{
    std::unordered_map<std::string, std::string> values = {{"pre", "set"}};
    // Pairs are cut at their first '=', so "d=1=2" gives "1=2". "flag" has no '=' and is skipped,
    // while "c=" and "=e" count, with an empty value and an empty key.
    ParseQueryString("http://h/p?a=1&b=x%20y&flag&a=2&c=&=e&d=1=2", values);
    const std::unordered_map<std::string, std::string> expected = {
        {"pre", "set"}, {"a", "1"}, {"b", "x%20y"}, {"c", ""}, {"", "e"}, {"d", "1=2"}};
    EXPECT_EQ(values, expected);

    std::unordered_map<std::string, std::string> none;
    // Without a '?' there is no query, so the pair behind '#' is not read.
    ParseQueryString("http://h/p#a=1", none);
    EXPECT_TRUE(none.empty());
}

TEST(TextTestsTest, PrefixesAndNumbers)
{
    struct PrefixCase {
        std::string text;
        std::string prefix;
        bool expected;
    };
    const PrefixCase prefixes[] = {
        {"vmess://x", "vmess://", true}, {"vm", "vmess://", false}, {"", "", true},
        {"abc", "", true},               {"abc", "abd", false},     {std::string("a\0b", 3), std::string("a\0", 2), true},
    };
    for (const PrefixCase& c : prefixes) {
        EXPECT_EQ(StartsWith(c.text, c.prefix), c.expected) << c.text << " / " << c.prefix;
        EXPECT_EQ(HasPrefix(c.text, c.prefix), c.expected) << c.text << " / " << c.prefix;
    }

    struct NumberCase {
        std::string text;
        bool allDigits;
        bool decimal;
    };
    // A decimal number needs digits on both sides of its dot and at most one dot; whole numbers
    // pass too. Signs and blanks fail both tests.
    const NumberCase numbers[] = {
        {"0", true, true},     {"12", true, true},    {"1.5", false, true}, {"", false, false},
        {".", false, false},   {"1.", false, false},  {".5", false, false}, {"1.2.3", false, false},
        {"-1", false, false},  {"1a", false, false},  {" 1", false, false},
    };
    for (const NumberCase& c : numbers) {
        EXPECT_EQ(IsAllDigits(c.text), c.allDigits) << '"' << c.text << '"';
        EXPECT_EQ(IsDecimalNumber(c.text), c.decimal) << '"' << c.text << '"';
    }
}

TEST(TextTestsTest, IsBase64TextTrimsOnlyLfAndBlank)
{
    struct Case {
        std::string text;
        bool expected;
        std::string after;
    };
    // The trimming stays even when the text is then refused: "ab \n" has four characters, so it
    // passes the length check, shrinks to "ab" and fails. A CR stops the trimming, so "QQ==\r\n"
    // loses only its LF.
    const Case cases[] = {
        {"QQ==\n", true, "QQ=="},
        {"QQ== \n \n", true, "QQ=="},
        {"QQ==\r\n", false, "QQ==\r"},
        {"QQ==\t", false, "QQ==\t"},
        {"abc", false, "abc"},
        {"ab\n", false, "ab\n"},  // under 4 characters: refused untouched
        {"ab \n", false, "ab"},
        {"====", true, "===="},
        {"YWJjZA==", true, "YWJjZA=="},
        {"YWJj ZGVm", false, "YWJj ZGVm"},
        {"YWJjZA", false, "YWJjZA"},
        {"YQ==YWJj", false, "YQ==YWJj"},
        {"YWJjZA-_", false, "YWJjZA-_"},
    };
    for (const Case& c : cases) {
        // The function edits its argument, so it gets a copy and the row keeps the original for
        // the messages.
        std::string text = c.text;
        EXPECT_EQ(IsBase64Text(text), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(text, c.after) << '"' << c.text << '"';
    }
}

TEST(TextTestsTest, IsIPv4Address)
{
    // Leading zeros are accepted up to three digits per part; "0001" is refused for its length
    // although its value is in range.
    const char* valid[] = {"1.2.3.4", "0.0.0.0", "255.255.255.255", "010.001.000.255"};
    const char* invalid[] = {"256.1.1.1", "1.2.3",    "1.2.3.4.5", "1..2.3",  "1.2.3.4 ", "0001.1.1.1",
                             "",          "...",      "1.2.3.",    ".1.2.3",  "+1.2.3.4", "1.2.3.999",
                             "a.b.c.d",   "1.2.3.-4", "1,2,3,4"};
    for (const char* text : valid)
        EXPECT_TRUE(IsIPv4Address(text)) << text;
    for (const char* text : invalid)
        EXPECT_FALSE(IsIPv4Address(text)) << '"' << text << '"';
}

TEST(LowerCaseTest, OnlyAsciiLettersChange)
{
    // The characters '@', '[', '`' and '{' lie directly outside the ASCII letter ranges, so a
    // range check off by one would show. The bytes C3 89 are a capital letter in UTF-8 and must
    // stay as they are.
    const std::string mixed = "AbZ@[`{ \xC3\x89t\xC3\xA9 QUEBEC";
    const std::string lower = "abz@[`{ \xC3\x89t\xC3\xA9 quebec";
    EXPECT_EQ(ToLowerCopy(mixed), lower);
    EXPECT_EQ(ToLower(mixed.c_str()), lower);
    std::string inPlace = mixed;
    ToLowerInPlace(inPlace);
    EXPECT_EQ(inPlace, lower);
    EXPECT_EQ(ToLower(nullptr), "");
}

TEST(Fnv1aTest, SignExtendsHighBytes)
{
    // With no bytes to mix in, the result is the FNV-1a starting value.
    EXPECT_EQ(Fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(Fnv1a64("abc"), 0xe71fa2190541574bull);
    // Bytes from 0x80 up are widened with their sign, 0xC3 becoming 0xFFFFFFFFFFFFFFC3, before
    // they are mixed in. Hashes from a standard FNV-1a therefore cannot be relied on to match for
    // non-ASCII text.
    EXPECT_EQ(Fnv1a64("\xC3\xA9"), 0x080d7307b4cc3001ull);  // published FNV-1a: 0x0ac21707b7181e01
    // The std::string form also stops at the first NUL, so both forms agree.
    EXPECT_EQ(Fnv1a64(std::string("abc\0def", 7)), Fnv1a64("abc"));
    EXPECT_EQ(Fnv1a64(std::string("abc")), Fnv1a64("abc"));

    // Usable as case labels, the way key dispatchers use it.
    static_assert(Fnv1a64("abc") == 0xe71fa2190541574bull, "compile-time hash");
}
