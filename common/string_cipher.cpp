#include "common/string_cipher.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/base64.h"

namespace {

// Owns the CryptoAPI objects of one call and releases whatever was created, in reverse order.
class CipherSession {
public:
    ~CipherSession()
    {
        if (ivHash_)
            CryptDestroyHash(ivHash_);
        if (keyHash_)
            CryptDestroyHash(keyHash_);
        if (key_)
            CryptDestroyKey(key_);
        if (provider_)
            CryptReleaseContext(provider_, 0);
    }

    // Provider, IV = MD5(ivPhrase), key = SHA-256(keyPhrase), CBC with PKCS#7 padding.
    bool Open(const std::string& ivPhrase, const std::string& keyPhrase)
    {
        if (!CryptAcquireContextA(&provider_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
            provider_ = 0;
            return false;
        }
        BYTE iv[16] = {};
        if (!Digest(CALG_MD5, ivPhrase, ivHash_, iv, sizeof(iv)))
            return false;

        // Plain-text key blob: BLOBHEADER, then the key length, then the key bytes.
        struct {
            BLOBHEADER header;
            DWORD keyLength;
            BYTE key[32];
        } blob = {};
        static_assert(sizeof(blob) == 44, "the key blob is 44 bytes");
        blob.header.bType = PLAINTEXTKEYBLOB;
        blob.header.bVersion = CUR_BLOB_VERSION;
        blob.header.reserved = 0;
        blob.header.aiKeyAlg = CALG_AES_256;
        blob.keyLength = sizeof(blob.key);
        if (!Digest(CALG_SHA_256, keyPhrase, keyHash_, blob.key, sizeof(blob.key)))
            return false;
        const bool imported = CryptImportKey(provider_, reinterpret_cast<const BYTE*>(&blob),
                                             sizeof(blob), 0, 0, &key_) != FALSE;
        SecureZeroMemory(&blob, sizeof(blob));
        if (!imported) {
            key_ = 0;
            return false;
        }
        DWORD mode = CRYPT_MODE_CBC;
        DWORD padding = PKCS5_PADDING;
        return CryptSetKeyParam(key_, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0) &&
               CryptSetKeyParam(key_, KP_IV, iv, 0) &&
               CryptSetKeyParam(key_, KP_PADDING, reinterpret_cast<const BYTE*>(&padding), 0);
    }

    HCRYPTKEY Key() const { return key_; }

private:
    bool Digest(ALG_ID algorithm, const std::string& phrase, HCRYPTHASH& hash, BYTE* digest, DWORD size)
    {
        if (!CryptCreateHash(provider_, algorithm, 0, 0, &hash)) {
            hash = 0;
            return false;
        }
        // The phrase is a NUL-terminated text: bytes after an embedded NUL are not part of it.
        const DWORD length = static_cast<DWORD>(std::strlen(phrase.c_str()));
        if (!CryptHashData(hash, reinterpret_cast<const BYTE*>(phrase.c_str()), length, 0))
            return false;
        DWORD written = size;
        return CryptGetHashParam(hash, HP_HASHVAL, digest, &written, 0) && written == size;
    }

    HCRYPTPROV provider_ = 0;
    HCRYPTHASH ivHash_ = 0;
    HCRYPTHASH keyHash_ = 0;
    HCRYPTKEY key_ = 0;
};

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
    CipherSession session;
    if (!session.Open(ivPhrase, keyPhrase))
        return;
    const std::size_t plainLength = std::strlen(plain.c_str());
    // Room for the padding block is asked of the cipher rather than assumed.
    if (plainLength > 0x7FFFFFF0u)
        return;
    DWORD size = static_cast<DWORD>(plainLength);
    if (!CryptEncrypt(session.Key(), 0, TRUE, 0, nullptr, &size, 0))
        return;
    std::vector<BYTE> buffer(size > plainLength ? size : plainLength + 1);
    std::memcpy(buffer.data(), plain.c_str(), plainLength);
    DWORD length = static_cast<DWORD>(plainLength);
    if (!CryptEncrypt(session.Key(), 0, TRUE, 0, buffer.data(), &length, static_cast<DWORD>(buffer.size())))
        return;

    // The same text as CryptBinaryToStringA with CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF
    // writes, several times faster: a settings file of a hundred thousand nodes is over 100 MB.
    out = Base64Encode(buffer.data(), length);
}

void AesDecryptString(const std::string& ivPhrase, const std::string& keyPhrase,
                      const std::string& cipherText, std::string& out)
{
    CipherSession session;
    if (!session.Open(ivPhrase, keyPhrase))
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
    // A CBC cipher text is whole 16-byte blocks. Anything else is refused here rather than
    // handed over: the platform's decipher works block by block and may write up to the end of
    // the last, partial block, past the bytes it was given.
    if (bytes.empty() || bytes.size() % 16 != 0)
        return;
    const DWORD byteCount = static_cast<DWORD>(bytes.size());
    DWORD plainLength = byteCount;
    if (!CryptDecrypt(session.Key(), 0, TRUE, 0, reinterpret_cast<BYTE*>(&bytes[0]), &plainLength))
        return;
    bytes.resize(plainLength);
    const std::size_t nul = bytes.find('\0');
    if (nul != std::string::npos)
        bytes.resize(nul);
    // Written last: `out` may be `cipherText` itself.
    out = std::move(bytes);
}
