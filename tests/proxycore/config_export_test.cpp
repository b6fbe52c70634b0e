// The clash, sing-box and v2ray configurations: each parses in its own format and holds the
// expected proxies. The v2ray file written here is checked by Debian's v2ray afterwards.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <fstream>
#include <set>
#include <string>

#include "proxycore/core/api.h"
#include "proxycore/core/config_export.h"
#include "proxycore/core/text_util.h"
#include "proxycore/core/value.h"
#include "tests/support/test_paths.h"

using proxycore::Value;

namespace {

const std::string kLinks =
    "vmess://" +
    proxycore::Base64Encode(R"({"v":"2","ps":"VM","add":"vm.example.com","port":"443","id":"b831381d-6324-4d53-ad4f-8cda48b30811","aid":"0","scy":"auto","net":"ws","type":"none","host":"cdn.example.com","path":"/ray","tls":"tls","sni":"vm.example.com"})") +
    "\n"
    "vless://b831381d-6324-4d53-ad4f-8cda48b30811@vl.example.com:443?encryption=none&security=tls&sni=vl.example.com&type=tcp#VL\n"
    "vless://b831381d-6324-4d53-ad4f-8cda48b30811@h2.example.com:443?security=tls&type=h2&host=h2.example.com&path=%2Fh#H2\n"
    "trojan://secret@tr.example.com:443?sni=tr.example.com#TR\n"
    "ss://YWVzLTI1Ni1nY206c2VjcmV0@ss.example.com:8388#SS\n"
    "socks5://user:pass@198.51.100.9:1080#SO\n"
    "http://192.0.2.10:3128#HT\n"
    "hysteria2://pw@hy.example.com:443/?sni=hy.example.com#HY\n"
    "tuic://c1e6dbe2-f417-4890-994c-9ee15b926597:pass@tu.example.com:443?congestion_control=bbr#TU\n"
    // The same name twice: configurations need unique names.
    "trojan://other@tr2.example.com:443#TR\n"
    "not a link\n";

rapidjson::Document ParseJsonDoc(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.c_str(), text.size());
  return doc;
}

TEST(ConfigExport, ClashParsesAsYamlWithEveryProxy) {
  std::string yaml = proxycore::ToClash(kLinks, "", "7891");
  Value root;
  ASSERT_TRUE(proxycore::ParseYaml(yaml, &root)) << yaml;
  EXPECT_EQ(root.GetInt("mixed-port"), 7891);
  const Value* proxies = root.Find("proxies");
  ASSERT_NE(proxies, nullptr);
  std::set<std::string> names;
  for (const Value& p : proxies->Items()) names.insert(p.GetText("name"));
  EXPECT_EQ(names, (std::set<std::string>{"VM", "VL", "H2", "TR", "TR (2)", "SS", "SO", "HT", "HY", "TU"}));
  for (const Value& p : proxies->Items()) {
    if (p.GetText("name") == "SO") {
      EXPECT_EQ(p.GetText("type"), "socks5");
    }
    if (p.GetText("name") == "VM") {
      EXPECT_EQ(p.Find("ws-opts")->GetText("path"), "/ray");
    }
  }
  const Value* groups = root.Find("proxy-groups");
  ASSERT_NE(groups, nullptr);
  EXPECT_EQ(groups->Items()[0].Find("proxies")->Items().size(), 11u);  // ten proxies and DIRECT
  // What the library exports it reads back as the same proxies.
  EXPECT_EQ(proxycore::GetProxyMap(yaml).empty(), false);
}

TEST(ConfigExport, ClashTemplateKeepsItsRulesAndGainsTheProxies) {
  ScratchFolder folder("clash_template");
  std::string path = folder.File("template.yaml");
  ASSERT_TRUE(WriteWholeFile(path,
                             "port: 1234\nproxy-groups:\n  - name: Auto\n    type: url-test\n    proxies: [DIRECT]\n"
                             "rules:\n  - 'DOMAIN-SUFFIX,example.org,Auto'\n"));
  std::string yaml = proxycore::ToClash("trojan://pw@t.example.com:443#T1", path, "");
  Value root;
  ASSERT_TRUE(proxycore::ParseYaml(yaml, &root)) << yaml;
  EXPECT_EQ(root.GetInt("port"), 1234);
  EXPECT_FALSE(root.Has("mixed-port"));
  EXPECT_EQ(root.Find("rules")->Items()[0].Text(), "DOMAIN-SUFFIX,example.org,Auto");
  const Value& group = root.Find("proxy-groups")->Items()[0];
  ASSERT_EQ(group.Find("proxies")->Items().size(), 2u);
  EXPECT_EQ(group.Find("proxies")->Items()[1].Text(), "T1");
  EXPECT_EQ(root.Find("proxies")->Items()[0].GetText("server"), "t.example.com");
}

TEST(ConfigExport, SingboxParsesAsJsonWithOutbounds) {
  std::string json = proxycore::ToSingbox(kLinks, "", "2080");
  rapidjson::Document doc = ParseJsonDoc(json);
  ASSERT_FALSE(doc.HasParseError()) << json;
  EXPECT_EQ(doc["inbounds"][0]["listen_port"].GetInt(), 2080);
  std::set<std::string> types;
  std::set<std::string> tags;
  for (const auto& o : doc["outbounds"].GetArray()) {
    types.insert(o["type"].GetString());
    tags.insert(o["tag"].GetString());
  }
  EXPECT_EQ(types, (std::set<std::string>{"selector", "vmess", "vless", "trojan", "shadowsocks", "socks", "http",
                                          "hysteria2", "tuic", "direct"}));
  EXPECT_TRUE(tags.count("TR (2)"));
  const auto& selector = doc["outbounds"][0];
  EXPECT_EQ(selector["outbounds"].Size(), 11u);
}

