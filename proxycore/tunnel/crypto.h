#pragma once
// The few primitives the tunnel codecs need, behind plain byte-string calls so that no codec
// includes mbedTLS and a test or fuzz build sees one small surface. Byte strings are
// std::string (bytes, not text). Nothing here touches sockets.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace proxycore::tunnel {

// Starts the library's PSA core once per process (thread-safe). False when it cannot start,
// after which every tunnel refuses to open.
bool CryptoInit();

// Bytes from the system's generator (through the library's entropy source); false on failure.
bool RandomBytes(void* out, size_t size);

std::string Md5(std::string_view data);
std::string Sha1(std::string_view data);
std::string Sha224(std::string_view data);
std::string Sha256(std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view data);
// HKDF (RFC 5869) with SHA-1; empty on failure.
std::string HkdfSha1(std::string_view key, std::string_view salt, std::string_view info, size_t size);
// One AES-128 block in ECB mode: key and block are 16 bytes each; empty on failure.
std::string Aes128EncryptBlock(std::string_view key, std::string_view block);

uint32_t Crc32(std::string_view data);
uint32_t Fnv1a32(std::string_view data);

enum class AeadKind { Aes128Gcm, Aes192Gcm, Aes256Gcm, ChaCha20Poly1305 };
constexpr size_t kAeadTagSize = 16;
constexpr size_t kAeadNonceSize = 12;
size_t AeadKeySize(AeadKind kind);

// One AEAD key: 12-byte nonces, 16-byte tags appended to the ciphertext.
class AeadCipher {
public:
    AeadCipher();
    ~AeadCipher();
    AeadCipher(const AeadCipher&) = delete;
    AeadCipher& operator=(const AeadCipher&) = delete;

    bool SetKey(AeadKind kind, std::string_view key);
    // Appends ciphertext and tag to out.
    bool Seal(const uint8_t* nonce, std::string_view plain, std::string_view aad, std::string& out);
    // Appends the plaintext to out; false (out unchanged) when the tag does not match.
    bool Open(const uint8_t* nonce, std::string_view sealed, std::string_view aad, std::string& out);

private:
    struct State;
    std::unique_ptr<State> state;
};

// SHAKE128 (FIPS 202) as an endless byte source after absorbing a seed. mbedTLS 3.6 has the
// SHA-3 digests but not the extendable-output functions, so the sponge is kept here.
class Shake128 {
public:
    explicit Shake128(std::string_view seed);
    void Squeeze(uint8_t* out, size_t size);
    uint16_t NextUint16();  // big-endian, as the masks of vmess are read

private:
    uint64_t lanes[25] = {};
    size_t offset = 0;  // bytes of the current block already given out
};

}  // namespace proxycore::tunnel
