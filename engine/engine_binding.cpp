/*
 * Wraps the exports of the proxy core library in methods that take std::string and mostly return
 * owned copies. A wrapper fetches its entry through CORVO_ENTRY and, when that is null, gives a
 * neutral answer such as empty text, 0, -1 or false instead of calling. BindEngine creates the one
 * shared binding and loads the library, StartEngine then configures and initialises it, and
 * UnloadEngine releases it. Several channel methods choose between two families of exports by the
 * engine mode, which they read afresh at each call.
 */
#include "engine/engine_binding.h"

#include <windows.h>

#include <cstring>

#include "common/paths.h"
#include "engine/deployment_settings.h"
#include "settings/app_settings.h"

namespace {

// The list macro is expanded with a stringizing helper, so each name is spelled exactly as in the
// list. EngineExportName indexes this array with the enum value, so the order here must match the
// numbering of EngineExport.
const char* const ExportNames[] = {
#define CORVO_ENGINE_EXPORT_NAME(name) #name,
    CORVO_ENGINE_EXPORTS(CORVO_ENGINE_EXPORT_NAME)
#undef CORVO_ENGINE_EXPORT_NAME
};
// This compares the counts only; a different order of names and enum values would still compile.
static_assert(sizeof ExportNames / sizeof ExportNames[0] == EngineExportCount, "one name per export");

// The library owns its answers and may reuse them on the caller's next call: copy at once.
std::string Copy(EngineText text)
{
    // Building a std::string from a null pointer is undefined, so a null answer becomes empty
    // text. Callers therefore cannot tell a null answer from an empty one, nor from a missing
    // export.
    return text != nullptr ? std::string(text) : std::string();
}

// Read at every call and without a lock, so a changed engine mode applies from the next call.
bool UseXrayVariant()
{
    return GetSettings().clienttype == 1;
}

// Divides the pieces of a GoPostOrGet reply; EnginePostOrGet searches for this exact run of seven
// characters.
const char* const PostOrGetSeparator = "_\r_|_\r_";

// Null until the first BindEngine. Nothing here deletes or resets it, so the pointer stays the
// same for the rest of the process, also after UnloadEngine.
EngineBinding* theEngine = nullptr;

}  // namespace

// Declares a local variable named like the export: CORVO_ENTRY(GoInit) becomes auto GoInit =
// Entry<GoInitFn>(EngineExport::GoInit). A new export thus needs both an enum value and a function
// type with the suffix Fn. The result can be null and must be tested before the call.
#define CORVO_ENTRY(name) auto name = Entry<name##Fn>(EngineExport::name)

const char* EngineExportName(EngineExport which)
{
    // The value is checked as an int on both sides, so a number cast to the enum from outside the
    // list gives "" instead of reading past the array.
    int index = static_cast<int>(which);
    return (index >= 0 && index < EngineExportCount) ? ExportNames[index] : "";
}

EngineBinding::EngineBinding()
{
    const std::string& text = GetDeploymentSettings().engineAccessText;
    // strncpy fills the rest with zeros for a shorter text and cuts a longer one. The last byte is
    // not written here, so the terminator of a full-length text relies on accessText starting out
    // zeroed. The text is taken once, at construction, and later passed to GoInit, GoAddChannel
    // and GoTempChannel.
    std::strncpy(accessText, text.c_str(), sizeof accessText - 1);
}

EngineBinding* GetEngine()
{
    // Never creates the binding, so callers must handle null before the first BindEngine. A
    // non-null result shows only that the object exists, not that its exports were found.
    return theEngine;
}

EngineBinding* BindEngine()
{
    // Later calls return the same object and do not load again. The pointer is set before
    // LoadEngine runs and no lock is taken, so the first call has to finish before other threads
    // ask for the engine.
    if (theEngine == nullptr) {
        theEngine = new EngineBinding();
        theEngine->LoadEngine();
    }
    return theEngine;
}

