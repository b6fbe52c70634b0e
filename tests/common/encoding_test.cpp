/*
 * Pins down how text moves between UTF-8, the ANSI code page, the user's locale and UTF-16, by
 * comparing conversions of literal strings with spelled-out results. Two ways of decoding stand
 * side by side: ToWide drops a cut tail and answers ill-formed UTF-8 with an empty string, while
 * Utf8ToWide puts U+FFFD in place of a bad byte. Texts with an embedded NUL are built with an
 * explicit length, because a plain literal would end at the NUL.
 */
#include "common/encoding.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

bool Utf8(const std::string& bytes)
{
    return IsUtf8Text(bytes);
}

} // namespace

TEST(EncodingTest, IsUtf8TextNeedsHighByteAndWellFormedLeads)
{
    struct Case {
        std::string bytes;
        bool expected;
    };
    // "\xC3" "a" stays split in two literals, because a hex escape takes in every hex digit that
    // follows and would swallow the 'a'.
    const Case cases[] = {
        {"", false},
        {"plain ascii", false},
        {"caf\xC3\xA9", true},
        {"\xF0\x9F\x87\xAF", true},
        {"\xC3", true},             // cut short by the end: accepted
        {"a\xE2\x82", true},
        {"\xC3" "a", false},        // continuation missing inside the text
        {"\x80", false},            // continuation byte where a lead is expected
        {"\xE9t\xE9", false},       // Latin-1 text
        {"\xF8\x88\x80\x80\x80", true},  // old 5-byte form
        {"\xFC\x84\x80\x80\x80\x80", true},
        {"\xFF", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(c.bytes), c.expected) << testing::PrintToString(c.bytes);
    EXPECT_FALSE(IsUtf8Text(nullptr, 0));
    // A zero byte inside a sized buffer does not spoil the result: C3 A9 is complete and the 00
    // and 41 after it count as ASCII.
    const unsigned char bytes[] = {0xC3, 0xA9, 0x00, 0x41};
    EXPECT_TRUE(IsUtf8Text(bytes, sizeof(bytes)));
}

TEST(EncodingTest, ToWideMakesSurrogatePairsAboveBmp)
{
    // Node names carry flag emoji: U+1F1EF U+1F1F5.
    EXPECT_EQ(ToWide("JP \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"), std::wstring(L"JP \xD83C\xDDEF\xD83C\xDDF5"));
    EXPECT_EQ(ToWide("caf\xC3\xA9 \xE2\x82\xAC"), std::wstring(L"caf\x00E9 \x20AC"));
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits give D800 + 3D and its lower ten DC00 +
    // 200.
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), std::wstring(L"\xD83D\xDE00"));
}

TEST(EncodingTest, ToWideConvertsUpToACutSequence)
{
    struct Case {
        std::string text;
        std::wstring expected;
    };
    const Case cases[] = {
        {"a\xC3\xA9\xE2\x82", L"a\x00E9"},
        {"a\xC3\xA9\xC3", L"a\x00E9"},
        {"\xC3\xA9\xF0\x9F\x87", L"\x00E9"},
        {"\xE2\x82", L""},
        {"x\xF0\x9F\x87\xAF", L"x\xD83C\xDDEF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToWide(c.text), c.expected) << testing::PrintToString(c.text);
}

TEST(EncodingTest, ToWideRefusesIllFormedUtf8AndTakesOtherTextAsAnsi)
{
    EXPECT_EQ(ToWide("\xC0\xAF"), L"");              // overlong '/'
    // The refusal covers the whole text, so the valid 'a' in front is lost too.
    EXPECT_EQ(ToWide("a\xF8\x88\x80\x80\x80"), L"");  // 5-byte form
    EXPECT_EQ(ToWide("\xED\xA0\x80"), L"");           // encoded surrogate

    EXPECT_EQ(ToWide("proxy 1"), L"proxy 1");
    EXPECT_EQ(ToWide(""), L"");
    // Not UTF-8: the ANSI code page decides, exactly as AnsiToWide.
    EXPECT_EQ(ToWide("\xE9t\xE9"), AnsiToWide("\xE9t\xE9"));
    // Without this, the comparison above would also pass if both conversions gave nothing.
    EXPECT_FALSE(ToWide("\xE9t\xE9").empty());
}

TEST(EncodingTest, Utf8ToWideKeepsNulsAndReplacesBadBytes)
{
    EXPECT_EQ(Utf8ToWide(std::string("a\0\xC3\xA9", 4)), std::wstring(L"a\0\x00E9", 3));
    EXPECT_EQ(Utf8ToWide("a\xFF" "b"), std::wstring(L"a\xFFFD" L"b"));
    EXPECT_EQ(Utf8ToWide(""), L"");
}

TEST(EncodingTest, AnsiConversionsStopAtNul)
{
    EXPECT_EQ(AnsiToWide(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(AnsiToUtf8(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(AnsiToUtf8(""), "");
    // The bytes E9 and 80 mean é and the euro sign in code page 1252, so the checks below hold
    // there; those above use plain ASCII and run anywhere.
    if (GetACP() != 1252)
        GTEST_SKIP() << "code page " << GetACP() << ": the Latin-1 cases need 1252";
    EXPECT_EQ(AnsiToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(AnsiToWide("caf\xE9"), L"caf\x00E9");
}

TEST(EncodingTest, LocaleToWideConvertsWholeTextUpToFirstZero)
{
    // Starting from "old" shows that the output is replaced, and the last case that an empty text
    // is a success, not a failure.
    std::wstring wide = L"old";
    EXPECT_TRUE(LocaleToWide("Corvo", wide));
    EXPECT_EQ(wide, L"Corvo");
    EXPECT_TRUE(LocaleToWide(std::string("ab\0cd", 5), wide));
    EXPECT_EQ(wide, L"ab");
    EXPECT_TRUE(LocaleToWide("", wide));
    EXPECT_EQ(wide, L"");
}

TEST(EncodingTest, UserLocaleNameIsCachedLanguageTag)
{
    const std::string name = GetUserLocaleName();
    ASSERT_FALSE(name.empty());
    EXPECT_NE(name.find('-'), std::string::npos) << name;
    EXPECT_EQ(GetUserLocaleName(), name);
}
