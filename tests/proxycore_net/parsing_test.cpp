// Text-in, text-out parts of the networking code: node links, split rules, proxy request
// heads, event texts, URLs and the finders of the crawler.
#include <cmath>

#include <gtest/gtest.h>

#include "proxycore/core/api.h"
#include "proxycore/net/channel.h"
#include "proxycore/net/crawler.h"
#include "proxycore/net/events.h"
#include "proxycore/net/fetchers.h"
#include "proxycore/net/http_client.h"
#include "proxycore/net/inbound.h"
#include "proxycore/net/net_settings.h"
#include "proxycore/net/node_info.h"
#include "proxycore/net/split_rules.h"

using namespace proxycore::net;

TEST(NodeLinks, TableOfLinks) {
    struct Case {
        const char* link;
        bool ok;
        NodeFamily family;
        const char* host;
        int port;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"socks5://127.0.0.1:1080", true, NodeFamily::Socks5, "127.0.0.1", 1080, "", ""},
        {"socks5h://u:p@proxy.example:1080#name", true, NodeFamily::Socks5h, "proxy.example", 1080, "u", "p"},
        {"socks://dXNlcjpwYXNz@1.2.3.4:1080#v2rayN", true, NodeFamily::Socks5, "1.2.3.4", 1080, "user", "pass"},
        {"socks4://1.2.3.4:1080", true, NodeFamily::Socks4, "1.2.3.4", 1080, "", ""},
        {"socks4a://me@1.2.3.4:1080", true, NodeFamily::Socks4a, "1.2.3.4", 1080, "me", ""},
        {"http://a%40b:p%3Aw@[::1]:8080/", true, NodeFamily::Http, "::1", 8080, "a@b", "p:w"},
        {"https://proxy.example:443", true, NodeFamily::Https, "proxy.example", 443, "", ""},
        {"  HTTP://1.2.3.4:3128  ", true, NodeFamily::Http, "1.2.3.4", 3128, "", ""},
        {"trojan://pw@1.2.3.4:443#t", true, NodeFamily::Encrypted, "1.2.3.4", 443, "", ""},
        {"vmess://eyJhZGQiOiIxLjIuMy40In0=", true, NodeFamily::Encrypted, "", 0, "", ""},
        {"{\"type\":\"ssh\",\"server\":\"1.2.3.4\"}", true, NodeFamily::Encrypted, "", 0, "", ""},
        {"socks5://1.2.3.4:1080|^http://5.6.7.8:80", true, NodeFamily::Encrypted, "", 0, "", ""},
        {"1.2.3.4:8080", true, NodeFamily::Unknown, "1.2.3.4", 8080, "", ""},
        {"", false, NodeFamily::Invalid, "", 0, "", ""},
        {"socks5://1.2.3.4", false, NodeFamily::Invalid, "", 0, "", ""},
        {"socks5://1.2.3.4:0", false, NodeFamily::Invalid, "", 0, "", ""},
        {"socks5://1.2.3.4:70000", false, NodeFamily::Invalid, "", 0, "", ""},
        {"ftp://1.2.3.4:21", false, NodeFamily::Invalid, "", 0, "", ""},
        {"socks5://bad host:1080", false, NodeFamily::Invalid, "", 0, "", ""},
    };
    for (const Case& c : cases) {
        NodeInfo n;
        EXPECT_EQ(ParseNodeLink(c.link, &n), c.ok) << c.link;
        if (!c.ok) continue;
        EXPECT_EQ(n.family, c.family) << c.link;
        EXPECT_EQ(n.host, c.host) << c.link;
        EXPECT_EQ(n.port, c.port) << c.link;
        EXPECT_EQ(n.user, c.user) << c.link;
        EXPECT_EQ(n.password, c.password) << c.link;
    }
    NodeInfo vm;
    ParseNodeLink("vless://id@h:443", &vm);
    EXPECT_FALSE(vm.Tunnelable());
    EXPECT_NE(vm.RefusalText().find("vless"), std::string::npos);
    EXPECT_NE(vm.RefusalText().find("not supported"), std::string::npos);
    std::string huge = "socks5://" + std::string(70000, 'a') + ":1";
    NodeInfo h;
    EXPECT_FALSE(ParseNodeLink(huge, &h));
}

