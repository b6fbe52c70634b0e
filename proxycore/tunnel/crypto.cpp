/*
 * Puts mbedTLS digests, key derivation, AES and AEAD behind calls on byte strings, and computes
 * CRC-32, FNV-1a and SHAKE128 itself. Calls that can fail answer false or an empty string, so a
 * caller has to test for that before using the bytes. AeadCipher keeps a key between calls: SetKey
 * must succeed before Seal or Open does anything, and the caller supplies and advances the nonce.
 * Shake128 absorbs its whole seed in the constructor, after which each read continues where the
 * previous one stopped.
 */
#include "proxycore/tunnel/crypto.h"

#include <cstring>
#include <mutex>

#include <mbedtls/aes.h>
#include <mbedtls/chachapoly.h>
#include <mbedtls/gcm.h>
#include <mbedtls/hkdf.h>
#include <mbedtls/md.h>
#include <mbedtls/md5.h>
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>
#include <psa/crypto.h>

// The tunnels share the library across threads: a build that lost the override header must
// not compile.
#if !defined(MBEDTLS_THREADING_C) || !defined(MBEDTLS_THREADING_PTHREAD)
#error "mbedTLS must be built with proxycore/tunnel/mbedtls_user_config.h (threading on)"
#endif

namespace proxycore::tunnel {

namespace {

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
// For an empty string &s[0] points at the terminator, so a zero-length output is still a valid
// pointer.
unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(&s[0]); }

}  // namespace

bool CryptoInit() {
    // psa_crypto_init is not safe to race with itself; later calls only read the answer.
    static std::once_flag once;
    // Static, so the lambda can set it without a capture. call_once makes the write visible to
    // each thread that returns from it.
    static bool ready = false;
    std::call_once(once, [] { ready = psa_crypto_init() == PSA_SUCCESS; });
    return ready;
}

bool RandomBytes(void* out, size_t size) {
    // PSA's generator fails until its core has started, so starting it here frees callers from any
    // order of calls.
    if (!CryptoInit()) return false;
    return psa_generate_random(static_cast<uint8_t*>(out), size) == PSA_SUCCESS;
}

// The result is 16 raw bytes, not hex text. A digest is never empty, so an empty string can only
// mean failure.
std::string Md5(std::string_view data) {
    std::string out(16, '\0');
    if (mbedtls_md5(Bytes(data), data.size(), Bytes(out)) != 0) return {};
    return out;
}

std::string Sha1(std::string_view data) {
    std::string out(20, '\0');
    if (mbedtls_sha1(Bytes(data), data.size(), Bytes(out)) != 0) return {};
    return out;
}

std::string Sha224(std::string_view data) {
    // The same routine serves both digests, chosen by its last argument. The buffer has room for
    // the larger one and is then cut to the 28 bytes of SHA-224.
    std::string out(32, '\0');
    if (mbedtls_sha256(Bytes(data), data.size(), Bytes(out), 1) != 0) return {};
    out.resize(28);
    return out;
}

std::string Sha256(std::string_view data) {
    std::string out(32, '\0');
    if (mbedtls_sha256(Bytes(data), data.size(), Bytes(out), 0) != 0) return {};
    return out;
}

std::string HmacSha256(std::string_view key, std::string_view data) {
    std::string out(32, '\0');
    if (mbedtls_md_hmac(mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), Bytes(key), key.size(), Bytes(data),
                        data.size(), Bytes(out)) != 0)
        return {};
    return out;
}

// HKDF yields at most 255 digests, here 255 * 20 = 5100 bytes; a larger size fails and gives an
// empty string, as size 0 does. The library takes the salt before the key, the reverse of this
// signature.
std::string HkdfSha1(std::string_view key, std::string_view salt, std::string_view info, size_t size) {
    std::string out(size, '\0');
    if (size == 0 || mbedtls_hkdf(mbedtls_md_info_from_type(MBEDTLS_MD_SHA1), Bytes(salt), salt.size(), Bytes(key),
                                  key.size(), Bytes(info), info.size(), Bytes(out), size) != 0)
        return {};
    return out;
}

std::string Aes128EncryptBlock(std::string_view key, std::string_view block) {
    // The library takes bare pointers and reads 16 bytes from each, so the lengths have to be
    // checked here.
    if (key.size() != 16 || block.size() != 16) return {};
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    std::string out(16, '\0');
    bool ok = mbedtls_aes_setkey_enc(&aes, Bytes(key), 128) == 0 &&
              mbedtls_aes_crypt_ecb(&aes, MBEDTLS_AES_ENCRYPT, Bytes(block), Bytes(out)) == 0;
    // Reached on success and failure alike; it also wipes the expanded key from the stack.
    mbedtls_aes_free(&aes);
    return ok ? out : std::string();
}

