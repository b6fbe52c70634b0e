// Clash YAML and JSON proxy lists.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "proxycore/core/api.h"
#include "proxycore/core/config_export.h"
#include "proxycore/core/value.h"

// Results are dropped; crashes and escaping exceptions are the findings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  proxycore::GetProxyMap(text);
  proxycore::Value tree;
  if (proxycore::ParseYaml(text, &tree)) proxycore::ToYaml(tree);
  // Reuses the tree, so ParseJson must cope with whatever ParseYaml left in it.
  if (proxycore::ParseJson(text, &tree)) proxycore::ToJson(tree);
  return 0;
}
