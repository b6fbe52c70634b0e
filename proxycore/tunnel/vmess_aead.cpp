/*
 * Builds the sealed request header of a VMess connection, cuts body data into length-prefixed
 * chunks, and undoes both formats for the bytes the server returns. One set of random inputs feeds
 * the plain header, which is then sealed under keys derived from the command key; hashes of its
 * body key and IV open the response. The response reader gets through its header first and hands
 * everything after it to a body reader. Body writer and reader must draw from equal mask streams
 * and count chunks in the same order, so Init comes first, and a reader that has failed refuses
 * input until the next Init.
 */
#include "proxycore/tunnel/vmess_aead.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace proxycore::tunnel {

namespace {

constexpr size_t kKdfBlock = 64;  // every layer's block size is SHA-256's
constexpr size_t kMaxResponseHeader = 4 + 255;  // fixed part and a command of at most 255 bytes

void AppendBe16(uint32_t v, std::string& out) {
    out += char((v >> 8) & 0xFF);
    out += char(v & 0xFF);
}

void AppendBe32(uint32_t v, std::string& out) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}

uint16_t ReadBe16(const char* p) { return uint16_t((uint8_t(p[0]) << 8) | uint8_t(p[1])); }

// Level 0 is HMAC-SHA256 keyed with the root label; level n is an HMAC whose hash function is
// level n-1, keyed with path[n-1]. Go's nested hmac.New builds exactly this.
std::string KdfHash(const std::vector<std::string_view>& path, size_t level, std::string_view message) {
    if (level == 0) return HmacSha256("VMess AEAD KDF", message);
    std::string key(path[level - 1]);
    // HMAC shortens a key longer than its block with its own hash, which here is the level below.
    // Shorter keys, and the 32-byte result of that hash, are filled up with zeros to 64 bytes.
    if (key.size() > kKdfBlock) key = KdfHash(path, level - 1, key);
    key.resize(kKdfBlock, '\0');
    std::string inner(kKdfBlock, '\0');
    std::string outer(kKdfBlock, '\0');
    for (size_t i = 0; i < kKdfBlock; ++i) {
        inner[i] = char(key[i] ^ 0x36);
        outer[i] = char(key[i] ^ 0x5C);
    }
    inner.append(message.data(), message.size());
    // Each level runs the one below twice, once for the inner and once for the outer hash, so a
    // path of three elements ends in 2 * 2 * 2 = 8 HMAC runs at level 0.
    outer += KdfHash(path, level - 1, inner);
    return KdfHash(path, level - 1, outer);
}

std::string Kdf16(std::string_view key, std::initializer_list<std::string_view> path) {
    return VmessKdf(key, path).substr(0, 16);
}

std::string Kdf12(std::string_view key, std::initializer_list<std::string_view> path) {
    return VmessKdf(key, path).substr(0, kAeadNonceSize);
}

bool SealGcm(std::string_view key, std::string_view nonce, std::string_view plain, std::string_view aad,
             std::string& out) {
    AeadCipher cipher;
    // The nonce size is tested first because Seal gets a bare pointer and cannot tell a short
    // nonce from a full one.
    return nonce.size() == kAeadNonceSize && cipher.SetKey(AeadKind::Aes128Gcm, key) &&
           cipher.Seal(reinterpret_cast<const uint8_t*>(nonce.data()), plain, aad, out);
}

bool OpenGcm(std::string_view key, std::string_view nonce, std::string_view sealed, std::string& out) {
    AeadCipher cipher;
    return nonce.size() == kAeadNonceSize && cipher.SetKey(AeadKind::Aes128Gcm, key) &&
           cipher.Open(reinterpret_cast<const uint8_t*>(nonce.data()), sealed, {}, out);
}

bool Sealed(VmessSecurity s) { return s == VmessSecurity::Aes128Gcm || s == VmessSecurity::ChaCha20Poly1305; }

// The body passes as it is for "zero", and for "none" without the chunk stream option.
bool PassThrough(VmessSecurity s, uint8_t options) {
    return s == VmessSecurity::Zero || (s == VmessSecurity::None && !(options & kVmessChunkStream));
}

