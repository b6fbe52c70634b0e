// Node type codes and the node line: writing, reading back, and the read rules for fields
// that do not hold what their column promises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base64.h"
#include "engine/node_line.h"
#include "engine/node_types.h"
#include "settings/app_settings.h"

namespace {

// These tests pin down how a node is saved as one line of text and read back. A line is a run of
// fields separated by the 0x07 character, with the link, display name and remarks held in Base64.
// Some tests take a filled node through SerializeNodeLine and then ParseNodeLine; others assemble
// a line by hand with DefaultFields and LineOfFields, spoil single columns by index and look at
// what the parser makes of them. The type code tests come first because the parser derives a
// node's type from its scheme column.
TEST(NodeTypes, SchemeTextsGiveTheirCodes)
{
    struct Case {
        const char* text;
        int code;
    };
    const Case cases[] = {
        {"VMESS://abc", 1}, {"ss://x", 2},       {"shadowsocks://x", 2}, {"vless://x", 3},
        {"ssr://x", 4},     {"trojan-go://x", 5}, {"hysteria2://x", 7},  {"ssh://x", 11},
        {"socks5h://x", 16}, {"https://x", 18},   {"wireguard", 10},     {"ftp://x", 0},
        {"", 0},             {"vmess2://x", 0},   {"ss", 2},
        // Only the first 20 characters count: no scheme is that long.
        {"shadowsocksshadowsocks://x", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(NodeTypeFromScheme(c.text), c.code) << c.text;
}

TEST(NodeTypes, NamesAndPlainProxyTypes)
{
    EXPECT_EQ(NodeTypeName(1), "vmess");
    EXPECT_EQ(NodeTypeName(4), "shadowsocksr");
    EXPECT_EQ(NodeTypeName(18), "https");
    // Code 11 has no name although "ssh" maps to it, so code and name do not convert both ways for
    // it. The loop below skips it for that reason.
    for (int code : {0, 11, 19, -1, 1000}) EXPECT_EQ(NodeTypeName(code), "") << code;
    for (int code = 1; code <= 18; ++code) {
        if (code != 11) {
            EXPECT_EQ(NodeTypeFromScheme(NodeTypeName(code)), code);
        }
    }
    // Indexed by type code: 12 to 15, 17 and 18 are plain, while 16, the code of "socks5h", is
    // not. A new type code needs an entry here and a larger loop bound.
    const bool plain[19] = {false, false, false, false, false, false, false, false, false, false,
                            false, false, true,  true,  true,  true,  false, true,  true};
    for (int code = 0; code <= 18; ++code) EXPECT_EQ(IsPlainProxyType(code), plain[code]) << code;
}

// The text values all differ from each other, so two swapped text columns show up as a mismatch.
// Type and key are left unset because the parser has to work them out.
ProxyNode FullNode()
{
    ProxyNode n;
    n.scheme = "vmess";
    n.server = "node.example.com";
    n.port = 443;
    n.location.code = "JP";
    n.location.country = "Japan";
    n.location.region = "Tokyo";
    n.location.city = "Chiyoda";
    n.uuid = "0c8c1a5e-uuid";
    n.cipher = "auto";
    // The fractions used here are exact in binary, so the six decimals in the line lose nothing
    // and a second write can give identical text.
    n.latency = 123.5f;
    n.jitter = 7.25f;
    n.active = 1;
    n.source = "https://sub.example/list";
    n.location.ip = "1.2.3.4";
    n.speedServer.downloadSpeed = 55.5f;
    n.speedServer.uploadSpeed = 12.0f;
    n.globalProxy = 1;
    n.speedServer.location.resultTick = 4000000000u;  // above 2^31 - 1
    n.location.testTick = 3000000000u;
    n.xrayWebtest = 1;
    n.link = "vmess://eyJhZGQiOiJub2RlIn0=";
    n.displayName = "1.2.3.4 (Japan Tokyo Chiyoda)";
    n.network = "ws";
    n.tls = "tls";
    n.name = "节点 A";
    n.speedServer.location.country = "Germany";
    n.speedServer.location.region = "Hesse";
    n.speedServer.location.city = "Frankfurt";
    n.globalweb = 1;
    n.deleteProtected = 1;
    n.fragmentOnly = 2;
    n.remarks = "my remark";
    return n;
}

TEST(NodeLine, RoundTripKeepsEveryStoredField)
{
    ProxyNode original = FullNode();
    std::string line;
    SerializeNodeLine(original, line);
    // The line is split by hand rather than by the parser, so that a writer and a parser which
    // agree on a wrong layout still fail the test.
    std::vector<std::string> fields;
    std::size_t start = 0, end;
    while ((end = line.find('\x07', start)) != std::string::npos) {
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    // 32 fields have only 31 separators, so the loop leaves the last field over.
    fields.push_back(line.substr(start));
    // Has to be an ASSERT, because the next checks index into the vector.
    ASSERT_EQ(fields.size(), 32u);
    EXPECT_EQ(fields[9], "123.500000");
    // The tick must be written as unsigned: passed through a signed 32-bit integer, it would come
    // out as -294967296.
    EXPECT_EQ(fields[17], "4000000000");

    NodePtr back = ParseNodeLine(line);
    ASSERT_TRUE(back);
    const ProxyNode& b = *back;
    EXPECT_EQ(b.scheme, "vmess");
    EXPECT_EQ(b.server, original.server);
    EXPECT_EQ(b.port, 443);
    EXPECT_EQ(b.location.code, "JP");
    EXPECT_EQ(b.location.country, "Japan");
    EXPECT_EQ(b.location.region, "Tokyo");
    EXPECT_EQ(b.location.city, "Chiyoda");
    EXPECT_EQ(b.uuid, original.uuid);
    EXPECT_EQ(b.cipher, "auto");
    EXPECT_FLOAT_EQ(b.latency, 123.5f);
    EXPECT_FLOAT_EQ(b.jitter, 7.25f);
    EXPECT_EQ(b.active, 1);
    EXPECT_EQ(b.source, original.source);
    EXPECT_EQ(b.location.ip, "1.2.3.4");
    EXPECT_FLOAT_EQ(b.speedServer.downloadSpeed, 55.5f);
    EXPECT_FLOAT_EQ(b.speedServer.uploadSpeed, 12.0f);
    EXPECT_EQ(b.globalProxy, 1);
    EXPECT_EQ(b.speedServer.location.resultTick, 4000000000u);
    EXPECT_EQ(b.location.testTick, 3000000000u);
    EXPECT_EQ(b.xrayWebtest, 1);
    EXPECT_EQ(b.link, original.link);
    EXPECT_EQ(b.displayName, original.displayName);
    EXPECT_EQ(b.network, "ws");
    EXPECT_EQ(b.tls, "tls");
    EXPECT_EQ(b.name, "节点 A");
    EXPECT_EQ(b.speedServer.location.country, "Germany");
    EXPECT_EQ(b.speedServer.location.region, "Hesse");
    EXPECT_EQ(b.speedServer.location.city, "Frankfurt");
    EXPECT_EQ(b.globalweb, 1);
    EXPECT_EQ(b.deleteProtected, 1);
    EXPECT_EQ(b.fragmentOnly, 2);
    EXPECT_EQ(b.remarks, "my remark");
    // Neither value is a column of the line. The type follows from the scheme "vmess", and the key
    // is server and port joined by a colon.
    EXPECT_EQ(b.type, 1);
    EXPECT_EQ(b.key, "node.example.com:443");

    // Writing the node read back gives the same line.
    ProxyNode again = b;
    // Comparing whole lines also covers any column the checks above might miss. The writer may
    // change the node it is given, so it gets a copy.
    std::string secondLine;
    SerializeNodeLine(again, secondLine);
    EXPECT_EQ(secondLine, line);
}

TEST(NodeLine, NegativeResultsReadBackAsUntested)
{
    ProxyNode n = FullNode();
    n.latency = -2.0f;
    n.jitter = -1.0f;
    n.speedServer.downloadSpeed = -2.0f;
    std::string line;
    SerializeNodeLine(n, line);
    // The writer stores the negative number as it stands, so the change to the untested value
    // happens on reading. Latency -2 comes back as -1, and a negative speed comes back as 0.
    EXPECT_NE(line.find("-2.000000"), std::string::npos);
    NodePtr back = ParseNodeLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->latency, -1.0f);
    EXPECT_EQ(back->jitter, -1.0f);
    EXPECT_EQ(back->speedServer.downloadSpeed, 0.0f);
}

// Puts a separator before every field but the first, so empty fields keep their place and n fields
// give n - 1 separators.
std::string LineOfFields(std::vector<std::string> fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) line += '\x07';
        line += fields[i];
    }
    return line;
}

// The smallest line content that reads as a node. The count must be at least 22, since index 21 is
// written; columns not set here stay empty.
std::vector<std::string> DefaultFields(std::size_t count)
{
    std::vector<std::string> f(count);
    f[0] = "ss";
    f[1] = "h";
    f[2] = "8388";
    f[20] = Base64Encode(std::string("ss://link"));
    f[21] = Base64Encode(std::string("shown"));
    return f;
}

TEST(NodeLine, FieldCountDecides)
{
    // 30 fields are one too few and give no node. With 31 the remarks column is missing and the
    // remarks stay empty, and a field past the 32nd is ignored.
    EXPECT_FALSE(ParseNodeLine(LineOfFields(DefaultFields(30))));
    EXPECT_FALSE(ParseNodeLine(""));
    NodePtr thirtyOne = ParseNodeLine(LineOfFields(DefaultFields(31)));
    ASSERT_TRUE(thirtyOne);
    EXPECT_EQ(thirtyOne->remarks, "");
    EXPECT_EQ(thirtyOne->type, 2);
    auto f = DefaultFields(33);
    f[31] = Base64Encode(std::string("note"));
    NodePtr longer = ParseNodeLine(LineOfFields(f));
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->remarks, "note");
}

