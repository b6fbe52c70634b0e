// The engine node text, node names and display names, and nodes made from share links.
#include <gtest/gtest.h>

#include <string>

#include "engine/ip_info.h"
#include "engine/node_names.h"
#include "engine/node_text.h"
#include "settings/app_settings.h"
#include "tests/engine/channel_test_support.h"

namespace {

// These tests follow a share link on its way to a finished node. The engine answers with text made
// of keys and values separated by 0x08, with 0x07 between records; ParseEngineNodeFields copies
// them into the node, and the name functions then clean the name and build display name and
// remarks. ParseIpInfo fills a location from JSON, and CreateNodeFromLink is tested last as the
// chain of these steps. Record builds the engine text; its first item must not be empty, or the
// separator after it would be left out.
std::string Record(std::initializer_list<const char*> items)
{
    std::string text;
    for (const char* item : items) {
        if (!text.empty()) text += '\x08';
        text += item;
    }
    return text;
}

TEST(EngineNodeText, KeysSetTheirFields)
{
    ProxyNode n;
    // The square brackets around the records are optional; most cases in the next test go without
    // them. A key that is not known is passed over together with its value.
    ParseEngineNodeFields("[" + Record({"name", "A", "type", "vless", "server", "h.example", "port", "443",
                                        "uuid", "u-1", "cipher", "none", "alterId", "2", "network", "grpc",
                                        "remarks", "r", "tls", "true", "xudp", "1", "skip-cert-verify", "true",
                                        "unknown", "x"}) + "]",
                          n);
    EXPECT_EQ(n.name, "A");
    EXPECT_EQ(n.scheme, "vless");
    EXPECT_EQ(n.server, "h.example");
    EXPECT_EQ(n.port, 443);
    EXPECT_EQ(n.uuid, "u-1");
    EXPECT_EQ(n.cipher, "none");
    EXPECT_EQ(n.alterId, 2);
    EXPECT_EQ(n.network, "grpc");
    EXPECT_EQ(n.remarks, "r");
    // The value "true" is turned into the text "tls", and any other result than that would not
    // match what the node line stores.
    EXPECT_EQ(n.tls, "tls");
    EXPECT_EQ(n.xudp, 1);
    EXPECT_EQ(n.skipCertVerify, 1);
    EXPECT_EQ(n.type, 0);  // not derived here
}

TEST(EngineNodeText, ValuesThatDoNotApplyChangeNothing)
{
    struct Case {
        std::string text;
        const char* name;
        const char* tls;
        int port;
        int udp;
    };
    // Port 0 and udp 1 are the values of a fresh node. A value out of range is dropped alone:
    // after the port 70000000000 the name "B" in the same record is still read.
    const Case cases[] = {
        {Record({"name", "A", "tls", "true"}), "A", "tls", 0, 1},
        {Record({"name", "AB", "tls", "0"}), "AB", "", 0, 1},
        {Record({"name", "ABC", "udp", "0"}), "ABC", "", 0, 1},           // "udp" 0 keeps the default 1
        {Record({"port", "70000000000", "name", "B"}), "B", "", 0, 1},    // out of range
        {Record({"port", "-1", "name", "Bcd"}), "Bcd", "", 0, 1},
        {Record({"name", "C"}), "", "", 0, 1},                            // record of 10 characters or fewer
        {Record({"name"}), "", "", 0, 1},
        {"", "", "", 0, 1},
        {"[]", "", "", 0, 1},
        {"[", "", "", 0, 1},
        // Every item is tried as a key, values included.
        {Record({"x", "name", "port", "8080"}), "port", "", 8080, 1},
        // Later records overwrite earlier ones.
        {Record({"name", "first", "port", "1"}) + "\x07" + Record({"name", "second"}), "second", "", 1, 1},
    };
    for (const Case& c : cases) {
        // A fresh node for each case, since fields not named in the text keep whatever they held
        // before.
        ProxyNode n;
        ParseEngineNodeFields(c.text, n);
        EXPECT_EQ(n.name, c.name) << c.text;
        EXPECT_EQ(n.tls, c.tls) << c.text;
        EXPECT_EQ(n.port, c.port) << c.text;
        EXPECT_EQ(n.udp, c.udp) << c.text;
    }
}

TEST(NodeNames, CleaningDropsEmojiLeadingUnderscoresAndLength)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // In the first case the two leading underscores go, "+" becomes "/" and the four-byte
    // character is removed, which leaves "Test/NodeX". Three-byte characters such as the Chinese
    // one stay, as do underscores inside the name. 259 characters is the limit.
    const Case cases[] = {
        {"__Test+Node\xF0\x9F\x87\xAF" "X", "Test/NodeX"},
        {std::string(300, 'a'), std::string(259, 'a')},
        {"", ""},
        {"___", ""},
        {"a_b", "a_b"},
        {"\xF0\x9F\x98\x80_lead", "lead"},                    // underscore first after an emoji
        {"end\xF0\x9F", "end\xF0\x9F"},                       // a cut sequence is kept
        {"\xE4\xB8\xAD+", "\xE4\xB8\xAD/"},
    };
    for (const Case& c : cases) {
        ProxyNode n;
        n.name = c.in;
        CleanNodeName(n);
        EXPECT_EQ(n.name, c.out) << c.in;
    }
}

