#pragma once
// The one binding to the proxy core library. Every other part of the program reaches the
// library through these operations on GetEngine(). Each operation checks its own entry point:
// when the library or the export is missing it calls nothing and answers an empty text, 0,
// -1 (GetPort, GetIPDistance) or false, so the program runs on without the library.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/engine_exports.h"

struct EngineLoadHooks;

class EngineBinding {
public:
    // Takes the access text from the deployment settings; loads nothing.
    EngineBinding();
    EngineBinding(const EngineBinding&) = delete;
    EngineBinding& operator=(const EngineBinding&) = delete;

    // Life cycle.
    // Loads "proxy.dll" of the executable's folder through its working copy "~proxy.dll".
    void LoadEngine();
    // The same in `folder` (ending in '\'), with the platform steps of `hooks`.
    void LoadEngineFrom(const std::string& folder, const EngineLoadHooks& hooks);
    void StartEngine(EngineEventCallback callback);
    void UnloadEngine();
    bool IsLoaded() const { return module != nullptr; }

    // Wrapper operations, arguments in the library's order unless noted.
    void UpdateIP(bool flag);
    void UpdateSpeed(bool flag);
    void SetModel(bool flag);
    void SetGFW(const std::string& path);
    int NumGoroutine();
    // Takes (first port, host); the library receives (host, first port).
    int GetPort(int firstPort, const std::string& host);
    // The access text goes in front of `key`.
    std::string AddChannel(const std::string& key, const std::string& text1,
                           const std::string& text2, int proxyMode, int number1, int number2,
                           int extraPort);
    std::string CreateClashInstance(const std::string& links, const std::string& key, bool flag,
                                    const std::string& text1, const std::string& text2,
                                    int proxyMode);
    void StopChannel(const std::string& key);
    bool ActivateProxy(const std::string& key, const std::string& link);
    std::string AddProxy(const std::string& key, const std::string& link);
    void DeleteProxy(const std::string& key, const std::string& link);
    void ClearProxy(const std::string& key);
    void StartSelect(const std::string& key, int seconds);
    void SetInterval(int seconds);
    void SetSpeedInterval(int seconds);
    void SetAutoMode(const std::string& key, int mode);
    void SetChannelProxyMode(const std::string& key, int mode);
    std::string GetActiveChannelIP(const std::string& key, int number);
    // The access text goes in front of `text`.
    std::string TempChannel(const std::string& text, const std::string& link, int number1,
                            int number2);
    std::string TunnelSnapshot(const std::string& key);
    std::string GetChannelActiveHost(const std::string& key);
    std::string GetLocalIP();
    std::string FastVerify(EngineEventCallback callback, int number, const std::string& tag,
                           int index, const std::string& link, const std::string& url,
                           int number2, int timeoutSeconds, bool flag, bool fragment);
    void AddFastVerify(EngineEventCallback callback, const std::string& tag, int index,
                       const std::string& link, const std::string& url, int threads,
                       int timeoutSeconds, int number, bool flag, bool fragment);
    int Testlatency(EngineEventCallback callback, int number, const std::string& tag, int index,
                    const std::string& link, int timeoutSeconds);
    std::string TestProxySpeed(EngineEventCallback callback, int number, const std::string& tag,
                               int index, const std::string& link, const std::string& ip,
                               int timeoutSeconds, const std::string& url, int mode);
    std::string SpeedByxray(EngineEventCallback callback, int number, const std::string& key,
                            int index, const std::string& tag, const std::string& link,
                            const std::string& url, const std::string& text1,
                            const std::string& text2);
    void TestStop();
    // Takes (callback, server URL, last text, progress name, server index, number); the
    // library receives (callback, number, progress name, server index, server URL, last text).
    std::int64_t CheckSpeedsite(EngineEventCallback callback, const std::string& url,
                                const std::string& lastText, const std::string& progressName,
                                int serverIndex, int number);
    std::string GetServers();
    void ImportServer(const std::string& list);
    void ReplaceServer(const std::string& url, const std::string& json);
    void DeleteServer(const std::string& url);
    int Redownload(EngineEventCallback callback, int number, const std::string& text);
    std::string GetSubscribe(EngineEventCallback callback, int number, const std::string& text,
                             const std::string& channelId, int index, const std::string& url,
                             const std::string& proxy, const std::string& text2, int number2,
                             int timeoutSeconds);
    // Takes (text, number, second text); the library receives (text, second text, number).
    std::string Extracter(const std::string& text, int number, const std::string& text2);
    // The same answer read where the library keeps it, valid until this thread's next call of
    // the library: a caller that keeps only part of a long answer copies only that part.
    std::string_view ExtracterInPlace(const std::string& text, int number, const std::string& text2);
    std::string GetProxyMap(const std::string& text);
    std::string GetMapStr(const std::string& link);
    std::string GetHostIPInfo(const std::string& host);
    int GetIPDistance(const std::string& ip, const std::string& text);
    std::string CrawleUrl(EngineEventCallback callback, int n1, const std::string& t1,
                          const std::string& t2, int n2, const std::string& t3,
                          const std::string& t4, const std::string& t5, const std::string& t6,
                          int n3, int n4, bool flag, int n5, int n6, int n7, int n8, int n9,
                          int n10);
    bool CrawlerIsRuning();
    bool CrawlerIsPause();
    void CrawlerPause(bool pause);
    void CrawlerStop();
    std::string GetFinishedUrls();
    std::string DownloadGFW(const std::string& text1, const std::string& text2);
    std::string GetRulelist();
    void AddRule(const std::string& text1, const std::string& text2);
    void EditRule(int index, const std::string& text1, const std::string& text2);
    void DelRule(int index, const std::string& text);
    std::string JsonToUrl(const std::string& json);
    std::string ProxyToUrl(const std::string& text);
    std::string ProxyToJson(const std::string& text);
    std::string ToSingbox(const std::string& t1, const std::string& t2, const std::string& t3,
                          const std::string& t4, const std::string& t5, const std::string& t6);
    std::string ToClash(const std::string& t1, const std::string& t2, const std::string& t3,
                        const std::string& t4, const std::string& t5, const std::string& t6);
    std::string CreateConfigFile(const std::string& text1, const std::string& text2, bool flag,
                                 const std::string& text3);
    std::string RandUserAgent();
    std::string PathEscape(const std::string& text);
    // Always 0; the library's answer is not used.
    int Downloader(const std::string& url, const std::string& path);
    // Passes the 14 values unchanged (`head` as its current content), then splits the answer
    // at every "_\r_|_\r_": the first piece becomes `head`; the result is the second piece
    // when there are exactly two, else empty. Without the export `head` stays as it was.
    std::string EnginePostOrGet(int n1, int n2, const std::string& t1, const std::string& t2,
                                int n3, const std::string& url, const std::string& method,
                                const std::string& t3, std::string& head, const std::string& t5,
                                const std::string& body, int timeoutSeconds, int n4, int n5);
    // The HTTP form the callers use: EnginePostOrGet (0, 0, "", "", -1, url, method, third,
    // head, fifth, body, timeout, 2, flags); `flags` EngineHttpsOnly or 0.
    std::string EngineHttpRequest(const std::string& url, const std::string& method,
                                  const std::string& third, std::string& head,
                                  const std::string& fifth, const std::string& body,
                                  int timeoutSeconds, int flags = 0);
    // Downloads `url` into `path` with `flags` (EngineHttpsOnly); true once the file is in place.
    // False without the export: a library that cannot keep to the flags downloads nothing.
    bool DownloadFile(const std::string& url, const std::string& path, int flags);
    // Ends a DownloadFile running into `path` soon; it then returns false and leaves no file.
    void DownloadStop(const std::string& path);

    // The entry point of `which`, null when unresolved.
    void* EntryPoint(EngineExport which) const { return entryPoints[static_cast<int>(which)]; }

    // Written once by the load, before other threads call in; read-only afterwards.
    void* entryPoints[EngineExportCount] = {};
    void* module = nullptr;  // HMODULE of the loaded library
    char accessText[16] = {};

private:
    template <typename Fn>
    Fn Entry(EngineExport which) const
    {
        return reinterpret_cast<Fn>(entryPoints[static_cast<int>(which)]);
    }
    // The working copy this binding loaded, deleted again by UnloadEngine.
    std::string workingCopyPath;
};

// The one binding; null only before BindEngine has run.
EngineBinding* GetEngine();
// Creates the one binding and loads the library when no binding exists yet (the channel
// manager's constructor calls it during static initialisation); returns the binding.
EngineBinding* BindEngine();

// Copies the whole file; false when either file cannot be opened or the copy fails. Never throws.
bool CopyFileBinary(const std::string& source, const std::string& destination);
