/*
 * Enciphers or deciphers AES-CBC through Windows CNG, taking the input in pieces of any size. Open
 * derives the key and IV from two phrases and has to succeed before Update or Finish will work.
 * Update gathers input into whole blocks and hands them to Run, which carries the chaining block
 * from call to call, while Finish deals with the padded last block. A provider failure in Run sets
 * failed_, after which Update and Finish refuse to go on.
 */
#include "common/aes_cbc.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>

namespace {

// The AES block size, which is also the length of the IV, the chaining value and the held-back
// buffer.
constexpr std::size_t BlockSize = 16;
// Input handed to the provider per call; a multiple of the block size.
constexpr std::size_t CallBytes = 1u << 20;

bool Succeeded(NTSTATUS status)
{
    return status >= 0;
}

// The digest of `phrase` up to its first NUL.
bool Digest(LPCWSTR algorithmId, const std::string& phrase, unsigned char* digest, ULONG size)
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&algorithm, algorithmId, nullptr, 0)))
        return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = Succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    if (ok) {
        const ULONG length = static_cast<ULONG>(std::strlen(phrase.c_str()));
        ok = Succeeded(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(phrase.c_str())), length, 0)) &&
             Succeeded(BCryptFinishHash(hash, digest, size, 0));
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return ok;
}

}  // namespace

// Either handle may still be null when Open was not called or stopped early. The key goes before
// the provider it was created from.
AesCbcCipher::~AesCbcCipher()
{
    if (key_ != nullptr)
        BCryptDestroyKey(static_cast<BCRYPT_KEY_HANDLE>(key_));
    if (algorithm_ != nullptr)
        BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(algorithm_), 0);
    SecureZeroMemory(chain_, sizeof(chain_));
    SecureZeroMemory(iv_, sizeof(iv_));
    SecureZeroMemory(pending_, sizeof(pending_));
}

bool AesCbcCipher::Open(const std::string& ivPhrase, const std::string& keyPhrase, Direction direction)
{
    direction_ = direction;
    unsigned char key[32] = {};
    if (!Digest(BCRYPT_MD5_ALGORITHM, ivPhrase, chain_, sizeof(chain_)) ||
        !Digest(BCRYPT_SHA256_ALGORITHM, keyPhrase, key, sizeof(key)))
        return false;
    // chain_ moves on with every block, so the starting IV is kept apart for Restart.
    std::memcpy(iv_, chain_, sizeof(iv_));
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0)))
        return false;
    // Stored at once, so that the destructor closes the provider even if a later step fails.
    algorithm_ = algorithm;
    static const wchar_t chainMode[] = BCRYPT_CHAIN_MODE_CBC;
    // The mode has to be set before the key is generated, because the key takes it over from the
    // provider at that moment.
    if (!Succeeded(BCryptSetProperty(algorithm, BCRYPT_CHAINING_MODE,
                                     reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(chainMode)), sizeof(chainMode), 0)))
        return false;
    BCRYPT_KEY_HANDLE handle = nullptr;
    const bool made = Succeeded(BCryptGenerateSymmetricKey(algorithm, &handle, nullptr, 0, key, sizeof(key), 0));
    SecureZeroMemory(key, sizeof(key));
    if (!made)
        return false;
    key_ = handle;
    return true;
}

// Whole blocks in place. The chaining value is kept here rather than left to the provider, so
// that every call starts from the block the previous call ended with.
bool AesCbcCipher::Run(unsigned char* blocks, std::size_t length)
{
    for (std::size_t done = 0; done < length && !failed_;) {
        const std::size_t part = length - done < CallBytes ? length - done : CallBytes;
        unsigned char* data = blocks + done;
        unsigned char iv[BlockSize];
        // The provider updates the IV buffer it is given, so it gets a copy.
        std::memcpy(iv, chain_, BlockSize);
        ULONG written = 0;
        NTSTATUS status;
        if (direction_ == Direction::Encipher) {
            status = BCryptEncrypt(static_cast<BCRYPT_KEY_HANDLE>(key_), data, static_cast<ULONG>(part), nullptr, iv,
                                   BlockSize, data, static_cast<ULONG>(part), &written, 0);
            std::memcpy(chain_, data + part - BlockSize, BlockSize);
        } else {
            unsigned char lastCipherBlock[BlockSize];
            // Deciphering in place overwrites the cipher text, so the block that chains the next
            // call is saved first.
            std::memcpy(lastCipherBlock, data + part - BlockSize, BlockSize);
            status = BCryptDecrypt(static_cast<BCRYPT_KEY_HANDLE>(key_), data, static_cast<ULONG>(part), nullptr, iv,
                                   BlockSize, data, static_cast<ULONG>(part), &written, 0);
            std::memcpy(chain_, lastCipherBlock, BlockSize);
        }
        if (!Succeeded(status) || written != part)
            failed_ = true;
        done += part;
    }
    return !failed_;
}

