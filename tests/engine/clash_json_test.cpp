/*
 * Compares the JSON text that NodeToClashJson makes from a proxy node with expected strings, first
 * one full object per protocol, then the rules for cleared flags, blank fields, plug-ins, lists,
 * numbers, transports and escaping. FilledNode supplies nodes with recognisable values where the
 * field mapping matters; default nodes are used where a member must come from the one field under
 * test. Many checks compare the whole text, so even a change in member order fails them. The
 * engine double gives the user agent a fixed value, as the WebSocket headers contain it.
 */
#include <string>

#include <gtest/gtest.h>

#include "engine/clash_json.h"
#include "tests/engine/job_test_support.h"

namespace {

// Every protocol text holds its own field name, so a golden string shows which field went
// where.
ProxyNode FilledNode(const std::string& scheme)
{
    ProxyNode node;
    node.scheme = scheme;
    node.name = "n";
    node.server = "1.2.3.4";
    node.port = 443;
    node.uuid = "uuid";
    node.cipher = "cipher";
    node.network = "network";
    node.headerType = "headerType";
    node.host = "host";
    node.path = "path";
    node.tls = "tls";
    node.sni = "sni";
    // A real list instead of the field's name, so that the split into two array entries shows in
    // the expected texts.
    node.alpn = "h2,http/1.1";
    node.fingerprint = "fingerprint";
    // Not a number, which is why the wireguard text below has no "mtu" member.
    node.mtu = "mtu";
    node.protocol = "protocol";
    node.serviceName = "serviceName";
    node.publicKey = "publicKey";
    node.shortId = "shortId";
    node.spiderX = "spiderX";
    node.extra = "extra";
    node.extra2 = "extra2";
    node.udp = 1;
    node.udpOverTcp = 1;
    node.skipCertVerify = 1;
    return node;
}

class ClashJsonTest : public DoubleTest {};

// One field can mean different things per scheme, and the expected texts are the record of that:
// for ss the cipher comes from tls and the password from cipher, while hysteria2 takes its
// password from shortId. Both "hy2" and "hysteria2" are written as type hysteria2.
TEST_F(ClashJsonTest, GoldenObjectPerProtocol)
{
    engine().SetDefaultAnswer("GoRandUserAgent", "UA/1");
    struct Case {
        const char* scheme;
        const char* json;
    };
    // In the ss row shortId names no known plug-in, so no plug-in members follow. In the trojan
    // row the network is neither ws nor grpc, so it is written without an options object.
    const Case cases[] = {
        {"ss", R"({"name":"n","type":"ss","server":"1.2.3.4","port":443,"cipher":"tls","password":"cipher",)"
               R"("udp":true,"udp-over-tcp":true,"uot":true})"},
        {"ssr", R"({"name":"n","type":"ssr","server":"1.2.3.4","port":443,"cipher":"tls","password":"cipher",)"
                R"("udp":true,"uot":true,"obfs":"publicKey","protocol":"protocol","obfs-param":"shortId",)"
                R"("protocol-param":"spiderX","group":"extra"})"},
        {"trojan", R"({"name":"n","type":"trojan","server":"1.2.3.4","port":443,"password":"tls","udp":true,)"
                   R"("skip-cert-verify":true,"sni":"sni","network":"network","client-fingerprint":"fingerprint",)"
                   R"("alpn":["h2","http/1.1"]})"},
        {"hysteria", R"({"name":"n","type":"hysteria","server":"1.2.3.4","port":443,"alpn":["h2","http/1.1"],)"
                     R"("sni":"sni","auth_str":"shortId","obfs":"publicKey","protocol":"protocol",)"
                     R"("skip-cert-verify":true,"down":"extra","up":"spiderX"})"},
        {"hysteria2", R"({"name":"n","type":"hysteria2","server":"1.2.3.4","port":443,"obfs":"publicKey",)"
                      R"("obfs-password":"cipher","sni":"sni","alpn":["h2","http/1.1"],"skip-cert-verify":true,)"
                      R"("password":"shortId","down":"extra","up":"spiderX","fingerprint":"fingerprint"})"},
        {"hy2", R"({"name":"n","type":"hysteria2","server":"1.2.3.4","port":443,"obfs":"publicKey",)"
                R"("obfs-password":"cipher","sni":"sni","alpn":["h2","http/1.1"],"skip-cert-verify":true,)"
                R"("password":"shortId","down":"extra","up":"spiderX","fingerprint":"fingerprint"})"},
        {"tuic", R"({"name":"n","type":"tuic","server":"1.2.3.4","port":443,"uuid":"uuid","password":"cipher",)"
                 R"("udp":true,"congestion-controller":"protocol","sni":"sni","alpn":["h2","http/1.1"],)"
                 R"("allow_insecure":true,"disable_sni":true,"udp_relay_mode":"fingerprint"})"},
        {"ssh", R"({"name":"n","type":"ssh","server":"1.2.3.4","port":443,"username":"uuid","password":"cipher",)"
                R"("private-key":"publicKey","private-key-passphrase":"shortId","host-key":["spiderX"],)"
                R"("host-key-algorithms":["extra"]})"},
        {"snell", R"({"name":"n","type":"snell","server":"1.2.3.4","port":443,"psk":"publicKey","udp":true,)"
                  R"("obfs-opts":{"mode":"shortId","host":"spiderX"}})"},
        {"wireguard", R"({"name":"n","type":"wireguard","ip":"1.2.3.4","ipv6":"protocol","private-key":"tls",)"
                      R"("dns":"shortId","udp":true,"remote-dns-resolve":true,"peers":[{"server":"1.2.3.4",)"
                      R"("port":443,"public-key":"spiderX","pre-shared-key":"extra","reserved":["host"],)"
                      R"("allowed-ips":["path"]}]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(NodeToClashJson(FilledNode(c.scheme)), c.json) << c.scheme;
}

// Two kinds of absence are told apart: udp, allow_insecure and disable_sni are written as false
// when cleared, whereas udp-over-tcp, uot and blank texts disappear from the object.
TEST_F(ClashJsonTest, FlagsClearedAndConditionalMembersLeftOut)
{
    ProxyNode node = FilledNode("ss");
    node.udp = 0;
    node.udpOverTcp = 0;
    node.shortId = "   ";  // a blank plug-in text
    EXPECT_EQ(NodeToClashJson(node),
              R"({"name":"n","type":"ss","server":"1.2.3.4","port":443,"cipher":"tls","password":"cipher","udp":false})");

    ProxyNode ssr = FilledNode("ssr");
    // A single blank counts as empty for these five ssr members, so the object ends after "udp".
    ssr.publicKey = ssr.protocol = ssr.shortId = ssr.spiderX = ssr.extra = " ";
    ssr.udpOverTcp = 0;
    EXPECT_EQ(NodeToClashJson(ssr),
              R"({"name":"n","type":"ssr","server":"1.2.3.4","port":443,"cipher":"tls","password":"cipher","udp":true})");

    // tuic: the editor's "disable SNI" choice (udpOverTcp) reaches the JSON in both states.
    ProxyNode tuic = FilledNode("tuic");
    tuic.udpOverTcp = 0;
    tuic.protocol = tuic.sni = tuic.alpn = tuic.fingerprint = "";
    tuic.skipCertVerify = 0;
    EXPECT_EQ(NodeToClashJson(tuic),
              R"({"name":"n","type":"tuic","server":"1.2.3.4","port":443,"uuid":"uuid","password":"cipher",)"
              R"("udp":true,"allow_insecure":false,"disable_sni":false})");
}

// Schemes are matched exactly: "SS" and "Hy2" fail by case and "ss " by its trailing blank. The
// result is an empty object, not an empty string, so it still parses as JSON.
TEST_F(ClashJsonTest, UnknownSchemesGiveEmptyObject)
{
    for (const char* scheme : {"vmess", "vless", "socks5", "", "SS", "Hy2", "ss "})
        EXPECT_EQ(NodeToClashJson(FilledNode(scheme)), "{}") << scheme;
}

// shortId holds the plug-in name and its options, separated by semicolons. obfs-local and
// simple-obfs both become "obfs", and the options obfs and obfs-host become mode and host. An
// option without a value, such as "tls", gets its own name as the value. A plug-in that is not
// known adds nothing.
TEST_F(ClashJsonTest, ShadowsocksPlugins)
{
    struct Case {
        const char* plugin;
        const char* tail;  // what follows "udp":true
    };
    // Options come out ordered by name, not as typed: "tls;host=cdn;path=/ws" is written as host,
    // path, tls.
    const Case cases[] = {
        {"obfs-local;obfs=http;obfs-host=cdn", R"(,"plugin":"obfs","plugin-opts":{"host":"cdn","mode":"http"}})"},
        {"obfs-local;obfs=tls", R"(,"plugin":"obfs","plugin-opts":{"mode":"tls"}})"},
        {"v2ray-plugin;tls;host=cdn;path=/ws",
         R"(,"plugin":"v2ray-plugin","plugin-opts":{"host":"cdn","path":"/ws","tls":"tls"}})"},
        {"v2ray-plugin;mode=websocket", R"(,"plugin":"v2ray-plugin","plugin-opts":{"mode":"websocket"}})"},
        {"simple-obfs", R"(,"plugin":"obfs","plugin-opts":{}})"},
        {"kcptun;key=1", "}"},
        {"", "}"},
        {"  ", "}"},
    };
    for (const Case& c : cases) {
        ProxyNode node = FilledNode("ss");
        // Cleared so that the plug-in members follow directly after "udp":true, where the tail is
        // appended.
        node.udpOverTcp = 0;
        node.shortId = c.plugin;
        EXPECT_EQ(NodeToClashJson(node),
                  std::string(R"({"name":"n","type":"ss","server":"1.2.3.4","port":443,"cipher":"tls",)"
                              R"("password":"cipher","udp":true)") + c.tail)
            << c.plugin;
    }
}

// Pieces are neither trimmed nor dropped: "h2," gives "h2" and an empty entry, "," gives two empty
// entries, and the blank in " h2" stays. Only an entirely empty text leaves the member out.
TEST_F(ClashJsonTest, ListsSplitAtEveryComma)
{
    struct Case {
        const char* alpn;
        const char* member;  // "" when left out
    };
    const Case cases[] = {
        {"h2,http/1.1", R"("alpn":["h2","http/1.1"])"},
        {"h2,", R"("alpn":["h2",""])"},
        {" h2", R"("alpn":[" h2"])"},
        {",", R"("alpn":["",""])"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // A default node rather than FilledNode, so a member found in the result can come only
        // from the alpn text set here.
        ProxyNode node;
        node.scheme = "hysteria";
        node.alpn = c.alpn;
        std::string json = NodeToClashJson(node);
        if (*c.member == '\0') EXPECT_EQ(json.find("alpn"), std::string::npos) << c.alpn;
        else EXPECT_NE(json.find(c.member), std::string::npos) << c.alpn << " -> " << json;
    }

    ProxyNode longList;
    longList.scheme = "ssh";
    // The ssh scheme writes spiderX as its host-key list. The first piece of 9000 characters is
    // cut to 8091, yet the piece after the comma must arrive whole.
    longList.spiderX = std::string(9000, 'k') + ",b";
    std::string json = NodeToClashJson(longList);
    EXPECT_NE(json.find("\"host-key\":[\"" + std::string(8091, 'k') + "\",\"b\"]"), std::string::npos);
    // One character more must not occur anywhere in the text, which confirms the cut.
    EXPECT_EQ(json.find(std::string(8092, 'k')), std::string::npos);
}

// The mtu is text in the node but a bare number in the JSON, so it is written only if the whole
// text is a plain number. One trailing blank is enough to drop it, 2147483647, the largest signed
// 32-bit value, still passes, and 99999999999 does not.
TEST_F(ClashJsonTest, WireGuardNumberTexts)
{
    struct Case {
        const char* mtu;
        bool written;
    };
    const Case cases[] = {{"1280", true}, {"1280 ", false}, {"", false}, {" ", false}, {"-1", false},
                          {"12a", false}, {"2147483647", true}, {"99999999999", false}};
    for (const Case& c : cases) {
        ProxyNode node;
        node.scheme = "wireguard";
        node.mtu = c.mtu;
        std::string json = NodeToClashJson(node);
        // The comma in the search keeps a longer number from matching by its beginning, and a
        // quoted value would not match at all.
        if (c.written) EXPECT_NE(json.find(std::string("\"mtu\":") + c.mtu + ","), std::string::npos) << json;
        else EXPECT_EQ(json.find("\"mtu\""), std::string::npos) << c.mtu;
    }
}

TEST_F(ClashJsonTest, TrojanTransports)
{
    engine().SetDefaultAnswer("GoRandUserAgent", "UA/1");
    // The part shared by the cases below. The node's empty sni, fingerprint and alpn leave no
    // members, while the empty name, server and password are still written.
    const std::string head = R"({"name":"","type":"trojan","server":"","port":0,"password":"","udp":true,"skip-cert-verify":false,)";
    ProxyNode node;
    node.scheme = "trojan";
    // With no path set, the WebSocket options fall back to "/".
    node.network = "ws";
    EXPECT_EQ(NodeToClashJson(node), head + R"("network":"ws","ws-opts":{"path":"/","headers":{"User-Agent":"UA/1"}}})");
    node.path = "/p";
    EXPECT_EQ(NodeToClashJson(node), head + R"("network":"ws","ws-opts":{"path":"/p","headers":{"User-Agent":"UA/1"}}})");
    // The transport name is matched by case: "WS" is passed on as the network, but gets no
    // ws-opts.
    node.network = "WS";
    EXPECT_EQ(NodeToClashJson(node), head + R"("network":"WS"})");
    // The path "/p" is still set on the node and must not leak into the grpc options. The empty
    // service name is written all the same.
    node.network = "grpc";
    EXPECT_EQ(NodeToClashJson(node), head + R"("network":"grpc","grpc-opts":{"grpc-service-name":""}})");
}

TEST_F(ClashJsonTest, TextsAreEscaped)
{
    ProxyNode node;
    node.scheme = "snell";
    node.name = "a\"b\\c\nd\x01 \xe4\xb8\xad";
    std::string json = NodeToClashJson(node);
    const std::string expected = "{\"name\":\"a\\\"b\\\\c\\nd\\u0001 \xe4\xb8\xad\",";
    // Just the beginning up to the name is compared, as the other snell members do not matter
    // here.
    EXPECT_EQ(json.substr(0, expected.size()), expected);
}

}  // namespace
