/*
 * Pins the exact text that NodeToShareLink, BuildVlessLink and NodeToProxyUrl make of a proxy's
 * address and credentials. Plain proxy links are built without the engine, vless and vmess links
 * send some parts through GoPathEscape, and the ss and trojan group is handed over as JSON to
 * GoJsonToUrl. The engine is a double whose answers are set before a link is built and whose
 * recorded calls are checked afterwards. NodeToProxyUrl works from a numeric type code and needs
 * no engine double.
 */
#include <string>

#include <gtest/gtest.h>

#include "engine/proxy_url.h"
#include "engine/share_links.h"
#include "tests/engine/job_test_support.h"

namespace {

class ShareLinkTest : public DoubleTest {};

ProxyNode Node(const std::string& scheme, const std::string& server, int port)
{
    ProxyNode node;
    node.scheme = scheme;
    node.server = server;
    node.port = port;
    return node;
}

TEST_F(ShareLinkTest, PlainProxies)
{
    struct Case {
        const char* scheme;
        const char* user;
        const char* password;
        const char* link;
    };
    // A blank user drops the password with it, while an empty password after a real user keeps its
    // colon, as in "u:@h". User and password go in unescaped here. The scheme must match exactly,
    // so "HTTP" and "socks" are refused.
    const Case cases[] = {
        {"http", "", "pw", "http://h:80"},
        {"http", "   ", "pw", "http://h:80"},
        {"http", "u", "pw", "http://u:pw@h:80"},
        {"https", "u", "", "https://u:@h:80"},
        {"socks4", "", "", "socks4://h:80"},
        {"socks4a", "", "", "socks4a://h:80"},
        {"socks5", "u s", "p@w", "socks5://u s:p@w@h:80"},
        {"socks5h", "u", "p", "socks5h://u:p@h:80"},
        {"socks", "u", "p", "Unrecognized target"},
        {"", "", "", "Unrecognized target"},
        {"HTTP", "", "", "Unrecognized target"},
    };
    for (const Case& c : cases) {
        ProxyNode node = Node(c.scheme, "h", 80);
        // For these schemes uuid carries the user and cipher the password; in a vless link the
        // same cipher field is the security value.
        node.uuid = c.user;
        node.cipher = c.password;
        EXPECT_EQ(NodeToShareLink(node), c.link) << c.scheme << " " << c.user;
    }
    EXPECT_TRUE(engine().Calls().empty());

    // Longer than the 260 bytes a fixed buffer would hold: built whole.
    ProxyNode longNode = Node("http", std::string(300, 'h'), 8080);
    EXPECT_EQ(NodeToShareLink(longNode), "http://" + std::string(300, 'h') + ":8080");
}

TEST_F(ShareLinkTest, VlessAndVmessLinks)
{
    // One fixed answer marks the escaped places: user, alpn and name come out as ESC, while a path
    // such as "/a b" is written raw.
    engine().SetDefaultAnswer("GoPathEscape", "ESC");
    struct Case {
        const char* what;
        // The lambdas below capture nothing, so they convert to this plain function pointer.
        void (*fill)(ProxyNode&);
        const char* link;
    };
    // The public key decides over three parameters: with "K" alone, sid and spx are written empty,
    // and with a blank key even a set shortId is left out. The extra field feeds method, seed,
    // mode and ed, and also key, but key needs a usable quicSecurity and an extra other than
    // "none".
    const Case cases[] = {
        {"bare", [](ProxyNode&) {}, "vless://ESC@s:1"},
        {"security none", [](ProxyNode& n) { n.cipher = "none"; }, "vless://ESC@s:1"},
        {"security auto", [](ProxyNode& n) { n.cipher = "auto"; }, "vless://ESC@s:1"},
        {"reality", [](ProxyNode& n) { n.cipher = "reality"; n.publicKey = "K"; },
         "vless://ESC@s:1?security=reality&pbk=K&sid=&spx="},
        {"blank public key", [](ProxyNode& n) { n.publicKey = "  "; n.shortId = "x"; }, "vless://ESC@s:1"},
        {"all", [](ProxyNode& n) {
             // Several fields travel under another parameter name: mtu becomes flow, tls becomes
             // encryption, protocol becomes quicSecurity and extra2 becomes authority.
             n.cipher = "tls"; n.fingerprint = "chrome"; n.alpn = "h2"; n.sni = "sni"; n.mtu = "xtls";
             n.publicKey = "K"; n.shortId = "I"; n.spiderX = "/x"; n.network = "ws"; n.headerType = "http";
             n.host = "H"; n.path = "/a b"; n.tls = "zero"; n.extra = "E"; n.protocol = "aes";
             n.serviceName = "S"; n.extra2 = "A"; n.name = "a b"; },
         "vless://ESC@s:1?security=tls&fp=chrome&alpn=ESC&sni=sni&flow=xtls&pbk=K&sid=I&spx=/x&type=ws&"
         "headerType=http&host=H&path=/a b&encryption=zero&method=E&seed=E&quicSecurity=aes&key=E&"
         "serviceName=S&mode=E&authority=A&ed=E#ESC"},
        {"header and encryption none", [](ProxyNode& n) { n.headerType = "none"; n.tls = "auto"; n.network = "tcp"; },
         "vless://ESC@s:1?type=tcp"},
        {"quic none", [](ProxyNode& n) { n.protocol = "none"; n.extra = "E"; },
         "vless://ESC@s:1?method=E&seed=E&mode=E&ed=E"},
        {"quic key none", [](ProxyNode& n) { n.protocol = "aes"; n.extra = "none"; },
         "vless://ESC@s:1?method=none&seed=none&quicSecurity=aes&mode=none&ed=none"},
        {"blank name", [](ProxyNode& n) { n.name = "  "; }, "vless://ESC@s:1"},
    };
    for (const Case& c : cases) {
        ProxyNode node = Node("vless", "s", 1);
        c.fill(node);
        EXPECT_EQ(NodeToShareLink(node), c.link) << c.what;
    }

    ProxyNode vmess = Node("vmess", "s", 2);
    EXPECT_EQ(NodeToShareLink(vmess), "vmess://ESC@s:2");
    // vmessAEAD is a vmess link; its alterId and the insecure flag travel in the query.
    ProxyNode aead = Node("vmessAEAD", "s", 2);
    aead.alterId = 4;
    aead.skipCertVerify = 1;
    aead.tls = "aes-128-gcm";
    EXPECT_EQ(NodeToShareLink(aead), "vmess://ESC@s:2?encryption=aes-128-gcm&alterId=4&allowInsecure=1");
    // Called directly, BuildVlessLink gives a scheme it does not know the vmess prefix.
    ProxyNode other = Node("anything", "s", 3);
    EXPECT_EQ(BuildVlessLink(other), "vmess://ESC@s:3");
    // Without a server the result is an empty text, not a link with a gap in it.
    ProxyNode noServer = Node("vless", "", 3);
    EXPECT_EQ(NodeToShareLink(noServer), "");
}

TEST_F(ShareLinkTest, VlessEscapesUserAndNameThroughEngine)
{
    // Scripted answers are used up in order, so this also fixes the order of the calls: the user
    // is escaped first, then the name.
    engine().ScriptAnswer("GoPathEscape", "id%2F1");
    engine().ScriptAnswer("GoPathEscape", "a%20b");
    ProxyNode node = Node("vless", "s", 1);
    node.uuid = "id/1";
    node.name = "a b";
    EXPECT_EQ(NodeToShareLink(node), "vless://id%2F1@s:1#a%20b");
    auto calls = engine().CallsNamed("GoPathEscape");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[0], "id/1");
    EXPECT_EQ(calls[1].args[0], "a b");
}

