// Share links and JSON proxies: node text, link rebuilding and JSON conversion.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "proxycore/core/api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  proxycore::GetMapStr(text);
  proxycore::JsonToUrl(text);
  proxycore::ProxyToUrl(text);
  proxycore::ProxyToJson(text);
  return 0;
}