// Needs a loaded library, so BindEngine comes first. The three switches are sent before GoInit and
// the rule file path after it; as each step tests its own entry, one missing export does not stop
// the others.
void EngineBinding::StartEngine(EngineEventCallback callback)
{
    UpdateIP(true);
    UpdateSpeed(GetSettings().AutoUpdateSpeedSite != 0);
    SetModel(false);
    CORVO_ENTRY(GoInit);
    // The temporary path string lives until this full expression ends, which covers the call but
    // nothing later. The folder is appended without a separator, so GetExeDirectory has to end in
    // one.
    if (GoInit) GoInit(accessText, (GetExeDirectory() + "data\\").c_str(), callback);
    SetGFW(GetExeDirectory() + "data\\GFW.yaml");
}

void EngineBinding::UnloadEngine()
{
    // The library is released before its file is deleted. The binding object itself stays, with
    // theEngine still pointing to it.
    CORVO_ENTRY(GoRelease);
    if (GoRelease) GoRelease();
    // The module stays mapped until the process ends, so this usually fails; the next start
    // deletes the copy before making a new one.
    if (!workingCopyPath.empty()) DeleteFileA(workingCopyPath.c_str());
}

void EngineBinding::UpdateIP(bool flag)
{
    CORVO_ENTRY(GoUpdateIP);
    if (GoUpdateIP) GoUpdateIP(flag);
}

void EngineBinding::UpdateSpeed(bool flag)
{
    CORVO_ENTRY(GoUpdateSpeed);
    if (GoUpdateSpeed) GoUpdateSpeed(flag);
}

void EngineBinding::SetModel(bool flag)
{
    CORVO_ENTRY(GoSetModel);
    if (GoSetModel) GoSetModel(flag);
}

void EngineBinding::SetGFW(const std::string& path)
{
    CORVO_ENTRY(GoSetGFW);
    if (GoSetGFW) GoSetGFW(path.c_str());
}

int EngineBinding::NumGoroutine()
{
    CORVO_ENTRY(GoNumGoroutine);
    return GoNumGoroutine ? GoNumGoroutine() : 0;
}

int EngineBinding::GetPort(int firstPort, const std::string& host)
{
    CORVO_ENTRY(GoGetPort);
    // The export takes the host first and the port second, the reverse of this method. A missing
    // export gives -1, which cannot be mistaken for a port.
    return GoGetPort ? GoGetPort(host.c_str(), firstPort) : -1;
}

std::string EngineBinding::AddChannel(const std::string& key, const std::string& text1,
                                      const std::string& text2, int proxyMode, int number1,
                                      int number2, int extraPort)
{
    CORVO_ENTRY(GoAddChannel);
    if (!GoAddChannel) return std::string();
    // The access text goes in front of the channel's own arguments, as in TempChannel;
    // CreateClashInstance passes none.
    return Copy(GoAddChannel(accessText, key.c_str(), text1.c_str(), text2.c_str(), proxyMode,
                             number1, number2, extraPort));
}

std::string EngineBinding::CreateClashInstance(const std::string& links, const std::string& key,
                                               bool flag, const std::string& text1,
                                               const std::string& text2, int proxyMode)
{
    CORVO_ENTRY(GoCreatexrayClashInstance);
    if (!GoCreatexrayClashInstance) return std::string();
    return Copy(GoCreatexrayClashInstance(links.c_str(), key.c_str(), flag, text1.c_str(),
                                          text2.c_str(), proxyMode));
}

void EngineBinding::StopChannel(const std::string& key)
{
    // Unlike the other methods with two variants, this one does not return after the xray call: in
    // that mode GoStopxray runs first and GoDelChannel still follows for the same key.
    if (UseXrayVariant()) {
        CORVO_ENTRY(GoStopxray);
        if (GoStopxray) GoStopxray(key.c_str());
    }
    CORVO_ENTRY(GoDelChannel);
    if (GoDelChannel) GoDelChannel(key.c_str());
}

bool EngineBinding::ActivateProxy(const std::string& key, const std::string& link)
{
    // The mode alone decides. If the xray export is missing the answer is false, with no fallback
    // to the ordinary one, and a channel should be handled under the mode it was created with.
    if (UseXrayVariant()) {
        CORVO_ENTRY(GoActivexrayProxy);
        return GoActivexrayProxy ? GoActivexrayProxy(key.c_str(), link.c_str()) : false;
    }
    CORVO_ENTRY(GoActiveChannelProxy);
    return GoActiveChannelProxy ? GoActiveChannelProxy(key.c_str(), link.c_str()) : false;
}

