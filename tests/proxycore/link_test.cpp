// Share links of every family: what is read from them, what the node text says, and the
// round trip link -> clash JSON -> link that the program's link builder relies on.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "proxycore/core/api.h"
#include "proxycore/core/proxy_link.h"
#include "proxycore/core/text_util.h"

using proxycore::Value;

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  parts.push_back(part);
  return parts;
}

// The program's reading of a node text: records of more than ten characters, in each every
// item tried as a key, later values win.
std::map<std::string, std::string> ReadNodeText(const std::string& text) {
  std::map<std::string, std::string> fields;
  for (const std::string& record : Split(text, '\x07')) {
    if (record.size() <= 10) continue;
    std::vector<std::string> items = Split(record, '\x08');
    for (size_t i = 0; i + 1 < items.size(); ++i) fields[items[i]] = items[i + 1];
  }
  return fields;
}

std::string VmessJsonLink(const std::string& json) { return "vmess://" + proxycore::Base64Encode(json); }

struct LinkCase {
  std::string link;
  std::string type, server, name, uuid, cipher;
  int port;
  std::vector<std::pair<std::string, std::string>> json;  // pieces the clash JSON must hold
};

std::vector<LinkCase> ValidLinks() {
  return {
      {VmessJsonLink(R"({"v":"2","ps":"HK 01","add":"hk.example.com","port":"443","id":"b831381d-6324-4d53-ad4f-8cda48b30811","aid":"0","scy":"auto","net":"ws","type":"none","host":"cdn.example.com","path":"/ray","tls":"tls","sni":"hk.example.com"})"),
       "vmess", "hk.example.com", "HK 01", "b831381d-6324-4d53-ad4f-8cda48b30811", "auto", 443,
       {{"network", "\"ws\""}, {"ws-opts", "\"path\":\"/ray\""}, {"Host", "cdn.example.com"}, {"servername", "hk.example.com"}}},
      // v2rayN writes numbers as numbers in newer versions; the URL alphabet without padding.
      {"vmess://" + proxycore::Base64Encode(R"({"v":"2","ps":"n","add":"1.2.3.4","port":8443,"id":"u-1","aid":2,"net":"grpc","path":"svc","tls":""})", true, false),
       "vmess", "1.2.3.4", "n", "u-1", "auto", 8443, {{"grpc-service-name", "svc"}, {"\"alterId\":2", ""}}},
      {"vmess://u-2@v.example.com:10086?type=tcp&headerType=http&host=a.com&path=%2Fx&security=tls&encryption=aes-128-gcm#Query%20form",
       "vmess", "v.example.com", "Query form", "u-2", "aes-128-gcm", 10086, {{"\"network\":\"http\"", ""}, {"http-opts", ""}}},
      // The vless-style vmess link that the program builds for a node without a link.
      {"vmess://u-3@w.example.com:443?security=aes-128-gcm&fp=chrome&alpn=h2%2Chttp%2F1.1&sni=w.example.com&type=ws&host=cdn.example.com&path=/ws?ed=2048&encryption=tls&ed=2048#Built",
       "vmess", "w.example.com", "Built", "u-3", "aes-128-gcm", 443,
       {{"\"tls\":true", ""}, {"\"path\":\"/ws?ed=2048\"", ""}, {"\"alpn\":[\"h2\",\"http/1.1\"]", ""}}},
      {"vless://b831381d-6324-4d53-ad4f-8cda48b30811@203.0.113.5:443?encryption=none&flow=xtls-rprx-vision&security=reality&sni=www.microsoft.com&fp=chrome&pbk=SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc&sid=6ba85179e30d4fc2&spx=%2F&type=tcp&headerType=none#JP%20Reality",
       "vless", "203.0.113.5", "JP Reality", "b831381d-6324-4d53-ad4f-8cda48b30811", "reality", 443,
       {{"\"public-key\":\"SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc\"", ""}, {"\"short-id\":\"6ba85179e30d4fc2\"", ""},
        {"\"flow\":\"xtls-rprx-vision\"", ""}, {"\"client-fingerprint\":\"chrome\"", ""}}},
      {"vless://id@[2001:db8::1]:8443?security=tls&type=ws&path=%2Fws%3Fed%3D2048&host=h.com#v6",
       "vless", "2001:db8::1", "v6", "id", "tls", 8443, {{"\"path\":\"/ws?ed=2048\"", ""}}},
      {"trojan://p%40ss@t.example.com:443?sni=t.example.com&allowInsecure=1&type=grpc&serviceName=gun#Trojan",
       "trojan", "t.example.com", "Trojan", "", "", 443,
       {{"\"password\":\"p@ss\"", ""}, {"\"skip-cert-verify\":true", ""}, {"\"grpc-service-name\":\"gun\"", ""}}},
      {"trojan-go://pw@tg.example.com:443#tg", "trojan", "tg.example.com", "tg", "", "", 443, {{"\"tls\":true", ""}}},
      {"ss://YWVzLTI1Ni1nY206c2VjcmV0@ss.example.com:8388#SS%20one", "ss", "ss.example.com", "SS one", "", "aes-256-gcm",
       8388, {{"\"password\":\"secret\"", ""}}},
      {"ss://2022-blake3-aes-128-gcm:YctPZ6U7xPPcU%2Bgp3u%2B0tx%2FtRizJN9K8y%2BuKlW2qjlI%3D@ss2.example.com:443#2022",
       "ss", "ss2.example.com", "2022", "", "2022-blake3-aes-128-gcm", 443,
       {{"\"password\":\"YctPZ6U7xPPcU+gp3u+0tx/tRizJN9K8y+uKlW2qjlI=\"", ""}}},
      {"ss://YWVzLTEyOC1nY206dGVzdA==@192.0.2.1:443/?plugin=v2ray-plugin%3Btls%3Bhost%3Dcdn.com%3Bpath%3D%2Fws#plug",
       "ss", "192.0.2.1", "plug", "", "aes-128-gcm", 443,
       {{"\"plugin\":\"v2ray-plugin\"", ""}, {"\"tls\":true", ""}, {"\"host\":\"cdn.com\"", ""}, {"\"mode\":\"websocket\"", ""}}},
      // The legacy form: everything base64, the name outside.
      {"ss://" + proxycore::Base64Encode("chacha20-ietf-poly1305:pa:ss@legacy.example.com:8389") + "#Legacy",
       "ss", "legacy.example.com", "Legacy", "", "chacha20-ietf-poly1305", 8389, {{"\"password\":\"pa:ss\"", ""}}},
      {"ssr://" + proxycore::Base64Encode("ssr.example.com:9000:auth_aes128_md5:aes-256-cfb:tls1.2_ticket_auth:" +
                                          proxycore::Base64Encode("pw", true, false) + "/?obfsparam=" +
                                          proxycore::Base64Encode("obfs.com", true, false) + "&remarks=" +
                                          proxycore::Base64Encode("SSR node", true, false), true, false),
       "ssr", "ssr.example.com", "SSR node", "", "aes-256-cfb", 9000,
       {{"\"protocol\":\"auth_aes128_md5\"", ""}, {"\"obfs\":\"tls1.2_ticket_auth\"", ""}, {"\"obfs-param\":\"obfs.com\"", ""}}},
      {"hysteria://hy.example.com:36712?protocol=udp&auth=secret&peer=hy.example.com&insecure=1&upmbps=100&downmbps=200&alpn=h3&obfsParam=xyz#Hy",
       "hysteria", "hy.example.com", "Hy", "", "", 36712,
       {{"\"auth-str\":\"secret\"", ""}, {"\"up\":\"100\"", ""}, {"\"obfs\":\"xyz\"", ""}, {"\"alpn\":[\"h3\"]", ""}}},
      {"hysteria2://letmein@hy2.example.com:443/?sni=hy2.example.com&obfs=salamander&obfs-password=gawr&insecure=1#Hy2",
       "hysteria2", "hy2.example.com", "Hy2", "", "", 443,
       {{"\"password\":\"letmein\"", ""}, {"\"obfs\":\"salamander\"", ""}, {"\"obfs-password\":\"gawr\"", ""}}},
      {"hy2://pw@hop.example.com:443,20000-30000?sni=a#hop", "hysteria2", "hop.example.com", "hop", "", "", 443,
       {{"\"ports\":\"443,20000-30000\"", ""}}},
      {"tuic://c1e6dbe2-f417-4890-994c-9ee15b926597:pass@tuic.example.com:443?congestion_control=bbr&udp_relay_mode=native&alpn=h3&sni=tuic.example.com&allow_insecure=1#TUIC",
       "tuic", "tuic.example.com", "TUIC", "c1e6dbe2-f417-4890-994c-9ee15b926597", "", 443,
       {{"\"congestion-controller\":\"bbr\"", ""}, {"\"udp-relay-mode\":\"native\"", ""}, {"\"password\":\"pass\"", ""}}},
      {"socks://" + proxycore::Base64Encode("user:pass") + "@198.51.100.7:1080#Socks", "socks", "198.51.100.7", "Socks",
       "user", "pass", 1080, {}},
      {"socks4://198.51.100.8:1080", "socks4", "198.51.100.8", "198.51.100.8:1080", "", "", 1080, {}},
      {"socks4a://h.example.com:1081", "socks4a", "h.example.com", "h.example.com:1081", "", "", 1081, {}},
      {"socks5://u%3Ax:p%40w@198.51.100.9:1080", "socks5", "198.51.100.9", "198.51.100.9:1080", "u:x", "p@w", 1080, {}},
      {"socks5h://proxy.example.com:1080", "socks5h", "proxy.example.com", "proxy.example.com:1080", "", "", 1080, {}},
      {"http://admin:secret@192.0.2.10:3128", "http", "192.0.2.10", "192.0.2.10:3128", "admin", "secret", 3128, {}},
      {"https://192.0.2.11:443", "https", "192.0.2.11", "192.0.2.11:443", "", "", 443, {{"\"tls\":true", ""}}},
      {R"({"name":"ssh1","type":"ssh","server":"ssh.example.com","port":22,"username":"root","password":"pw","private-key":"","private-key-passphrase":""})",
       "ssh", "ssh.example.com", "ssh1", "root", "pw", 22, {}},
      {R"({"name":"snell1","type":"snell","server":"snell.example.com","port":443,"psk":"key","udp":true,"obfs-opts":{"mode":"http","host":"bing.com"}})",
       "snell", "snell.example.com", "snell1", "", "", 443, {{"\"psk\":\"key\"", ""}}},
      // The WireGuard object the program builds has its server only in "peers".
      {R"({"name":"wg","type":"wireguard","ip":"172.16.0.2","ipv6":"","private-key":"priv","dns":"","udp":true,"remote-dns-resolve":false,"peers":[{"server":"wg.example.com","port":51820,"public-key":"pub","pre-shared-key":""}]})",
       "wireguard", "wg.example.com", "wg", "", "", 51820, {{"\"public-key\":\"pub\"", ""}}},
      // Import hands over object texts with the separating ',' still in front.
      {R"(,{"name":"B","type":"ss","server":"b.example.com","port":"8388","cipher":"aes-128-gcm","password":"x"})",
       "ss", "b.example.com", "B", "", "aes-128-gcm", 8388, {}},
      // A chain is described by its last hop.
      {"socks5://198.51.100.1:1080|^trojan://pw@exit.example.com:443#Exit", "trojan", "exit.example.com", "Exit", "",
       "", 443, {}},
  };
}

