// Finding links in pages and subscription bodies, and turning configurations into the
// bracketed object list the program cuts at balanced braces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proxycore/core/api.h"
#include "proxycore/core/extract.h"
#include "proxycore/core/text_util.h"

namespace {

std::vector<std::string> Pieces(const std::string& answer) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : answer) {
    if (c == '\x07') {
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

// The program's cutting of a proxy-map answer into object texts.
std::vector<std::string> CutObjects(std::string answer) {
  if (answer.size() >= 2 && answer.front() == '[' && answer.back() == ']') answer = answer.substr(1, answer.size() - 2);
  std::vector<std::string> objects;
  std::string piece;
  int depth = 0;
  for (char c : answer) {
    if (c == '{') ++depth;
    if (c == '}') --depth;
    piece.push_back(c);
    if (depth == 0 && piece.size() > 2) {
      if (piece.back() != ',') objects.push_back(piece);
      piece.clear();
    }
  }
  return objects;
}

const std::string kVless = "vless://id-1@a.example.com:443?security=tls&type=ws#A";
const std::string kTrojan = "trojan://pw@b.example.com:443#B";
const std::string kSs = "ss://YWVzLTI1Ni1nY206c2VjcmV0@c.example.com:8388#C";

TEST(Extracter, FindsLinksInBase64BodiesOfEveryShape) {
  const std::string plain = kVless + "\n" + kTrojan + "\r\n" + kSs + "\n";
  std::string standard = proxycore::Base64Encode(plain);
  std::string wrapped;
  for (size_t i = 0; i < standard.size(); i += 76) wrapped += standard.substr(i, 76) + "\r\n";
  const std::string bodies[] = {
      plain,
      standard,
      proxycore::Base64Encode(plain, false, false),
      proxycore::Base64Encode(plain, true, false),
      proxycore::Base64Encode(plain, true, true),
      wrapped,
      "  \n" + standard + "\n\n",
      // Base64 inside base64, as some aggregators nest them.
      proxycore::Base64Encode(standard),
      // Every line encoded by itself, padding included.
      proxycore::Base64Encode(kVless) + "\n" + proxycore::Base64Encode(kTrojan) + "\n" + proxycore::Base64Encode(kSs),
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 60));
    EXPECT_EQ(Pieces(proxycore::Extracter(body)), (std::vector<std::string>{kVless, kTrojan, kSs}));
  }
}

TEST(Extracter, FindsLinksInPagesButNotWebAddresses) {
  const std::string page =
      "<html><a href=\"" + kTrojan + "\">node</a> see https://example.com/page and http://example.com:8080/x\n"
      "<p>1." + kVless + "</p> copy:'" + kSs + "' again " + kTrojan + "\n"
      "proxy http://192.0.2.1:3128 and socks5://u:p@192.0.2.2:1080/ end\n"
      "chain socks5://192.0.2.3:1080|^" + kTrojan + " done";
  EXPECT_EQ(Pieces(proxycore::Extracter(page)),
            (std::vector<std::string>{kTrojan, kVless, kSs, "http://192.0.2.1:3128", "socks5://u:p@192.0.2.2:1080/",
                                      "socks5://192.0.2.3:1080|^" + kTrojan}));
}

TEST(Extracter, ReadsPastAQueryOfThePlainFamilies) {
  // Written after the port, a query names nothing these families use; after a path it is a
  // web address still.
  const std::string text =
      "socks5://bob:pw@127.0.0.1:46185?x=1#q-socks\n"
      "<p>http://192.0.2.4:8080/?a=b</p>\n"
      "see http://example.com:8080/x?y=1 and https://example.com:8443/page?q\n";
  const std::vector<std::string> pieces = Pieces(proxycore::Extracter(text));
  EXPECT_EQ(pieces, (std::vector<std::string>{"socks5://bob:pw@127.0.0.1:46185?x=1#q-socks", "http://192.0.2.4:8080/?a=b"}));
  const std::string node = proxycore::GetMapStr("socks5://bob:pw@127.0.0.1:46185?x=1#q-socks");
  EXPECT_NE(node.find("server\x08" "127.0.0.1\x08"), std::string::npos) << node;
  EXPECT_NE(node.find("46185"), std::string::npos) << node;
}