TEST_F(ShareLinkTest, EngineConvertsClashJson)
{
    engine().SetDefaultAnswer("GoJsonToUrl", "ss://from-engine");
    for (const char* scheme : {"ss", "ssr", "trojan", "hysteria", "hysteria2", "hy2", "tuic"}) {
        ProxyNode node = Node(scheme, "s", 1);
        EXPECT_EQ(NodeToShareLink(node), "ss://from-engine") << scheme;
    }
    auto calls = engine().CallsNamed("GoJsonToUrl");
    ASSERT_EQ(calls.size(), 7u);
    // rfind with position 0 tests for a prefix, so members after the port are not pinned here.
    EXPECT_EQ(calls[0].args[0].rfind(R"({"name":"","type":"ss","server":"s","port":1,)", 0), 0u);

    // ssh, snell and wireguard keep the JSON object itself as their link.
    ProxyNode snell = Node("snell", "s", 1);
    EXPECT_EQ(NodeToShareLink(snell),
              R"({"name":"","type":"snell","server":"s","port":1,"psk":"","udp":true,"obfs-opts":{"mode":"","host":""}})");
    // Still the seven calls of the loop above: the snell link did not go through the engine.
    EXPECT_EQ(engine().CallsNamed("GoJsonToUrl").size(), 7u);
}

TEST(ProxyUrlTest, TypeCodes)
{
    struct Case {
        int type;
        const char* user;
        const char* url;
    };
    const Case cases[] = {
        {13, "u", "socks4://u:p@h:1080"},
        {13, "", "socks4://h:1080"},
        {14, "u", "socks4a://u:p@h:1080"},
        {15, "u", "socks5://u:p@h:1080"},
        {15, "", "socks5://h:1080"},
        {17, "u", "http://u:p@h:1080"},
        {17, "", "http://h:1080"},
        {18, "u", "https://u:p@h:1080"},
        {12, "u", "socks://h:1080"},
        {16, "u", "socks://h:1080"},
        {0, "", "socks://h:1080"},
        {-5, "", "socks://h:1080"},
    };
    for (const Case& c : cases) EXPECT_EQ(NodeToProxyUrl("h", 1080, c.user, "p", c.type), c.url) << c.type;
    // The port is written as given, even when negative.
    EXPECT_EQ(NodeToProxyUrl("h", -1, "", "", 15), "socks5://h:-1");
    // A ':' or '@' of the user part would move where a reader splits it from the address.
    EXPECT_EQ(NodeToProxyUrl("h", 1, "u s:@", "p@:/%~._-", 14), "socks4a://u%20s%3A%40:p%40%3A%2F%25~._-@h:1");
}

}  // namespace
