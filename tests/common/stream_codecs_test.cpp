// The cipher and Base64 fed in pieces give what they give for the whole text.
#include "common/aes_cbc.h"
#include "common/base64.h"
#include "common/base64_stream.h"
#include "common/string_cipher.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char kIvPhrase[] = "d9@Kw3#x7%Ve5b2J";
const char kKeyPhrase[] = "k7Tz3490Xp81QwE5v2N6j#Hd0yGs4rB9";

std::string Sample(std::size_t length)
{
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>('A' + (i * 7 + i / 13) % 58);
    return text;
}

// Runs `text` through the cipher in pieces of `piece` bytes; "<failed>" when a step fails.
std::string RunCipher(AesCbcCipher::Direction direction, const std::string& text, std::size_t piece)
{
    AesCbcCipher cipher;
    if (!cipher.Open(kIvPhrase, kKeyPhrase, direction))
        return "<failed>";
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += piece)
        if (!cipher.Update(text.data() + at, std::min(piece, text.size() - at), out))
            return "<failed>";
    return cipher.Finish(out) ? out : "<failed>";
}

}  // namespace

TEST(StreamCodecsTest, CipherInPiecesMatchesTheWholeText)
{
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 5000u}) {
        const std::string plain = Sample(length);
        std::string whole;
        AesEncryptString(kIvPhrase, kKeyPhrase, plain, whole);
        const std::string cipherBytes = Base64Decode(whole);
        for (std::size_t piece : {1u, 3u, 16u, 17u, 1000u, 100000u}) {
            SCOPED_TRACE("length " + std::to_string(length) + ", piece " + std::to_string(piece));
            EXPECT_EQ(RunCipher(AesCbcCipher::Direction::Encipher, plain, piece), cipherBytes);
            EXPECT_EQ(RunCipher(AesCbcCipher::Direction::Decipher, cipherBytes, piece), plain);
        }
    }
}

TEST(StreamCodecsTest, DecipherRefusesCutTextsAndBadPadding)
{
    const std::string cipherBytes = RunCipher(AesCbcCipher::Direction::Encipher, Sample(40), 7);
    ASSERT_EQ(cipherBytes.size(), 48u);
    // Not whole blocks, and no blocks at all.
    EXPECT_EQ(RunCipher(AesCbcCipher::Direction::Decipher, cipherBytes.substr(0, 47), 5), "<failed>");
    EXPECT_EQ(RunCipher(AesCbcCipher::Direction::Decipher, std::string(), 5), "<failed>");
    // In CBC a bit changed in the second-last block changes the same bit of the last plain
    // block: the padding (eight bytes 0x08) then ends in 0x18 or in 0x09, neither of them valid.
    for (char flip : {'\x10', '\x01'}) {
        std::string changed = cipherBytes;
        changed[31] ^= flip;
        EXPECT_EQ(RunCipher(AesCbcCipher::Direction::Decipher, changed, 9), "<failed>");
    }
}

TEST(StreamCodecsTest, Base64InPiecesMatchesTheWholeText)
{
    for (std::size_t length = 0; length <= 11; ++length) {
        const std::string bytes = Sample(length);
        const std::string whole = Base64Encode(bytes);
        for (std::size_t piece = 1; piece <= 5; ++piece) {
            SCOPED_TRACE("length " + std::to_string(length) + ", piece " + std::to_string(piece));
            Base64StreamEncoder encoder;
            std::string encoded;
            for (std::size_t at = 0; at < bytes.size(); at += piece)
                encoder.Append(bytes.data() + at, std::min(piece, bytes.size() - at), encoded);
            encoder.Finish(encoded);
            EXPECT_EQ(encoded, whole);

            Base64StreamDecoder decoder;
            std::string decoded;
            bool ok = true;
            for (std::size_t at = 0; at < whole.size(); at += piece)
                ok = decoder.Feed(whole.data() + at, std::min(piece, whole.size() - at), decoded) && ok;
            EXPECT_TRUE(ok && decoder.Finish());
            EXPECT_EQ(decoded, bytes);
        }
    }
}

// Texts the whole-text decoders read by their own rules are refused here, in any piece size.
TEST(StreamCodecsTest, Base64DecoderRefusesAllButCanonicalText)
{
    const char* const refused[] = {
        "QQ=",        // not whole groups
        "QUJ",        // not whole groups
        "QQ==QQ==",   // text after the padding
        "Q===",       // padding too early in the group
        "=QUJ",       // padding first
        "QQ=A",       // padding inside the group
        "QUJD\n",     // line break
        "QU JD",      // blank
        "QUJD-_-_",   // the URL alphabet
    };
    for (const char* text : refused) {
        for (std::size_t piece : {1u, 2u, 64u}) {
            SCOPED_TRACE(std::string(text) + ", piece " + std::to_string(piece));
            Base64StreamDecoder decoder;
            std::string decoded;
            const std::string input(text);
            bool ok = true;
            for (std::size_t at = 0; at < input.size() && ok; at += piece)
                ok = decoder.Feed(input.data() + at, std::min(piece, input.size() - at), decoded);
            EXPECT_FALSE(ok && decoder.Finish());
        }
    }
}
