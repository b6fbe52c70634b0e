/*
 * Derives Shadowsocks keys and turns a byte stream into sealed chunks and back. A password becomes
 * a master key, and each direction mixes in its own salt for a subkey. The salt leads the stream;
 * each chunk after it is a sealed two-byte length, then the sealed payload. Both ends count nonces
 * from zero and step after each sealed piece, so a lost, repeated or reordered piece fails
 * authentication.
 */
#include "proxycore/tunnel/shadowsocks_aead.h"

#include <algorithm>
#include <cctype>

namespace proxycore::tunnel {

// Names match in any letter case; kind is left untouched when the name is unknown.
bool SsMethodFromName(std::string_view name, AeadKind& kind) {
    std::string lower(name);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "aes-128-gcm") kind = AeadKind::Aes128Gcm;
    else if (lower == "aes-192-gcm") kind = AeadKind::Aes192Gcm;
    else if (lower == "aes-256-gcm") kind = AeadKind::Aes256Gcm;
    else if (lower == "chacha20-ietf-poly1305" || lower == "chacha20-poly1305") kind = AeadKind::ChaCha20Poly1305;
    else return false;
    return true;
}

// Chains MD5: each block hashes the previous block followed by the password. A 24-byte key takes
// two blocks, 32 bytes, cut to 24.
std::string SsMasterKey(std::string_view password, size_t keySize) {
    std::string key;
    std::string block;
    while (key.size() < keySize) {
        block = Md5(block + std::string(password));
        if (block.empty()) return {};
        key += block;
    }
    key.resize(keySize);
    return key;
}

// As long as the master key, which is the size SetKey demands. The empty string of a failed
// derivation is refused there.
std::string SsSubkey(std::string_view masterKey, std::string_view salt) {
    return HkdfSha1(masterKey, salt, "ss-subkey", masterKey.size());
}

// Counts little-endian: FF 00 becomes 00 01, the carry moving on only while a byte wraps to zero.
void SsIncrementNonce(uint8_t nonce[kAeadNonceSize]) {
    for (size_t i = 0; i < kAeadNonceSize; ++i)
        if (++nonce[i] != 0) break;
}

bool SsAeadEncoder::Init(AeadKind kind, std::string_view masterKey, std::string_view givenSalt) {
    ready = false;
    saltSent = false;
    // Starting at zero relies on a new salt giving a new subkey; a given salt must not be reused
    // with the same master key, or nonces repeat.
    std::fill(std::begin(nonce), std::end(nonce), uint8_t(0));
    const size_t keySize = AeadKeySize(kind);
    if (masterKey.size() != keySize) return false;
    if (givenSalt.empty()) {
        salt.assign(keySize, '\0');
        if (!RandomBytes(&salt[0], salt.size())) return false;
    } else {
        if (givenSalt.size() != keySize) return false;
        salt.assign(givenSalt);
    }
    ready = cipher.SetKey(kind, SsSubkey(masterKey, salt));
    return ready;
}

bool SsAeadEncoder::Seal(std::string_view data, std::string& out) {
    if (!ready) return false;
    // Comes before the loop, so even a call with empty data sends the salt.
    if (!saltSent) {
        out += salt;
        saltSent = true;
    }
    while (!data.empty()) {
        const size_t size = std::min(data.size(), kSsMaxPayload);
        // High byte first: 300 is sent as 01 2C, and the whole chunk takes 2 + 16 + 300 + 16 = 334
        // bytes.
        const char length[2] = {char(size >> 8), char(size & 0xFF)};
        if (!cipher.Seal(nonce, std::string_view(length, 2), {}, out)) return false;
        SsIncrementNonce(nonce);
        if (!cipher.Seal(nonce, data.substr(0, size), {}, out)) return false;
        SsIncrementNonce(nonce);
        data.remove_prefix(size);
    }
    return true;
}

// Address, port and data are sealed as one plaintext, so the first data can share a chunk with the
// address.
bool SsAeadEncoder::SealRequest(const TunnelTarget& target, std::string_view data, std::string& out) {
    std::string plain;
    if (!AppendAddress(AddressStyle::Socks, target, plain)) return false;
    AppendPort(target.port, plain);
    plain += data;
    return Seal(plain, out);
}

// Checks the key size but sets no cipher key yet: the subkey needs the salt, which Feed reads from
// the stream.
bool SsAeadDecoder::Init(AeadKind newKind, std::string_view key) {
    kind = newKind;
    ready = key.size() == AeadKeySize(kind);
    masterKey.assign(key);
    std::fill(std::begin(nonce), std::end(nonce), uint8_t(0));
    pending.clear();
    payloadSize = 0;
    haveSalt = false;
    error.clear();
    if (!ready) error = "wrong key size";
    return ready;
}

// Failure is final until the next Init, since Feed refuses once ready is false. Chunks already
// opened stay in the caller's output.
bool SsAeadDecoder::Fail(const char* why) {
    ready = false;
    error = why;
    pending.clear();
    return false;
}

bool SsAeadDecoder::Feed(std::string_view bytes, std::string& out) {
    if (!ready) return false;
    pending.append(bytes.data(), bytes.size());
    // Counts consumed bytes so that pending is erased once at the end; rest views pending, which
    // must not change while the loop runs.
    size_t used = 0;
    const size_t keySize = masterKey.size();
    for (;;) {
        const size_t have = pending.size() - used;
        std::string_view rest(pending.data() + used, have);
        if (!haveSalt) {
            if (have < keySize) break;
            if (!cipher.SetKey(kind, SsSubkey(masterKey, rest.substr(0, keySize)))) return Fail("cannot derive the subkey");
            haveSalt = true;
            used += keySize;
        } else if (payloadSize == 0) {
            if (have < kSsLengthSize + kAeadTagSize) break;
            std::string length;
            if (!cipher.Open(nonce, rest.substr(0, kSsLengthSize + kAeadTagSize), {}, length))
                return Fail("length of a chunk failed authentication");
            SsIncrementNonce(nonce);
            // The casts stop a byte above 0x7F from being sign-extended.
            const size_t size = (size_t(uint8_t(length[0])) << 8) | uint8_t(length[1]);
            // Zero must be refused because payloadSize 0 means that a length is due next.
            if (size == 0 || size > kSsMaxPayload) return Fail("chunk length out of range");
            // Kept between calls, so a payload split over several reads does not open its length,
            // or advance the nonce, twice.
            payloadSize = size;
            used += kSsLengthSize + kAeadTagSize;
        } else {
            if (have < payloadSize + kAeadTagSize) break;
            if (!cipher.Open(nonce, rest.substr(0, payloadSize + kAeadTagSize), {}, out))
                return Fail("payload of a chunk failed authentication");
            SsIncrementNonce(nonce);
            used += payloadSize + kAeadTagSize;
            payloadSize = 0;
        }
    }
    // Keeps the incomplete tail for the next call.
    pending.erase(0, used);
    return true;
}

}  // namespace proxycore::tunnel