std::string EngineBinding::AddProxy(const std::string& key, const std::string& link)
{
    if (UseXrayVariant()) {
        CORVO_ENTRY(GoAddxrayProxy);
        if (GoAddxrayProxy) GoAddxrayProxy(key.c_str(), link.c_str());
        // The xray path hands back no text, so an empty result in this mode says nothing about
        // whether the proxy was added.
        return std::string();
    }
    CORVO_ENTRY(GoAddChannelProxy);
    return GoAddChannelProxy ? Copy(GoAddChannelProxy(key.c_str(), link.c_str())) : std::string();
}

void EngineBinding::DeleteProxy(const std::string& key, const std::string& link)
{
    if (UseXrayVariant()) {
        CORVO_ENTRY(GoDelxrayProxy);
        if (GoDelxrayProxy) GoDelxrayProxy(key.c_str(), link.c_str());
        // Without this return the link would also be sent to the ordinary GoDeleteProxy.
        return;
    }
    CORVO_ENTRY(GoDeleteProxy);
    if (GoDeleteProxy) GoDeleteProxy(key.c_str(), link.c_str());
}

// Uses one export in both engine modes, unlike AddProxy and DeleteProxy.
void EngineBinding::ClearProxy(const std::string& key)
{
    CORVO_ENTRY(GoClearProxy);
    if (GoClearProxy) GoClearProxy(key.c_str());
}

void EngineBinding::StartSelect(const std::string& key, int seconds)
{
    CORVO_ENTRY(GoStartSelect);
    if (GoStartSelect) GoStartSelect(key.c_str(), seconds);
}

// Carries no channel key, so the value is given to the engine as a whole; StartSelect, by
// contrast, names its channel.
void EngineBinding::SetInterval(int seconds)
{
    CORVO_ENTRY(GoSetInterval);
    if (GoSetInterval) GoSetInterval(seconds);
}

void EngineBinding::SetSpeedInterval(int seconds)
{
    CORVO_ENTRY(GoSetSpeedInterval);
    if (GoSetSpeedInterval) GoSetSpeedInterval(seconds);
}

void EngineBinding::SetAutoMode(const std::string& key, int mode)
{
    // The automatic mode has one export per engine variant, whereas SetChannelProxyMode below uses
    // the same export for both.
    if (UseXrayVariant()) {
        CORVO_ENTRY(GoSetxrayAutoMode);
        if (GoSetxrayAutoMode) GoSetxrayAutoMode(key.c_str(), mode);
        return;
    }
    CORVO_ENTRY(GoSetChannelAutoMode);
    if (GoSetChannelAutoMode) GoSetChannelAutoMode(key.c_str(), mode);
}

void EngineBinding::SetChannelProxyMode(const std::string& key, int mode)
{
    CORVO_ENTRY(GoSetChannelProxyMode);
    if (GoSetChannelProxyMode) GoSetChannelProxyMode(key.c_str(), mode);
}

std::string EngineBinding::GetActiveChannelIP(const std::string& key, int number)
{
    CORVO_ENTRY(GoGetActiveChannelIP);
    return GoGetActiveChannelIP ? Copy(GoGetActiveChannelIP(key.c_str(), number)) : std::string();
}

std::string EngineBinding::TempChannel(const std::string& text, const std::string& link,
                                       int number1, int number2)
{
    CORVO_ENTRY(GoTempChannel);
    if (!GoTempChannel) return std::string();
    return Copy(GoTempChannel(accessText, text.c_str(), link.c_str(), number1, number2));
}

std::string EngineBinding::TunnelSnapshot(const std::string& key)
{
    CORVO_ENTRY(GoTunnelSnapshot);
    return GoTunnelSnapshot ? Copy(GoTunnelSnapshot(key.c_str())) : std::string();
}

std::string EngineBinding::GetChannelActiveHost(const std::string& key)
{
    CORVO_ENTRY(GoGetChannelActiveHost);
    return GoGetChannelActiveHost ? Copy(GoGetChannelActiveHost(key.c_str())) : std::string();
}