TEST(NodeLine, NumbersThatDoNotFitKeepTheDefaults)
{
    struct Case {
        int field;
        const char* value;
    };
    // Sixty nines are beyond the largest float, about 3.4e38. The string must outlive the table,
    // which keeps only a pointer to its characters.
    const std::string hugeFloat(60, '9');
    // The integer limits are tried one step past the end: 2147483648 is 2^31 for the port, and
    // 4294967296 is 2^32 for the tick. In column 9 a number with an exponent is refused just like
    // plain text.
    const Case cases[] = {
        {2, "2147483648"}, {2, "-5"}, {2, "80x"}, {2, ""},
        {9, "abc"}, {9, "1e9"}, {9, hugeFloat.c_str()},
        {17, "4294967296"}, {17, "-1"}, {18, "99999999999999999999999"},
        {30, "3000000000"},
    };
    for (const Case& c : cases) {
        auto f = DefaultFields(32);
        f[c.field] = c.value;
        NodePtr n = ParseNodeLine(LineOfFields(f));
        ASSERT_TRUE(n);
        ProxyNode fresh;
        // The port stays 8388 unless the port column itself is the spoiled one, so one bad field
        // does not cost the node its good fields.
        EXPECT_EQ(n->port, c.field == 2 ? fresh.port : 8388) << c.field << " " << c.value;
        EXPECT_EQ(n->latency, fresh.latency);
        EXPECT_EQ(n->speedServer.location.resultTick, 0u);
        EXPECT_EQ(n->location.testTick, 0u);
        EXPECT_EQ(n->fragmentOnly, 0);
    }
    auto f = DefaultFields(32);
    f[2] = "443.9";  // a decimal point still reads as the integer part
    // The flag columns do not share one rule. Here 0.5 counts as set although its integer part is
    // 0, while "2" in column 19 and "true" in column 28 both read as 0.
    f[11] = "0.5";
    f[19] = "2";
    f[28] = "true";
    NodePtr n = ParseNodeLine(LineOfFields(f));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->port, 443);
    EXPECT_EQ(n->active, 1);
    EXPECT_EQ(n->xrayWebtest, 0);
    EXPECT_EQ(n->globalweb, 0);
}

