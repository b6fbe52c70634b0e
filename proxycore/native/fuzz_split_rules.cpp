// Split rules: a rule text up to the first NUL byte, then host names one a line matched against
// it through a resolver that counts its calls. A name is looked up at most once per match, and
// never without a resolver or for an IP literal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "proxycore/net/split_rules.h"
#include "proxycore/net/text_parse.h"

using namespace proxycore::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t nul = text.find('\0');
  std::string_view rulesText = text.substr(0, nul);
  std::string_view hosts = nul == std::string_view::npos ? text : text.substr(nul + 1);
  SplitRules rules;
  if (rules.Load(rulesText) != rules.Size()) abort();
  int calls = 0;
  HostResolver resolve = [&](const std::string& name) {
    ++calls;
    unsigned h = 0;
    for (char c : name) h = h * 31 + static_cast<unsigned char>(c);
    return std::to_string(h & 255) + "." + std::to_string((h >> 8) & 255) + ".0." + std::to_string(h >> 24);
  };
  int lines = 0;
  for (const std::string& host : Split(hosts, "\n")) {
    if (++lines > 32) break;
    calls = 0;
    Route withLookUp = rules.Match(host, resolve);
    if (calls > 1) abort();
    if (calls && (IsIPv4Literal(host) || IsIPv6Literal(host))) abort();
    Route without = rules.Match(host);
    // Without a look-up only a rule that needed one can decide otherwise.
    if (calls == 0 && without != withLookUp) abort();
  }
  return 0;
}