// The import keeps the library's own object text as the node's link for the lines "type,host,
// user,password,port" (and clash lists): channels, tests and exports must read it as the node
// the same server's share link gives.
TEST(NodeLinks, PlainObjectsOfTheProxyMapAreTheirShareLinksNodes) {
    struct Case {
        const char* text;  // a line the proxy map reads, or an object as the import hands it over
        const char* shareLink;
    };
    const Case cases[] = {
        {"socks5,127.0.0.1,,,46181", "socks5://127.0.0.1:46181"},
        {"socks5,127.0.0.1,alice,secret,46181", "socks5://alice:secret@127.0.0.1:46181"},
        {"socks4,127.0.0.1,,,46447", "socks4://127.0.0.1:46447"},
        {"socks4a,proxy.example,me,,1080", "socks4a://me@proxy.example:1080"},
        {"http,127.0.0.1,alice,p@ss:w,3128", "http://alice:p%40ss%3Aw@127.0.0.1:3128"},
        {"https,localhost,,,8443", "https://localhost:8443"},
        {"{\"type\":\"http\",\"server\":\"1.2.3.4\",\"port\":443,\"tls\":true}", "https://1.2.3.4:443"},
        {",{\"type\":\"socks5\",\"server\":\"1.2.3.4\",\"port\":1080,\"username\":\"u\",\"password\":\"p\"}",
         "socks5://u:p@1.2.3.4:1080"},
    };
    for (const Case& c : cases) {
        std::string object = c.text;
        if (object[0] != '{' && object[0] != ',') {
            object = proxycore::GetProxyMap(c.text);
            ASSERT_GT(object.size(), 2u) << c.text;
            object = object.substr(1, object.size() - 2);
        }
        NodeInfo fromObject, fromLink;
        ASSERT_TRUE(ParseNodeLink(object, &fromObject)) << object;
        ASSERT_TRUE(ParseNodeLink(c.shareLink, &fromLink)) << c.shareLink;
        EXPECT_EQ(fromObject.link, object);
        EXPECT_TRUE(fromObject.Tunnelable()) << object;
        EXPECT_EQ(fromObject.family, fromLink.family) << object;
        EXPECT_EQ(fromObject.Key(), fromLink.Key()) << object;
        EXPECT_EQ(fromObject.user, fromLink.user) << object;
        EXPECT_EQ(fromObject.password, fromLink.password) << object;
    }
    // The families without a share link of this kind stay refused with their reason; an object
    // without a server is no node of a plain family.
    for (const char* refused : {"{\"type\":\"ssh\",\"server\":\"1.2.3.4\",\"port\":22}",
                                "{\"type\":\"socks5\",\"port\":1080}"}) {
        NodeInfo n;
        ParseNodeLink(refused, &n);
        EXPECT_FALSE(n.Tunnelable()) << refused;
    }
}

TEST(SplitRulesMatch, RulesAndPolicies) {
    SplitRules rules;
    size_t taken = rules.Load(
        "payload:\n"
        "  - DOMAIN-SUFFIX,google.com\n"
        "  - 'DOMAIN,exact.example'\n"
        "  - DOMAIN-KEYWORD,tube\n"
        "  - DOMAIN-SUFFIX,cn.example,DIRECT\n"
        "  - DOMAIN,ads.example,REJECT\n"
        "  - IP-CIDR,10.0.0.0/8,no-resolve\n"
        "  - IP-CIDR,192.168.1.7\n"
        "  - IP-CIDR,1.2.3.0/33\n"
        "  - GEOIP,CN,DIRECT\n"
        "not a rule\n"
        "# comment\n");
    EXPECT_EQ(taken, 7u);
    struct Case {
        const char* host;
        Route route;
    };
    const Case cases[] = {
        {"google.com", Route::Proxy},      {"www.google.com", Route::Proxy},   {"notgoogle.com", Route::Direct},
        {"exact.example", Route::Proxy},   {"a.exact.example", Route::Direct}, {"youtube.com", Route::Proxy},
        {"x.cn.example", Route::Direct},   {"ads.example", Route::Reject},     {"10.1.2.3", Route::Proxy},
        {"11.1.2.3", Route::Direct},       {"192.168.1.7", Route::Proxy},      {"192.168.1.8", Route::Direct},
        {"WWW.GOOGLE.COM", Route::Proxy},
    };
    for (const Case& c : cases) EXPECT_EQ(rules.Match(c.host), c.route) << c.host;
    SplitRules final;
    final.Load("DOMAIN-SUFFIX,a.example,DIRECT\nMATCH,Proxy\n");
    EXPECT_EQ(final.Match("b.example"), Route::Proxy);
    EXPECT_EQ(final.Match("x.a.example"), Route::Direct);
}