uint32_t Crc32(std::string_view data) {
    // IEEE polynomial, reflected; the table is built once and only read afterwards.
    static const auto table = [] {
        struct Table { uint32_t v[256]; } t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Each entry is its index pushed through eight single-bit steps. Index 128 shifts down
            // to 1 in seven steps, and the eighth turns it into 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t.v[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : data) crc = table.v[(crc ^ b) & 0xFF] ^ (crc >> 8);
    // The final inversion undoes the initial one when there is no data, so empty input gives 0.
    return crc ^ 0xFFFFFFFFu;
}

uint32_t Fnv1a32(std::string_view data) {
    uint32_t h = 0x811C9DC5u;
    for (unsigned char b : data) {
        // The XOR comes before the multiplication, which is what makes this FNV-1a and not FNV-1.
        // The product wraps modulo 2^32 by design, and empty input returns the starting value.
        h ^= b;
        h *= 0x01000193u;
    }
    return h;
}

// Shadowsocks also takes its salt length from this size, so a change here alters what goes on the
// wire.
size_t AeadKeySize(AeadKind kind) {
    switch (kind) {
    case AeadKind::Aes128Gcm: return 16;
    case AeadKind::Aes192Gcm: return 24;
    case AeadKind::Aes256Gcm: return 32;
    case AeadKind::ChaCha20Poly1305: return 32;
    }
    return 0;
}

// Both contexts are initialised whatever the kind, so the destructor can free both without knowing
// which one was keyed.
struct AeadCipher::State {
    AeadKind kind = AeadKind::Aes128Gcm;
    bool keyed = false;
    mbedtls_gcm_context gcm;
    mbedtls_chachapoly_context chacha;
    State() {
        mbedtls_gcm_init(&gcm);
        mbedtls_chachapoly_init(&chacha);
    }
    ~State() {
        mbedtls_gcm_free(&gcm);
        mbedtls_chachapoly_free(&chacha);
    }
};

AeadCipher::AeadCipher() : state(std::make_unique<State>()) {}
// Defaulted here and not in the header, because unique_ptr needs the complete State to delete it.
AeadCipher::~AeadCipher() = default;

bool AeadCipher::SetKey(AeadKind kind, std::string_view key) {
    // Cleared first, so a failed change of key leaves the cipher refusing work instead of carrying
    // on under the old key.
    state->keyed = false;
    if (key.size() != AeadKeySize(kind)) return false;
    state->kind = kind;
    int rc = kind == AeadKind::ChaCha20Poly1305
                 ? mbedtls_chachapoly_setkey(&state->chacha, Bytes(key))
                 : mbedtls_gcm_setkey(&state->gcm, MBEDTLS_CIPHER_ID_AES, Bytes(key),
                                      static_cast<unsigned>(key.size() * 8));
    state->keyed = rc == 0;
    return state->keyed;
}

// The nonce must point at 12 bytes and must not repeat under one key. With 5 bytes in out and 2 of
// plaintext, out grows to 5 + 2 + 16 = 23: ciphertext at 5, tag at 7. Neither plain nor aad may
// view out, since the resize can move its memory.
bool AeadCipher::Seal(const uint8_t* nonce, std::string_view plain, std::string_view aad, std::string& out) {
    if (!state->keyed) return false;
    size_t at = out.size();
    out.resize(at + plain.size() + kAeadTagSize);
    unsigned char* dst = Bytes(out) + at;
    unsigned char* tag = dst + plain.size();
    int rc = state->kind == AeadKind::ChaCha20Poly1305
                 ? mbedtls_chachapoly_encrypt_and_tag(&state->chacha, plain.size(), nonce, Bytes(aad), aad.size(),
                                                      Bytes(plain), dst, tag)
                 : mbedtls_gcm_crypt_and_tag(&state->gcm, MBEDTLS_GCM_ENCRYPT, plain.size(), nonce, kAeadNonceSize,
                                             Bytes(aad), aad.size(), Bytes(plain), dst, kAeadTagSize, tag);
    if (rc != 0) {
        out.resize(at);
        return false;
    }
    return true;
}

bool AeadCipher::Open(const uint8_t* nonce, std::string_view sealed, std::string_view aad, std::string& out) {
    // The size test also keeps the subtraction below from wrapping. Exactly 16 bytes is legal: a
    // tag over an empty plaintext.
    if (!state->keyed || sealed.size() < kAeadTagSize) return false;
    size_t size = sealed.size() - kAeadTagSize;
    size_t at = out.size();
    out.resize(at + size);
    unsigned char* dst = Bytes(out) + at;
    const unsigned char* tag = Bytes(sealed) + size;
    int rc = state->kind == AeadKind::ChaCha20Poly1305
                 ? mbedtls_chachapoly_auth_decrypt(&state->chacha, size, nonce, Bytes(aad), aad.size(), tag,
                                                   Bytes(sealed), dst)
                 : mbedtls_gcm_auth_decrypt(&state->gcm, size, nonce, kAeadNonceSize, Bytes(aad), aad.size(), tag,
                                            kAeadTagSize, Bytes(sealed), dst);
    if (rc != 0) {
        // Drops whatever was written for the unverified message and keeps what the caller already
        // had in out.
        out.resize(at);
        return false;
    }
    return true;
}

namespace {

constexpr size_t kShakeRate = 168;  // SHAKE128: 1600-bit state, 256-bit capacity

// n must be 1 to 63, since a shift by 64 is undefined. The callers pass 1 or an entry of
// kRotation, which runs from 1 to 62.
uint64_t Rotl(uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

// Permutes the 25 lanes in place, with column x of row y at st[x + 5 * y]. The steps of a round do
// not commute, so their order is part of the standard.
void KeccakF1600(uint64_t st[25]) {
    static const uint64_t kRound[24] = {
        0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
        0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
        0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
        0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
        0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
        0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};
    static const int kRotation[24] = {1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 2, 14,
                                      27, 41, 56, 8, 25, 43, 62, 18, 39, 61, 20, 44};
    static const int kLane[24] = {10, 7, 11, 17, 18, 3, 5, 16, 8, 21, 24, 4,
                                  15, 23, 19, 13, 12, 2, 20, 14, 22, 9, 6, 1};
    uint64_t bc[5];
    for (int round = 0; round < 24; ++round) {
        // All five column parities are taken before any lane changes; the loop below mixes the
        // parities of two neighbouring columns into each column.
        for (int i = 0; i < 5; ++i) bc[i] = st[i] ^ st[i + 5] ^ st[i + 10] ^ st[i + 15] ^ st[i + 20];
        for (int i = 0; i < 5; ++i) {
            uint64_t t = bc[(i + 4) % 5] ^ Rotl(bc[(i + 1) % 5], 1);
            for (int j = 0; j < 25; j += 5) st[j + i] ^= t;
        }
        // Rotates and moves lanes along one cycle, carrying the displaced lane in t: st[1] goes to
        // st[10] rotated by 1, the old st[10] to st[7] rotated by 3. Lane 0 stays put.
        uint64_t t = st[1];
        for (int i = 0; i < 24; ++i) {
            int j = kLane[i];
            bc[0] = st[j];
            st[j] = Rotl(t, kRotation[i]);
            t = bc[0];
        }
        for (int j = 0; j < 25; j += 5) {
            // The row is copied first because each lane needs the old values of the next two.
            for (int i = 0; i < 5; ++i) bc[i] = st[j + i];
            for (int i = 0; i < 5; ++i) st[j + i] ^= (~bc[(i + 1) % 5]) & bc[(i + 2) % 5];
        }
        st[0] ^= kRound[round];
    }
}

// Bytes fill a lane from its low end, whatever the host's byte order: byte 9 lands in lane 1,
// shifted by 8.
void XorByte(uint64_t st[25], size_t at, uint8_t b) { st[at / 8] ^= uint64_t(b) << (8 * (at % 8)); }

}  // namespace

Shake128::Shake128(std::string_view seed) {
    size_t at = 0;
    for (unsigned char b : seed) {
        XorByte(lanes, at++, b);
        // Permuting as soon as a block is full keeps at below 168, so the padding has room. A
        // 168-byte seed gets a further block holding padding alone.
        if (at == kShakeRate) {
            KeccakF1600(lanes);
            at = 0;
        }
    }
    XorByte(lanes, at, 0x1F);  // SHAKE domain bits and the first padding bit
    // XOR matters when at is 167: both padding marks then share the last byte, giving 0x9F.
    XorByte(lanes, kShakeRate - 1, 0x80);
    KeccakF1600(lanes);
    offset = 0;
}

void Shake128::Squeeze(uint8_t* out, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        // The next block is made when a byte of it is needed, so the way reads are split does not
        // change the stream: three reads of 2 bytes equal one of 6.
        if (offset == kShakeRate) {
            KeccakF1600(lanes);
            offset = 0;
        }
        out[i] = static_cast<uint8_t>(lanes[offset / 8] >> (8 * (offset % 8)));
        ++offset;
    }
}

uint16_t Shake128::NextUint16() {
    uint8_t b[2];
    Squeeze(b, 2);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

}  // namespace proxycore::tunnel
