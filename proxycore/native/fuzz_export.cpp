// Link lists and templates into the clash, sing-box and v2ray configurations.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "proxycore/core/config_export.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first line is the template, the rest the link list.
  size_t newline = text.find('\n');
  std::string_view templateText = newline == std::string_view::npos ? std::string_view() : text.substr(0, newline);
  std::string_view links = newline == std::string_view::npos ? text : text.substr(newline + 1);
  proxycore::ExportClash(links, "7890", templateText);
  proxycore::ExportSingbox(links, "", templateText);
  proxycore::ExportV2ray(links, "127.0.0.1:1080", templateText);
  return 0;
}
