/*
 * These tests turn node records into share links or Clash objects and read them back, comparing
 * the two records as text. In the link tests a node's members go through `LinkOf` or
 * `NodeToShareLink` into a link, and `FillNodeFromLink` has the core fill a fresh node from it.
 * Reading links needs the loaded core, so the fixture binds and checks it before each of its
 * tests. The object tests take the other route, `NodeToClashJson` to `FillNodeFromClashObject`,
 * and the last test gives that reader malformed input. Comparisons go through `Members`, so a
 * member missing there is not compared.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "engine/clash_json.h"
#include "engine/clash_reader.h"
#include "engine/engine_binding.h"
#include "engine/node_types.h"
#include "engine/proxy_url.h"
#include "engine/share_links.h"

namespace {

// Every member a field set edits, one per line, so a failing comparison names the member.
std::string Members(const ProxyNode& n)
{
    // `link` is left out on purpose of the comparison: two links may be spelled differently and
    // still give the same members.
    std::string text = "scheme=" + n.scheme + "\nname=" + n.name + "\nserver=" + n.server +
                       "\nport=" + std::to_string(n.port) + "\nalterId=" + std::to_string(n.alterId);
    // The pairs point into `n` and are used up before the function returns, so no text is copied
    // until it is joined.
    const std::pair<const char*, const std::string*> texts[] = {
        {"uuid", &n.uuid},   {"cipher", &n.cipher}, {"network", &n.network}, {"headerType", &n.headerType},
        {"host", &n.host},   {"path", &n.path},     {"tls", &n.tls},         {"sni", &n.sni},
        {"alpn", &n.alpn},   {"fingerprint", &n.fingerprint}, {"mtu", &n.mtu}, {"protocol", &n.protocol},
        {"serviceName", &n.serviceName}, {"publicKey", &n.publicKey}, {"shortId", &n.shortId},
        {"spiderX", &n.spiderX}, {"extra", &n.extra}, {"extra2", &n.extra2}};
    // An empty member still prints its name, as in "sni=", so a value that moved to another member
    // shows up as two differing lines.
    for (const auto& t : texts) text += std::string("\n") + t.first + "=" + *t.second;
    // The flags print as numbers, so a value other than 0 and 1 would show as itself.
    text += "\nudp=" + std::to_string(n.udp) + "\nudpOverTcp=" + std::to_string(n.udpOverTcp) +
            "\nskipCertVerify=" + std::to_string(n.skipCertVerify);
    return text;
}

// The link Save writes: the plain URL for the socks and http types, else the share link.
std::string LinkOf(const ProxyNode& node)
{
    const std::int32_t type = NodeTypeFromScheme(node.scheme);
    // The plain URL is built from server, port, `uuid`, `cipher` and type. The node's name is not
    // passed on, so a name set on such a node is lost in its link.
    if (IsPlainProxyType(type)) return NodeToProxyUrl(node.server, node.port, node.uuid, node.cipher, type);
    return NodeToShareLink(node);
}

// Runs the link tests against the real core. A failed ASSERT in `SetUp` makes googletest skip the
// test body, so a missing core gives one clear message per test instead of a series of failed
// reads.
class LinkRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Binding comes first, because `IsLoaded` is asked of the engine that `GetEngine` returns.
        BindEngine();
        ASSERT_TRUE(GetEngine()->IsLoaded()) << "the replacement core is not beside the test as proxy.dll";
    }
};

// Members set as the field sets set them, written to a link, read by the core and filled back:
// every member a family's link carries comes back unchanged.
TEST_F(LinkRoundTripTest, EveryFamilyKeepsItsMembers)
{
    // `fill` sets what is special to one type; scheme, server and port are set alike for all cases
    // in the loop below.
    struct Case {
        const char* scheme;
        std::function<void(ProxyNode&)> fill;
    };
    // The record has one set of members for all types, so the same member means different things
    // from case to case. For instance `tls` is "tls" for vmess, an encryption for vmessAEAD and
    // the cipher for ss. When adding a case, take the meaning from that type and not from the
    // member's name.
    const Case cases[] = {
        {"vmess", [](ProxyNode& n) {
             n.name = "vm 1"; n.uuid = "b831381d-6324-4d53-ad4f-8cda48b30811"; n.alterId = 2;
             n.cipher = "aes-128-gcm"; n.tls = "tls"; n.network = "ws"; n.host = "h.example"; n.path = "/ws";
             n.sni = "s.example"; n.alpn = "h2,http/1.1"; n.fingerprint = "chrome"; n.skipCertVerify = 1; }},
        {"vless", [](ProxyNode& n) {
             // Here `mtu` carries the flow "xtls-rprx-vision" and `cipher` the security layer
             // "reality".
             n.name = "vl"; n.uuid = "b831381d-6324-4d53-ad4f-8cda48b30811"; n.mtu = "xtls-rprx-vision";
             n.cipher = "reality"; n.publicKey = "PBK"; n.shortId = "0123"; n.spiderX = "/sp"; n.sni = "s.example";
             n.fingerprint = "chrome"; n.alpn = "h2"; n.network = "grpc"; n.serviceName = "svc"; n.extra = "multi"; }},
        {"vmessAEAD", [](ProxyNode& n) {
             n.name = "aead"; n.uuid = "b831381d-6324-4d53-ad4f-8cda48b30811"; n.cipher = "tls";
             n.tls = "chacha20-poly1305"; n.network = "h2"; n.host = "h2.example"; n.path = "/h2";
             n.sni = "s.example"; }},
        {"trojan", [](ProxyNode& n) {
             // The password sits in `tls`. Its "@" and ":" also separate the parts of a URL, so it
             // comes back whole only if the writer escapes it and the reader undoes that.
             n.name = "tj"; n.tls = "p@ss:1"; n.sni = "t.example"; n.fingerprint = "firefox"; n.network = "ws";
             n.path = "/tj"; n.skipCertVerify = 1; n.alpn = "http/1.1"; n.udpOverTcp = 1; }},
        {"ss", [](ProxyNode& n) {
             // For ss, `tls` holds the encryption method and `cipher` the password; `shortId`
             // holds the plugin with its options, parted by semicolons.
             n.name = "ss-one"; n.tls = "aes-256-gcm"; n.cipher = "secret";
             n.shortId = "obfs-local;obfs=http;obfs-host=o.example"; n.udpOverTcp = 1; }},
        {"ssr", [](ProxyNode& n) {
             n.name = "r"; n.tls = "aes-128-cfb"; n.cipher = "pw"; n.publicKey = "http_simple";
             n.shortId = "obfs.example"; n.protocol = "auth_aes128_md5"; n.spiderX = "pp"; n.extra = "grp"; }},
        {"snell", [](ProxyNode& n) {
             n.name = "sn"; n.publicKey = "psk1"; n.shortId = "http"; n.spiderX = "ob.example"; n.udp = 0; }},
        {"hysteria", [](ProxyNode& n) {
             n.name = "hy"; n.sni = "hy.example"; n.publicKey = "obfsk"; n.shortId = "authx"; n.spiderX = "10";
             n.extra = "50"; n.protocol = "udp"; n.skipCertVerify = 1; n.alpn = "h2"; }},
        {"hysteria2", [](ProxyNode& n) {
             n.name = "hy2"; n.sni = "h2.example"; n.publicKey = "salamander"; n.cipher = "obfspw";
             n.spiderX = "20"; n.extra = "100"; n.fingerprint = "ab:cd"; n.shortId = "authpw"; n.alpn = "h2";
             n.skipCertVerify = 1; }},
        {"tuic", [](ProxyNode& n) {
             n.name = "tu"; n.uuid = "uuid-1"; n.cipher = "tpw"; n.protocol = "bbr"; n.sni = "tu.example";
             n.udpOverTcp = 1; n.skipCertVerify = 1; n.fingerprint = "native"; n.alpn = "h2"; }},
        {"wireguard", [](ProxyNode& n) {
             // The keys end in "=", and an IPv6 address brings colons, so this case also tries
             // characters that have a meaning of their own inside a link.
             n.name = "wg"; n.protocol = "2606:4700::1"; n.tls = "privkey="; n.sni = "2"; n.mtu = "1280";
             n.alpn = "25"; n.shortId = "1.1.1.1"; n.skipCertVerify = 1; n.spiderX = "pubkey=";
             n.extra = "psk="; n.host = "1,2,3"; n.path = "0.0.0.0/0"; }},
        {"ssh", [](ProxyNode& n) {
             n.name = "sh"; n.uuid = "root"; n.cipher = "pw d"; n.publicKey = "KEY"; n.shortId = "phrase";
             n.spiderX = "ssh-ed25519 AAAA"; n.extra = "ssh-ed25519"; }},
        {"socks5", [](ProxyNode& n) { n.uuid = "us er"; n.cipher = "p@ss:w"; }},
        {"socks4", [](ProxyNode& n) { n.uuid = "u"; n.cipher = "p"; }},
        {"socks4a", [](ProxyNode& n) { n.uuid = "u"; n.cipher = "p:1"; }},
        {"http", [](ProxyNode& n) { n.uuid = "u"; n.cipher = "p"; }},
        {"https", [](ProxyNode& n) { n.uuid = "u"; n.cipher = "p%"; }},
    };
    for (const Case& c : cases) {
        // A fresh node for each case keeps members of one type from reaching the next.
        ProxyNode original;
        original.scheme = c.scheme;
        original.server = "162.159.192.1";
        original.port = 2408;
        c.fill(original);
        // The plain families have no name row: the core names them by their address.
        if (original.name.empty()) original.name = "162.159.192.1:2408";
        original.link = LinkOf(original);
        ASSERT_FALSE(original.link.empty()) << c.scheme;

        ProxyNode read;
        read.scheme = c.scheme;
        read.link = original.link;
        // A link that cannot be read ends the whole test, while a differing member below is noted
        // and the next case still runs.
        ASSERT_TRUE(FillNodeFromLink(read)) << c.scheme << ": " << original.link;
        EXPECT_EQ(Members(read), Members(original)) << c.scheme << ": " << original.link;
    }
}

// A real link of each family, read and written back unchanged, is the same link: what Save
// leaves alone stays byte for byte, and what it rebuilds from unchanged members reads the same.
TEST_F(LinkRoundTripTest, RebuiltLinksReadTheSame)
{
    const char* links[] = {
        "vless://b831381d-6324-4d53-ad4f-8cda48b30811@v.example:443?encryption=none&security=tls&sni=v.example&"
        "type=ws&host=v.example&path=%2Fws#v",
        "trojan://secret@t.example:443?security=tls&sni=t.example&type=grpc&serviceName=g#t",
        "ss://YWVzLTI1Ni1nY206c2VjcmV0@s.example:8388#s",
        "hysteria2://pw@h.example:443?sni=h.example&insecure=1#h",
        "tuic://u:p@t.example:443?congestion_control=bbr&alpn=h2&sni=t.example#t",
        "socks5://u:p@127.0.0.1:1080",
    };
    for (const char* link : links) {
        ProxyNode first;
        // No scheme is set here, so the type has to come from the link itself.
        first.link = link;
        ASSERT_TRUE(FillNodeFromLink(first)) << link;
        ProxyNode rebuilt;
        // The type found in the first reading is handed on, as the rebuilt link alone may not tell
        // it.
        rebuilt.scheme = first.scheme;
        rebuilt.link = LinkOf(first);
        ASSERT_TRUE(FillNodeFromLink(rebuilt)) << rebuilt.link;
        // Copying the name takes it out of this comparison; names are compared in
        // EveryFamilyKeepsItsMembers.
        rebuilt.name = first.name;
        EXPECT_EQ(Members(rebuilt), Members(first)) << link << " -> " << rebuilt.link;
    }
}

// The core reads a vmessAEAD node's link as "vmess": the node keeps its own type and the
// encryption in `tls`, where the VLESS field set shows it.
TEST_F(LinkRoundTripTest, VmessAeadKeepsItsTypeAndEncryption)
{
    ProxyNode node;
    node.scheme = "vmessAEAD";
    node.server = "a.example";
    node.port = 443;
    node.uuid = "id";
    node.tls = "aes-128-gcm";
    node.link = NodeToShareLink(node);
    EXPECT_EQ(node.link.rfind("vmess://", 0), 0u) << node.link;
    ProxyNode read;
    read.scheme = "vmessAEAD";
    read.link = node.link;
    ASSERT_TRUE(FillNodeFromLink(read));
    EXPECT_EQ(read.scheme, "vmessAEAD");
    EXPECT_EQ(read.tls, "aes-128-gcm");
    // An unclassified record reads as the core names it.
    ProxyNode plain;
    // The same link without a type given: now the encryption lands in `cipher` and not in `tls`.
    plain.link = node.link;
    ASSERT_TRUE(FillNodeFromLink(plain));
    EXPECT_EQ(plain.scheme, "vmess");
    EXPECT_EQ(plain.cipher, "aes-128-gcm");
}

// What NodeToClashJson writes for the families with an object form is what the reader takes
// back, member for member: the writer and the reader's table agree.
TEST_F(LinkRoundTripTest, WriterAndReaderAgreeOnTheObject)
{
    for (const char* scheme : {"ss", "ssr", "hysteria", "hysteria2", "tuic", "snell", "wireguard", "ssh"}) {
        ProxyNode node;
        node.scheme = scheme;
        node.name = "n";
        node.server = "s.example";
        node.port = 7;
        std::size_t count = 0;
        // The reader's own table drives the test, so a member added to it is tried here without a
        // change to this code. `count` receives the table's length.
        const ClashMember* members = ClashFamilyMembers(scheme, count);
        ASSERT_NE(members, nullptr) << scheme;
        int i = 0;
        for (std::size_t m = 0; m < count; ++m) {
            // Numbered values, "11" for the first text member, "12" for the second and so on, make
            // two swapped members show as a difference.
            if (members[m].text != nullptr) node.*members[m].text = std::to_string(10 + ++i);
            if (members[m].flag != nullptr) node.*members[m].flag = 1;
        }
        // The ss plugin needs its name and options in this form, not a bare number. It is set
        // after the loop, which could otherwise overwrite it.
        if (std::string(scheme) == "ss") node.shortId = "obfs-local;obfs=tls;obfs-host=o";
        ProxyNode read;
        read.scheme = scheme;
        ASSERT_TRUE(FillNodeFromClashObject(NodeToClashJson(node), read)) << scheme;
        EXPECT_EQ(Members(read), Members(node)) << NodeToClashJson(node);
    }
}

// A plain TEST without the fixture: the object reader is tried without binding the core.
TEST(ClashReaderTest, RefusesWhatIsNoProxyObject)
{
    // Besides text that is no object, this has an object without a type, one with an unknown type,
    // and one whose type is a known name inside an array.
    const char* texts[] = {"", "[]", "{}", "not json", R"({"type":"nonsense","server":"s","port":1})", "[1,2]",
                           R"({"type":["vless"]})"};
    for (const char* text : texts) {
        ProxyNode node;
        // Markers set before the call show that a refused text leaves the node as it was.
        node.scheme = "kept";
        node.tls = "kept";
        EXPECT_FALSE(FillNodeFromClashObject(text, node)) << text;
        EXPECT_EQ(node.scheme, "kept");
        EXPECT_EQ(node.tls, "kept");
    }
    // Members of the wrong kind read as empty, numbers out of range as 0.
    ProxyNode node;
    // A known type is enough for the object to be accepted, though each other member in it is
    // malformed.
    ASSERT_TRUE(FillNodeFromClashObject(
        R"({"type":"vmess","server":{"a":1},"port":99999999999,"uuid":["x"],"alterId":"4a","cipher":3})", node));
    EXPECT_EQ(node.server, "");
    // 99999999999 does not fit 32 bits; it must give 0 and not the remainder of a cut-off number.
    EXPECT_EQ(node.port, 0);
    EXPECT_EQ(node.uuid, "");
    // "4a" gives 0, not 4: a text that only begins with a number does not count as one.
    EXPECT_EQ(node.alterId, 0);
    // A number where text is expected is kept, in its written form.
    EXPECT_EQ(node.cipher, "3");
    // A very long array, 307,200 spaces between the brackets, is refused like the short one above.
    EXPECT_FALSE(FillNodeFromClashObject("[" + std::string(300 * 1024, ' ') + "]", node));
}

}  // namespace
