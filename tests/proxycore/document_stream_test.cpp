// Configuration documents past the size a whole tree is built for: read as a stream, every
// proxy of any family comes out, however many there are, and a document larger than one
// download is handed on unread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proxycore/core/api.h"
#include "proxycore/core/extract.h"

namespace {

size_t CountPieces(const std::string& answer) {
  size_t pieces = 0;
  size_t start = 0;
  while (start < answer.size()) {
    size_t end = answer.find('\x07', start);
    if (end == std::string::npos) end = answer.size();
    if (end > start) ++pieces;
    start = end + 1;
  }
  return pieces;
}

size_t CountObjects(const std::string& answer) {
  size_t objects = 0;
  int depth = 0;
  for (char c : answer) {
    if (c == '{' && depth++ == 0) ++objects;
    if (c == '}') --depth;
  }
  return objects;
}

// A vmess proxy with transport options: about twenty nodes of a tree each.
std::string VmessYaml(size_t i) {
  return "  - {name: vm" + std::to_string(i) + ", type: vmess, server: 10." + std::to_string(i / 65536 % 256) + "." +
         std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) +
         ", port: 443, uuid: b831381d-6324-4d53-ad4f-8cda48b30811, alterId: 0, cipher: auto, tls: true, "
         "servername: h.example, network: ws, ws-opts: {path: /ws" +
         std::to_string(i) + ", headers: {Host: h.example}}}\n";
}

std::string SocksJson(size_t i) {
  return "{\"name\":\"s" + std::to_string(i) + "\",\"type\":\"socks5\",\"server\":\"10.0.0.1\",\"port\":" +
         std::to_string(1 + i % 65535) + ",\"username\":\"u" + std::to_string(i) + "\"}";
}

TEST(DocumentStream, EveryProxyOfALargeDocumentIsRead) {
  std::string vmess = "port: 7890\nproxies:\n";
  for (size_t i = 0; i < 100000; ++i) vmess += VmessYaml(i);
  vmess += "proxy-groups:\n  - {name: all, type: select, proxies: [";
  for (size_t i = 0; i < 100000; ++i) vmess += "vm" + std::to_string(i) + ", ";
  vmess += "DIRECT]}\nrules:\n  - MATCH,all\n";
  std::string json = "{\"proxies\":[";
  for (size_t i = 0; i < 150000; ++i) json += (i ? "," : "") + SocksJson(i);
  json += "]}";
  std::string list = "[";
  for (size_t i = 0; i < 150000; ++i) list += (i ? "," : "") + SocksJson(i);
  list += "]";
  // Defaults merged into each proxy, the anchor standing before the list.
  std::string merged = "defaults: &d {type: trojan, port: 443, password: pw, sni: t.example}\nproxies:\n";
  for (size_t i = 0; i < 60000; ++i) merged += "  - {<<: *d, name: t" + std::to_string(i) + ", server: t.example}\n";
  // An older "Proxy" list gives way to a "proxies" list after it.
  std::string both = "Proxy:\n  - {name: old, type: socks5, server: 10.0.0.9, port: 1}\nproxies:\n";
  for (size_t i = 0; i < 30000; ++i) both += VmessYaml(i);
  const struct {
    const char* name;
    const std::string& text;
    size_t proxies;
  } cases[] = {
      {"vmess YAML", vmess, 100000}, {"JSON configuration", json, 150000}, {"JSON list", list, 150000},
      {"merge keys", merged, 60000}, {"Proxy then proxies", both, 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.text.size(), 1024u * 1024u) << "the streamed way is what is tested";
    const std::string answer = proxycore::Extracter(c.text);
    EXPECT_EQ(CountPieces(answer), c.proxies);
    EXPECT_EQ(answer.find("\"name\":\"old\""), std::string::npos);
    EXPECT_EQ(CountObjects(proxycore::GetProxyMap(c.text)), c.proxies);
  }
  // A proxy read from the stream is the one the whole tree gives.
  const std::string one = "proxies:\n" + VmessYaml(7);
  const std::string streamed = proxycore::Extracter(vmess);
  EXPECT_EQ(streamed.substr(0, streamed.find('\x07')), proxycore::Extracter("proxies:\n" + VmessYaml(0)));
  EXPECT_NE(proxycore::Extracter(one).find("/ws7"), std::string::npos);
}

TEST(DocumentStream, HostileLargeDocumentsStopAtTheirBudgets) {
  // Aliases of aliases below a long list of proxies: the copies stop at the budget and the
  // document gives nothing, as a small one does.
  std::string bomb = "a: &a [" + std::string(4000, 'x') + ", " + std::string(4000, 'y') + "]\n";
  std::string previous = "a";
  for (int level = 1; level <= 12; ++level) {
    std::string name = "l" + std::to_string(level);
    bomb += name + ": &" + name + " [*" + previous + ", *" + previous + ", *" + previous + ", *" + previous + "]\n";
    previous = name;
  }
  bomb += "proxies:\n";
  for (size_t i = 0; i < 20000; ++i) bomb += VmessYaml(i);
  bomb += "  - {name: *" + previous + ", type: ss, server: s.com, port: 1, cipher: aes-128-gcm, password: p}\n";
  ASSERT_GT(bomb.size(), 1024u * 1024u);
  EXPECT_EQ(proxycore::GetProxyMap(bomb), "");
  // A document broken at its end gives nothing, although its first proxies were read.
  std::string broken = "{\"proxies\":[";
  for (size_t i = 0; i < 40000; ++i) broken += (i ? "," : "") + SocksJson(i);
  broken += ",{\"name\":";
  EXPECT_EQ(proxycore::GetProxyMap(broken), "");
  EXPECT_EQ(CountPieces(proxycore::Extracter(broken)), 0u);
}

TEST(DocumentStream, ADocumentLargerThanOneDownloadIsHandedOnUnread) {
  std::string big = "proxies:\n";
  for (size_t i = 0; big.size() <= proxycore::kMaxDocumentBytes; ++i) big += VmessYaml(i);
  const std::string answer = proxycore::Extracter(big);
  EXPECT_EQ(CountPieces(answer), 1u);
  EXPECT_EQ(answer.substr(0, 9), "proxies:\n");
  EXPECT_GT(answer.size(), proxycore::kMaxDocumentBytes);
  EXPECT_EQ(proxycore::GetProxyMap(big), "");
  // Links past that size are links, whatever their names say.
  std::string links;
  for (size_t i = 0; links.size() <= proxycore::kMaxDocumentBytes; ++i)
    links += "socks5://10.0.0.1:1080#proxies-" + std::to_string(i) + "\n";
  EXPECT_GT(CountPieces(proxycore::Extracter(links)), 100000u);
}

}  // namespace