TEST(NodeNames, DisplayNameFollowsTheLanguage)
{
    struct Case {
        int language;
        const char* ip;
        const char* country;
        const char* region;
        const char* city;
        const char* shown;
    };
    // A host name is repeated inside the brackets, an IPv4 or IPv6 address is not. Country and
    // region are always joined by a blank, but the city brings its own only when present: hence
    // "(Japan )" without a region and "(  Osaka)" with a city alone. Languages 1 and 10 leave out
    // all blanks. A country of "-" counts as no location, even with a region set.
    const Case cases[] = {
        {0, "1.2.3.4", "Japan", "Tokyo", "", "1.2.3.4 (Japan Tokyo)"},
        {1, "1.2.3.4", "Japan", "Tokyo", "", "1.2.3.4(JapanTokyo)"},
        {0, "nodehost", "Japan", "Tokyo", "Chiyoda", "nodehost (nodehost Japan Tokyo Chiyoda)"},
        {10, "nodehost", "Japan", "Tokyo", "Chiyoda", "nodehost(nodehostJapanTokyoChiyoda)"},
        {0, "1.2.3.4", "", "", "", "1.2.3.4"},
        {1, "1.2.3.4", "", "", "", "1.2.3.4"},
        {0, "1.2.3.4", "-", "Tokyo", "", "1.2.3.4"},
        {0, "", "Japan", "Tokyo", "", ""},
        {0, "1.2.3.4", "", "", "Osaka", "1.2.3.4 (  Osaka)"},
        {0, "2001:db8::1", "Japan", "", "", "2001:db8::1 (Japan )"},
        {0, "host.1", "Japan", "", "", "host.1 (host.1 Japan )"},
    };
    for (const Case& c : cases) {
        ProxyNode n;
        n.location.ip = c.ip;
        n.location.country = c.country;
        n.location.region = c.region;
        n.location.city = c.city;
        BuildNodeDisplayName(n, c.language);
        EXPECT_EQ(n.displayName, c.shown) << c.language << " " << c.ip;
    }
}

