#pragma once
// Client configurations built from a list of share links: clash YAML, sing-box JSON and
// v2ray JSON. A template text, when given, supplies everything but the proxies.
#include <string>
#include <string_view>

namespace proxycore {

// links: share links or JSON proxies separated by line feeds. port: the local mixed port,
// empty for the template's own or the default.
std::string ExportClash(std::string_view links, std::string_view port, std::string_view templateText);
std::string ExportSingbox(std::string_view links, std::string_view port, std::string_view templateText);
// listen: "host:port" of the local SOCKS inbound, empty for the template's own or the default.
std::string ExportV2ray(std::string_view links, std::string_view listen, std::string_view templateText);

// Block-style YAML of a tree; proxies of a "proxies" list are written one per line in flow
// style. Scalars are quoted wherever plain YAML could read them differently.
std::string ToYaml(const class Value& root);

}  // namespace proxycore