std::string EngineBinding::GetLocalIP()
{
    CORVO_ENTRY(GoGetLocalIP);
    return GoGetLocalIP ? Copy(GoGetLocalIP()) : std::string();
}

// The texts are passed as pointers into the caller's strings, and these are sure to last only for
// this call. The integers look alike to the compiler, so keep their order when changing a caller:
// the first number stands before the tag, the second before the timeout.
std::string EngineBinding::FastVerify(EngineEventCallback callback, int number,
                                      const std::string& tag, int index, const std::string& link,
                                      const std::string& url, int number2, int timeoutSeconds,
                                      bool flag, bool fragment)
{
    CORVO_ENTRY(GoFastVerify);
    if (!GoFastVerify) return std::string();
    return Copy(GoFastVerify(callback, number, tag.c_str(), index, link.c_str(), url.c_str(),
                             number2, timeoutSeconds, flag, fragment));
}

// Its order differs from FastVerify: no number precedes the tag, the thread count and timeout
// follow the URL, and the remaining number comes after the timeout. Swapping two of them would
// still compile.
void EngineBinding::AddFastVerify(EngineEventCallback callback, const std::string& tag, int index,
                                  const std::string& link, const std::string& url, int threads,
                                  int timeoutSeconds, int number, bool flag, bool fragment)
{
    CORVO_ENTRY(GoAddFastVerify);
    if (GoAddFastVerify)
        GoAddFastVerify(callback, tag.c_str(), index, link.c_str(), url.c_str(), threads,
                        timeoutSeconds, number, flag, fragment);
}

int EngineBinding::Testlatency(EngineEventCallback callback, int number, const std::string& tag,
                               int index, const std::string& link, int timeoutSeconds)
{
    CORVO_ENTRY(GoTestlatency);
    // Returns 0 without calling back when the export is missing, so a caller waiting for an event
    // would get none from this call.
    if (!GoTestlatency) return 0;
    return GoTestlatency(callback, number, tag.c_str(), index, link.c_str(), timeoutSeconds);
}

std::string EngineBinding::TestProxySpeed(EngineEventCallback callback, int number,
                                          const std::string& tag, int index,
                                          const std::string& link, const std::string& ip,
                                          int timeoutSeconds, const std::string& url, int mode)
{
    CORVO_ENTRY(GoTestProxySpeed);
    if (!GoTestProxySpeed) return std::string();
    return Copy(GoTestProxySpeed(callback, number, tag.c_str(), index, link.c_str(), ip.c_str(),
                                 timeoutSeconds, url.c_str(), mode));
}

// Calls the xray export whatever the engine mode is; UseXrayVariant plays no part here.
std::string EngineBinding::SpeedByxray(EngineEventCallback callback, int number,
                                       const std::string& key, int index, const std::string& tag,
                                       const std::string& link, const std::string& url,
                                       const std::string& text1, const std::string& text2)
{
    CORVO_ENTRY(GoSpeedByxray);
    if (!GoSpeedByxray) return std::string();
    return Copy(GoSpeedByxray(callback, number, key.c_str(), index, tag.c_str(), link.c_str(),
                              url.c_str(), text1.c_str(), text2.c_str()));
}

void EngineBinding::TestStop()
{
    CORVO_ENTRY(GoTestStop);
    if (GoTestStop) GoTestStop();
}

std::int64_t EngineBinding::CheckSpeedsite(EngineEventCallback callback, const std::string& url,
                                           const std::string& lastText,
                                           const std::string& progressName, int serverIndex,
                                           int number)
{
    CORVO_ENTRY(GoCheckSpeedsite);
    if (!GoCheckSpeedsite) return 0;
    // The arguments are reordered for the export: number, progress name and server index move
    // ahead of the URL and last text. Three of them are plain texts, so a mix-up would not be
    // caught by the compiler.
    return GoCheckSpeedsite(callback, number, progressName.c_str(), serverIndex, url.c_str(),
                            lastText.c_str());
}

std::string EngineBinding::GetServers()
{
    CORVO_ENTRY(GoGetServers);
    return GoGetServers ? Copy(GoGetServers()) : std::string();
}

void EngineBinding::ImportServer(const std::string& list)
{
    CORVO_ENTRY(GoImportServer);
    if (GoImportServer) GoImportServer(list.c_str());
}

