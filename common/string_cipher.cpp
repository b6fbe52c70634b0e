#include "common/string_cipher.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <vector>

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

const DWORD kBase64NoLineBreaks = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;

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

    DWORD textLength = 0;
    if (!CryptBinaryToStringA(buffer.data(), length, kBase64NoLineBreaks, nullptr, &textLength))
        return;
    std::vector<char> text(static_cast<std::size_t>(textLength) * 2 + 1, '\0');
    DWORD written = static_cast<DWORD>(text.size());
    if (!CryptBinaryToStringA(buffer.data(), length, kBase64NoLineBreaks, text.data(), &written))
        return;
    out.assign(text.data(), std::strlen(text.data()));
}

void AesDecryptString(const std::string& ivPhrase, const std::string& keyPhrase,
                      const std::string& cipherText, std::string& out)
{
    CipherSession session;
    if (!session.Open(ivPhrase, keyPhrase))
        return;
    // The platform reads the text up to its NUL.
    const char* text = cipherText.c_str();
    DWORD byteCount = 0;
    if (!CryptStringToBinaryA(text, 0, CRYPT_STRING_BASE64, nullptr, &byteCount, nullptr, nullptr) ||
        byteCount == 0)
        return;
    std::vector<BYTE> bytes(static_cast<std::size_t>(byteCount) + 1, 0);
    if (!CryptStringToBinaryA(text, 0, CRYPT_STRING_BASE64, bytes.data(), &byteCount, nullptr, nullptr) ||
        byteCount == 0)
        return;
    DWORD plainLength = byteCount;
    if (!CryptDecrypt(session.Key(), 0, TRUE, 0, bytes.data(), &plainLength))
        return;
    bytes[plainLength] = 0;
    // Written last: `out` may be `cipherText` itself.
    out.assign(reinterpret_cast<const char*>(bytes.data()));
}
