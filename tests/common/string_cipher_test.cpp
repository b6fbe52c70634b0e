#include "common/cipher_phrases.h"
#include "common/string_cipher.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char kIvPhrase[] = "d9@Kw3#x7%Ve5b2J";
const char kKeyPhrase[] = "k7Tz3490Xp81QwE5v2N6j#Hd0yGs4rB9";

std::string Encrypt(const std::string& plain, const std::string& iv = kIvPhrase, const std::string& key = kKeyPhrase)
{
    std::string out = "unchanged";
    AesEncryptString(iv, key, plain, out);
    return out;
}

std::string Decrypt(const std::string& cipher, const std::string& iv = kIvPhrase, const std::string& key = kKeyPhrase)
{
    std::string out = "unchanged";
    AesDecryptString(iv, key, cipher, out);
    return out;
}

} // namespace

// Expected texts computed independently with OpenSSL:
//   openssl enc -aes-256-cbc -nosalt -a -A -K <sha256(key phrase)> -iv <md5(iv phrase)>
TEST(StringCipherTest, MatchesIndependentAes256Cbc)
{
    struct Case {
        std::string plain;
        std::string iv;
        std::string key;
        std::string cipher;
    };
    const Case cases[] = {
        {"", kIvPhrase, kKeyPhrase, "zse7VpJSPyWFAMjLh6V7Fw=="},
        {"0123456789abcdef", kIvPhrase, kKeyPhrase, "b+Em7/PbmM6x/2o2kp/9hBY03aKS0swQ6YMF39rG+8U="},
        {"\n#Port\n2080\n#Name\nCorvo \xC3\xA9t\xC3\xA9 \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", kIvPhrase, kKeyPhrase,
         "9Tc0pgkuDmCxwk6cS/TlU7YJhtawOauNgF0x9aE0AbgcgSk+WTzvc79A3cgqr4wN"},
        {"abc", "iv", "key", "jHdWz3IUYaTH4IFcu1N8dg=="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encrypt(c.plain, c.iv, c.key), c.cipher) << testing::PrintToString(c.plain);
        EXPECT_EQ(Decrypt(c.cipher, c.iv, c.key), c.plain) << c.cipher;
    }
}

TEST(StringCipherTest, PaddingAlwaysAddsOneToSixteenBytes)
{
    EXPECT_EQ(Encrypt("").size(), 24u);
    EXPECT_EQ(Encrypt(std::string(15, 'x')).size(), 24u);
    EXPECT_EQ(Encrypt(std::string(16, 'x')).size(), 44u);
    // Only the text up to its first NUL is enciphered.
    EXPECT_EQ(Encrypt(std::string("abc\0def", 7), "iv", "key"), "jHdWz3IUYaTH4IFcu1N8dg==");
}

TEST(StringCipherTest, LongTextsStayOnOneLineAndRoundTrip)
{
    std::string plain;
    for (int i = 0; i < 3000; ++i)
        plain += "\n#Key" + std::to_string(i) + "\nvalue \xE4\xB8\xAD " + std::to_string(i * 7);
    const std::string cipher = Encrypt(plain);
    ASSERT_NE(cipher, "unchanged");
    EXPECT_EQ(cipher.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(cipher.size() % 4, 0u);
    EXPECT_EQ(Decrypt(cipher), plain);
}

TEST(StringCipherTest, FailuresLeaveTheOutTextUnchanged)
{
    const std::string cipher = Encrypt("settings text");
    ASSERT_NE(cipher, "unchanged");
    // Swapped pass phrases: the padding check fails.
    EXPECT_EQ(Decrypt(cipher, kKeyPhrase, kIvPhrase), "unchanged");
    EXPECT_EQ(Decrypt(""), "unchanged");
    EXPECT_EQ(Decrypt("not base64 at all!"), "unchanged");
    EXPECT_EQ(Decrypt("\n#Port\n2080"), "unchanged");
    // Three bytes past the last whole block (three blocks, so no '=' stands before them):
    // refused, and nothing written past the bytes.
    const std::string threeBlocks = Encrypt(std::string(40, 's'));
    ASSERT_EQ(threeBlocks.size(), 64u);
    EXPECT_EQ(Decrypt(threeBlocks + "QUFB"), "unchanged");
    // Whole-block length but damaged: the last block's padding is wrong.
    std::string damaged = cipher;
    damaged[damaged.size() - 4] = damaged[damaged.size() - 4] == 'A' ? 'B' : 'A';
    EXPECT_EQ(Decrypt(damaged), "unchanged");
}

// The program's own cipher texts are decoded by its fast reader; any other form of Base64 goes
// to the platform's reader and keeps its rules: line breaks are skipped, a NUL ends the text.
TEST(StringCipherTest, CipherTextsInOtherBase64FormsStillDecipher)
{
    const std::string plain = "\n#FontSize\n20\n#verifyurl\nhttp://verify.example/\n#invalidtesturl\nhttp://x.example/";
    const std::string cipher = Encrypt(plain);
    ASSERT_GT(cipher.size(), 64u);
    std::string broken;
    for (std::size_t i = 0; i < cipher.size(); i += 64)
        broken += cipher.substr(i, 64) + "\r\n";
    EXPECT_EQ(Decrypt(broken), plain);
    EXPECT_EQ(Decrypt(cipher + std::string(1, '\0') + "trailing"), plain);
}

TEST(StringCipherTest, DeciphersInPlaceOnlyOnSuccess)
{
    std::string text = Encrypt("\n#Port\n2080");
    AesDecryptString(kIvPhrase, kKeyPhrase, text, text);
    EXPECT_EQ(text, "\n#Port\n2080");

    // A plain settings text is not Base64 and stays as it was.
    AesDecryptString(kIvPhrase, kKeyPhrase, text, text);
    EXPECT_EQ(text, "\n#Port\n2080");
}

TEST(StringCipherTest, ProgramPassPhrasesDefaultToTheShippedValues)
{
    const CipherPassPhrases defaults = GetCipherPassPhrases();
    EXPECT_EQ(defaults.ivPhrase, kIvPhrase);
    EXPECT_EQ(defaults.keyPhrase, kKeyPhrase);

    SetCipherPassPhrases({"iv", "key"});
    const CipherPassPhrases changed = GetCipherPassPhrases();
    EXPECT_EQ(Encrypt("abc", changed.ivPhrase, changed.keyPhrase), "jHdWz3IUYaTH4IFcu1N8dg==");
    SetCipherPassPhrases(defaults);
    EXPECT_EQ(GetCipherPassPhrases().keyPhrase, kKeyPhrase);
}