void EngineBinding::ReplaceServer(const std::string& url, const std::string& json)
{
    CORVO_ENTRY(GoReplaceServer);
    if (GoReplaceServer) GoReplaceServer(url.c_str(), json.c_str());
}

void EngineBinding::DeleteServer(const std::string& url)
{
    CORVO_ENTRY(GoDeleteServer);
    if (GoDeleteServer) GoDeleteServer(url.c_str());
}

int EngineBinding::Redownload(EngineEventCallback callback, int number, const std::string& text)
{
    CORVO_ENTRY(GoRedownload);
    return GoRedownload ? GoRedownload(callback, number, text.c_str()) : 0;
}

std::string EngineBinding::GetSubscribe(EngineEventCallback callback, int number,
                                        const std::string& text, const std::string& channelId,
                                        int index, const std::string& url,
                                        const std::string& proxy, const std::string& text2,
                                        int number2, int timeoutSeconds)
{
    CORVO_ENTRY(GoGetSubscribe);
    if (!GoGetSubscribe) return std::string();
    return Copy(GoGetSubscribe(callback, number, text.c_str(), channelId.c_str(), index,
                               url.c_str(), proxy.c_str(), text2.c_str(), number2, timeoutSeconds));
}

std::string EngineBinding::Extracter(const std::string& text, int number, const std::string& text2)
{
    CORVO_ENTRY(GoExtracter);
    // The export takes both texts before the number, while this method has the number between
    // them.
    return GoExtracter ? Copy(GoExtracter(text.c_str(), text2.c_str(), number)) : std::string();
}

// Same call as Extracter but without the copy, which spares duplicating a large answer. The view
// points into memory the library owns and may reuse, so read it fully, or copy it, before the next
// engine call.
std::string_view EngineBinding::ExtracterInPlace(const std::string& text, int number, const std::string& text2)
{
    CORVO_ENTRY(GoExtracter);
    if (!GoExtracter) return std::string_view();
    EngineText answer = GoExtracter(text.c_str(), text2.c_str(), number);
    // A string_view must not be built from a null pointer, so null gives an empty view. Otherwise
    // the length is found by scanning to the terminating zero.
    return answer != nullptr ? std::string_view(answer) : std::string_view();
}

std::string EngineBinding::GetProxyMap(const std::string& text)
{
    CORVO_ENTRY(GoGetproxymap);
    return GoGetproxymap ? Copy(GoGetproxymap(text.c_str())) : std::string();
}

std::string EngineBinding::GetMapStr(const std::string& link)
{
    CORVO_ENTRY(GoGetmapstr);
    return GoGetmapstr ? Copy(GoGetmapstr(link.c_str())) : std::string();
}

std::string EngineBinding::GetHostIPInfo(const std::string& host)
{
    CORVO_ENTRY(GoGetHostIPInfo);
    return GoGetHostIPInfo ? Copy(GoGetHostIPInfo(host.c_str())) : std::string();
}

int EngineBinding::GetIPDistance(const std::string& ip, const std::string& text)
{
    CORVO_ENTRY(GoGetIPDistance);
    // -1 marks a missing export, which leaves 0 free to be a real distance.
    return GoGetIPDistance ? GoGetIPDistance(ip.c_str(), text.c_str()) : -1;
}

// All arguments are forwarded in the order of the signature, with the flag between n4 and n5. Ten
// integers and six texts convert silently if exchanged, so compare both lists when adding one.
std::string EngineBinding::CrawleUrl(EngineEventCallback callback, int n1, const std::string& t1,
                                     const std::string& t2, int n2, const std::string& t3,
                                     const std::string& t4, const std::string& t5,
                                     const std::string& t6, int n3, int n4, bool flag, int n5,
                                     int n6, int n7, int n8, int n9, int n10)
{
    CORVO_ENTRY(GoCrawleUrl);
    if (!GoCrawleUrl) return std::string();
    return Copy(GoCrawleUrl(callback, n1, t1.c_str(), t2.c_str(), n2, t3.c_str(), t4.c_str(),
                            t5.c_str(), t6.c_str(), n3, n4, flag, n5, n6, n7, n8, n9, n10));
}

