#include "common/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

TEST(Base64Test, EncodesRfc4648Vectors)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\0\xFF\xFE", 3), "AP/+"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.first), c.second);
        EXPECT_EQ(Base64Encode(c.first.data(), c.first.size()), c.second);
    }
    EXPECT_EQ(Base64Encode(nullptr, 0), "");
}

TEST(Base64Test, DecodesCanonicalStrictlyAndTheRestLeniently)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"Q", ""},
        {"QQ", ""},
        {"QQ=", ""},
        {"YWJj", "abc"},
        {"YWJjZA==", "abcd"},
        {"YWJjZGU=", "abcde"},
        // Unpadded: the cut text is canonical, so the trailing partial group is lost.
        {"YWJjZA", "abc"},
        {"YWJjZA=", "abc"},
        {"YWJjZGVmZw", "abcdef"},
        // Blanks and line breaks pass through; the interrupted group is thrown away.
        {"YWJj ZGVm", "abc def"},
        {"YW\nJjZA==", "\n&6@"},
        {"YWJj\r\nZGVm\r\n", "abc\r\ndef\r\n"},
        // URL alphabet: '-' and '_' are foreign bytes, 'ZA' before them is dropped.
        {"YWJjZA-_", "abc-_"},
        // An '=' before the end ends a lenient decode.
        {"YQ==YWJj", "a"},
        // Lenient leftovers: 3 characters give 2 bytes, 2 give 1, 1 gives nothing.
        {"YWJj YWI", "abc ab"},
        {" YWJjYQ", " abca"},
        {" YWJjY", " abc"},
        // The cut decides: here the blank falls into the cut-off tail, so the text is strict.
        {"YWJj Y", "abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Base64Decode(c.text), c.expected) << testing::PrintToString(c.text);
}

TEST(Base64Test, OverPaddedTextNeverThrowsToTheCaller)
{
    // Canonical texts ending in three or more '=' make the strict decoder fail on the last
    // group; the caller gets the groups before it.
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"A===", ""}, {"====", ""}, {"QQ======", "A"}, {"YWJj====", "abc"}, {"YWJjQ===", "abc"},
        {"========", ""},
    };
    for (const Case& c : cases) {
        std::string decoded = "unset";
        EXPECT_NO_THROW(decoded = Base64Decode(c.text)) << c.text;
        EXPECT_EQ(decoded, c.expected) << c.text;
    }

    // Strict decoding on its own reports the error, with the documented text.
    EXPECT_THROW(Base64DecodeStandard("A==="), std::invalid_argument);
    try {
        Base64CharValue('=');
        ADD_FAILURE() << "'=' has no value";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Input is not valid base64-encoded data.");
    }
}

TEST(Base64Test, CharValuesAndCanonicalTest)
{
    const std::string alphabet = Base64Alphabet;
    ASSERT_EQ(alphabet.size(), 64u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(Base64CharValue(alphabet[i]), i);
    for (char c : std::string("-_ \n=.\x80"))
        EXPECT_THROW(Base64CharValue(c), std::invalid_argument) << int(c);

    const std::pair<std::string, bool> canonical[] = {
        {"", true},     {"====", true},     {"YWJj", true},  {"YWJjZA==", true},
        {"YWJjZ", false}, {"YW J", false}, {"YQ==YWJj", false}, {"YWJjZA-_", false},
    };
    for (const auto& c : canonical)
        EXPECT_EQ(IsCanonicalBase64(c.first), c.second) << c.first;
}

TEST(Base64Test, RoundTripsAnyBytesAndSurvivesGarbage)
{
    std::mt19937 random(20261216);
    for (int round = 0; round < 300; ++round) {
        std::string bytes(random() % 70, '\0');
        for (char& b : bytes)
            b = static_cast<char>(random());
        const std::string encoded = Base64Encode(bytes);
        EXPECT_EQ(encoded.size(), (bytes.size() + 2) / 3 * 4);
        EXPECT_EQ(Base64Decode(encoded), bytes);
    }
    // Whatever a damaged file holds, decoding returns normally.
    const std::string alphabet = std::string(Base64Alphabet) + "= \n-_";
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 16, '\0');
        for (char& c : text)
            c = (random() % 4 == 0) ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
        EXPECT_NO_THROW(Base64Decode(text)) << testing::PrintToString(text);
    }
}