bool SetBodyKey(AeadCipher& cipher, VmessSecurity security, std::string_view key) {
    if (security == VmessSecurity::Aes128Gcm) return cipher.SetKey(AeadKind::Aes128Gcm, key);
    // ChaCha20 needs 32 bytes: MD5 of the key, then MD5 of that.
    const std::string first = Md5(key);
    return cipher.SetKey(AeadKind::ChaCha20Poly1305, first + Md5(first));
}

// The counter fills the first two bytes, high byte first, so chunk 258 starts its nonce with 01
// 02; the other ten are bytes 2 to 11 of the IV. The IV must hold at least 12 bytes, which both
// Init methods ensure by accepting 16 only.
void ChunkNonce(const std::string& iv, uint16_t counter, uint8_t nonce[kAeadNonceSize]) {
    nonce[0] = uint8_t(counter >> 8);
    nonce[1] = uint8_t(counter);
    for (size_t i = 2; i < kAeadNonceSize; ++i) nonce[i] = uint8_t(iv[i]);
}

}  // namespace

bool VmessChooseSecurity(std::string_view name, int alterId, VmessSecurity& security, std::string& error) {
    if (alterId != 0) {
        error = "vmess alterId must be 0: the legacy header is not supported";
        return false;
    }
    std::string lower(name);
    // The cast keeps tolower defined for bytes above 127, which would be negative where char is
    // signed.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "auto" || lower == "aes-128-gcm") security = VmessSecurity::Aes128Gcm;
    else if (lower == "chacha20-poly1305" || lower == "chacha20-ietf-poly1305") security = VmessSecurity::ChaCha20Poly1305;
    else if (lower == "none") security = VmessSecurity::None;
    else if (lower == "zero") security = VmessSecurity::Zero;
    else {
        error = "vmess security \"" + std::string(name.substr(0, 40)) + "\" is not supported";
        return false;
    }
    return true;
}

uint8_t VmessDefaultOptions(VmessSecurity security) {
    switch (security) {
    case VmessSecurity::Aes128Gcm:
    case VmessSecurity::ChaCha20Poly1305: return kVmessChunkStream | kVmessChunkMasking | kVmessGlobalPadding;
    case VmessSecurity::None: return kVmessChunkStream | kVmessChunkMasking;
    case VmessSecurity::Zero: return 0;
    }
    // Reached only for a value outside the enumerators, since every case above returns.
    return 0;
}

std::string VmessCmdKey(std::string_view uuidBytes) {
    // The empty result for a wrong size is caught later: VmessSealHeader refuses a command key
    // that is not 16 bytes.
    if (uuidBytes.size() != 16) return {};
    return Md5(std::string(uuidBytes) + "c48619fe-8f02-49e0-b9e9-edf763e17e21");
}

std::string VmessKdf(std::string_view key, std::initializer_list<std::string_view> path) {
    return KdfHash(std::vector<std::string_view>(path), path.size(), key);
}

std::string VmessAuthId(std::string_view cmdKey, int64_t unixTime, uint32_t random) {
    std::string plain;
    // The time goes out as eight big-endian bytes, high half first.
    AppendBe32(uint32_t(uint64_t(unixTime) >> 32), plain);
    AppendBe32(uint32_t(uint64_t(unixTime)), plain);
    AppendBe32(random, plain);
    // The checksum is computed over the 12 bytes so far before its own four are appended, which
    // makes exactly one 16-byte AES block.
    AppendBe32(Crc32(plain), plain);
    return Aes128EncryptBlock(Kdf16(cmdKey, {"AES Auth ID Encryption"}), plain);
}

bool VmessRandomInputs(int64_t unixTime, VmessRequestInputs& in) {
    // One draw of 61 bytes serves all the fields, so when the generator fails nothing in the
    // inputs has been changed. Offsets: key 0, IV 16, response byte 32, padding length 33, padding
    // 34, auth random 49, connection nonce 53.
    uint8_t buf[16 + 16 + 1 + 1 + 15 + 4 + 8];
    if (!RandomBytes(buf, sizeof buf)) return false;
    const char* p = reinterpret_cast<const char*>(buf);
    in.bodyKey.assign(p, 16);
    in.bodyIv.assign(p + 16, 16);
    in.responseAuth = buf[32];
    // The remainder keeps the length within 0 to 15: a byte of 37 gives 5 bytes of padding, and
    // the other 10 drawn for it go unused.
    in.padding.assign(p + 34, buf[33] % 16);
    in.unixTime = unixTime;
    in.authRandom = (uint32_t(buf[49]) << 24) | (uint32_t(buf[50]) << 16) | (uint32_t(buf[51]) << 8) | buf[52];
    in.connectionNonce.assign(p + 53, 8);
    return true;
}