TEST(Extracter, FindsBase64BlocksInsideAPage) {
  std::string page = "<pre>\n" + proxycore::Base64Encode(kVless + "\n" + kSs) + "\n</pre> trailing text";
  EXPECT_EQ(Pieces(proxycore::Extracter(page)), (std::vector<std::string>{kVless, kSs}));
  // A page that shows a link and also a whole subscription body: both count, in page order.
  std::string mixed = "free node " + kTrojan + "\nor subscribe:\n" +
                      proxycore::Base64Encode(kVless + "\n" + kSs) + "\nlast " + kVless + " (repeat)";
  EXPECT_EQ(Pieces(proxycore::Extracter(mixed)), (std::vector<std::string>{kTrojan, kVless, kSs}));
}

TEST(Extracter, KeepsTheFirstOfRepeatedLinksInOrder) {
  // Enough links for the table of seen links to grow several times.
  std::vector<std::string> expected;
  std::string body;
  for (int i = 0; i < 500; ++i) {
    expected.push_back("trojan://pw@n" + std::to_string(i) + ".example.com:443#N");
    body += expected.back() + "\n";
    if (i % 3 == 0) body += expected[static_cast<size_t>(i / 2)] + "\n";
  }
  EXPECT_EQ(Pieces(proxycore::Extracter(body)), expected);
  EXPECT_EQ(Pieces(proxycore::Extracter(proxycore::Base64Encode(body))), expected);
}

TEST(Extracter, AnswersNothingForTextWithoutNodes) {
  const std::string texts[] = {"", "hello world", "http://example.com/", "vmess://", "YWJjZGVmZ2hpamtsbW5vcA==",
                               std::string(1000, '='), "://://://", "ss://\x01\x02"};
  for (const std::string& t : texts) EXPECT_EQ(proxycore::Extracter(t), "") << t;
}

// Lines "type,host,user,password,port", the layout the import button's tooltip promises.
TEST(ProxyLines, ReadThePlainFamiliesWithOrWithoutAccount) {
  struct Case {
    const char* line;
    const char* type;
    const char* server;
    int64_t port;
    const char* username;  // nullptr: no account fields at all
    const char* password;
    bool tls;
  };
  const Case cases[] = {
      {"socks5,127.0.0.1,alice,secret,11081", "socks5", "127.0.0.1", 11081, "alice", "secret", false},
      {"http,127.0.0.1,,,18888", "http", "127.0.0.1", 18888, nullptr, nullptr, false},
      {"HTTPS,proxy.example.com,u,p,443\r", "https", "proxy.example.com", 443, "u", "p", true},
      {"socks4,10.0.0.1,user,,1080", "socks4", "10.0.0.1", 1080, "user", "", false},
      {" socks4a , h.example , , pw , 1 ", "socks4a", "h.example", 1, "", "pw", false},
      {"socks5,[2001:db8::1],,,65535", "socks5", "2001:db8::1", 65535, nullptr, nullptr, false},
      {"socks5,::1,a:b,p@ss#1,1080", "socks5", "::1", 1080, "a:b", "p@ss#1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<proxycore::Value> proxies = proxycore::ProxiesFromText(c.line);
    ASSERT_EQ(proxies.size(), 1u);
    const proxycore::Value& p = proxies[0];
    EXPECT_EQ(p.GetText("type"), c.type);
    EXPECT_EQ(p.GetText("server"), c.server);
    EXPECT_EQ(p.GetInt("port"), c.port);
    EXPECT_EQ(p.Has("username"), c.username != nullptr);
    if (c.username) {
      EXPECT_EQ(p.GetText("username"), c.username);
      EXPECT_EQ(p.GetText("password"), c.password);
    }
    EXPECT_EQ(p.GetBool("tls"), c.tls);
    // The node text the program reads comes from the same line through the proxy map.
    const std::vector<std::string> objects = CutObjects(proxycore::GetProxyMap(c.line));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_NE(proxycore::GetMapStr(objects[0]).find(std::string("server\x08") + c.server + "\x08"),
              std::string::npos);
  }
  const char* const unreadable[] = {
      "socks5,127.0.0.1,alice,secret",         // no port
      "socks5,127.0.0.1,alice,secret,1080,x",  // a sixth field
      "socks5,127.0.0.1,alice,secret,0",
      "socks5,127.0.0.1,alice,secret,65536",
      "socks5,127.0.0.1,alice,secret,80a",
      "socks5,,alice,secret,1080",             // no host
      "socks5,127.0.0.1:1080,alice,secret,1080",
      "socks5,my host,alice,secret,1080",
      "vmess,127.0.0.1,alice,secret,1080",     // a family a line cannot describe
      "ftp,127.0.0.1,alice,secret,21",
      "socks5;127.0.0.1;alice;secret;1080",
  };
  for (const char* line : unreadable) {
    EXPECT_TRUE(proxycore::ProxiesFromText(line).empty()) << line;
    EXPECT_EQ(proxycore::GetProxyMap(line), "") << line;
  }
}

TEST(ProxyLines, ExtracterHandsOnEveryLineThatNamesAFamilyInOrder) {
  // Readable or not, a line that names a proxy family before its first comma is one piece, so
  // that an import can count what it could not read; prose with commas is not.
  const std::string text = "socks5,127.0.0.1,alice,secret,11081\n"
                           "Hello, world\n" +
                           kTrojan + "\r\n"
                           "  http,127.0.0.1,,,18888  \r\n"
                           "vmess,127.0.0.1,a,b,443\n"
                           "see https://example.com/page, then\n"
                           "socks5,127.0.0.1,bob\n"
                           "socks5,127.0.0.1,alice,secret,11081\n";
  EXPECT_EQ(Pieces(proxycore::Extracter(text)),
            (std::vector<std::string>{"socks5,127.0.0.1,alice,secret,11081", kTrojan, "http,127.0.0.1,,,18888",
                                      "vmess,127.0.0.1,a,b,443", "socks5,127.0.0.1,bob"}));
  // Two lines alone are two pieces too, and the whole text reads as their two proxies.
  const std::string two = "socks5,127.0.0.1,alice,secret,11081\nhttp,127.0.0.1,,,18888\n";
  EXPECT_EQ(Pieces(proxycore::Extracter(two)),
            (std::vector<std::string>{"socks5,127.0.0.1,alice,secret,11081", "http,127.0.0.1,,,18888"}));
  EXPECT_EQ(CutObjects(proxycore::GetProxyMap(two)).size(), 2u);
}

const char kClashBlock[] = R"(port: 7890
mode: rule
proxies:
  - name: "HK 01"
    type: vmess
    server: hk.example.com
    port: 443
    uuid: b831381d-6324-4d53-ad4f-8cda48b30811
    alterId: 0
    cipher: auto
    tls: true
    network: ws
    ws-opts:
      path: /ray
      headers:
        Host: cdn.example.com
  - name: SS
    type: ss
    server: 192.0.2.4
    port: "8388"
    cipher: aes-128-gcm
    password: secret
    plugin: obfs
    plugin-opts: {mode: tls, host: bing.com}
  - {name: bad, type: unknown, server: x.com, port: 1}
  - name: WG
    type: wireguard
    server: wg.example.com
    port: 51820
    ip: 172.16.0.2
    private-key: abc
    public-key: def
rules:
  - DOMAIN-SUFFIX,google.com,Proxy
  - MATCH,DIRECT
)";