bool EngineBinding::CrawlerIsRuning()
{
    CORVO_ENTRY(GoCrawlerIsRuning);
    // A missing export reads as "not running", so a loop that waits for the crawler to finish ends
    // instead of spinning forever.
    return GoCrawlerIsRuning ? GoCrawlerIsRuning() : false;
}

bool EngineBinding::CrawlerIsPause()
{
    CORVO_ENTRY(GoCrawlerIsPause);
    return GoCrawlerIsPause ? GoCrawlerIsPause() : false;
}

void EngineBinding::CrawlerPause(bool pause)
{
    CORVO_ENTRY(GoCrawlerPause);
    if (GoCrawlerPause) GoCrawlerPause(pause);
}

void EngineBinding::CrawlerStop()
{
    CORVO_ENTRY(GoCrawlerStop);
    if (GoCrawlerStop) GoCrawlerStop();
}

std::string EngineBinding::GetFinishedUrls()
{
    CORVO_ENTRY(GoGetfinishedurls);
    return GoGetfinishedurls ? Copy(GoGetfinishedurls()) : std::string();
}

std::string EngineBinding::DownloadGFW(const std::string& text1, const std::string& text2)
{
    CORVO_ENTRY(GoDownloadGFW);
    return GoDownloadGFW ? Copy(GoDownloadGFW(text1.c_str(), text2.c_str())) : std::string();
}

std::string EngineBinding::GetRulelist()
{
    CORVO_ENTRY(GoGetRulelist);
    return GoGetRulelist ? Copy(GoGetRulelist()) : std::string();
}

void EngineBinding::AddRule(const std::string& text1, const std::string& text2)
{
    CORVO_ENTRY(GoAddRule);
    if (GoAddRule) GoAddRule(text1.c_str(), text2.c_str());
}

void EngineBinding::EditRule(int index, const std::string& text1, const std::string& text2)
{
    CORVO_ENTRY(GoEditRule);
    // The index goes to the library unchecked, here and in DelRule, so the caller has to keep it
    // within the current rule list.
    if (GoEditRule) GoEditRule(index, text1.c_str(), text2.c_str());
}

void EngineBinding::DelRule(int index, const std::string& text)
{
    CORVO_ENTRY(GoDelRule);
    if (GoDelRule) GoDelRule(index, text.c_str());
}

std::string EngineBinding::JsonToUrl(const std::string& json)
{
    CORVO_ENTRY(GoJsonToUrl);
    return GoJsonToUrl ? Copy(GoJsonToUrl(json.c_str())) : std::string();
}

std::string EngineBinding::ProxyToUrl(const std::string& text)
{
    CORVO_ENTRY(GoProxyToUrl);
    return GoProxyToUrl ? Copy(GoProxyToUrl(text.c_str())) : std::string();
}

std::string EngineBinding::ProxyToJson(const std::string& text)
{
    CORVO_ENTRY(GoProxyToJson);
    // Empty text, from a missing export or an empty answer, holds no object, so a reader such as
    // FillNodeFromLink finds no proxy in it.
    return GoProxyToJson ? Copy(GoProxyToJson(text.c_str())) : std::string();
}

std::string EngineBinding::ToSingbox(const std::string& t1, const std::string& t2,
                                     const std::string& t3, const std::string& t4,
                                     const std::string& t5, const std::string& t6)
{
    CORVO_ENTRY(GoToSingbox);
    if (!GoToSingbox) return std::string();
    // Six texts of the same type follow the signature's order, as in ToClash; only their position
    // tells them apart.
    return Copy(GoToSingbox(t1.c_str(), t2.c_str(), t3.c_str(), t4.c_str(), t5.c_str(), t6.c_str()));
}

std::string EngineBinding::ToClash(const std::string& t1, const std::string& t2,
                                   const std::string& t3, const std::string& t4,
                                   const std::string& t5, const std::string& t6)
{
    CORVO_ENTRY(GoToClash);
    if (!GoToClash) return std::string();
    return Copy(GoToClash(t1.c_str(), t2.c_str(), t3.c_str(), t4.c_str(), t5.c_str(), t6.c_str()));
}

