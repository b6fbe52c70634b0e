// Shadowsocks AEAD: key schedule and sealed chunks against make_vectors.py, round trips with
// the peer's bytes cut anywhere, and refusal of forged, reordered and out-of-range frames.
#include "proxycore/tunnel/shadowsocks_aead.h"
#include "tests/tunnel/vectors.h"

using namespace proxycore::tunnel;
using tunnel_test::Hex;
using tunnel_test::Pattern;
using tunnel_test::Split;
using tunnel_test::V;

namespace {

// These names serve twice: as input to SsMethodFromName and as part of the vector names
// "ss.<method>.", so the spelling must match the vector file.
const char* const kMethods[] = {"aes-128-gcm", "aes-192-gcm", "aes-256-gcm", "chacha20-ietf-poly1305"};

// Uses EXPECT because ASSERT needs a function returning void. After an unknown name the test
// carries on with a zero-initialised kind and is still marked as failed.
AeadKind Kind(const char* method) {
    AeadKind kind{};
    EXPECT_TRUE(SsMethodFromName(method, kind)) << method;
    return kind;
}

// Names match without regard to case, and "chacha20-poly1305" is a second name for the ietf
// method. Stream ciphers, the 2022 methods and an empty name must be refused.
TEST(Shadowsocks, OnlyAeadMethodsAreAccepted) {
    const std::pair<const char*, bool> cases[] = {
        {"aes-128-gcm", true}, {"AES-192-GCM", true}, {"aes-256-gcm", true},
        {"chacha20-ietf-poly1305", true}, {"chacha20-poly1305", true},
        {"aes-256-cfb", false}, {"rc4-md5", false}, {"chacha20-ietf", false}, {"chacha20", false},
        {"xchacha20-ietf-poly1305", false}, {"2022-blake3-aes-128-gcm", false},
        {"2022-blake3-chacha20-poly1305", false}, {"none", false}, {"plain", false}, {"", false},
    };
    for (const auto& c : cases) {
        AeadKind kind{};
        EXPECT_EQ(SsMethodFromName(c.first, kind), c.second) << c.first;
    }
    AeadKind kind{};
    ASSERT_TRUE(SsMethodFromName("chacha20-poly1305", kind));
    EXPECT_EQ(kind, AeadKind::ChaCha20Poly1305);
}

// Checks the two steps apart: password and key size give the master key, then master key and salt
// give the subkey. A mismatch thus shows which step went wrong.
TEST(Shadowsocks, KeysMatchKnownAnswers) {
    for (const char* m : kMethods) {
        const std::string method = m;
        const std::string master = SsMasterKey(V("ss.password"), AeadKeySize(Kind(m)));
        EXPECT_EQ(Hex(master), Hex(V("ss." + method + ".master"))) << m;
        EXPECT_EQ(Hex(SsSubkey(master, V("ss." + method + ".salt"))), Hex(V("ss." + method + ".subkey"))) << m;
    }
}

TEST(Shadowsocks, NonceCountsLittleEndianWithCarries) {
    int checked = 0;
    for (const auto& [name, bytes] : tunnel_test::Vectors()) {
        if (name.rfind("ss.nonce.", 0) != 0) continue;
        // Each vector holds the 12-byte nonce before the increment followed by the 12 bytes
        // expected after it. Little-endian 255, for example, is ff 00 00 ... and must become 00 01
        // 00 ...
        ASSERT_EQ(bytes.size(), 24u);
        uint8_t nonce[kAeadNonceSize];
        std::copy(bytes.begin(), bytes.begin() + 12, nonce);
        SsIncrementNonce(nonce);
        EXPECT_EQ(Hex(std::string_view(reinterpret_cast<char*>(nonce), 12)), Hex(bytes.substr(12))) << name;
        ++checked;
    }
    // Without this count the test would pass on a vector file that has no nonce entries at all.
    EXPECT_EQ(checked, 6);  // 0, 255, 65535, 2^32-1, 2^40-1 and the wrap at 2^96
}

TEST(Shadowsocks, SealedChunksMatchKnownAnswers) {
    for (const char* m : kMethods) {
        const std::string method = m;
        SsAeadEncoder encoder;
        // Passing the salt explicitly makes the output repeatable; without it Init picks a fresh
        // one, as the round-trip test relies on.
        ASSERT_TRUE(encoder.Init(Kind(m), V("ss." + method + ".master"), V("ss." + method + ".salt")));
        std::string first, more;
        ASSERT_TRUE(encoder.SealRequest({"example.com", 443}, "hello", first));
        // 20000 bytes: one full 0x3FFF chunk and a short one, the nonce running on from the request.
        ASSERT_TRUE(encoder.Seal(Pattern(20000), more));
        EXPECT_EQ(Hex(first), Hex(V("ss." + method + ".request"))) << m;
        EXPECT_EQ(Hex(more), Hex(V("ss." + method + ".more"))) << m;
    }
}

TEST(Shadowsocks, DecoderTakesKnownStreamInAnyPieces) {
    for (const char* m : kMethods) {
        const std::string method = m;
        const std::string stream = V("ss." + method + ".request") + V("ss." + method + ".more");
        // The request opens with type 03, length 0b (11), the host and port 01 bb (443): 1 + 1 +
        // 11 + 2 = 15 bytes, the explicit length given here.
        const std::string expected = std::string("\x03\x0b" "example.com\x01\xbb", 15) + "hello" + Pattern(20000);
        for (uint32_t seed = 0; seed < 12; ++seed) {
            SsAeadDecoder decoder;
            ASSERT_TRUE(decoder.Init(Kind(m), V("ss." + method + ".master")));
            std::string out;
            // Seeds 0 to 5 cut pieces of at most 7 bytes, which split salts, lengths and tags; the
            // others allow up to 5000. Split now and then hands over the whole rest at once.
            for (std::string_view piece : Split(stream, seed, seed < 6 ? 7 : 5000)) ASSERT_TRUE(decoder.Feed(piece, out));
            // Comparing to a bool keeps a failure from printing two strings of some 20000 bytes.
            EXPECT_EQ(out == expected, true) << m << " seed " << seed;
            EXPECT_EQ(decoder.Pending(), 0u);
        }
    }
}

TEST(Shadowsocks, RoundTripWithFreshSalts) {
    std::mt19937 rng(7);
    for (const char* m : kMethods) {
        const std::string master = SsMasterKey("round trip", AeadKeySize(Kind(m)));
        SsAeadEncoder a, b;
        ASSERT_TRUE(a.Init(Kind(m), master));
        ASSERT_TRUE(b.Init(Kind(m), master));
        std::string sa, sb;
        ASSERT_TRUE(a.Seal("x", sa));
        ASSERT_TRUE(b.Seal("x", sb));
        // The salt leads the stream and is as long as the master key for these methods, so the
        // prefix of that size is the salt.
        EXPECT_NE(sa.substr(0, master.size()), sb.substr(0, master.size())) << "salts must differ per connection";

        SsAeadDecoder decoder;
        ASSERT_TRUE(decoder.Init(Kind(m), master));
        // The wire starts with the "x" already sealed by a, because its salt and first nonces are
        // in those bytes and the decoder cannot start later.
        std::string sent = "x", wire = sa, got;
        // The sizes sit on both sides of the chunk limit, then fill exactly three chunks. Sealing
        // zero bytes must succeed and add nothing to the plaintext, and the 100 bytes after it
        // must still decode.
        for (size_t size : {size_t(1), kSsMaxPayload - 1, kSsMaxPayload, kSsMaxPayload + 1, size_t(3 * kSsMaxPayload),
                            size_t(0), size_t(100)}) {
            std::string data(size, '\0');
            for (char& c : data) c = char(rng());
            ASSERT_TRUE(a.Seal(data, wire));
            sent += data;
        }
        for (std::string_view piece : Split(wire, 99, 3000)) ASSERT_TRUE(decoder.Feed(piece, got));
        EXPECT_TRUE(got == sent) << m;
    }
}

// A frame sealed by hand with the vector's subkey, to reach lengths the encoder never writes.
std::string HandFrame(const std::string& method, size_t length, size_t payloadSize) {
    // The salt goes first so that the decoder derives the same subkey from the master key. The
    // length is sealed under nonce 0 and the payload under nonce 1, the order the decoder counts
    // in. length and payloadSize are separate so that a frame can announce more than it carries.
    AeadCipher cipher;
    EXPECT_TRUE(cipher.SetKey(Kind(method.c_str()), V("ss." + method + ".subkey")));
    uint8_t nonce[kAeadNonceSize] = {};
    std::string out = V("ss." + method + ".salt");
    const char len[2] = {char(length >> 8), char(length & 0xFF)};
    cipher.Seal(nonce, std::string_view(len, 2), {}, out);
    SsIncrementNonce(nonce);
    cipher.Seal(nonce, std::string(payloadSize, 'p'), {}, out);
    return out;
}

TEST(Shadowsocks, BrokenStreamsAreRefusedForGood) {
    const std::string method = "aes-256-gcm";
    const std::string good = V("ss." + method + ".request") + V("ss." + method + ".more");
    // For this method the salt is 32 bytes, so the first sealed length (2 bytes and a 16-byte tag)
    // ends at offset 50.
    const size_t salt = 32, lengthEnd = salt + 2 + 16;
    std::string swapped = good;
    // The two chunks of "more" swapped: each authenticates alone, but under the wrong nonce.
    const size_t req = V("ss." + method + ".request").size();
    // A full first chunk takes 2 + 16 + 16383 + 16 = 16417 bytes; what follows it in "more" is the
    // short chunk.
    const size_t firstMore = 2 + 16 + kSsMaxPayload + 16;
    swapped = good.substr(0, req) + good.substr(req + firstMore) + good.substr(req, firstMore);
    struct Case { const char* what; std::string stream; };
    // The hand-made frames carry valid tags, so only the range check on the length can refuse
    // them. 0xFFFF comes with just 10 payload bytes: a decoder that waited for the rest would
    // return true and fail the test.
    std::vector<Case> cases = {
        {"length tag flipped", good}, {"payload flipped", good}, {"salt flipped", good},
        {"chunks reordered", swapped},
        {"length 0x4000", HandFrame(method, 0x4000, 0x4000)},
        {"length 0xFFFF", HandFrame(method, 0xFFFF, 10)},
        {"length 0", HandFrame(method, 0, 0)},
    };
    // Offset 49 is the last byte of the length's tag, offset 53 lies in the sealed payload, and a
    // changed salt leads to a different subkey, so the first tag no longer matches.
    cases[0].stream[lengthEnd - 1] ^= 1;
    cases[1].stream[lengthEnd + 3] ^= 0x80;
    cases[2].stream[0] ^= 1;
    for (const Case& c : cases) {
        SsAeadDecoder decoder;
        ASSERT_TRUE(decoder.Init(Kind(method.c_str()), V("ss." + method + ".master")));
        std::string out;
        bool ok = true;
        // The short circuit stops feeding at the first refusal, so the good stream below meets a
        // decoder that has just failed.
        for (std::string_view piece : Split(c.stream, 5, 64)) ok = ok && decoder.Feed(piece, out);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_FALSE(decoder.Error().empty()) << c.what;
        EXPECT_FALSE(decoder.Feed(good, out)) << c.what << ": a failed stream stays failed";
        EXPECT_EQ(decoder.Pending(), 0u) << c.what;
    }
}

TEST(Shadowsocks, ShortStreamWaitsWithoutOutput) {
    const std::string method = "chacha20-ietf-poly1305";
    const std::string stream = V("ss." + method + ".request");
    // The cuts fall before the salt, inside it, right after it, one byte into the length, after
    // the sealed length (50) and one byte before the end. None completes the payload's tag, so no
    // plaintext may come out yet.
    for (size_t cut : {size_t(0), size_t(10), size_t(32), size_t(33), size_t(32 + 18), stream.size() - 1}) {
        SsAeadDecoder decoder;
        ASSERT_TRUE(decoder.Init(Kind(method.c_str()), V("ss." + method + ".master")));
        std::string out;
        ASSERT_TRUE(decoder.Feed(std::string_view(stream).substr(0, cut), out)) << cut;
        EXPECT_EQ(out, "") << cut;
        ASSERT_TRUE(decoder.Feed(std::string_view(stream).substr(cut), out)) << cut;
        // Skips the 15 bytes of address and port that precede the data.
        EXPECT_EQ(out.substr(15), "hello") << cut;
    }
    SsAeadEncoder encoder;
    // Key and salt must have the method's exact size, 16 bytes for this one. After two refused
    // calls the encoder has no key, so Seal must fail too.
    EXPECT_FALSE(encoder.Init(AeadKind::Aes128Gcm, std::string(15, 'k')));
    EXPECT_FALSE(encoder.Init(AeadKind::Aes128Gcm, std::string(16, 'k'), "short salt"));
    std::string out;
    EXPECT_FALSE(encoder.Seal("data", out));
}

}  // namespace