const char kClashFlow[] =
    "proxies: [{name: A, type: trojan, server: a.example.com, port: 443, password: pw, sni: a.example.com}, "
    "{name: B, type: hysteria2, server: b.example.com, port: 443, password: x, obfs: salamander, "
    "obfs-password: y}]\n";

TEST(ProxyMap, ReadsClashConfigurationsInBothStyles) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {kClashBlock, {"HK 01", "SS", "WG"}},
      {kClashFlow, {"A", "B"}},
      {R"([{"name":"J1","type":"ss","server":"j.com","port":1,"cipher":"aes-128-gcm","password":"p"},{"name":"J2","type":"socks5","server":"k.com","port":2}])",
       {"J1", "J2"}},
      {R"({"proxies":[{"name":"J3","type":"http","server":"h.com","port":8080}]})", {"J3"}},
      {"- {name: L, type: vless, server: l.com, port: 443, uuid: u, tls: true}\n", {"L"}},
      {kTrojan + "\n" + kSs, {"B", "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string answer = proxycore::GetProxyMap(c.text);
    ASSERT_GT(answer.size(), 10u);
    std::vector<std::string> objects = CutObjects(answer);
    ASSERT_EQ(objects.size(), c.names.size()) << answer;
    for (size_t i = 0; i < objects.size(); ++i) {
      // Every cut object is clean JSON that the node text operation reads.
      ASSERT_EQ(objects[i].front(), '{');
      std::string node = proxycore::GetMapStr(objects[i]);
      EXPECT_NE(node.find(std::string("name\x08") + c.names[i]), std::string::npos) << objects[i];
    }
  }
}

