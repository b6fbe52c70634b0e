#pragma once
// VMess with the AEAD header (alterId 0): the sealed request header the client sends first,
// the sealed response header it reads back, and the body chunk codec both directions use.
// The legacy MD5/AES-CFB header (alterId above 0) and the aes-128-cfb body are refused.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "proxycore/tunnel/crypto.h"
#include "proxycore/tunnel/target_address.h"

namespace proxycore::tunnel {

enum class VmessSecurity : uint8_t { Aes128Gcm = 3, ChaCha20Poly1305 = 4, None = 5, Zero = 6 };

// Body options of the request header.
constexpr uint8_t kVmessChunkStream = 0x01;
constexpr uint8_t kVmessChunkMasking = 0x04;
constexpr uint8_t kVmessGlobalPadding = 0x08;

// "auto" and "aes-128-gcm" to AES-128-GCM, "chacha20-poly1305" (or "chacha20-ietf-poly1305"),
// "none", "zero", any case. False with a reason for an alterId above 0 (the legacy header)
// and for every other security, aes-128-cfb among them.
bool VmessChooseSecurity(std::string_view name, int alterId, VmessSecurity& security, std::string& error);
// The options common clients send for a security: chunk stream and masking, plus padding for
// the sealed securities; "zero" sends none at all and its body goes as it is.
uint8_t VmessDefaultOptions(VmessSecurity security);

// MD5(uuid bytes + the format's fixed salt).
std::string VmessCmdKey(std::string_view uuidBytes);
// The format's KDF: HMAC-SHA256 keyed "VMess AEAD KDF", with each path element wrapped as one
// more HMAC layer around the previous one; 32 bytes.
std::string VmessKdf(std::string_view key, std::initializer_list<std::string_view> path);
// AES-128 of [time 8][random 4][CRC32 4] under KDF(cmdKey, "AES Auth ID Encryption").
std::string VmessAuthId(std::string_view cmdKey, int64_t unixTime, uint32_t random);

// Everything random in one request; filled from the system's generator by
// VmessRandomInputs, or fixed by tests.
struct VmessRequestInputs {
    std::string bodyKey;          // 16 bytes
    std::string bodyIv;           // 16 bytes
    uint8_t responseAuth = 0;
    std::string padding;          // 0..15 bytes between address and checksum
    int64_t unixTime = 0;
    uint32_t authRandom = 0;
    std::string connectionNonce;  // 8 bytes
};
bool VmessRandomInputs(int64_t unixTime, VmessRequestInputs& inputs);

// The plaintext request header, checksum included; empty when the target cannot be written.
std::string VmessPlainHeader(const VmessRequestInputs& in, VmessSecurity security, uint8_t options,
                             const TunnelTarget& target);
// [auth id 16][sealed length 2+16][connection nonce 8][sealed header]; empty on failure.
std::string VmessSealHeader(std::string_view cmdKey, const VmessRequestInputs& in, std::string_view plainHeader);

// Response key and IV from the request's: the first 16 bytes of SHA-256 of each.
std::string VmessResponseKey(std::string_view bodyKey);
std::string VmessResponseIv(std::string_view bodyIv);

constexpr size_t kVmessMaxChunkPayload = 8192 - 2 - kAeadTagSize - 64;  // a chunk fits 8 KiB

// Body chunks: [2-byte size, masked][payload sealed with nonce BE16(counter)+iv[2..12]]
// [padding]; the 16-bit counter wraps, as the format's does. "zero" passes bytes through.
class VmessBodyWriter {
public:
    bool Init(VmessSecurity security, uint8_t options, std::string_view key, std::string_view iv);
    bool Seal(std::string_view data, std::string& out);
    // The empty chunk that tells the peer no more data follows.
    bool SealEnd(std::string& out);

private:
    bool SealChunk(std::string_view data, std::string& out);

    VmessSecurity security = VmessSecurity::None;
    uint8_t options = 0;
    AeadCipher cipher;
    std::string iv;
    Shake128 mask{""};
    uint16_t counter = 0;
    bool ready = false;
};

class VmessBodyReader {
public:
    bool Init(VmessSecurity security, uint8_t options, std::string_view key, std::string_view iv);
    // Appends the payload of every completed chunk; false once the stream is broken.
    bool Feed(std::string_view bytes, std::string& out);
    bool Ended() const { return ended; }
    const std::string& Error() const { return error; }

private:
    bool Fail(const char* why);

    VmessSecurity security = VmessSecurity::None;
    uint8_t options = 0;
    AeadCipher cipher;
    std::string iv;
    Shake128 mask{""};
    uint16_t counter = 0;
    std::string pending;
    size_t chunkSize = 0;  // size field of the chunk being read; 0 before it is known
    size_t padding = 0;
    bool haveSize = false;
    bool ended = false;
    bool ready = false;
    std::string error;
};

// The client's view of the server's bytes: the sealed response header (checked against the
// request's response auth byte), then the body.
class VmessResponseReader {
public:
    bool Init(VmessSecurity security, uint8_t options, const VmessRequestInputs& request);
    bool Feed(std::string_view bytes, std::string& out);
    bool HeaderDone() const { return headerDone; }
    bool Ended() const { return body.Ended(); }
    const std::string& Error() const { return error.empty() ? body.Error() : error; }

private:
    bool Fail(const char* why);

    std::string key;
    std::string iv;
    uint8_t responseAuth = 0;
    std::string pending;
    size_t headerSize = 0;  // 0 until the sealed length has been read
    bool headerDone = false;
    bool ready = false;
    VmessBodyReader body;
    std::string error;
};

}  // namespace proxycore::tunnel
