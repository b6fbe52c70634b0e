// Target addresses, and the trojan and vless headers against make_vectors.py's answers.
#include "proxycore/tunnel/target_address.h"
#include "proxycore/tunnel/trojan_vless.h"
#include "tests/tunnel/vectors.h"

using namespace proxycore::tunnel;
using tunnel_test::Hex;
using tunnel_test::V;

namespace {

// Builds a target from the vectors "target.<name>.host" and "target.<name>.port". A port vector
// that is not exactly two bytes leaves t.port at its default; a missing one has already failed the
// test inside V.
TunnelTarget VectorTarget(const std::string& name) {
    const std::string port = V("target." + name + ".port");
    TunnelTarget t;
    t.host = V("target." + name + ".host");
    // The port is stored high byte first: 01 bb gives 0x01 * 256 + 0xbb = 443. The uint8_t casts
    // matter because a signed char 0xbb would sign-extend and overwrite the high byte.
    if (port.size() == 2) t.port = uint16_t((uint8_t(port[0]) << 8) | uint8_t(port[1]));
    return t;
}

// Each text goes through both parsers, and nullptr in a column means that parser must refuse it. A
// row with two nulls is therefore neither kind of literal, which leaves it to be handled as a
// domain name. "1:2:3:4:5:6:7::8" fails because its eight groups leave nothing for "::" to stand
// for.
TEST(TunnelAddress, LiteralsParseAndMalformedOnesAreDomains) {
    struct Case { const char* text; const char* v4; const char* v6; };
    const Case cases[] = {
        {"192.0.2.1", "c0000201", nullptr},
        {"0.0.0.0", "00000000", nullptr},
        {"255.255.255.255", "ffffffff", nullptr},
        {"256.1.1.1", nullptr, nullptr},
        {"1.2.3", nullptr, nullptr},
        {"1.2.3.4.5", nullptr, nullptr},
        {"01.2.3.4", nullptr, nullptr},
        {"1.2.3.4 ", nullptr, nullptr},
        {"::", nullptr, "00000000000000000000000000000000"},
        {"::1", nullptr, "00000000000000000000000000000001"},
        {"[2001:db8::1]", nullptr, "20010db8000000000000000000000001"},
        {"2001:DB8:0:0:0:0:0:1", nullptr, "20010db8000000000000000000000001"},
        {"fe80::", nullptr, "fe800000000000000000000000000000"},
        {"::ffff:192.0.2.1", nullptr, "00000000000000000000ffffc0000201"},
        {"1:2:3:4:5:6:7:8", nullptr, "00010002000300040005000600070008"},
        {"1:2:3:4:5:6:7:8:9", nullptr, nullptr},
        {"1::2::3", nullptr, nullptr},
        {"1:2:3:4:5:6:7::8", nullptr, nullptr},
        {"12345::", nullptr, nullptr},
        {":1::", nullptr, nullptr},
        {"1:", nullptr, nullptr},
        {"[::1", nullptr, nullptr},
        {"cafe", nullptr, nullptr},
        {"example.com", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        uint8_t v4[4], v6[16];
        const bool is4 = ParseIpv4(c.text, v4);
        const bool is6 = ParseIpv6(c.text, v6);
        EXPECT_EQ(is4, c.v4 != nullptr) << c.text;
        EXPECT_EQ(is6, c.v6 != nullptr) << c.text;
        // The buffers start uninitialised, so they are read only after a successful parse. The
        // second condition keeps a null expected string out of the comparison when a parser
        // wrongly accepts a text.
        if (is4 && c.v4) {
            EXPECT_EQ(Hex(std::string_view(reinterpret_cast<char*>(v4), 4)), c.v4) << c.text;
        }
        if (is6 && c.v6) {
            EXPECT_EQ(Hex(std::string_view(reinterpret_cast<char*>(v6), 16)), c.v6) << c.text;
        }
    }
}

// The host length travels in one byte, so 255 characters is the longest host and 256 must be
// refused, like an empty host or port 0. The header builders report the same refusal by returning
// an empty string.
TEST(TunnelAddress, UnwritableTargetsAreRefused) {
    const TunnelTarget bad[] = {{"", 443}, {"example.com", 0}, {std::string(256, 'a'), 443}};
    for (const TunnelTarget& t : bad) {
        std::string out;
        EXPECT_FALSE(AppendAddress(AddressStyle::Socks, t, out)) << t.host.size();
        EXPECT_EQ(TrojanRequest("pw", t), "");
        // The id has the required 16 bytes, so the target is the only reason left for a refusal.
        EXPECT_EQ(VlessRequest(std::string(16, 'u'), t), "");
    }
    std::string out;
    EXPECT_TRUE(AppendAddress(AddressStyle::Socks, {std::string(255, 'a'), 1}, out));
    // One type byte, one length byte and the 255 host bytes; AppendAddress does not write the
    // port.
    EXPECT_EQ(out.size(), 2u + 255u);
}

TEST(TrojanHeader, MatchesKnownAnswers) {
    for (const char* name : {"domain", "ipv4", "ipv6"})
        EXPECT_EQ(Hex(TrojanRequest(V("trojan.password"), VectorTarget(name))), Hex(V(std::string("trojan.") + name)))
            << name;
}

TEST(VlessHeader, MatchesKnownAnswers) {
    std::string uuid;
    // Mixed-case digits must give the same 16 bytes as the vector, which the requests below then
    // use as their id.
    ASSERT_TRUE(ParseUuid("B831381D-6324-4d53-ad4f-8cda48b30811", uuid));
    EXPECT_EQ(Hex(uuid), Hex(V("vless.uuid")));
    for (const char* name : {"domain", "ipv4", "ipv6"})
        EXPECT_EQ(Hex(VlessRequest(uuid, VectorTarget(name))), Hex(V(std::string("vless.") + name))) << name;
    // An id that is not 16 bytes long gives an empty request even with a good target.
    EXPECT_EQ(VlessRequest("short", VectorTarget("domain")), "");
}

TEST(VlessHeader, UuidForms) {
    const std::pair<const char*, bool> cases[] = {
        {"b831381d-6324-4d53-ad4f-8cda48b30811", true},
        {"b831381d63244d53ad4f8cda48b30811", true},
        {"b831381d-6324-4d53-ad4f-8cda48b3081", false},
        {"b831381d-6324-4d53-ad4f-8cda48b308111", false},
        {"b831381d+6324-4d53-ad4f-8cda48b30811", false},
        {"g831381d-6324-4d53-ad4f-8cda48b30811", false},
        {"b831381d-6324-4d53-ad4f8-cda48b30811", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // The marker text shows that a refused UUID leaves the caller's string untouched.
        std::string bytes = "unchanged";
        EXPECT_EQ(ParseUuid(c.first, bytes), c.second) << c.first;
        if (!c.second) {
            EXPECT_EQ(bytes, "unchanged");
        }
    }
}

TEST(VlessHeader, ResponseHeaderIsSkippedInAnyPieces) {
    // The literal is split because "\x03abc" would be read as one long hex escape.
    const std::string addons = "\x0a\x03" "abc";
    // The header is a zero version byte, the addon length (5 here) and the addons, seven bytes in
    // all before the payload. The explicit length 1 is needed because a plain C string would end
    // at the zero.
    const std::string stream = std::string("\x00", 1) + char(addons.size()) + addons + "payload bytes";
    const std::string plain = std::string("\x00\x00", 2) + "payload";
    for (uint32_t seed = 0; seed < 30; ++seed) {
        for (const std::string* s : {&stream, &plain}) {
            VlessResponseReader reader;
            std::string out;
            for (std::string_view piece : tunnel_test::Split(*s, seed, 4)) ASSERT_TRUE(reader.Feed(piece, out));
            EXPECT_TRUE(reader.HeaderDone());
            EXPECT_EQ(out, s == &stream ? "payload bytes" : "payload") << seed;
        }
    }
    VlessResponseReader reader;
    std::string out;
    EXPECT_FALSE(reader.Feed(std::string("\x01\x00" "data", 6), out));
    // This header is well formed, but the same reader has already refused version 1, so the
    // failure must stick and nothing may reach out.
    EXPECT_FALSE(reader.Feed(std::string("\x00\x00" "data", 6), out));
    EXPECT_EQ(out, "");
}

}  // namespace
