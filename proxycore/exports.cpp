// The export layer: converts the C arguments, calls the platform-free core and keeps each
// answer in a per-thread buffer. No exception may leave the library, so every text export
// answers the empty text when the core throws (an allocation failure on hostile input).
#include "proxycore/exports.h"

#include <string>
#include <string_view>

#include "proxycore/core/api.h"
#include "proxycore/core/stores.h"
#include "proxycore/core/text_util.h"
#include "proxycore/export_guard.h"
#include "proxycore/net/exports_net.h"

namespace {

using proxycore::Answer;
using proxycore::Guarded;

std::string_view Arg(const char* text) { return text ? std::string_view(text) : std::string_view(); }

}  // namespace

extern "C" {

// ---- life cycle and settings ----
// The networking entry points live in net/exports_net.cpp (GoRedownload and GoGetIPDistance
// among them).

void __cdecl GoUpdateIP(bool) {}
void __cdecl GoUpdateSpeed(bool) {}
void __cdecl GoSetModel(bool) {}

void __cdecl GoInit(const char*, const char* dataFolder, ProxyCoreCallback callback) {
  Guarded([&] { proxycore::ServerStore::Get().SetFolder(Arg(dataFolder)); });
  proxycore::net::InitNetworking(dataFolder, callback);
}

void __cdecl GoSetGFW(const char* ruleFile) {
  Guarded([&] { proxycore::RuleStore::Get().SetFile(Arg(ruleFile)); });
}

// ---- speed-test servers ----

const char* __cdecl GoGetServers() {
  return Answer([] { return proxycore::ServerStore::Get().ListJson(); });
}
void __cdecl GoImportServer(const char* list) {
  Guarded([&] { proxycore::ServerStore::Get().Import(Arg(list)); });
}
void __cdecl GoReplaceServer(const char* url, const char* json) {
  Guarded([&] { proxycore::ServerStore::Get().Replace(Arg(url), Arg(json)); });
}
void __cdecl GoDeleteServer(const char* url) {
  Guarded([&] { proxycore::ServerStore::Get().Delete(Arg(url)); });
}

// ---- subscriptions, extraction and node texts ----

const char* __cdecl GoExtracter(const char* text, const char*, int) {
  return Answer([&] { return proxycore::Extracter(Arg(text)); });
}
const char* __cdecl GoGetproxymap(const char* text) {
  return Answer([&] { return proxycore::GetProxyMap(Arg(text)); });
}
const char* __cdecl GoGetmapstr(const char* link) {
  return Answer([&] { return proxycore::GetMapStr(Arg(link)); });
}

// ---- split rules ----

const char* __cdecl GoGetRulelist() {
  return Answer([] { return proxycore::RuleStore::Get().List(); });
}
void __cdecl GoAddRule(const char* type, const char* value) {
  Guarded([&] { proxycore::RuleStore::Get().Add(Arg(type), Arg(value)); });
}
void __cdecl GoEditRule(int index, const char* type, const char* value) {
  Guarded([&] { proxycore::RuleStore::Get().Edit(index, Arg(type), Arg(value)); });
}
void __cdecl GoDelRule(int index, const char* value) {
  Guarded([&] { proxycore::RuleStore::Get().Delete(index, Arg(value)); });
}

// ---- conversions and exports ----

const char* __cdecl GoJsonToUrl(const char* json) {
  return Answer([&] { return proxycore::JsonToUrl(Arg(json)); });
}
const char* __cdecl GoProxyToUrl(const char* text) {
  return Answer([&] { return proxycore::ProxyToUrl(Arg(text)); });
}
const char* __cdecl GoProxyToJson(const char* text) {
  return Answer([&] { return proxycore::ProxyToJson(Arg(text)); });
}
const char* __cdecl GoToSingbox(const char* links, const char*, const char*, const char* templatePath, const char*,
                                const char* port) {
  return Answer([&] { return proxycore::ToSingbox(Arg(links), Arg(templatePath), Arg(port)); });
}
const char* __cdecl GoToClash(const char* links, const char*, const char*, const char* templatePath, const char*,
                              const char* port) {
  return Answer([&] { return proxycore::ToClash(Arg(links), Arg(templatePath), Arg(port)); });
}
const char* __cdecl GoCreateConfigFile(const char* links, const char* listen, bool, const char* templatePath) {
  return Answer([&] { return proxycore::CreateConfigFile(Arg(links), Arg(listen), Arg(templatePath)); });
}

// ---- helpers ----

const char* __cdecl GoRandUserAgent() {
  return Answer([] { return proxycore::RandUserAgent(); });
}
const char* __cdecl GoPathEscape(const char* text) {
  return Answer([&] { return proxycore::PathEscape(Arg(text)); });
}

}  // extern "C"
