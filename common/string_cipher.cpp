#include "common/string_cipher.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <stdexcept>
#include <utility>

#include "common/aes_cbc.h"
#include "common/base64.h"

namespace {

// What every text that AesEncryptString wrote is: canonical Base64 (standard alphabet, whole
// groups, '=' only as padding). Such a text decodes to the bytes CryptStringToBinaryA gives, and
// several times faster; any other text is left to the platform's reader and its rules.
bool DecodeCanonicalBase64(const std::string& text, std::string& bytes)
{
    if (text.empty() || text.size() > 0xFFFFFFF0u || !IsCanonicalBase64(text))
        return false;
    try {
        bytes = Base64DecodeStandard(text);
    } catch (const std::invalid_argument&) {
        return false;
    }
    return true;
}

} // namespace

void AesEncryptString(const std::string& ivPhrase, const std::string& keyPhrase,
                      const std::string& plain, std::string& out)
{
    AesCbcCipher cipher;
    if (!cipher.Open(ivPhrase, keyPhrase, AesCbcCipher::Direction::Encipher))
        return;
    const std::size_t plainLength = std::strlen(plain.c_str());
    if (plainLength > 0x7FFFFFF0u)
        return;
    std::string bytes;
    bytes.reserve(plainLength + 16);
    if (!cipher.Update(plain.data(), plainLength, bytes) || !cipher.Finish(bytes))
        return;
    // The same text as CryptBinaryToStringA with CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF
    // writes, several times faster: a settings file of a hundred thousand nodes is over 100 MB.
    out = Base64Encode(bytes.data(), bytes.size());
}

void AesDecryptString(const std::string& ivPhrase, const std::string& keyPhrase,
                      const std::string& cipherText, std::string& out)
{
    AesCbcCipher cipher;
    if (!cipher.Open(ivPhrase, keyPhrase, AesCbcCipher::Direction::Decipher))
        return;
    // The platform reads the text up to its NUL.
    const char* text = cipherText.c_str();
    const std::size_t textLength = std::strlen(text);
    std::string bytes;
    const bool decoded = textLength == cipherText.size() ? DecodeCanonicalBase64(cipherText, bytes)
                                                         : DecodeCanonicalBase64(std::string(text, textLength), bytes);
    if (!decoded) {
        DWORD size = 0;
        if (!CryptStringToBinaryA(text, 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr) || size == 0)
            return;
        bytes.assign(size, '\0');
        if (!CryptStringToBinaryA(text, 0, CRYPT_STRING_BASE64, reinterpret_cast<BYTE*>(&bytes[0]), &size, nullptr,
                                  nullptr))
            return;
        bytes.resize(size);
    }
    // A CBC cipher text is whole 16-byte blocks.
    if (bytes.empty() || bytes.size() % 16 != 0)
        return;
    std::string plain;
    plain.reserve(bytes.size());
    if (!cipher.Update(bytes.data(), bytes.size(), plain) || !cipher.Finish(plain))
        return;
    const std::size_t nul = plain.find('\0');
    if (nul != std::string::npos)
        plain.resize(nul);
    // Written last: `out` may be `cipherText` itself.
    out = std::move(plain);
}