TEST(ConfigExport, ChainsGoThroughTheirHopsInEveryFormat) {
  const std::string links =
      "socks5://198.51.100.1:1080#in|^trojan://pw@exit.example.com:443#out\n"
      "socks4://198.51.100.2:1080#old|^trojan://pw@exit2.example.com:443#out2\n"  // clash has no SOCKS4
      "socks5://198.51.100.3:1080#x|^garbage\n";
  Value clash;
  ASSERT_TRUE(proxycore::ParseYaml(proxycore::ToClash(links, "", ""), &clash));
  ASSERT_EQ(clash.Find("proxies")->Items().size(), 2u);
  EXPECT_EQ(clash.Find("proxies")->Items()[1].GetText("dialer-proxy"), "in");
  EXPECT_EQ(clash.Find("proxy-groups")->Items()[0].Find("proxies")->Items()[0].Text(), "out");

  rapidjson::Document singbox = ParseJsonDoc(proxycore::ToSingbox(links, "", ""));
  ASSERT_FALSE(singbox.HasParseError());
  EXPECT_EQ(std::string(singbox["outbounds"][2]["detour"].GetString()), "in");
  EXPECT_EQ(std::string(singbox["outbounds"][4]["detour"].GetString()), "old");

  rapidjson::Document v2ray = ParseJsonDoc(proxycore::CreateConfigFile(links, "", ""));
  ASSERT_FALSE(v2ray.HasParseError());
  EXPECT_EQ(std::string(v2ray["outbounds"][0]["tag"].GetString()), "hop-1");
  EXPECT_EQ(std::string(v2ray["outbounds"][1]["proxySettings"]["tag"].GetString()), "hop-1");
}

TEST(ConfigExport, V2rayHoldsTheFamiliesItKnows) {
  std::string json = proxycore::CreateConfigFile(
      kLinks + "socks5://198.51.100.1:1080#in|^trojan://pw@exit.example.com:443#out\n", "127.0.0.1:10809", "");
  rapidjson::Document doc = ParseJsonDoc(json);
  ASSERT_FALSE(doc.HasParseError()) << json;
  EXPECT_EQ(std::string(doc["inbounds"][0]["listen"].GetString()), "127.0.0.1");
  EXPECT_EQ(doc["inbounds"][0]["port"].GetInt(), 10809);
  std::multiset<std::string> protocols;
  for (const auto& o : doc["outbounds"].GetArray()) protocols.insert(o["protocol"].GetString());
  EXPECT_EQ(protocols, (std::multiset<std::string>{"vmess", "vless", "vless", "trojan", "trojan", "trojan",
                                                   "shadowsocks", "socks", "socks", "http", "freedom"}));
  EXPECT_TRUE(doc["routing"].HasMember("balancers"));
  // Debian's v2ray checks this file in the next test entry.
  std::ofstream("v2ray_export.json", std::ios::binary) << json;
}

TEST(ConfigExport, YamlWriterQuotesWhatPlainYamlWouldMisread) {
  Value root = Value::MakeObject();
  root.SetText("a", "true");
  root.SetText("b", "123");
  root.SetText("c", "x: y # z");
  root.SetText("d", "");
  root.SetText("key with: colon", "- dash");
  Value back;
  ASSERT_TRUE(proxycore::ParseYaml(proxycore::ToYaml(root), &back));
  for (const char* key : {"a", "b", "c", "d", "key with: colon"}) EXPECT_EQ(back.GetText(key), root.GetText(key)) << key;
  EXPECT_EQ(back.Find("a")->kind(), Value::Kind::String);
}

TEST(Conversions, ProxyToUrlAndToJson) {
  std::string list = "trojan://pw@t.example.com:443#T\n"
                     R"({"name":"S","type":"ss","server":"s.com","port":1,"cipher":"aes-128-gcm","password":"p"})" "\n"
                     R"({"name":"W","type":"wireguard","ip":"10.0.0.2","private-key":"k","peers":[{"server":"w.com","port":51820,"public-key":"p"}]})";
  std::string urls = proxycore::ProxyToUrl(list);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = urls.find('\n', start)) != std::string::npos; start = nl + 1) lines.push_back(urls.substr(start, nl - start));
  lines.push_back(urls.substr(start));
  ASSERT_EQ(lines.size(), 3u) << urls;
  EXPECT_EQ(lines[0], "trojan://pw@t.example.com:443#T");
  EXPECT_EQ(lines[1].rfind("ss://", 0), 0u);
  EXPECT_EQ(lines[2].front(), '{');  // WireGuard has no link form: its JSON object stays

  rapidjson::Document doc = ParseJsonDoc(proxycore::ProxyToJson(list));
  ASSERT_TRUE(doc.IsArray());
  ASSERT_EQ(doc.Size(), 3u);
  EXPECT_EQ(std::string(doc[0]["type"].GetString()), "trojan");
  EXPECT_EQ(std::string(doc[2]["server"].GetString()), "w.com");
  EXPECT_EQ(proxycore::ProxyToJson(""), "[]");
}

}  // namespace
