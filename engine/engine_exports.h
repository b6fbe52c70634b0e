/*
 * Builds everything about the library's exports from one macro list: the enum that numbers them,
 * their count and, beside it, hand-written function pointer types for the ones that are called.
 * LoadEngineFrom walks the numbers from 0 up to EngineExportCount, asks EngineExportName for each
 * name and stores the address found, or null, in the entry point slot of that number. The compiler
 * cannot compare a pointer type with the library's real function. A wrong parameter, result or
 * calling convention still builds and goes wrong only at the call, so a signature must change here
 * and in the library together.
 */
#pragma once
// The C interface of the proxy core library: the names the binding looks up and the
// signatures of the entry points the program calls. Shared by the binding and by any library
// that stands in for the real one, so that both sides agree on every argument.
//
// Conventions: texts are NUL-terminated narrow strings; int is signed 32-bit; a flag is a
// one-byte boolean; text results belong to the library and are copied by the caller at once.

#include <cstdint>

#ifndef CORVO_CDECL
#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows the calling convention decides who removes the arguments from the stack, and
// with __cdecl it is the caller. Spelling it out keeps the pointer types right even when a
// compiler switch changes the default; a mismatch would leave the stack pointer wrong after a
// call. The second test is needed because _WIN32 is defined in 64-bit builds too, where the macro
// can stay empty. The event callback carries the macro as well, since there the library is the
// caller. A build may define its own value before including this header.
#define CORVO_CDECL __cdecl
#else
#define CORVO_CDECL
#endif
#endif

// The event callback the library calls on its own threads (the program's OnCoreEvent).
// `buffer` is the pointer the caller passed with the request; only some events carry one.
using EngineEventCallback = int(CORVO_CDECL*)(int type, int index, const char* data,
                                              const char* payload, int length, void* buffer);

// Every export the binding resolves, in lookup order. Exports the program never calls are
// looked up too; a stand-in library may leave them out.
#define CORVO_ENGINE_EXPORTS(X)                                                               \
    X(GoUpdateIP) X(GoUpdateSpeed) X(GoSetModel) X(GoSetPAC) X(GoSetDNS) X(GoSetIPurl)         \
    X(GoSetGFW) X(GoSetCrawlerEng) X(GoSetIPData) X(GoSetfragment) X(GoSetAppmode)             \
    X(GoSetActiveChannelIP) X(GoGetActiveChannelIP) X(GoIsActiveProxy) X(GoGetServerAddress)   \
    X(GoTestlatency) X(GoSetInterval) X(GoSetSpeedInterval) X(GoDownloadGFW) X(GoAddRule)      \
    X(GoDelRule) X(GoEditRule) X(GoGetRulelist) X(GoTomlToJson) X(GoYamlToJson) X(GoZip)       \
    X(GoExtractor) X(GoNumGoroutine) X(GoGetPort) X(GoAddChannel) X(GoTempChannel)             \
    X(GoTunnelSnapshot) X(GoVerifyProxies) X(GoVerifyProxy) X(GoFastVerify)                    \
    X(GoAddFastVerify) X(GoIsRunningFastVerify) X(GoGetProxyAndVerify) X(GoSetThread)          \
    X(GoSetDepth) X(GoSetUserAgent) X(GoSetTesturls) X(GoGetHtml) X(GoFastHtml)                \
    X(GoDownloader) X(GoUrlByte) X(GoPostOrGet) X(GoCrawleUrl) X(GoExtractSearchUrl)           \
    X(GoGetfinishedurls) X(GoCrawlerPause) X(GoCrawlerStop) X(GoCrawlerIsRuning)               \
    X(GoCrawlerIsPause) X(GoTestPause) X(GoTestStop) X(GoAddUrl) X(GoGetSearchString)          \
    X(GoGetfreeProxies) X(GoGetSubscribe) X(GoExtracter) X(GoGetProxyurl) X(GoGetproxymap)     \
    X(GoGetmapstr) X(GoPing) X(GoGetServer) X(GoGetServers) X(GoAddServer) X(GoAddDefaultNode) \
    X(GoDeleteServer) X(GoReplaceServer) X(GoImportServer) X(GoRedownload)                     \
    X(GoCheckSpeedsite) X(GoTestProxySpeed) X(GoGetRealIP) X(GoGetHostIPInfo)                  \
    X(GoGetChannelActiveHost) X(GoGetIPDistance) X(GoGetLocalIP) X(GoDelChannel)               \
    X(GoActiveChannelRelay) X(GoActiveChannelProxy) X(GoAddChannelProxy) X(GoStartSelect)      \
    X(GoClearProxyAndRule) X(GoClearProxy) X(GoDeleteProxy) X(GoGetProxyKeys)                  \
    X(GoSetChannelProxyMode) X(GoSetChannelAutoMode) X(GoSetProxyRules) X(GoGetChannelCount)   \
    X(GoSendEmail) X(GoVerifyEmail) X(GoVerifyProxySmtp) X(GoUpdateDisposable) X(GoSetMaxSize) \
    X(GoJsonToUrl) X(GoProxyToUrl) X(GoProxyToJson) X(GoToSingbox) X(GoToClash) X(GoInit)      \
    X(GoRelease) X(GoRandUserAgent) X(GoPathUnescape) X(GoPathEscape) X(GoCreateConfigFile)    \
    X(GoCheckProxyByXray) X(GoCreatexrayInstance) X(GoStopxray) X(GoAddxrayProxy)              \
    X(GoDelxrayProxy) X(GoStopRelay) X(GoVerifyProxyByxray) X(GoSpeedByxray)                   \
    X(GoSetxrayAutoMode) X(GoActivexrayProxy) X(GoCreatexrayClashInstance) X(GoGetXrayAddress) \
    X(GoDownloadFile) X(GoDownloadStop)