std::string VmessPlainHeader(const VmessRequestInputs& in, VmessSecurity security, uint8_t options,
                             const TunnelTarget& target) {
    // Padding above 15 bytes would not fit the four bits its length gets in the header.
    if (in.bodyKey.size() != 16 || in.bodyIv.size() != 16 || in.padding.size() > 15) return {};
    // "zero" travels as "none" without options: the server then relays the body unframed.
    const uint8_t wireSecurity = uint8_t(security == VmessSecurity::Zero ? VmessSecurity::None : security);
    std::string h;
    h += char(1);  // version
    h += in.bodyIv;
    h += in.bodyKey;
    h += char(in.responseAuth);
    h += char(options);
    // Padding length sits in the high four bits and the security in the low four: 5 bytes of
    // padding with AES-128-GCM (3) give 0x53.
    h += char((in.padding.size() << 4) | wireSecurity);
    h += char(0);  // reserved
    h += char(1);  // TCP
    AppendPort(target.port, h);
    if (!AppendAddress(AddressStyle::VStyle, target, h)) return {};
    h += in.padding;
    // The hash covers everything before it, padding included, so it has to be the last field
    // added.
    AppendBe32(Fnv1a32(h), h);
    return h;
}

std::string VmessSealHeader(std::string_view cmdKey, const VmessRequestInputs& in, std::string_view plainHeader) {
    // An empty plain header is how VmessPlainHeader reports failure, so it stops here; 0xFFFF is
    // the most the two-byte length can state.
    if (cmdKey.size() != 16 || in.connectionNonce.size() != 8 || plainHeader.empty() || plainHeader.size() > 0xFFFF)
        return {};
    const std::string authId = VmessAuthId(cmdKey, in.unixTime, in.authRandom);
    if (authId.size() != 16) return {};
    const std::string& nonce = in.connectionNonce;
    std::string length;
    AppendBe16(uint32_t(plainHeader.size()), length);
    std::string out = authId;
    // The length is sealed apart from the header so that the server knows how much to wait for.
    // The auth id and nonce are part of every derivation path, which ties the keys to this one
    // request, and the auth id is also authenticated with both seals. A 60-byte header gives 16 +
    // 18 + 8 + 76 = 118 bytes in all.
    if (!SealGcm(Kdf16(cmdKey, {"VMess Header AEAD Key_Length", authId, nonce}),
                 Kdf12(cmdKey, {"VMess Header AEAD Nonce_Length", authId, nonce}), length, authId, out))
        return {};
    out += nonce;
    if (!SealGcm(Kdf16(cmdKey, {"VMess Header AEAD Key", authId, nonce}),
                 Kdf12(cmdKey, {"VMess Header AEAD Nonce", authId, nonce}), plainHeader, authId, out))
        return {};
    return out;
}

std::string VmessResponseKey(std::string_view bodyKey) { return Sha256(bodyKey).substr(0, 16); }
std::string VmessResponseIv(std::string_view bodyIv) { return Sha256(bodyIv).substr(0, 16); }

bool VmessBodyWriter::Init(VmessSecurity newSecurity, uint8_t newOptions, std::string_view key, std::string_view newIv) {
    ready = false;
    security = newSecurity;
    options = newOptions;
    counter = 0;
    if (key.size() != 16 || newIv.size() != 16) return false;
    iv.assign(newIv);
    // The mask stream depends on the IV alone, so a reader set up with the same IV draws the same
    // numbers without their being sent.
    mask = Shake128(iv);
    // Unsealed securities never touch the cipher, so they are ready without a key being set in it.
    ready = !Sealed(security) || SetBodyKey(cipher, security, key);
    return ready;
}