TEST(ProxyMap, BracesInNamesDoNotUpsetTheProgramsCutter) {
  std::string yaml = "proxies:\n  - {name: 'a{', type: ss, server: a.com, port: 1, cipher: aes-128-gcm, password: '}}'}\n"
                     "  - {name: b, type: ss, server: b.com, port: 2, cipher: aes-128-gcm, password: p}\n";
  std::vector<std::string> objects = CutObjects(proxycore::GetProxyMap(yaml));
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_NE(proxycore::GetMapStr(objects[0]).find("name\x08" "a{\x08"), std::string::npos);
  EXPECT_NE(proxycore::GetMapStr(objects[0]).find("password\x08}}"), std::string::npos);
  EXPECT_NE(proxycore::GetMapStr(objects[1]).find("server\x08" "b.com"), std::string::npos);
}

TEST(ProxyMap, ExtracterPassesEachProxyOfAConfigurationAsAPiece) {
  std::string answer = proxycore::Extracter(kClashBlock);
  // One JSON object per proxy, each of which the program's link-list way reads back.
  std::vector<std::string> pieces = Pieces(answer);
  ASSERT_EQ(pieces.size(), 3u) << answer;
  const char* names[] = {"HK 01", "SS", "WG"};
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(pieces[i].front(), '{');
    EXPECT_EQ(pieces[i].find('\n'), std::string::npos);
    std::vector<std::string> objects = CutObjects(proxycore::GetProxyMap(pieces[i]));
    ASSERT_EQ(objects.size(), 1u) << pieces[i];
    EXPECT_NE(proxycore::GetMapStr(objects[0]).find(std::string("name\x08") + names[i]), std::string::npos);
  }
}

TEST(ProxyMap, ReadsAnchorsAndMergeKeys) {
  const std::string yaml =
      "common: &common {type: trojan, port: 443, password: pw}\n"
      "proxies:\n"
      "  - <<: *common\n"
      "    name: A\n"
      "    server: a.example.com\n"
      "  - {<<: *common, name: B, server: b.example.com, port: 8443}\n"
      "  - &c {name: C, type: ss, server: c.example.com, port: 1, cipher: aes-128-gcm, password: p}\n"
      "  - *c\n";
  std::vector<std::string> objects = CutObjects(proxycore::GetProxyMap(yaml));
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(proxycore::GetMapStr(objects[0]).rfind("name\x08" "A\x08type\x08trojan\x08server\x08" "a.example.com\x08port\x08" "443", 0), 0u);
  EXPECT_NE(proxycore::GetMapStr(objects[1]).find("port\x08" "8443"), std::string::npos);  // its own port wins
  EXPECT_EQ(objects[3], objects[2]);
  // Aliases of aliases of a long text stop at the parser's budget instead of filling memory.
  std::string bomb = "a: &a [" + std::string(4000, 'x') + ", " + std::string(4000, 'y') + "]\n";
  std::string previous = "a";
  for (int level = 1; level <= 12; ++level) {
    std::string name = "l" + std::to_string(level);
    bomb += name + ": &" + name + " [*" + previous + ", *" + previous + ", *" + previous + ", *" + previous + "]\n";
    previous = name;
  }
  EXPECT_EQ(proxycore::GetProxyMap(bomb + "proxies: [*" + previous + "]\n"), "");
}

TEST(ProxyMap, SurvivesHostileDocuments) {
  std::string deep(100000, '[');
  std::string aliasBomb =
      "a: &a [x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
      "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
      "proxies: [*d, *d, *d, *d, *d, *d, *d, *d, *d]\n";
  std::string manyKeys = "proxies:\n  - {";
  for (int i = 0; i < 20000; ++i) manyKeys += "k" + std::to_string(i) + ": v, ";
  manyKeys += "name: N, type: ss, server: s.com, port: 1, cipher: aes-128-gcm, password: p}\n";
  const std::string texts[] = {
      deep, "{" + deep, "proxies:\n" + std::string(5000, ' ') + "- " + deep, aliasBomb,
      "proxies: [{name: a, type: ss, server: [1, 2], port: {x: 1}}]", "proxies: !!binary abc", "proxies:\n\t- tab",
      std::string("proxies: [{name: \"\\0\"}]"), "\xef\xbb\xbfproxies: []", std::string("proxies:\0\0", 10)};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t.substr(0, 40));
    proxycore::GetProxyMap(t);
    proxycore::Extracter(t);
  }
  // Twenty thousand keys read in linear time; the object is then too long for the program's
  // cutter and is left out of the answer.
  EXPECT_EQ(proxycore::GetProxyMap(manyKeys), "");
}

}  // namespace