// Each value is also an index: LoadEngineFrom stores the address of export i in entryPoints[i].
// Numbering starts at 0 and follows the list without gaps, so GoUpdateIP is 0, GoUpdateSpeed is 1,
// GoDownloadStop is 122 and Count is 123. A name inserted in the middle shifts all later values,
// so code built against the old header must be rebuilt along with the new one. The lookup in the
// library goes by name, so the order here does not have to match anything inside it.
enum class EngineExport : int {
// Turns one list entry into one enumerator, so X(GoPing) becomes "GoPing,". The comma belongs to
// the macro because the list separates its entries only by spaces; it also follows the last name,
// which is what lets Count stand directly after the expansion. The macro is undefined right after
// its use and so does not leak into files that include this header.
#define CORVO_ENGINE_EXPORT_ENUM(name) name,
    // The list receives the macro's name as its parameter X and applies it to each export in turn,
    // so this single line yields all the enumerators. A name entered twice stops the build as a
    // redefinition. A misspelled name does not: it compiles, GetProcAddress finds nothing under
    // it, and its slot holds null after the load, so a new entry should be checked against the
    // library's own spelling.
    CORVO_ENGINE_EXPORTS(CORVO_ENGINE_EXPORT_ENUM)
#undef CORVO_ENGINE_EXPORT_ENUM
    Count
};

// Count sits one past the last export, and as numbering starts at 0 it equals the number of names:
// the last value 122 gives 123. This holds only while no enumerator gets an explicit value and new
// names go into the list, ahead of Count. The cast is needed because a scoped enum does not
// convert to int by itself. The loader uses the result as the exclusive upper bound of its lookup
// loop.
constexpr int EngineExportCount = static_cast<int>(EngineExport::Count);
// Stops the build when a name is dropped from the list or added to it by accident. Adding an
// export on purpose means raising this number in the same change, for example to 124 after one new
// name. Only the amount is compared: swapping two entries, or replacing one name with another,
// passes unnoticed, so the check says nothing about spelling or order.
static_assert(EngineExportCount == 123, "the library has 123 named entry points");

// The export's name as the library spells it; empty for a value outside the list.
const char* EngineExportName(EngineExport which);

// Signatures of the entry points the program calls, as <name>Fn.
using EngineText = const char*;
using EngineFlag = bool;
// The language leaves the size of bool to the compiler, so the assumption is checked at build
// time. It matters most for results: a function returning a one-byte flag need only set the low
// byte of the result register, and the bytes above may hold leftovers. Were GoCrawlerIsRuningFn
// declared to return int, a false answer with a leftover bit, such as 0x100, would read as true.
// For the same reason a flag parameter must not be widened to int on one side only.
static_assert(sizeof(EngineFlag) == 1, "flags cross the library boundary as one byte");

