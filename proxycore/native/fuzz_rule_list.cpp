// The conversion of a downloaded rule list (AutoProxy lists, base64 or plain, or rule texts):
// whatever it answers must load as rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "proxycore/net/rule_list_parse.h"
#include "proxycore/net/split_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string rules = proxycore::net::ConvertRuleList(text);
  proxycore::net::SplitRules loaded;
  if (!rules.empty() && loaded.Load(rules) == 0) abort();
  return 0;
}