bool AesCbcCipher::Update(const void* bytes, std::size_t length, std::string& out)
{
    if (key_ == nullptr || failed_)
        return false;
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    const std::size_t total = pendingLength_ + length;
    // Deciphering keeps a whole last block back even when the input ends on a block boundary.
    std::size_t ready = total / BlockSize * BlockSize;
    // With nothing pending, 48 bytes give ready = 32 and 16 held back, while 40 bytes give 32 and
    // 8. Enciphering 48 bytes processes them all.
    if (direction_ == Direction::Decipher && ready == total && ready > 0)
        ready -= BlockSize;
    // At most 16 bytes are waiting here, which is just what pending_ can hold.
    if (ready == 0) {
        std::memcpy(pending_ + pendingLength_, in, length);
        pendingLength_ += length;
        return true;
    }
    const std::size_t base = out.size();
    out.resize(base + ready);
    unsigned char* target = reinterpret_cast<unsigned char*>(&out[0]) + base;
    std::memcpy(target, pending_, pendingLength_);
    // Never negative: ready is at least 16 here and pendingLength_ at most 16. With 16 pending and
    // 1 new byte, ready is 16 and nothing is taken from the input yet.
    const std::size_t fromInput = ready - pendingLength_;
    std::memcpy(target + pendingLength_, in, fromInput);
    pendingLength_ = length - fromInput;
    std::memcpy(pending_, in + fromInput, pendingLength_);
    if (!Run(target, ready)) {
        // Takes back this call's output only; what the caller already had in `out` stays.
        out.resize(base);
        return false;
    }
    return true;
}

// failed_ is left alone, so a cipher that has failed stays unusable.
void AesCbcCipher::Restart(const void* chainBlock)
{
    std::memcpy(chain_, chainBlock != nullptr ? chainBlock : iv_, BlockSize);
    pendingLength_ = 0;
}

bool AesCbcCipher::Finish(std::string& out)
{
    if (key_ == nullptr || failed_)
        return false;
    unsigned char block[BlockSize];
    if (direction_ == Direction::Encipher) {
        // Five pending bytes get 11 bytes of value 11. With none pending, a whole block of 16s is
        // added, so that the reader always finds padding to remove.
        const unsigned char pad = static_cast<unsigned char>(BlockSize - pendingLength_);
        std::memcpy(block, pending_, pendingLength_);
        std::memset(block + pendingLength_, pad, pad);
        pendingLength_ = 0;
        if (!Run(block, BlockSize))
            return false;
        out.append(reinterpret_cast<const char*>(block), BlockSize);
        return true;
    }
    // Update leaves a full block here whenever the input was a non-zero number of whole blocks, so
    // any other count means empty or cut input.
    if (pendingLength_ != BlockSize)
        return false;
    std::memcpy(block, pending_, BlockSize);
    pendingLength_ = 0;
    if (!Run(block, BlockSize))
        return false;
    const unsigned char pad = block[BlockSize - 1];
    if (pad == 0 || pad > BlockSize)
        return false;
    // A last byte of 4 requires bytes 12 to 15 all to be 4, and the first 12 are then appended.
    for (std::size_t i = BlockSize - pad; i < BlockSize; ++i)
        if (block[i] != pad)
            return false;
    out.append(reinterpret_cast<const char*>(block), BlockSize - pad);
    return true;
}
