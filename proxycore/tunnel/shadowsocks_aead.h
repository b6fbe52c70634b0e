#pragma once
// Shadowsocks AEAD framing: a random salt per direction, then chunks of
// [sealed 2-byte length][sealed payload], each seal with the next little-endian nonce.
// Only the AEAD methods are accepted; stream ciphers (no integrity), xchacha20 and the 2022
// methods (another key schedule) are refused by SsMethodFromName.
#include <cstdint>
#include <string>
#include <string_view>

#include "proxycore/tunnel/crypto.h"
#include "proxycore/tunnel/target_address.h"

namespace proxycore::tunnel {

constexpr size_t kSsMaxPayload = 0x3FFF;  // the length's top two bits are reserved
constexpr size_t kSsLengthSize = 2;

// "aes-128-gcm", "aes-192-gcm", "aes-256-gcm", "chacha20-ietf-poly1305" (or
// "chacha20-poly1305"), any letter case.
bool SsMethodFromName(std::string_view name, AeadKind& kind);
// EVP_BytesToKey with MD5 and no salt, as the format derives its key from a password.
std::string SsMasterKey(std::string_view password, size_t keySize);
// HKDF-SHA1(master key, salt, "ss-subkey"), as long as the master key.
std::string SsSubkey(std::string_view masterKey, std::string_view salt);
// Adds one to a 12-byte little-endian counter (wrapping at 2^96).
void SsIncrementNonce(uint8_t nonce[kAeadNonceSize]);

class SsAeadEncoder {
public:
    // masterKey from SsMasterKey; salt empty for a fresh random one (tests pass their own).
    bool Init(AeadKind kind, std::string_view masterKey, std::string_view salt = {});
    // Appends the salt (first call only) and data in chunks of at most kSsMaxPayload.
    // Empty data gives no chunk: a zero length is not a frame the format allows.
    bool Seal(std::string_view data, std::string& out);
    // The first plaintext of a connection: the target in SOCKS5 form, then data.
    bool SealRequest(const TunnelTarget& target, std::string_view data, std::string& out);

private:
    AeadCipher cipher;
    uint8_t nonce[kAeadNonceSize] = {};
    std::string salt;
    bool ready = false;
    bool saltSent = false;
};

// Takes the peer's bytes in whatever pieces they arrive. Keeps at most one unfinished frame
// (or the salt); a forged, reordered or oversized frame fails the stream for good.
class SsAeadDecoder {
public:
    bool Init(AeadKind kind, std::string_view masterKey);
    // Appends the plaintext of every completed chunk to out. False once the stream is broken.
    bool Feed(std::string_view bytes, std::string& out);
    const std::string& Error() const { return error; }
    // Bytes held for an unfinished salt or chunk.
    size_t Pending() const { return pending.size(); }

private:
    bool Fail(const char* why);

    AeadKind kind = AeadKind::Aes128Gcm;
    std::string masterKey;
    AeadCipher cipher;
    uint8_t nonce[kAeadNonceSize] = {};
    std::string pending;
    size_t payloadSize = 0;  // 0 while the next frame's length is still to be read
    bool haveSalt = false;
    bool ready = false;
    std::string error;
};

}  // namespace proxycore::tunnel
