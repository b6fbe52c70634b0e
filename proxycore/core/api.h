#pragma once
// The text-in, text-out operations behind the library's exports, free of any platform call so
// that tests and fuzzers reach them directly.
#include <string>
#include <string_view>

namespace proxycore {

// Outside texts longer than this are cut: a subscription body of this size already holds
// millions of links.
constexpr size_t kMaxInputText = 128 * 1024 * 1024;

std::string GetMapStr(std::string_view link);
std::string Extracter(std::string_view text);
std::string GetProxyMap(std::string_view text);
std::string JsonToUrl(std::string_view json);
std::string ProxyToUrl(std::string_view links);
std::string ProxyToJson(std::string_view links);
std::string ToClash(std::string_view links, std::string_view templatePath, std::string_view port);
std::string ToSingbox(std::string_view links, std::string_view templatePath, std::string_view port);
std::string CreateConfigFile(std::string_view links, std::string_view listen, std::string_view templatePath);
std::string RandUserAgent();

}  // namespace proxycore