TEST(ProxyLink, ReadsEveryFamily) {
  for (const LinkCase& c : ValidLinks()) {
    SCOPED_TRACE(c.link);
    Value proxy;
    ASSERT_TRUE(proxycore::ParseProxyLink(c.link, &proxy));
    EXPECT_EQ(proxy.GetText("type"), c.type);
    EXPECT_EQ(proxy.GetText("server"), c.server);
    EXPECT_EQ(proxy.GetInt("port"), c.port);
    EXPECT_EQ(proxy.GetText("name"), c.name);
    std::string json = proxycore::ToJson(proxy);
    for (const auto& piece : c.json) {
      EXPECT_NE(json.find(piece.first), std::string::npos) << piece.first << " in " << json;
      EXPECT_NE(json.find(piece.second), std::string::npos) << piece.second << " in " << json;
    }

    std::map<std::string, std::string> fields = ReadNodeText(proxycore::GetMapStr(c.link));
    EXPECT_EQ(fields["name"], c.name);
    EXPECT_EQ(fields["type"], c.type);
    EXPECT_EQ(fields["server"], c.server);
    EXPECT_EQ(fields["port"], std::to_string(c.port));
    EXPECT_EQ(fields["uuid"], c.uuid);
    EXPECT_EQ(fields["cipher"], c.cipher);
  }
}