extern "C" {
using GoUpdateIPFn = void(CORVO_CDECL*)(EngineFlag);
using GoUpdateSpeedFn = void(CORVO_CDECL*)(EngineFlag);
using GoSetModelFn = void(CORVO_CDECL*)(EngineFlag);
using GoInitFn = void(CORVO_CDECL*)(EngineText access, EngineText dataFolder, EngineEventCallback);
using GoSetGFWFn = void(CORVO_CDECL*)(EngineText path);
using GoReleaseFn = void(CORVO_CDECL*)();
using GoNumGoroutineFn = int(CORVO_CDECL*)();
using GoGetPortFn = int(CORVO_CDECL*)(EngineText host, int firstPort);
using GoAddChannelFn = EngineText(CORVO_CDECL*)(EngineText access, EngineText key, EngineText,
                                                EngineText, int, int, int, int);
using GoCreatexrayClashInstanceFn = EngineText(CORVO_CDECL*)(EngineText links, EngineText key,
                                                             EngineFlag, EngineText, EngineText, int);
using GoDelChannelFn = void(CORVO_CDECL*)(EngineText key);
using GoStopxrayFn = void(CORVO_CDECL*)(EngineText key);
using GoActiveChannelProxyFn = EngineFlag(CORVO_CDECL*)(EngineText key, EngineText link);
using GoActivexrayProxyFn = EngineFlag(CORVO_CDECL*)(EngineText key, EngineText link);
using GoAddChannelProxyFn = EngineText(CORVO_CDECL*)(EngineText key, EngineText link);
// The xray variant's answer is never read.
using GoAddxrayProxyFn = void(CORVO_CDECL*)(EngineText key, EngineText link);
using GoDeleteProxyFn = void(CORVO_CDECL*)(EngineText key, EngineText link);
using GoDelxrayProxyFn = void(CORVO_CDECL*)(EngineText key, EngineText link);
using GoClearProxyFn = void(CORVO_CDECL*)(EngineText key);
using GoStartSelectFn = void(CORVO_CDECL*)(EngineText key, int seconds);
using GoSetIntervalFn = void(CORVO_CDECL*)(int seconds);
using GoSetSpeedIntervalFn = void(CORVO_CDECL*)(int seconds);
using GoSetChannelAutoModeFn = void(CORVO_CDECL*)(EngineText key, int mode);
using GoSetxrayAutoModeFn = void(CORVO_CDECL*)(EngineText key, int mode);
using GoSetChannelProxyModeFn = void(CORVO_CDECL*)(EngineText key, int mode);
using GoGetActiveChannelIPFn = EngineText(CORVO_CDECL*)(EngineText key, int);
using GoTempChannelFn = EngineText(CORVO_CDECL*)(EngineText access, EngineText, EngineText link,
                                                 int, int);
using GoTunnelSnapshotFn = EngineText(CORVO_CDECL*)(EngineText key);
using GoGetChannelActiveHostFn = EngineText(CORVO_CDECL*)(EngineText key);
using GoGetLocalIPFn = EngineText(CORVO_CDECL*)();
using GoFastVerifyFn = EngineText(CORVO_CDECL*)(EngineEventCallback, int, EngineText tag,
                                                int index, EngineText link, EngineText url, int,
                                                int timeout, EngineFlag, EngineFlag);
using GoAddFastVerifyFn = void(CORVO_CDECL*)(EngineEventCallback, EngineText tag, int index,
                                             EngineText link, EngineText url, int threads,
                                             int timeout, int, EngineFlag, EngineFlag fragment);
using GoTestlatencyFn = int(CORVO_CDECL*)(EngineEventCallback, int, EngineText tag, int index,
                                          EngineText link, int timeout);
using GoTestProxySpeedFn = EngineText(CORVO_CDECL*)(EngineEventCallback, int, EngineText tag,
                                                    int index, EngineText link, EngineText ip,
                                                    int timeout, EngineText url, int mode);
using GoSpeedByxrayFn = EngineText(CORVO_CDECL*)(EngineEventCallback, int, EngineText key,
                                                 int index, EngineText tag, EngineText link,
                                                 EngineText url, EngineText, EngineText);
using GoTestStopFn = void(CORVO_CDECL*)();
using GoCheckSpeedsiteFn = std::int64_t(CORVO_CDECL*)(EngineEventCallback, int,
                                                      EngineText progressName, int serverIndex,
                                                      EngineText url, EngineText);
using GoGetServersFn = EngineText(CORVO_CDECL*)();
using GoImportServerFn = void(CORVO_CDECL*)(EngineText list);
using GoReplaceServerFn = void(CORVO_CDECL*)(EngineText url, EngineText json);
using GoDeleteServerFn = void(CORVO_CDECL*)(EngineText url);
using GoRedownloadFn = int(CORVO_CDECL*)(EngineEventCallback, int, EngineText);
using GoGetSubscribeFn = EngineText(CORVO_CDECL*)(EngineEventCallback, int, EngineText,
                                                  EngineText channelId, int index, EngineText url,
                                                  EngineText proxy, EngineText, int, int timeout);
using GoExtracterFn = EngineText(CORVO_CDECL*)(EngineText text, EngineText, int);
using GoGetproxymapFn = EngineText(CORVO_CDECL*)(EngineText text);
using GoGetmapstrFn = EngineText(CORVO_CDECL*)(EngineText link);
using GoGetHostIPInfoFn = EngineText(CORVO_CDECL*)(EngineText host);
using GoGetIPDistanceFn = int(CORVO_CDECL*)(EngineText ip, EngineText);
using GoCrawleUrlFn = EngineText(CORVO_CDECL*)(EngineEventCallback, int, EngineText, EngineText,
                                               int, EngineText, EngineText, EngineText, EngineText,
                                               int, int, EngineFlag, int, int, int, int, int, int);
using GoCrawlerIsRuningFn = EngineFlag(CORVO_CDECL*)();
using GoCrawlerIsPauseFn = EngineFlag(CORVO_CDECL*)();
using GoCrawlerPauseFn = void(CORVO_CDECL*)(EngineFlag pause);
using GoCrawlerStopFn = void(CORVO_CDECL*)();
using GoGetfinishedurlsFn = EngineText(CORVO_CDECL*)();
using GoDownloadGFWFn = EngineText(CORVO_CDECL*)(EngineText, EngineText);
using GoGetRulelistFn = EngineText(CORVO_CDECL*)();
using GoAddRuleFn = void(CORVO_CDECL*)(EngineText, EngineText);
using GoEditRuleFn = void(CORVO_CDECL*)(int index, EngineText, EngineText);
using GoDelRuleFn = void(CORVO_CDECL*)(int index, EngineText);
using GoJsonToUrlFn = EngineText(CORVO_CDECL*)(EngineText json);
using GoProxyToUrlFn = EngineText(CORVO_CDECL*)(EngineText);
using GoProxyToJsonFn = EngineText(CORVO_CDECL*)(EngineText);
using GoToSingboxFn = EngineText(CORVO_CDECL*)(EngineText, EngineText, EngineText, EngineText,
                                               EngineText, EngineText);
using GoToClashFn = EngineText(CORVO_CDECL*)(EngineText, EngineText, EngineText, EngineText,
                                             EngineText, EngineText);
using GoCreateConfigFileFn = EngineText(CORVO_CDECL*)(EngineText, EngineText, EngineFlag, EngineText);
using GoRandUserAgentFn = EngineText(CORVO_CDECL*)();
using GoPathEscapeFn = EngineText(CORVO_CDECL*)(EngineText);
// The answer is never read.
using GoDownloaderFn = void(CORVO_CDECL*)(EngineText url, EngineText path);
using GoPostOrGetFn = EngineText(CORVO_CDECL*)(int, int, EngineText, EngineText, int, EngineText url,
                                               EngineText method, EngineText, EngineText head,
                                               EngineText, EngineText body, int timeout, int, int flags);
// Flags of GoPostOrGet's last number and of GoDownloadFile: every address, a redirect's
// included, must be https.
constexpr int EngineHttpsOnly = 1;
// 1 once the file is in place; else 0, with no file left.
using GoDownloadFileFn = int(CORVO_CDECL*)(EngineText url, EngineText path, int flags);
// Ends every download running into `path` soon.
using GoDownloadStopFn = void(CORVO_CDECL*)(EngineText path);
}