TEST(ProxyHead, RewritesAbsoluteRequests) {
    InboundRequest r;
    ASSERT_TRUE(RewriteProxyHead(
        "GET http://example.com:8080/a/b?c=1 HTTP/1.1\r\nHost: example.com:8080\r\nProxy-Connection: keep-alive\r\n"
        "Proxy-Authorization: Basic eA==\r\nAccept: */*\r\n\r\n",
        &r));
    EXPECT_EQ(r.kind, InboundRequest::Kind::HttpPlain);
    EXPECT_EQ(r.host, "example.com");
    EXPECT_EQ(r.port, 8080);
    EXPECT_EQ(r.forwardHead,
              "GET /a/b?c=1 HTTP/1.1\r\nHost: example.com:8080\r\nAccept: */*\r\nConnection: close\r\n\r\n");

    ASSERT_TRUE(RewriteProxyHead("POST http://h.example HTTP/1.0\r\n\r\n", &r));
    EXPECT_EQ(r.port, 80);
    EXPECT_EQ(r.forwardHead, "POST / HTTP/1.0\r\nHost: h.example\r\nConnection: close\r\n\r\n");

    ASSERT_TRUE(RewriteProxyHead("CONNECT [::1]:443 HTTP/1.1\r\n\r\n", &r));
    EXPECT_EQ(r.kind, InboundRequest::Kind::HttpConnect);
    EXPECT_EQ(r.host, "::1");
    EXPECT_EQ(r.port, 443);

    for (const char* bad : {"GET /local HTTP/1.1\r\n\r\n", "CONNECT host HTTP/1.1\r\n\r\n",
                            "GET http://:80/ HTTP/1.1\r\n\r\n", "garbage\r\n\r\n", "GET https://x/ HTTP/1.1\r\n\r\n"}) {
        InboundRequest b;
        EXPECT_FALSE(RewriteProxyHead(bad, &b)) << bad;
    }
}

TEST(EventTexts, TagIsSixFieldsThenResults) {
    EventFields f;
    f.f7 = "200";
    f.f8 = "123";
    f.f10 = "100";
    f.f11 = "bad\x08text\x07";
    std::string tag = "12\x08" "34\x08mainprogress\x08\x08" "9\x08grp";
    std::string e = FormatEvent(tag, f);
    EXPECT_EQ(e, tag + "\x08\x08" "200\x08" "123\x08\x08" "100\x08" "bad text ");
    // A short tag is padded so the results keep their positions.
    EXPECT_EQ(NormaliseTag("1\x08" "2"), "1\x08" "2\x08\x08\x08\x08");
    EXPECT_EQ(NormaliseTag("a\x08" "b\x08" "c\x08" "d\x08" "e\x08" "f\x08" "g"), "a\x08" "b\x08" "c\x08" "d\x08" "e\x08" "f");
}