TEST(ProxyLink, RoundTripsThroughClashJson) {
  for (const LinkCase& c : ValidLinks()) {
    SCOPED_TRACE(c.link);
    Value first;
    ASSERT_TRUE(proxycore::ParseProxyLink(c.link, &first));
    // What the program does for a node without a link: clash JSON to the library, link back.
    std::string rebuilt = proxycore::JsonToUrl(proxycore::ToJson(first));
    ASSERT_FALSE(rebuilt.empty());
    Value second;
    ASSERT_TRUE(proxycore::ParseProxyLink(rebuilt, &second)) << rebuilt;
    if (c.link[0] == '{' || c.link[0] == ',') {
      // A JSON object gains the defaults of its link form; what it said stays.
      for (const char* key : {"type", "server", "port", "name", "password", "cipher"}) {
        EXPECT_EQ(first.GetText(key), second.GetText(key)) << key;
      }
    } else {
      EXPECT_EQ(proxycore::ToJson(first), proxycore::ToJson(second)) << rebuilt;
    }
  }
}

TEST(ProxyLink, RefusesBrokenLinks) {
  const std::string broken[] = {
      "",
      "vmess://",
      "vmess://not base64 at all",
      VmessJsonLink(R"({"add":"","port":"443","id":"x"})"),
      VmessJsonLink(R"({"add":"a.com","port":"70000","id":"x"})"),
      VmessJsonLink(R"({"add":"a.com","port":"443"})"),
      VmessJsonLink("{\"add\":\"a.com\",\"port\":4"),
      "vless://@host.com:443",
      "vless://id@host.com",
      "vless://id@host.com:0",
      "vless://id@host.com:99999",
      "vless://id@[::1:443",
      "trojan://pw@:443",
      "ss://bm90LWEtcGFpcg@host.com:8388",  // "not-a-pair": no method:password
      "ss://@host.com:1",
      "ssr://" + proxycore::Base64Encode("host:notaport:a:b:c:d"),
      "ssr://%%%%",
      "socks5://host.example.com",
      "http://",
      "ftp://user@host:21",
      "{\"type\":\"vmess\",\"server\":\"a.com\"}",
      "{\"type\":\"unknown\",\"server\":\"a.com\",\"port\":1}",
      "{\"type\":\"ss\",\"server\":\"a.com\",\"port\":1",
      "[1,2,3]",
      std::string("vless://id@ho\0st.com:443", 24),
      std::string(70000, 'a'),
  };
  for (const std::string& link : broken) {
    SCOPED_TRACE(link.substr(0, 80));
    EXPECT_EQ(proxycore::GetMapStr(link), "");
  }
}