TEST(NodeLine, TextFieldsThatLookUnsetKeepTheDefaults)
{
    auto f = DefaultFields(32);
    // A leading line break marks the whole text as unset, so the "ws" behind it is not used
    // either.
    f[22] = "\nws";
    f[23] = "";
    f[24] = "\nname";
    NodePtr n = ParseNodeLine(LineOfFields(f));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->network, "");
    EXPECT_EQ(n->tls, "");
    EXPECT_EQ(n->name, "");
    EXPECT_EQ(n->link, "ss://link");
}

TEST(NodeLine, EmptyDisplayNameIsBuiltBeforeTheNameIsRead)
{
    AppSettings* settings = new AppSettings();
    InstallSettings(settings);
    auto f = DefaultFields(31);
    f[4] = "Japan";
    f[5] = "Tokyo";
    f[7] = "user";
    f[13] = "1.2.3.4";
    f[21] = "";
    f[24] = "Name";
    NodePtr n = ParseNodeLine(LineOfFields(f));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->displayName, "1.2.3.4 (Japan Tokyo)");
    // With the name already read, the remarks would be "user,Name". The line has 31 fields, so no
    // remarks column overwrites the built value.
    EXPECT_EQ(n->remarks, "user");  // the name came later
    EXPECT_EQ(n->name, "Name");
    InstallSettings(nullptr);
}

TEST(NodeLine, WriterNeverShiftsFields)
{
    ProxyNode n = FullNode();
    n.name = "evil\x07name\x08";
    n.network = "tcp\nudp";
    // The literal is split because a hex escape takes every hex digit that follows: "\x07b" would
    // be a single escape.
    n.link = "vmess://a\x07" "b";
    std::string line;
    SerializeNodeLine(n, line);
    // The length is given because a string built from the bare literal would end at the zero
    // character, as "tcp".
    EXPECT_EQ(n.network, std::string("tcp\0udp", 7));  // the node itself is changed
    NodePtr back = ParseNodeLine(line);
    ASSERT_TRUE(back);
    // Both control characters become blanks, since a raw 0x07 would start a new column. The link
    // keeps its 0x07 because it is written in Base64.
    EXPECT_EQ(back->name, "evil name ");
    EXPECT_EQ(back->link, "vmess://a\x07" "b");
    // Remarks are the last column, so finding them intact shows that no column before them moved.
    EXPECT_EQ(back->remarks, "my remark");
    EXPECT_EQ(back->network, std::string("tcp\0udp", 7));
}

TEST(NodeLine, IdsComeFromOneCounter)
{
    std::string line = LineOfFields(DefaultFields(31));
    NodePtr a = ParseNodeLine(line);
    NodePtr b = ParseNodeLine(line);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->id, a->id + 1);
}

}  // namespace