TEST(Urls, ParseAndResolve) {
    Url u;
    ASSERT_TRUE(u.Parse("HTTPS://Example.COM/a/b/c.html?x=1#frag"));
    EXPECT_EQ(u.scheme, "https");
    EXPECT_EQ(u.host, "example.com");
    EXPECT_EQ(u.port, 443);
    EXPECT_EQ(u.target, "/a/b/c.html?x=1");
    struct Case {
        const char* ref;
        const char* want;
    };
    const Case cases[] = {
        {"d.html", "https://example.com/a/b/d.html"},
        {"../up.html", "https://example.com/a/up.html"},
        {"/root", "https://example.com/root"},
        {"//other.example/x", "https://other.example/x"},
        {"http://x.example:81/y", "http://x.example:81/y"},
        {"?q=2", "https://example.com/a/b/c.html?q=2"},
        {"mailto:a@b.c", ""},
        {"javascript:void(0)", ""},
        {"#top", ""},
        // A ':' outside brackets would make another host and port when the address is read again.
        {"//a:b:1/x", ""},
        {"//[::1]:8080/x", "https://[::1]:8080/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveUrl(u, c.ref), c.want) << c.ref;
    for (const char* bad : {"ftp://x/", "http://", "http://a b/", "noscheme", "http://a:b:1/", "http://a]b/"}) EXPECT_FALSE(Url().Parse(bad)) << bad;
}

TEST(Finders, LinksMailsPhonesHrefs) {
    std::string body = "vmess://abc\nss://x@1.2.3.4:1#n\nhttp://www.example.com/page\nhttp://1.2.3.4:3128\nvmess://abc";
    std::vector<std::string> links = SimpleExtractLinks(EncodeBase64(body));
    EXPECT_EQ(links, (std::vector<std::string>{"vmess://abc", "ss://x@1.2.3.4:1#n", "http://1.2.3.4:3128"}));
    EXPECT_EQ(FindEmails("write to a.b+c@mail.example.org. or x@y or @z.com"),
              std::vector<std::string>{"a.b+c@mail.example.org"});
    EXPECT_EQ(FindPhones("tel 13800138000, id 213800138000, +8613800138000 and 12345678901"),
              (std::vector<std::string>{"13800138000", "+8613800138000"}));
    EXPECT_EQ(FindHrefs("<a href=\"a.html\">x</a><A HREF='b.html?x=1&amp;y=2'><a href=c.html>"),
              (std::vector<std::string>{"a.html", "b.html?x=1&y=2", "c.html"}));
}

TEST(RuleLists, AutoProxyListBecomesRules) {
    std::string list = "[AutoProxy 0.2.9]\n! comment\n||google.com\n|http://blocked.example/path\n.tube.example\n@@||white.example\n";
    std::string rules = ConvertRuleList(EncodeBase64(list));
    EXPECT_EQ(rules, "payload:\n  - DOMAIN-SUFFIX,blocked.example\n  - DOMAIN-SUFFIX,google.com\n  - DOMAIN-SUFFIX,tube.example\n");
    std::string kept = "payload:\n  - DOMAIN,a.example\n";
    EXPECT_EQ(ConvertRuleList(kept), kept);
    EXPECT_EQ(ConvertRuleList("nothing here"), "");
}

TEST(ResultRows, TwelveFieldsWithoutSeparators) {
    ResultRow row;
    row.channelId = "5";
    row.url = "http://x/";
    row.found = "a\x07" "b";
    std::string text = row.Text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\x08'), 11);
    EXPECT_EQ(text.find('\x07'), std::string::npos);
}

TEST(NetSettingsFile, TakesKnownWebAddressesOnly) {
    NetSettings s;
    int taken = ApplySettingsText(
        "# loopback peers\r\n"
        "ProbeUrl = http://127.0.0.1:8000/generate_204\r\n"
        "exitipurl=https://echo.example/ip\n"
        "RulesUrl=file:///etc/passwd\n"        // not a web address: kept out
        "SearchTemplate=\n"                    // empty switches the service off
        "LatencySamples=4\n"
        "LatencySamples=99\n"                  // out of range
        "Unknown=http://x/\n"
        "no equals sign\n",
        &s);
    EXPECT_EQ(taken, 4);
    EXPECT_EQ(s.probeUrl, "http://127.0.0.1:8000/generate_204");
    EXPECT_EQ(s.exitIpUrl, "https://echo.example/ip");
    EXPECT_EQ(s.rulesUrl, NetSettings().rulesUrl);
    EXPECT_EQ(s.searchTemplate, "");
    EXPECT_EQ(s.latencySamples, 4);
}

TEST(ProxyText, UnusableProxiesRefuseTheRequest) {
    struct Case {
        const char* text;
        size_t proxies;
        const char* refusal;
    };
    const Case cases[] = {
        {"", 0, ""},
        {"\n", 0, ""},  // no download proxy and no active node: direct
        {"http://127.0.0.1:8080\nvmess://eyJhZGQiOiIxLjIuMy40IiwicG9ydCI6NDQzfQ==", 1, ""},
        {"\nvmess://eyJhZGQiOiIxLjIuMy40IiwicG9ydCI6NDQzfQ==", 0, "vmess: protocol not supported by this core"},
        {"garbage", 0, "invalid proxy link"},
        {"\n1.2.3.4:1080", 0, "unknown protocol"},
    };
    for (const Case& c : cases) {
        HttpRequest req;
        UseProxyText(&req, c.text);
        EXPECT_EQ(req.proxies.size(), c.proxies) << c.text;
        EXPECT_EQ(req.proxyRefusal, c.refusal) << c.text;
    }
    HttpRequest refused;
    refused.url = "http://127.0.0.1:1/";
    UseProxyText(&refused, "trojan://pw@1.2.3.4:443?type=grpc&serviceName=g");
    HttpResponse r = HttpFetch(refused);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, "trojan: protocol not supported by this core");
}

// The status bar shows a peak of five characters or fewer as "not measured": every measured
// peak must be longer, however small or large, and an unmeasured one must not be.
TEST(SnapshotFields, PeakSpeedIsLongerThanFiveCharactersOnceMeasured) {
    struct Case {
        double peak;
        const char* field;
    };
    const Case cases[] = {
        {0.0, "0"},         {-1.0, "0"},           {std::nan(""), "0"},
        {0.00004, "0.0000"}, {5.2, "5.2000"},       {12.3456, "12.3456"},
        {1000.0, "1000.0000"},
    };
    for (const Case& c : cases) {
        std::string field = SnapshotPeakField(c.peak);
        EXPECT_EQ(field, c.field) << c.peak;
        if (c.peak > 0) {
            EXPECT_GE(field.size(), 6u) << c.peak;
        }
    }
}