std::string EngineBinding::CreateConfigFile(const std::string& text1, const std::string& text2,
                                            bool flag, const std::string& text3)
{
    CORVO_ENTRY(GoCreateConfigFile);
    if (!GoCreateConfigFile) return std::string();
    return Copy(GoCreateConfigFile(text1.c_str(), text2.c_str(), flag, text3.c_str()));
}

std::string EngineBinding::RandUserAgent()
{
    CORVO_ENTRY(GoRandUserAgent);
    return GoRandUserAgent ? Copy(GoRandUserAgent()) : std::string();
}

std::string EngineBinding::PathEscape(const std::string& text)
{
    CORVO_ENTRY(GoPathEscape);
    return GoPathEscape ? Copy(GoPathEscape(text.c_str())) : std::string();
}

int EngineBinding::Downloader(const std::string& url, const std::string& path)
{
    CORVO_ENTRY(GoDownloader);
    if (GoDownloader) GoDownloader(url.c_str(), path.c_str());
    // The result is 0 in every case, also when the export is missing, and so carries no success or
    // failure. DownloadFile is the call that reports an outcome.
    return 0;
}

// head works in both directions: its text is sent with the request and then replaced by the first
// piece of the reply. If the export is missing the method returns early and head keeps what the
// caller put in. An empty return value can mean a missing export, an empty body or a reply in an
// unexpected form.
std::string EngineBinding::EnginePostOrGet(int n1, int n2, const std::string& t1,
                                           const std::string& t2, int n3, const std::string& url,
                                           const std::string& method, const std::string& t3,
                                           std::string& head, const std::string& t5,
                                           const std::string& body, int timeoutSeconds, int n4,
                                           int n5)
{
    CORVO_ENTRY(GoPostOrGet);
    if (!GoPostOrGet) return std::string();
    // The reply is copied before head is overwritten below, and the library reads head only during
    // this call.
    std::string reply = Copy(GoPostOrGet(n1, n2, t1.c_str(), t2.c_str(), n3, url.c_str(),
                                         method.c_str(), t3.c_str(), head.c_str(), t5.c_str(),
                                         body.c_str(), timeoutSeconds, n4, n5));
    const std::size_t separatorLength = std::strlen(PostOrGetSeparator);
    std::size_t first = reply.find(PostOrGetSeparator);
    // Without a separator the whole reply lands in head and the body is empty, so callers can
    // still inspect a message that came alone.
    if (first == std::string::npos) {
        head = reply;
        return std::string();
    }
    // With the separator at position 3, the body starts at 3 + 7 = 10. A reply of "abc",
    // separator, "xyz" gives head "abc" and returns "xyz"; with another separator after "xyz",
    // head is still "abc" but the result is empty.
    std::string rest = reply.substr(first + separatorLength);
    head = reply.substr(0, first);
    // Exactly two pieces give a result; a third piece means the reply is not understood.
    return rest.find(PostOrGetSeparator) == std::string::npos ? rest : std::string();
}

std::string EngineBinding::EngineHttpRequest(const std::string& url, const std::string& method,
                                             const std::string& third, std::string& head,
                                             const std::string& fifth, const std::string& body,
                                             int timeoutSeconds, int flags)
{
    // A shorter form of EnginePostOrGet with fixed values for the arguments its callers do not
    // choose; flags becomes the last number. head is passed by reference, so it is both sent and
    // replaced here too.
    return EnginePostOrGet(0, 0, std::string(), std::string(), -1, url, method, third, head, fifth,
                           body, timeoutSeconds, 2, flags);
}

bool EngineBinding::DownloadFile(const std::string& url, const std::string& path, int flags)
{
    CORVO_ENTRY(GoDownloadFile);
    // Only an answer of exactly 1 counts as success; any other number is false. The && tests the
    // entry first, so a missing export also gives false and is not called.
    return GoDownloadFile && GoDownloadFile(url.c_str(), path.c_str(), flags) == 1;
}

// The path is all that identifies the download to stop, so pass the same text that was given to
// DownloadFile.
void EngineBinding::DownloadStop(const std::string& path)
{
    CORVO_ENTRY(GoDownloadStop);
    if (GoDownloadStop) GoDownloadStop(path.c_str());
}