bool VmessBodyWriter::SealChunk(std::string_view data, std::string& out) {
    const bool sealed = Sealed(security);
    const bool masking = (options & kVmessChunkMasking) != 0;
    // Padding needs the mask stream; it is drawn before the size mask, as the reader expects.
    const size_t padding = sealed && masking && (options & kVmessGlobalPadding) ? mask.NextUint16() % 64 : 0;
    // The size counts payload, tag and padding but not its own two bytes: 100 bytes of data with a
    // padding draw of 70 (70 % 64 = 6) give 100 + 16 + 6 = 122.
    uint32_t size = uint32_t(data.size() + (sealed ? kAeadTagSize : 0) + padding);
    if (masking) size ^= mask.NextUint16();
    AppendBe16(size, out);
    if (sealed) {
        uint8_t nonce[kAeadNonceSize];
        // The counter moves on with every sealed chunk, so neighbouring chunks get different
        // nonces under the one key.
        ChunkNonce(iv, counter++, nonce);
        if (!cipher.Seal(nonce, data, {}, out)) return false;
    } else {
        out.append(data.data(), data.size());
    }
    if (padding > 0) {
        // Padding follows the tag and is outside the sealed data; the reader knows its length from
        // the mask stream and drops it.
        const size_t at = out.size();
        out.resize(at + padding);
        if (!RandomBytes(&out[at], padding)) return false;
    }
    return true;
}

bool VmessBodyWriter::Seal(std::string_view data, std::string& out) {
    if (!ready) return false;
    if (PassThrough(security, options)) {
        out.append(data.data(), data.size());
        return true;
    }
    // Empty input writes nothing at all: an empty chunk would tell the peer that the data is over,
    // which is left to SealEnd.
    while (!data.empty()) {
        const size_t size = std::min(data.size(), kVmessMaxChunkPayload);
        if (!SealChunk(data.substr(0, size), out)) return false;
        data.remove_prefix(size);
    }
    return true;
}

bool VmessBodyWriter::SealEnd(std::string& out) {
    if (!ready) return false;
    // A body passed through has no chunks and so no end mark; success is reported with nothing
    // appended.
    return PassThrough(security, options) || SealChunk({}, out);
}

bool VmessBodyReader::Init(VmessSecurity newSecurity, uint8_t newOptions, std::string_view key, std::string_view newIv) {
    ready = false;
    security = newSecurity;
    options = newOptions;
    counter = 0;
    pending.clear();
    haveSize = false;
    ended = false;
    error.clear();
    if (key.size() != 16 || newIv.size() != 16) return Fail("wrong key or IV size");
    iv.assign(newIv);
    mask = Shake128(iv);
    if (Sealed(security) && !SetBodyKey(cipher, security, key)) return Fail("cannot set the body key");
    ready = true;
    return true;
}

// Clearing ready makes every later Feed return false, because after a bad chunk the position in
// the stream, the mask and the counter can no longer be relied on.
bool VmessBodyReader::Fail(const char* why) {
    ready = false;
    error = why;
    pending.clear();
    return false;
}

