// VMess AEAD: KDF, auth id, sealed request header and body chunks against make_vectors.py;
// the response read in any pieces; the 16-bit chunk counter's wrap; forged input refused.
#include "proxycore/tunnel/trojan_vless.h"
#include "proxycore/tunnel/vmess_aead.h"
#include "tests/tunnel/vectors.h"

using namespace proxycore::tunnel;
using tunnel_test::Hex;
using tunnel_test::Pattern;
using tunnel_test::Split;
using tunnel_test::V;

namespace {

// The names are also part of the vector names "vmess.<name>.", so they must be spelled as the
// vector file has them.
const std::pair<const char*, VmessSecurity> kSecurities[] = {
    {"aes-128-gcm", VmessSecurity::Aes128Gcm},
    {"chacha20-poly1305", VmessSecurity::ChaCha20Poly1305},
    {"none", VmessSecurity::None},
    {"zero", VmessSecurity::Zero},
};

// Gathers the fixed values that are random in a real connection, so that headers and bodies come
// out the same on each run and can be compared byte for byte.
VmessRequestInputs VectorInputs() {
    VmessRequestInputs in;
    in.bodyKey = V("vmess.bodykey");
    in.bodyIv = V("vmess.bodyiv");
    // If the vector is missing, V returns an empty string, and index 0 of that is the null
    // character, so this reads 0 while the test is marked as failed.
    in.responseAuth = uint8_t(V("vmess.responseauth")[0]);
    in.padding = V("vmess.padding");
    const std::string t = V("vmess.time"), r = V("vmess.authrandom");
    // Folds the bytes in high byte first: 01 02 gives 0x0102 = 258. This relies on both numbers
    // being zero in a new VmessRequestInputs, and on unsigned char, since a signed byte of 0x80 or
    // more would set the upper bits.
    for (unsigned char b : t) in.unixTime = (in.unixTime << 8) | b;
    for (unsigned char b : r) in.authRandom = (in.authRandom << 8) | b;
    in.connectionNonce = V("vmess.nonce");
    return in;
}

// An alterId other than 0 is refused even with a good name, and "auto" must resolve to
// AES-128-GCM. The {} in the refused rows is a filler that is not compared.
TEST(Vmess, SecurityNamesAndAlterId) {
    struct Case { const char* name; int alterId; bool ok; VmessSecurity expected; };
    const Case cases[] = {
        {"auto", 0, true, VmessSecurity::Aes128Gcm},
        {"AES-128-GCM", 0, true, VmessSecurity::Aes128Gcm},
        {"chacha20-poly1305", 0, true, VmessSecurity::ChaCha20Poly1305},
        {"chacha20-ietf-poly1305", 0, true, VmessSecurity::ChaCha20Poly1305},
        {"none", 0, true, VmessSecurity::None},
        {"zero", 0, true, VmessSecurity::Zero},
        {"aes-128-cfb", 0, false, {}},
        {"aes-128-ctr", 0, false, {}},
        {"legacy", 0, false, {}},
        {"", 0, false, {}},
        {"auto", 1, false, {}},
        {"aes-128-gcm", 64, false, {}},
    };
    for (const Case& c : cases) {
        VmessSecurity s{};
        std::string error;
        EXPECT_EQ(VmessChooseSecurity(c.name, c.alterId, s, error), c.ok) << c.name << " " << c.alterId;
        if (c.ok) {
            EXPECT_EQ(s, c.expected) << c.name;
        } else {
            // A refusal has to come with a reason in error.
            EXPECT_FALSE(error.empty()) << c.name;
        }
    }
}

// Checks the derivation from the bottom up: the command key from the UUID, then the KDF with paths
// of one, none and three elements, then the auth id built on them. The first mismatch points to
// the step that broke.
TEST(Vmess, KeysAndAuthIdMatchKnownAnswers) {
    const std::string cmdKey = VmessCmdKey(V("vless.uuid"));
    EXPECT_EQ(Hex(cmdKey), Hex(V("vmess.cmdkey")));
    EXPECT_EQ(Hex(VmessKdf(cmdKey, {"AES Auth ID Encryption"})), Hex(V("vmess.kdf.auth")));
    EXPECT_EQ(Hex(VmessKdf("key", {})), Hex(V("vmess.kdf.empty")));
    // A path element longer than a block is hashed by the layer below first.
    EXPECT_EQ(Hex(VmessKdf("key", {std::string(100, 'L'), "second", "third"})), Hex(V("vmess.kdf.long")));
    const VmessRequestInputs in = VectorInputs();
    EXPECT_EQ(Hex(VmessAuthId(cmdKey, in.unixTime, in.authRandom)), Hex(V("vmess.authid")));

    Shake128 shake(V("vmess.bodyiv"));
    std::string stream(400, '\0');
    // The reads end at 3, 203 and 400, so the second crosses the block end at 168 and the third
    // the one at 336. The joined output must equal one continuous stream, whatever the sizes asked
    // for.
    shake.Squeeze(reinterpret_cast<uint8_t*>(&stream[0]), 3);  // pieces across the 168-byte blocks
    shake.Squeeze(reinterpret_cast<uint8_t*>(&stream[3]), 200);
    shake.Squeeze(reinterpret_cast<uint8_t*>(&stream[203]), 197);
    EXPECT_EQ(Hex(stream), Hex(V("vmess.shake")));
}

TEST(Vmess, RequestHeaderAndBodyMatchKnownAnswers) {
    const std::string cmdKey = VmessCmdKey(V("vless.uuid"));
    const VmessRequestInputs in = VectorInputs();
    for (const auto& [name, security] : kSecurities) {
        const std::string n = name;
        const uint8_t options = VmessDefaultOptions(security);
        // The header is built with the full default options, padding included where it is a
        // default; the bit is cleared just for the body writer below.
        const std::string plain = VmessPlainHeader(in, security, options, {"example.com", 443});
        EXPECT_EQ(Hex(plain), Hex(V("vmess." + n + ".plainheader"))) << name;
        EXPECT_EQ(Hex(VmessSealHeader(cmdKey, in, plain)), Hex(V("vmess." + n + ".sealedheader"))) << name;

        // Padding bytes are random, so the exact body is checked without the padding option.
        VmessBodyWriter writer;
        ASSERT_TRUE(writer.Init(security, options & ~kVmessGlobalPadding, in.bodyKey, in.bodyIv)) << name;
        std::string body;
        ASSERT_TRUE(writer.Seal(V("vmess.requestdata"), body));
        // The end goes into the same string as the data, so the body vector covers the closing
        // chunk as well.
        ASSERT_TRUE(writer.SealEnd(body));
        EXPECT_EQ(Hex(body), Hex(V("vmess." + n + ".body"))) << name;
    }
}

TEST(Vmess, ResponseIsReadInAnyPieces) {
    const VmessRequestInputs in = VectorInputs();
    for (const auto& [name, security] : kSecurities) {
        const std::string response = V("vmess." + std::string(name) + ".response");
        for (uint32_t seed = 0; seed < 20; ++seed) {
            VmessResponseReader reader;
            // The reader needs the request's own inputs, because the response is tied to the keys
            // and the auth byte that the request sent.
            ASSERT_TRUE(reader.Init(security, VmessDefaultOptions(security), in));
            std::string out;
            // Odd seeds cut pieces of at most 5 bytes, which split sizes and tags; even seeds
            // allow up to 900, enough to bring header and chunks together.
            for (std::string_view piece : Split(response, seed, seed % 2 ? 5 : 900))
                ASSERT_TRUE(reader.Feed(piece, out)) << name << " seed " << seed << ": " << reader.Error();
            EXPECT_TRUE(reader.HeaderDone());
            EXPECT_EQ(Hex(out), Hex(V("vmess.responsedata"))) << name << " seed " << seed;
            // "zero" has no chunks, so no end chunk either: the connection's end is the end.
            EXPECT_EQ(reader.Ended(), security != VmessSecurity::Zero) << name;
        }
    }
}

TEST(Vmess, PaddedBodyRoundTrips) {
    std::mt19937 rng(3);
    for (const auto& [name, security] : kSecurities) {
        // The iv is pattern bytes 20 to 35 and the key bytes 0 to 15, so mixing the two up cannot
        // go unnoticed.
        const std::string key = Pattern(16), iv = Pattern(40).substr(20, 16);
        VmessBodyWriter writer;
        VmessBodyReader reader;
        ASSERT_TRUE(writer.Init(security, VmessDefaultOptions(security), key, iv));
        // Both sides must start from the same security, options, key and iv. With random padding
        // on the wire there is no fixed answer to compare with, so the reader is the check.
        ASSERT_TRUE(reader.Init(security, VmessDefaultOptions(security), key, iv));
        std::string wire, sent, got;
        // Covers one byte, exactly one full chunk, one byte more (which needs a second chunk), and
        // several chunks. The closing size 0 must be accepted and add nothing to the plaintext.
        for (size_t size : {size_t(1), kVmessMaxChunkPayload, kVmessMaxChunkPayload + 1, size_t(40000), size_t(0)}) {
            std::string data(size, '\0');
            for (char& c : data) c = char(rng());
            ASSERT_TRUE(writer.Seal(data, wire));
            sent += data;
        }
        ASSERT_TRUE(writer.SealEnd(wire));
        for (std::string_view piece : Split(wire, 11, 2500)) ASSERT_TRUE(reader.Feed(piece, got)) << name;
        EXPECT_TRUE(got == sent) << name;
        EXPECT_EQ(reader.Ended(), security != VmessSecurity::Zero) << name;
    }
}

TEST(Vmess, ChunkCounterWrapsAtSixteenBits) {
    // Without masking every chunk of the same byte is [size][sealed byte]: chunk 65536 must
    // reuse chunk 0's nonce and so repeat its bytes, as a peer with a 16-bit counter expects.
    const std::string key = Pattern(16), iv = Pattern(16);
    for (VmessSecurity security : {VmessSecurity::Aes128Gcm, VmessSecurity::ChaCha20Poly1305}) {
        VmessBodyWriter writer;
        // With kVmessChunkStream as the sole option, sizes are neither masked nor padded, so equal
        // nonces show up as equal bytes.
        ASSERT_TRUE(writer.Init(security, kVmessChunkStream, key, iv));
        std::string wire;
        // 65537 calls give chunks 0 to 65536, the last being the first one after the wrap.
        for (int i = 0; i < 65537; ++i) ASSERT_TRUE(writer.Seal("x", wire));
        // Two size bytes, one data byte and the tag: with a 16-byte tag that is 19 bytes, so chunk
        // 65536 starts at 65536 * 19 = 1245184.
        const size_t chunk = 2 + 1 + kAeadTagSize;
        ASSERT_EQ(wire.size(), 65537 * chunk);
        EXPECT_EQ(Hex(wire.substr(0, chunk)), Hex(wire.substr(65536 * chunk, chunk)));
        // Neighbouring chunks must differ; otherwise a nonce that did not move at all would pass
        // the comparison above.
        EXPECT_NE(Hex(wire.substr(0, chunk)), Hex(wire.substr(chunk, chunk)));
        VmessBodyReader reader;
        ASSERT_TRUE(reader.Init(security, kVmessChunkStream, key, iv));
        std::string got;
        // The reader has to wrap at the same chunk as the writer, or the last tag would not match.
        ASSERT_TRUE(reader.Feed(wire, got)) << reader.Error();
        EXPECT_EQ(got, std::string(65537, 'x'));
    }
}

TEST(Vmess, ForgedOrForeignResponsesAreRefused) {
    const VmessRequestInputs in = VectorInputs();
    const std::string response = V("vmess.aes-128-gcm.response");
    // The sealed length takes 2 + 16 = 18 bytes and the sealed header 7 + 16 = 23, so the body
    // starts at offset 41. Offset 1 is thus in the length, 20 in the header, 42 in the first
    // chunk's size and 46 past that size, in its body.
    const size_t headerEnd = 18 + 7 + 16;
    struct Case { const char* what; size_t flip; uint8_t responseAuth; };
    const Case cases[] = {
        {"length flipped", 1, in.responseAuth},
        {"header flipped", 20, in.responseAuth},
        {"first chunk size flipped", headerEnd + 1, in.responseAuth},
        {"first chunk body flipped", headerEnd + 5, in.responseAuth},
        {"another request's auth byte", std::string::npos, uint8_t(in.responseAuth + 1)},
    };
    for (const Case& c : cases) {
        VmessRequestInputs request = in;
        request.responseAuth = c.responseAuth;
        std::string stream = response;
        // npos marks the case whose bytes stay intact: its tags all match, and it must be refused
        // because the reader expects an auth byte one higher. The uint8_t cast in the table lets
        // 255 wrap to 0.
        if (c.flip != std::string::npos) stream[c.flip] ^= 0x10;
        VmessResponseReader reader;
        ASSERT_TRUE(reader.Init(VmessSecurity::Aes128Gcm, VmessDefaultOptions(VmessSecurity::Aes128Gcm), request));
        std::string out;
        bool ok = true;
        for (std::string_view piece : Split(stream, 2, 50)) ok = ok && reader.Feed(piece, out);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_FALSE(reader.Error().empty()) << c.what;
        // Once refused, the reader must refuse further input, whatever it holds.
        EXPECT_FALSE(reader.Feed("more", out)) << c.what;
    }

    // A size below the tag cannot hold a sealed chunk.
    VmessBodyReader reader;
    ASSERT_TRUE(reader.Init(VmessSecurity::Aes128Gcm, kVmessChunkStream, Pattern(16), Pattern(16)));
    std::string out;
    // Without masking, 00 05 reads as size 5, less than the 16-byte tag. The reader must refuse it
    // instead of taking the five bytes as a chunk.
    EXPECT_FALSE(reader.Feed(std::string("\x00\x05" "abcde", 7), out));
}

// Both calls use the same time, so a difference between a and b can come only from the random
// source.
TEST(Vmess, RandomInputsAreFreshAndInRange) {
    VmessRequestInputs a, b;
    ASSERT_TRUE(VmessRandomInputs(1700000000, a));
    ASSERT_TRUE(VmessRandomInputs(1700000000, b));
    EXPECT_EQ(a.bodyKey.size(), 16u);
    EXPECT_EQ(a.bodyIv.size(), 16u);
    EXPECT_EQ(a.connectionNonce.size(), 8u);
    EXPECT_LE(a.padding.size(), 15u);
    EXPECT_NE(a.bodyKey, b.bodyKey);
    EXPECT_NE(a.connectionNonce, b.connectionNonce);
    const std::string cmdKey = VmessCmdKey(std::string(16, 'u'));
    // An empty plain header cannot be sealed, and a target without a host gives no plain header.
    // Both return an empty string, so a refused target passed on to VmessSealHeader stays empty.
    EXPECT_EQ(VmessSealHeader(cmdKey, a, ""), "");
    EXPECT_EQ(VmessPlainHeader(a, VmessSecurity::None, 0, {"", 443}), "");
}

}  // namespace
