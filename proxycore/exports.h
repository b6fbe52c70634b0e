/*
 * Lets a program that loads the library at run time drive it through plain C calls: texts go in as
 * pointers, pass to the core or the networking code, and come back as text, a number or a callback
 * event. GoInit supplies the data folder and the callback, GoSetGFW the rule file; the server
 * calls share one store and the rule calls another. Since the program looks the functions up by
 * name, no compiler compares the two sides, so a changed parameter list must be changed in the
 * program too.
 */
#pragma once
// The C entry points of "proxy.dll" that the program resolves by name. Texts are
// NUL-terminated narrow strings; an answered text belongs to the library and stays valid for
// the calling thread until that thread's next call into the library.
#include <cstdint>

#ifdef __cplusplus
extern "C" {
#endif

// Always exports, with no import variant, because the program finds the functions by name at run
// time. Together with extern "C" this keeps the exported names free of C++ mangling.
#define PROXYCORE_API __declspec(dllexport)

// The program's event callback (type, index, data, payload, payload length, request buffer).
typedef int(__cdecl* ProxyCoreCallback)(int, int, const char*, const char*, int, void*);

// Life cycle and settings.
PROXYCORE_API void __cdecl GoUpdateIP(bool update);
PROXYCORE_API void __cdecl GoUpdateSpeed(bool update);
PROXYCORE_API void __cdecl GoSetModel(bool model);
// Sets the server store's folder first, under a guard, so a failure there is swallowed and
// networking still starts. The store gets an empty text for a null dataFolder, while
// InitNetworking gets the pointer as it came and runs outside the guard, so it must keep its own
// exceptions in. The access text is not read.
PROXYCORE_API void __cdecl GoInit(const char* access, const char* dataFolder, ProxyCoreCallback callback);
// Hands the path to the rule store that the split rule calls below also use. A null path arrives
// as an empty text, and a throw is swallowed without a sign to the caller.
PROXYCORE_API void __cdecl GoSetGFW(const char* ruleFile);
PROXYCORE_API void __cdecl GoRelease();
PROXYCORE_API int __cdecl GoNumGoroutine();
PROXYCORE_API void __cdecl GoSetInterval(int seconds);
PROXYCORE_API void __cdecl GoSetSpeedInterval(int seconds);

// Channels.
PROXYCORE_API int __cdecl GoGetPort(const char* host, int firstPort);
PROXYCORE_API const char* __cdecl GoAddChannel(const char* access, const char* key, const char* text1,
                                               const char* text2, int proxyMode, int number, int flag,
                                               int extraPort);
// Here flag is a bool in third place and proxyMode comes last, unlike GoAddChannel, where flag is
// an int after proxyMode and number.
PROXYCORE_API const char* __cdecl GoCreatexrayClashInstance(const char* links, const char* key, bool flag,
                                                            const char* text1, const char* text2, int proxyMode);
PROXYCORE_API void __cdecl GoDelChannel(const char* key);
PROXYCORE_API void __cdecl GoStopxray(const char* key);
// A C++ bool fills only the low byte of the return register, so the program's function type must
// say bool too; read as an int, the upper bytes may hold leftovers.
PROXYCORE_API bool __cdecl GoActiveChannelProxy(const char* key, const char* link);
PROXYCORE_API bool __cdecl GoActivexrayProxy(const char* key, const char* link);
PROXYCORE_API const char* __cdecl GoAddChannelProxy(const char* key, const char* link);
PROXYCORE_API const char* __cdecl GoAddxrayProxy(const char* key, const char* link);
PROXYCORE_API void __cdecl GoDeleteProxy(const char* key, const char* link);
PROXYCORE_API void __cdecl GoDelxrayProxy(const char* key, const char* link);
PROXYCORE_API void __cdecl GoClearProxy(const char* key);
PROXYCORE_API void __cdecl GoStartSelect(const char* key, int seconds);
PROXYCORE_API void __cdecl GoSetChannelAutoMode(const char* key, int mode);
PROXYCORE_API void __cdecl GoSetxrayAutoMode(const char* key, int mode);
PROXYCORE_API void __cdecl GoSetChannelProxyMode(const char* key, int mode);
PROXYCORE_API const char* __cdecl GoGetActiveChannelIP(const char* key, int number);
PROXYCORE_API const char* __cdecl GoTempChannel(const char* access, const char* text, const char* link, int number,
                                                int timeout);
PROXYCORE_API const char* __cdecl GoTunnelSnapshot(const char* key);
PROXYCORE_API const char* __cdecl GoGetChannelActiveHost(const char* key);
PROXYCORE_API const char* __cdecl GoGetLocalIP();

// Tests.
PROXYCORE_API const char* __cdecl GoFastVerify(ProxyCoreCallback callback, int number, const char* tag, int index,
                                               const char* link, const char* testUrl, int tries, int timeout,
                                               bool flag1, bool flag2);
// Takes timeout before tries, the reverse of GoFastVerify. All are ints, so a swapped pair
// compiles without a warning.
PROXYCORE_API void __cdecl GoAddFastVerify(ProxyCoreCallback callback, const char* tag, int index, const char* link,
                                           const char* testUrl, int threads, int timeout, int tries, bool flag,
                                           bool fragment);
PROXYCORE_API int __cdecl GoTestlatency(ProxyCoreCallback callback, int number, const char* tag, int index,
                                        const char* link, int timeout);
PROXYCORE_API const char* __cdecl GoTestProxySpeed(ProxyCoreCallback callback, int number, const char* tag, int index,
                                                   const char* link, const char* ip, int timeout, const char* testUrl,
                                                   int mode);
// The text before index is the key here and tag follows index, whereas GoTestProxySpeed has tag
// before index.
PROXYCORE_API const char* __cdecl GoSpeedByxray(ProxyCoreCallback callback, int number, const char* key, int index,
                                                const char* tag, const char* link, const char* testUrl,
                                                const char* text1, const char* text2);
PROXYCORE_API void __cdecl GoTestStop();
// The result is 64 bits wide; a 32-bit caller that declares int loses the upper half.
PROXYCORE_API int64_t __cdecl GoCheckSpeedsite(ProxyCoreCallback callback, int number, const char* progressName,
                                               int index, const char* url, const char* text);

// Speed-test servers.
PROXYCORE_API const char* __cdecl GoGetServers();
// Returns nothing even when the store throws, so a caller that needs to know the outcome reads
// GoGetServers afterwards.
PROXYCORE_API void __cdecl GoImportServer(const char* list);
PROXYCORE_API void __cdecl GoReplaceServer(const char* url, const char* json);
PROXYCORE_API void __cdecl GoDeleteServer(const char* url);
// Implemented with the networking entry points, not beside the other server calls.
PROXYCORE_API int __cdecl GoRedownload(ProxyCoreCallback callback, int number, const char* text);

// Subscriptions, extraction and node texts.
PROXYCORE_API const char* __cdecl GoGetSubscribe(ProxyCoreCallback callback, int number, const char* text1,
                                                 const char* channelId, int index, const char* url,
                                                 const char* proxy, const char* text2, int tries, int timeout);
// Only text is used; text2 and number are ignored. The links in the answer are separated by the
// byte 0x07, so two links give one separator, and each piece can go to GoGetmapstr.
PROXYCORE_API const char* __cdecl GoExtracter(const char* text, const char* text2, int number);
PROXYCORE_API const char* __cdecl GoGetproxymap(const char* text);
// An empty answer means that the link gave no node text or that the core threw; the caller can't
// tell the two apart.
PROXYCORE_API const char* __cdecl GoGetmapstr(const char* link);
PROXYCORE_API const char* __cdecl GoGetHostIPInfo(const char* host);
PROXYCORE_API int __cdecl GoGetIPDistance(const char* ip, const char* text);

// Crawler.
PROXYCORE_API const char* __cdecl GoCrawleUrl(ProxyCoreCallback callback, int n1, const char* t1, const char* t2,
                                              int n2, const char* t3, const char* t4, const char* t5, const char* t6,
                                              int n3, int n4, bool flag, int n5, int n6, int n7, int n8, int n9,
                                              int n10);
PROXYCORE_API bool __cdecl GoCrawlerIsRuning();
PROXYCORE_API bool __cdecl GoCrawlerIsPause();
PROXYCORE_API void __cdecl GoCrawlerPause(bool pause);
PROXYCORE_API void __cdecl GoCrawlerStop();
PROXYCORE_API const char* __cdecl GoGetfinishedurls();

// Split rules.
PROXYCORE_API const char* __cdecl GoDownloadGFW(const char* text1, const char* text2);
PROXYCORE_API const char* __cdecl GoGetRulelist();
PROXYCORE_API void __cdecl GoAddRule(const char* type, const char* value);
// The index goes to the store unchecked by this layer, so any range check has to happen there.
PROXYCORE_API void __cdecl GoEditRule(int index, const char* type, const char* value);
PROXYCORE_API void __cdecl GoDelRule(int index, const char* value);

// Conversions and exports.
PROXYCORE_API const char* __cdecl GoJsonToUrl(const char* json);
PROXYCORE_API const char* __cdecl GoProxyToUrl(const char* text);
// Fills the same thread buffer as GoProxyToUrl: a caller that wants both forms of a node copies
// the first answer before asking for the second.
PROXYCORE_API const char* __cdecl GoProxyToJson(const char* text);
// Only links, templatePath and port reach the conversion; t2, t3 and t5 keep their places in the
// call but are ignored. The port is a text, and null counts as empty.
PROXYCORE_API const char* __cdecl GoToSingbox(const char* links, const char* t2, const char* t3,
                                              const char* templatePath, const char* t5, const char* port);
PROXYCORE_API const char* __cdecl GoToClash(const char* links, const char* t2, const char* t3,
                                            const char* templatePath, const char* t5, const char* port);
// The flag is ignored; listen takes the place that port has in the two exports above, but stands
// before the template.
PROXYCORE_API const char* __cdecl GoCreateConfigFile(const char* links, const char* listen, bool flag,
                                                     const char* templatePath);

// Helpers.
PROXYCORE_API const char* __cdecl GoRandUserAgent();
PROXYCORE_API const char* __cdecl GoPathEscape(const char* text);
PROXYCORE_API int __cdecl GoDownloader(const char* url, const char* path);
// The last number holds flags (0 before there were any): PROXYCORE_HTTPS_ONLY refuses any address
// but https, a redirect's included.
PROXYCORE_API const char* __cdecl GoPostOrGet(int n1, int n2, const char* t1, const char* t2, int n3,
                                              const char* url, const char* method, const char* t3,
                                              const char* head, const char* t4, const char* body, int timeout,
                                              int n4, int flags);
// A bit value: a further flag needs a free bit (2, then 4) so that the two can be joined with OR.
#define PROXYCORE_HTTPS_ONLY 1
// GoDownloader with flags (PROXYCORE_HTTPS_ONLY): 1 once the file is in place, else 0 with no
// file and no partial file left. GoDownloadStop ends every download running into `path` soon.
PROXYCORE_API int __cdecl GoDownloadFile(const char* url, const char* path, int flags);
// Downloads are matched by their target path, not by a handle. GoDownloadFile returns only when it
// has finished, so the stop has to come from another thread.
PROXYCORE_API void __cdecl GoDownloadStop(const char* path);

#ifdef __cplusplus
}
#endif