TEST(ProxyLink, NodeTextKeepsItsSeparatorsOutOfValues) {
  std::string name = std::string("a") + '\x07' + "b" + '\x08' + "c";
  std::string link = "trojan://pw@t.example.com:443#" + proxycore::QueryEscape(name);
  std::string text = proxycore::GetMapStr(link);
  EXPECT_EQ(text.find('\x07'), std::string::npos);
  EXPECT_EQ(ReadNodeText(text)["name"], "a b c");
  // Values spelled like key names must not displace the real fields.
  std::map<std::string, std::string> fields = ReadNodeText(proxycore::GetMapStr("trojan://pw@t.example.com:443#server"));
  EXPECT_EQ(fields["server"], "t.example.com");
  EXPECT_EQ(fields["tls"], "true");
  EXPECT_EQ(fields["udp"], "true");
  const struct {
    std::string link, key, expected;
  } cases[] = {
      {"trojan://name@t.example.com:443#N", "name", "N"},
      {"socks5://name:type@198.51.100.1:1080#N", "type", "socks5"},
      {"socks5://cipher:uuid@198.51.100.1:1080#N", "uuid", "cipher"},
      {"socks5://cipher:uuid@198.51.100.1:1080#N", "cipher", "uuid"},
      {"ss://" + proxycore::Base64Encode("aes-128-gcm:server", true, false) + "@s.example.com:1#remarks", "server",
       "s.example.com"},
      {"ss://" + proxycore::Base64Encode("aes-128-gcm:server", true, false) + "@s.example.com:1#remarks", "remarks", ""},
      {"vless://network@v.example.com:443?type=ws#uuid", "uuid", "network"},
      {"vless://network@v.example.com:443?type=ws#uuid", "network", "ws"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(ReadNodeText(proxycore::GetMapStr(c.link))[c.key], c.expected);
  }
}

TEST(ProxyLink, LinkBuilderSpeaksTheProgramsClashVocabulary) {
  struct Case {
    std::string json;
    std::string expected;  // the rebuilt link must parse to these type/server/port
    std::string piece;     // and contain this
  };
  const Case cases[] = {
      // Part of what the program's link builder sends: the plug-in "tls" as a word.
      {R"({"name":"s","type":"ss","server":"a.com","port":8388,"cipher":"aes-128-gcm","password":"p","udp":true,"plugin":"v2ray-plugin","plugin-opts":{"host":"cdn","path":"/ws","tls":"tls"}})",
       "ss a.com 8388", "v2ray-plugin%3Btls"},
      {R"({"name":"h","type":"hysteria","server":"h.com","port":1,"sni":"s","auth_str":"A","obfs":"","protocol":"","skip-cert-verify":false,"down":"100","up":"10"})",
       "hysteria h.com 1", "auth=A"},
      {R"({"name":"h2","type":"hy2","server":"h.com","port":2,"obfs":"","obfs-password":"","sni":"","skip-cert-verify":true,"password":"P","down":"","up":"","fingerprint":""})",
       "hysteria2 h.com 2", "hysteria2://P@h.com:2/?insecure=1"},
      {R"({"name":"t","type":"tuic","server":"t.com","port":3,"uuid":"U","password":"P","udp":true,"allow_insecure":true,"disable_sni":true,"udp_relay_mode":"quic"})",
       "tuic t.com 3", "udp_relay_mode=quic"},
      {R"({"name":"tr","type":"trojan","server":"tr.com","port":4,"password":"P","udp":true,"skip-cert-verify":false,"network":"ws","ws-opts":{"path":"/","headers":{"User-Agent":"x"}}})",
       "trojan tr.com 4", "type=ws"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string link = proxycore::JsonToUrl(c.json);
    EXPECT_NE(link.find(c.piece), std::string::npos) << link;
    Value proxy;
    ASSERT_TRUE(proxycore::ParseProxyLink(link, &proxy)) << link;
    EXPECT_EQ(proxy.GetText("type") + " " + proxy.GetText("server") + " " + std::to_string(proxy.GetInt("port")),
              c.expected);
  }
  EXPECT_EQ(proxycore::JsonToUrl("{}"), "");
  EXPECT_EQ(proxycore::JsonToUrl("vmess://x"), "");
}

TEST(TextUtil, Base64AcceptsEveryVariant) {
  const std::string plain = "any carnal pleasure.";
  const std::string variants[] = {
      "YW55IGNhcm5hbCBwbGVhc3VyZS4=", "YW55IGNhcm5hbCBwbGVhc3VyZS4", "YW55IGNh\r\ncm5hbCBw\nbGVhc3VyZS4=",
  };
  for (const std::string& v : variants) {
    std::string out;
    EXPECT_TRUE(proxycore::Base64Decode(v, &out)) << v;
    EXPECT_EQ(out, plain);
  }
  std::string out;
  EXPECT_TRUE(proxycore::Base64Decode("-_8", &out));
  EXPECT_EQ(out, "\xfb\xff");
  EXPECT_FALSE(proxycore::Base64Decode("abcde", &out));  // five characters cannot be base64
  EXPECT_FALSE(proxycore::Base64Decode("ab=c", &out));
  EXPECT_FALSE(proxycore::Base64Decode("a!bc", &out));
}

TEST(TextUtil, PathEscapeMatchesUrlPathRules) {
  EXPECT_EQ(proxycore::PathEscape("a b"), "a%20b");
  EXPECT_EQ(proxycore::PathEscape("a/b?c#d"), "a%2Fb%3Fc%23d");
  EXPECT_EQ(proxycore::PathEscape("u:p@h;x=1&y+z,$"), "u:p@h;x=1&y+z,$");
  EXPECT_EQ(proxycore::PathEscape("\xe4\xb8\xad"), "%E4%B8%AD");
  EXPECT_EQ(proxycore::UrlDecode("%4", false), "%4");
  EXPECT_EQ(proxycore::UrlDecode("a%2", false), "a%2");
}

}  // namespace
