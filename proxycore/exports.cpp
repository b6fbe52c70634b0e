// The export layer: converts the C arguments, calls the platform-free core and keeps each
// answer in a per-thread buffer. No exception may leave the library, so every text export
// answers the empty text when the core throws (an allocation failure on hostile input).
#include "proxycore/exports.h"

#include <atomic>
#include <string>
#include <string_view>

#include "proxycore/core/api.h"
#include "proxycore/core/stores.h"
#include "proxycore/core/text_util.h"

namespace {

// The answer of the calling thread's last call: the program copies it before its next call.
thread_local std::string answer;

// Tasks of the library still running; the program throttles its batch tests by this count.
std::atomic<int> runningTasks{0};

std::string_view Arg(const char* text) { return text ? std::string_view(text) : std::string_view(); }

template <typename F>
const char* Answer(F&& make) {
  try {
    answer = make();
  } catch (...) {
    answer.clear();
  }
  return answer.c_str();
}

const char* Empty() {
  answer.clear();
  return answer.c_str();
}

template <typename F>
void Guarded(F&& action) {
  try {
    action();
  } catch (...) {
  }
}

}  // namespace

extern "C" {

// ---- life cycle and settings ----
// Settings that only the networking uses are accepted now and take effect with it.

void __cdecl GoUpdateIP(bool) {}
void __cdecl GoUpdateSpeed(bool) {}
void __cdecl GoSetModel(bool) {}

void __cdecl GoInit(const char*, const char* dataFolder, ProxyCoreCallback) {
  Guarded([&] { proxycore::ServerStore::Get().SetFolder(Arg(dataFolder)); });
}

void __cdecl GoSetGFW(const char* ruleFile) {
  Guarded([&] { proxycore::RuleStore::Get().SetFile(Arg(ruleFile)); });
}

void __cdecl GoRelease() {}
int __cdecl GoNumGoroutine() { return runningTasks.load(); }
void __cdecl GoSetInterval(int) {}
void __cdecl GoSetSpeedInterval(int) {}

// ---- channels: answered empty until the networking is in ----

int __cdecl GoGetPort(const char*, int) { return -1; }
const char* __cdecl GoAddChannel(const char*, const char*, const char*, const char*, int, int, int, int) {
  return Empty();
}
const char* __cdecl GoCreatexrayClashInstance(const char*, const char*, bool, const char*, const char*, int) {
  return Empty();
}
void __cdecl GoDelChannel(const char*) {}
void __cdecl GoStopxray(const char*) {}
bool __cdecl GoActiveChannelProxy(const char*, const char*) { return false; }
bool __cdecl GoActivexrayProxy(const char*, const char*) { return false; }
const char* __cdecl GoAddChannelProxy(const char*, const char*) { return Empty(); }
const char* __cdecl GoAddxrayProxy(const char*, const char*) { return Empty(); }
void __cdecl GoDeleteProxy(const char*, const char*) {}
void __cdecl GoDelxrayProxy(const char*, const char*) {}
void __cdecl GoClearProxy(const char*) {}
void __cdecl GoStartSelect(const char*, int) {}
void __cdecl GoSetChannelAutoMode(const char*, int) {}
void __cdecl GoSetxrayAutoMode(const char*, int) {}
void __cdecl GoSetChannelProxyMode(const char*, int) {}
const char* __cdecl GoGetActiveChannelIP(const char*, int) { return Empty(); }
const char* __cdecl GoTempChannel(const char*, const char*, const char*, int, int) { return Empty(); }
const char* __cdecl GoTunnelSnapshot(const char*) { return Empty(); }
const char* __cdecl GoGetChannelActiveHost(const char*) { return Empty(); }
const char* __cdecl GoGetLocalIP() { return Empty(); }

// ---- tests ----

const char* __cdecl GoFastVerify(ProxyCoreCallback, int, const char*, int, const char*, const char*, int, int, bool,
                                 bool) {
  return Empty();
}
void __cdecl GoAddFastVerify(ProxyCoreCallback, const char*, int, const char*, const char*, int, int, int, bool, bool) {}
int __cdecl GoTestlatency(ProxyCoreCallback, int, const char*, int, const char*, int) { return 0; }
const char* __cdecl GoTestProxySpeed(ProxyCoreCallback, int, const char*, int, const char*, const char*, int,
                                     const char*, int) {
  return Empty();
}
const char* __cdecl GoSpeedByxray(ProxyCoreCallback, int, const char*, int, const char*, const char*, const char*,
                                  const char*, const char*) {
  return Empty();
}
void __cdecl GoTestStop() {}
int64_t __cdecl GoCheckSpeedsite(ProxyCoreCallback, int, const char*, int, const char*, const char*) { return 0; }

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
int __cdecl GoRedownload(ProxyCoreCallback, int, const char*) { return 0; }

// ---- subscriptions, extraction and node texts ----

const char* __cdecl GoGetSubscribe(ProxyCoreCallback, int, const char*, const char*, int, const char*, const char*,
                                   const char*, int, int) {
  return Empty();
}
const char* __cdecl GoExtracter(const char* text, const char*, int) {
  return Answer([&] { return proxycore::Extracter(Arg(text)); });
}
const char* __cdecl GoGetproxymap(const char* text) {
  return Answer([&] { return proxycore::GetProxyMap(Arg(text)); });
}
const char* __cdecl GoGetmapstr(const char* link) {
  return Answer([&] { return proxycore::GetMapStr(Arg(link)); });
}
const char* __cdecl GoGetHostIPInfo(const char*) { return Empty(); }
int __cdecl GoGetIPDistance(const char*, const char*) { return -1; }

// ---- crawler ----

const char* __cdecl GoCrawleUrl(ProxyCoreCallback, int, const char*, const char*, int, const char*, const char*,
                                const char*, const char*, int, int, bool, int, int, int, int, int, int) {
  return Empty();
}
bool __cdecl GoCrawlerIsRuning() { return false; }
bool __cdecl GoCrawlerIsPause() { return false; }
void __cdecl GoCrawlerPause(bool) {}
void __cdecl GoCrawlerStop() {}
const char* __cdecl GoGetfinishedurls() { return Empty(); }

// ---- split rules ----

const char* __cdecl GoDownloadGFW(const char*, const char*) {
  return Answer([] { return proxycore::RuleStore::Get().RestoreDefaults(); });
}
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
int __cdecl GoDownloader(const char*, const char*) { return 0; }
// The program stores the answer's part before "_\r_|_\r_" as the head text: answering the head
// text it sent leaves that text as it was, which is what an absent request should do.
const char* __cdecl GoPostOrGet(int, int, const char*, const char*, int, const char*, const char*, const char*,
                                const char* head, const char*, const char*, int, int, int) {
  return Answer([&] { return std::string(Arg(head)); });
}

}  // extern "C"
