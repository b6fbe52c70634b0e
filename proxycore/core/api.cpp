#include "proxycore/core/api.h"

#include <chrono>
#include <random>
#include <thread>

#include "proxycore/core/config_export.h"
#include "proxycore/core/extract.h"
#include "proxycore/core/proxy_link.h"
#include "proxycore/core/stores.h"
#include "proxycore/core/text_util.h"

namespace proxycore {

namespace {

// The program cuts object texts out of a proxy-map answer with a buffer of 2600 characters.
constexpr size_t kMaxMapObject = 2599;
constexpr size_t kMaxTemplateFile = 4 * 1024 * 1024;

std::string_view Bounded(std::string_view text) {
  return text.size() > kMaxInputText ? text.substr(0, kMaxInputText) : text;
}

std::string ReadTemplate(std::string_view path) {
  std::string_view p = Trim(path);
  if (p.empty()) return std::string();
  return ReadFileLimited(std::string(p), kMaxTemplateFile);
}

const char* const kUserAgents[] = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/119.0.0.0 Safari/537.36 Edg/119.0.0.0",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Safari/605.1.15",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
    "Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/118.0.0.0 Safari/537.36 OPR/104.0.0.0",
};

}  // namespace

std::string GetMapStr(std::string_view link) {
  Value proxy;
  if (!ParseProxyLink(link, &proxy)) return std::string();
  return BuildNodeText(proxy);
}

std::string Extracter(std::string_view text) {
  std::string out = ExtractJoined(Bounded(text), '\x07');
  // The program splits an answer without 0x07 at line feeds, which would cut a configuration
  // document into lines: a final separator keeps it whole.
  if (out.find('\x07') == std::string::npos && out.find('\n') != std::string::npos) out.push_back('\x07');
  return out;
}

std::string GetProxyMap(std::string_view text) {
  // Objects follow each other without a ',' between them: the program cuts the answer at
  // balanced braces and would otherwise keep the ',' in front of every later object. Each is
  // written as it is read: a document's proxies are never all held as trees at once.
  class Writer : public ProxyTaker {
   public:
    void Take(Value proxy) override {
      std::string object = ToJsonBraceSafe(proxy);
      if (object.size() <= kMaxMapObject) out += object;
    }
    void Restart() override { out.resize(1); }
    std::string out = "[";
  } writer;
  TakeProxiesFromText(Bounded(text), &writer);
  writer.out.push_back(']');
  return writer.out.size() > 2 ? std::move(writer.out) : std::string();
}

std::string JsonToUrl(std::string_view json) {
  Value proxy;
  std::string_view t = Trim(json);
  if (t.empty() || t[0] != '{' || !ParseProxyLink(t, &proxy)) return std::string();
  return BuildProxyLink(proxy);
}

std::string ProxyToUrl(std::string_view links) {
  std::string out;
  for (std::string_view line : SplitView(Bounded(links), '\n')) {
    line = Trim(line);
    if (line.empty()) continue;
    std::string link;
    if (line[0] == '{' || line[0] == ',') {
      Value proxy;
      if (ParseProxyLink(line, &proxy)) link = BuildProxyLink(proxy);
    } else {
      link = std::string(line);  // a share link stays as the program keeps it
    }
    if (link.empty()) continue;
    if (!out.empty()) out.push_back('\n');
    out += link;
  }
  return out;
}

std::string ProxyToJson(std::string_view links) {
  std::vector<Value> proxies = ProxiesFromLinkList(Bounded(links));
  Value list = Value::MakeArray();
  for (Value& proxy : proxies) list.Append(std::move(proxy));
  return ToJson(list);
}

std::string ToClash(std::string_view links, std::string_view templatePath, std::string_view port) {
  return ExportClash(Bounded(links), Trim(port), ReadTemplate(templatePath));
}

std::string ToSingbox(std::string_view links, std::string_view templatePath, std::string_view port) {
  return ExportSingbox(Bounded(links), Trim(port), ReadTemplate(templatePath));
}

std::string CreateConfigFile(std::string_view links, std::string_view listen, std::string_view templatePath) {
  return ExportV2ray(Bounded(links), Trim(listen), ReadTemplate(templatePath));
}

std::string RandUserAgent() {
  thread_local std::mt19937 generator(static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^
      std::hash<std::thread::id>()(std::this_thread::get_id())));
  std::uniform_int_distribution<size_t> pick(0, sizeof(kUserAgents) / sizeof(kUserAgents[0]) - 1);
  return kUserAgents[pick(generator)];
}

}  // namespace proxycore