TEST(NodeNames, RemarksComeFromUserIdAndName)
{
    struct Case {
        std::string uuid;
        std::string name;
        std::string remarks;
    };
    // User id and name are joined by a comma only when both are present. A pair that is too long
    // is not joined: with a name of 260 characters only its first 259 remain, and with a user id
    // of 300 characters the name is left out.
    const Case cases[] = {
        {"u", "n", "u,n"},
        {"u", "", "u"},
        {"", "n", "n"},
        {"", "", ""},
        {"u", std::string(260, 'n'), std::string(259, 'n')},
        {std::string(300, 'u'), "n", std::string(259, 'u')},
    };
    for (const Case& c : cases) {
        ProxyNode n;
        n.uuid = c.uuid;
        n.name = c.name;
        // The same call builds the display name and the remarks, so the remarks are filled even
        // when the location is empty.
        BuildNodeDisplayName(n, 0);
        EXPECT_EQ(n.remarks, c.remarks);
    }
}

TEST(IpInfo, ReadsPlainMembersAndIgnoresTheRest)
{
    LocationInfo place;
    place.city = "kept";
    place.zipcode = "kept";
    // Latitude comes as a number and longitude as text, and both are accepted. A null or a nested
    // object is ignored, so city and zipcode keep what they held.
    ParseIpInfo(R"({"ip":"1.2.3.4","lat":35.6,"lon":"139.7","isp":"ISP","country":"Japan",)"
                R"("region":"Tokyo","code":"JP","city":null,"zipcode":{"x":1},"timezone":"Asia/Tokyo"})",
                place);
    EXPECT_EQ(place.ip, "1.2.3.4");
    // Only the start is compared, because a number turned into text may carry more decimals.
    EXPECT_EQ(place.latitude.substr(0, 4), "35.6");
    EXPECT_EQ(place.longitude, "139.7");
    EXPECT_EQ(place.isp, "ISP");
    EXPECT_EQ(place.country, "Japan");
    EXPECT_EQ(place.region, "Tokyo");
    EXPECT_EQ(place.code, "JP");
    EXPECT_EQ(place.city, "kept");
    EXPECT_EQ(place.zipcode, "kept");
    EXPECT_EQ(place.timezone, "Asia/Tokyo");

    // Broken JSON, JSON that is not an object, and an object whose "ip" is a list all leave the
    // location as it was.
    for (const char* bad : {"", "not json", "[1,2]", "{}", "{\"ip\":", "\"text\"", "{\"ip\":[\"1.2.3.4\"]}"}) {
        LocationInfo untouched;
        untouched.ip = "same";
        ParseIpInfo(bad, untouched);
        EXPECT_EQ(untouched.ip, "same") << bad;
    }
}

class NodeFromLink : public ChannelWorld {};

TEST_F(NodeFromLink, TheEngineDescribesTheNode)
{
    ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
    // Scripted answers are used up in order, one for each link below.
    engine->ScriptAnswer("GoGetmapstr", Record({"name", "__Node+1", "server", "h.example", "port", "8443"}));
    engine->ScriptAnswer("GoGetmapstr", Record({"name", "second", "server", "h2", "port", "1"}));
    engine->ScriptAnswer("GoGetmapstr", "[ab]");  // 4 characters: no node

    NodePtr first = CreateNodeFromLink("vless://one", channel.get(), "src", true);
    // With false as the last argument the node is made and returned but not added to the channel,
    // so the list holds one node at the end.
    NodePtr second = CreateNodeFromLink("vless://two", channel.get(), "", false);
    NodePtr none = CreateNodeFromLink("vless://three", channel.get(), "src", true);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(none);
    // The raw name "__Node+1" has been through the name cleaning.
    EXPECT_EQ(first->name, "Node/1");
    EXPECT_EQ(first->link, "vless://one");
    EXPECT_EQ(first->source, "src");
    EXPECT_EQ(first->key, "h.example:8443");
    EXPECT_EQ(first->type, 0);
    // Ids are handed out one after another, whether or not the node joins a channel.
    EXPECT_EQ(second->id, first->id + 1);
    ASSERT_EQ(channel->nodes.size(), 1u);
    EXPECT_EQ(channel->nodes[0], first);
    auto asked = engine->CallsNamed("GoGetmapstr");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].args, std::vector<std::string>({"vless://one"}));
}

}  // namespace