bool VmessBodyReader::Feed(std::string_view bytes, std::string& out) {
    if (!ready) return false;
    if (ended) return true;  // the peer's bytes after its end chunk carry nothing for us
    if (PassThrough(security, options)) {
        out.append(bytes.data(), bytes.size());
        return true;
    }
    const bool sealed = Sealed(security);
    const bool masking = (options & kVmessChunkMasking) != 0;
    const size_t overhead = sealed ? kAeadTagSize : 0;
    pending.append(bytes.data(), bytes.size());
    // Consumed bytes are only counted here and erased once after the loop, which spares a move of
    // the buffer for every chunk.
    size_t used = 0;
    while (!ended) {
        const size_t have = pending.size() - used;
        const char* at = pending.data() + used;
        if (!haveSize) {
            // Both size bytes must be there before anything is drawn from the mask: a draw cannot
            // be taken back, and repeating it on the next Feed would put all later sizes out of
            // step.
            if (have < 2) break;
            // Kept in a member because the rest of the chunk may arrive only in a later Feed.
            padding = sealed && masking && (options & kVmessGlobalPadding) ? mask.NextUint16() % 64 : 0;
            size_t size = ReadBe16(at);
            if (masking) size ^= mask.NextUint16();
            used += 2;
            // A size with no room for payload is the end mark. With a tag of 16 and padding of 6,
            // 22 ends the body, 21 is refused below and 23 carries one byte.
            if (size == overhead + padding) {
                ended = true;
                break;
            }
            if (size < overhead + padding) return Fail("chunk shorter than its tag and padding");
            chunkSize = size;
            haveSize = true;
        } else {
            if (have < chunkSize) break;
            // The view leaves out the padding but keeps the tag, which Open needs: a chunk of 122
            // with 6 of padding passes 116 bytes and yields 100.
            const std::string_view body(at, chunkSize - padding);
            if (sealed) {
                uint8_t nonce[kAeadNonceSize];
                ChunkNonce(iv, counter++, nonce);
                if (!cipher.Open(nonce, body, {}, out)) return Fail("chunk failed authentication");
            } else {
                out.append(body.data(), body.size());
            }
            used += chunkSize;
            haveSize = false;
        }
    }
    // What remains is an unfinished size or chunk, which the next Feed completes.
    pending.erase(0, used);
    if (ended) pending.clear();
    return true;
}

bool VmessResponseReader::Init(VmessSecurity security, uint8_t options, const VmessRequestInputs& request) {
    ready = false;
    pending.clear();
    headerSize = 0;
    headerDone = false;
    error.clear();
    if (request.bodyKey.size() != 16 || request.bodyIv.size() != 16) return Fail("wrong key or IV size");
    key = VmessResponseKey(request.bodyKey);
    iv = VmessResponseIv(request.bodyIv);
    responseAuth = request.responseAuth;
    if (!body.Init(security, options, key, iv)) return Fail("cannot set the body key");
    ready = true;
    return true;
}

bool VmessResponseReader::Fail(const char* why) {
    ready = false;
    error = why;
    pending.clear();
    return false;
}

bool VmessResponseReader::Feed(std::string_view bytes, std::string& out) {
    if (!ready) return false;
    if (headerDone) return body.Feed(bytes, out);
    pending.append(bytes.data(), bytes.size());
    if (headerSize == 0) {
        // Too few bytes is not an error: true with nothing appended means that more input is
        // needed.
        if (pending.size() < 2 + kAeadTagSize) return true;
        std::string length;
        if (!OpenGcm(Kdf16(key, {"AEAD Resp Header Len Key"}), Kdf12(iv, {"AEAD Resp Header Len IV"}),
                     std::string_view(pending).substr(0, 2 + kAeadTagSize), length))
            return Fail("response header length failed authentication");
        // A nonzero size also marks this stage as done, so a later Feed goes straight to the
        // header; the check below keeps zero from getting through.
        headerSize = ReadBe16(length.data());
        // At least four bytes are required because the checks below read header[0] and header[3].
        if (headerSize < 4 || headerSize > kMaxResponseHeader) return Fail("response header length out of range");
        pending.erase(0, 2 + kAeadTagSize);
    }
    if (pending.size() < headerSize + kAeadTagSize) return true;
    std::string header;
    if (!OpenGcm(Kdf16(key, {"AEAD Resp Header Key"}), Kdf12(iv, {"AEAD Resp Header IV"}),
                 std::string_view(pending).substr(0, headerSize + kAeadTagSize), header))
        return Fail("response header failed authentication");
    if (uint8_t(header[0]) != responseAuth) return Fail("response header answers another request");
    // Byte 3 is the command's length: a value of 10 needs a header of at least 14 bytes. The
    // command itself is skipped.
    if (4 + size_t(uint8_t(header[3])) > header.size()) return Fail("response command longer than its header");
    headerDone = true;
    // Bytes that came along with the header already belong to the body, so they are copied out
    // before the buffer is released and are passed on in the same call.
    const std::string rest = pending.substr(headerSize + kAeadTagSize);
    pending.clear();
    pending.shrink_to_fit();
    return body.Feed(rest, out);
}

}  // namespace proxycore::tunnel
