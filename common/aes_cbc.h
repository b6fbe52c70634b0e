#pragma once
#include <cstddef>
#include <string>

// AES-256-CBC with PKCS#7 padding through the platform's CNG provider, fed in pieces, so that a
// text of a hundred megabytes is enciphered or deciphered without holding it whole. The key is
// the SHA-256 of keyPhrase and the IV the MD5 of ivPhrase (each up to its first NUL).
class AesCbcCipher {
public:
    enum class Direction { Encipher, Decipher };

    AesCbcCipher() = default;
    AesCbcCipher(const AesCbcCipher&) = delete;
    AesCbcCipher& operator=(const AesCbcCipher&) = delete;
    ~AesCbcCipher();

    // False when the provider, the digests or the key cannot be had.
    bool Open(const std::string& ivPhrase, const std::string& keyPhrase, Direction direction);

    // Appends the output of every whole block to `out`. Deciphering keeps the last block back:
    // it carries the padding, which only Finish may remove.
    bool Update(const void* bytes, std::size_t length, std::string& out);
    // Enciphering: pads and appends the last block. Deciphering: appends the last block without
    // its padding; false when the input was not whole blocks or the padding is not PKCS#7.
    bool Finish(std::string& out);
    // Deciphering from another place of a cipher text without opening the cipher again:
    // `chainBlock`, the 16 cipher bytes before that place (null: the IV), chains the next block,
    // and whatever was held back is dropped.
    void Restart(const void* chainBlock);

private:
    bool Run(unsigned char* blocks, std::size_t length);

    void* algorithm_ = nullptr;
    void* key_ = nullptr;
    Direction direction_ = Direction::Encipher;
    unsigned char chain_[16] = {};  // the IV of the next call: the last cipher block so far
    unsigned char iv_[16] = {};
    unsigned char pending_[16] = {};
    std::size_t pendingLength_ = 0;
    bool failed_ = false;
};
