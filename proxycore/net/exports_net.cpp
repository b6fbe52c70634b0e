// The networking entry points of the library: thin conversions from the C arguments to the
// one NetEngine of the process. As in the other exports, nothing may throw out of the library,
// and a text answer stays valid for the calling thread until its next call.
#include "proxycore/net/exports_net.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "proxycore/core/api.h"
#include "proxycore/core/proxy_link.h"
#include "proxycore/core/stores.h"
#include "proxycore/core/value.h"
#include "proxycore/net/crawler.h"
#include "proxycore/net/events.h"
#include "proxycore/net/fetchers.h"
#include "proxycore/net/net_base.h"
#include "proxycore/export_guard.h"
#include "proxycore/net/net_engine.h"
#include "proxycore/net/server_lookups.h"

using proxycore::net::NetEngine;

namespace {

using proxycore::Answer;
using proxycore::Guarded;

std::string Arg(const char* text) { return text ? std::string(text) : std::string(); }

template <typename T, typename F>
T GuardedValue(T fallback, F&& make) {
    try {
        return make();
    } catch (...) {
        return fallback;
    }
}

EngineEventCallback ToCallback(ProxyCoreCallback cb) { return reinterpret_cast<EngineEventCallback>(cb); }

std::vector<std::string> ExtractLinks(const std::string& text) {
    std::vector<std::string> links;
    // A fetched body's link too long to read is no node: it never becomes a row.
    for (const std::string& l : proxycore::net::Split(proxycore::Extracter(text), "\x07")) {
        if (!l.empty() && l.size() <= proxycore::kMaxLinkLength) links.push_back(l);
    }
    // The shared extractor reads plain texts; a base64 body is opened by the simple one.
    return links.empty() ? proxycore::net::SimpleExtractLinks(text) : links;
}

NetEngine& Net() {
    static NetEngine* engine = [] {
        // The engine's threads run code of this module until the process ends, so the module
        // must stay mapped even when a caller frees it.
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&ExtractLinks), &self);
        NetEngine* e = &NetEngine::Instance();
        e->SetExtractor(ExtractLinks);
        e->SetRuleSource([] { return proxycore::RuleStore::Get().List(); });
        return e;
    }();
    return *engine;
}

int TimeoutSeconds(int seconds, int fallback) { return seconds > 0 ? seconds : fallback; }

// The download and upload addresses of the speed-test server the user selected in the
// library's list (else its first), for speed tests that name none.
void ChosenSpeedServer(std::string* download, std::string* upload) {
    proxycore::Value list;
    if (!proxycore::ParseJson(proxycore::ServerStore::Get().ListJson(), &list) || !list.IsArray()) return;
    const proxycore::Value* chosen = nullptr;
    for (const proxycore::Value& server : list.Items()) {
        if (server.GetText("url").empty()) continue;
        if (!chosen) chosen = &server;
        if (server.GetBool("selected")) {
            chosen = &server;
            break;
        }
    }
    if (!chosen) return;
    *download = chosen->GetText("url");
    *upload = chosen->GetText("url2");
}

// The first web address of a list the program may send ("url1,url2" or one a line).
std::string FirstUrl(const std::string& list) {
    std::string text = list;
    for (char& c : text) {
        if (c == ',' || c == ';' || c == '\r' || c == '\t' || c == ' ') c = '\n';
    }
    for (const std::string& piece : proxycore::net::Split(text, "\n")) {
        if (proxycore::net::StartsWithNoCase(piece, "http://") || proxycore::net::StartsWithNoCase(piece, "https://"))
            return piece;
    }
    return {};
}

// The machine's address as the world sees it: looked up in the background, at most one look-up
// at a time and one every ten seconds, because the status bar asks every frame until it has
// an answer.
struct LocalIp {
    std::mutex lock;  // guards known, askedAt and asking
    std::string known;
    uint64_t askedAt = 0;
    bool asking = false;
};

LocalIp& TheLocalIp() {
    static LocalIp* ip = new LocalIp();
    return *ip;
}

std::string LocalIpAnswer() {
    LocalIp& ip = TheLocalIp();
    NetEngine& net = Net();
    std::lock_guard<std::mutex> guard(ip.lock);
    uint64_t now = proxycore::net::NowMs();
    if (ip.known.empty() && !ip.asking && (ip.askedAt == 0 || now - ip.askedAt >= 10000)) {
        ip.asking = true;
        ip.askedAt = now;
        proxycore::net::NetSettings settings = net.Settings().Get();
        bool queued = net.Pool().Submit([settings] {
            std::string found;
            try {
                found = proxycore::net::LookUpExitIp("", settings, 10);
            } catch (...) {
                found.clear();  // asked again ten seconds on, like a failed look-up
            }
            LocalIp& target = TheLocalIp();
            std::lock_guard<std::mutex> g(target.lock);
            if (!found.empty()) target.known = found;
            target.asking = false;
        });
        if (!queued) ip.asking = false;
    }
    return ip.known;
}

// The server of a share link whose address the plain reader cannot see (vmess keeps it in
// base64 JSON): the node fields the conversions read.
std::string ServerOfLink(const std::string& link) {
    std::vector<std::string> fields = proxycore::net::Split(proxycore::GetMapStr(link), "\x08");
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        if (fields[i] == "server") return fields[i + 1];
    }
    return {};
}

}  // namespace

namespace proxycore::net {

void InitNetworking(const char* dataFolder, ProxyCoreCallback callback) {
    Guarded([&] {
        NetEngine& net = Net();
        net.SetCallback(ToCallback(callback));
        std::string folder = Arg(dataFolder);
        if (folder.empty()) return;
        if (folder.back() != '\\' && folder.back() != '/') folder.push_back('\\');
        std::string text = ReadFileLimited(folder + kSettingsFileName, 64 * 1024);
        if (!text.empty()) net.Settings().Update([&](NetSettings& s) { ApplySettingsText(text, &s); });
    });
}

}  // namespace proxycore::net

extern "C" {

// ---- life cycle and settings ----

void __cdecl GoRelease() {
    Guarded([] { Net().Release(); });
}

int __cdecl GoNumGoroutine() {
    return GuardedValue(0, [] { return Net().RunningTasks(); });
}

void __cdecl GoSetInterval(int seconds) {
    Guarded([&] {
        if (seconds > 0) Net().Settings().Update([&](proxycore::net::NetSettings& s) { s.intervalSeconds = seconds; });
    });
}

void __cdecl GoSetSpeedInterval(int seconds) {
    Guarded([&] {
        if (seconds > 0)
            Net().Settings().Update([&](proxycore::net::NetSettings& s) { s.speedIntervalSeconds = seconds; });
    });
}

// ---- channels ----

int __cdecl GoGetPort(const char* host, int firstPort) {
    return GuardedValue(-1, [&] {
        Net();  // Winsock
        return NetEngine::FreePort(Arg(host), firstPort);
    });
}

const char* __cdecl GoAddChannel(const char*, const char* key, const char*, const char*, int proxyMode, int, int,
                                 int extraPort) {
    return Answer([&] { return Net().AddChannel(Arg(key), proxyMode, extraPort); });
}

// The program's other client type drives the same channels with a list of links up front.
const char* __cdecl GoCreatexrayClashInstance(const char* links, const char* key, bool, const char*, const char*,
                                              int proxyMode) {
    return Answer([&] {
        NetEngine& net = Net();
        for (const std::string& link : proxycore::net::Split(Arg(links), "\n")) net.AddProxy(Arg(key), link);
        return net.AddChannel(Arg(key), proxyMode, 0);
    });
}

void __cdecl GoDelChannel(const char* key) {
    Guarded([&] { Net().DelChannel(Arg(key)); });
}

void __cdecl GoStopxray(const char* key) {
    Guarded([&] { Net().DelChannel(Arg(key)); });
}

bool __cdecl GoActiveChannelProxy(const char* key, const char* link) {
    return GuardedValue(false, [&] { return Net().ActivateProxy(Arg(key), Arg(link)); });
}

bool __cdecl GoActivexrayProxy(const char* key, const char* link) {
    return GuardedValue(false, [&] { return Net().ActivateProxy(Arg(key), Arg(link)); });
}

const char* __cdecl GoAddChannelProxy(const char* key, const char* link) {
    return Answer([&] { return Net().AddProxy(Arg(key), Arg(link)); });
}

const char* __cdecl GoAddxrayProxy(const char* key, const char* link) {
    return Answer([&] { return Net().AddProxy(Arg(key), Arg(link)); });
}

void __cdecl GoDeleteProxy(const char* key, const char* link) {
    Guarded([&] { Net().DeleteProxy(Arg(key), Arg(link)); });
}

void __cdecl GoDelxrayProxy(const char* key, const char* link) {
    Guarded([&] { Net().DeleteProxy(Arg(key), Arg(link)); });
}

void __cdecl GoClearProxy(const char* key) {
    Guarded([&] { Net().ClearProxy(Arg(key)); });
}

void __cdecl GoStartSelect(const char* key, int seconds) {
    Guarded([&] { Net().StartSelect(Arg(key), seconds); });
}

void __cdecl GoSetChannelAutoMode(const char* key, int mode) {
    Guarded([&] { Net().SetAutoMode(Arg(key), mode); });
}

void __cdecl GoSetxrayAutoMode(const char* key, int mode) {
    Guarded([&] { Net().SetAutoMode(Arg(key), mode); });
}

void __cdecl GoSetChannelProxyMode(const char* key, int mode) {
    Guarded([&] { Net().SetProxyMode(Arg(key), mode); });
}

const char* __cdecl GoGetActiveChannelIP(const char* key, int timeoutSeconds) {
    return Answer([&] { return Net().ActiveChannelIP(Arg(key), TimeoutSeconds(timeoutSeconds, 12)); });
}

const char* __cdecl GoTempChannel(const char*, const char*, const char* link, int proxyMode, int) {
    return Answer([&] { return Net().TempChannel(Arg(link), proxyMode); });
}

const char* __cdecl GoTunnelSnapshot(const char* key) {
    return Answer([&] { return Net().Snapshot(Arg(key)); });
}

const char* __cdecl GoGetChannelActiveHost(const char* key) {
    return Answer([&] { return Net().ActiveHost(Arg(key)); });
}

const char* __cdecl GoGetLocalIP() {
    return Answer([] { return LocalIpAnswer(); });
}

// ---- tests ----

// Without a callback the probe runs on the calling thread and answers its final event text;
// with one it runs like any other test and the answer is empty, since the caller may hold a
// lock that the callback takes.
const char* __cdecl GoFastVerify(ProxyCoreCallback callback, int, const char* tag, int index, const char* link,
                                 const char* testUrl, int attempts, int timeoutSeconds, bool, bool) {
    return Answer([&] {
        NetEngine& net = Net();
        if (callback) {
            net.Tester().AddFastVerify(ToCallback(callback), Arg(tag), index, Arg(link), Arg(testUrl),
                                       TimeoutSeconds(timeoutSeconds, 9), attempts);
            return std::string();
        }
        return net.Tester().FastVerify(nullptr, Arg(tag), index, Arg(link), Arg(testUrl),
                                       TimeoutSeconds(timeoutSeconds, 9), attempts);
    });
}

void __cdecl GoAddFastVerify(ProxyCoreCallback callback, const char* tag, int index, const char* link,
                             const char* testUrl, int, int timeoutSeconds, int attempts, bool, bool) {
    Guarded([&] {
        Net().Tester().AddFastVerify(ToCallback(callback), Arg(tag), index, Arg(link), Arg(testUrl),
                                     TimeoutSeconds(timeoutSeconds, 9), attempts);
    });
}

int __cdecl GoTestlatency(ProxyCoreCallback callback, int, const char* tag, int index, const char* link,
                          int timeoutSeconds) {
    return GuardedValue(0, [&] {
        Net().Tester().TestLatency(ToCallback(callback), Arg(tag), index, Arg(link), TimeoutSeconds(timeoutSeconds, 9));
        return 1;
    });
}

const char* __cdecl GoTestProxySpeed(ProxyCoreCallback callback, int, const char* tag, int index, const char* link,
                                     const char*, int timeoutSeconds, const char* testUrl, int mode) {
    return Answer([&] {
        std::string download = FirstUrl(Arg(testUrl)), upload;
        if (download.empty()) ChosenSpeedServer(&download, &upload);
        Net().Tester().TestSpeed(ToCallback(callback), Arg(tag), index, Arg(link), TimeoutSeconds(timeoutSeconds, 10),
                                 download, mode >= 1 && mode <= 3 ? mode : 1, upload);
        return std::string();
    });
}

// The fragment variant: this library sends no TLS of its own to fragment, so it is the same
// test (download only, as the program asks through it).
const char* __cdecl GoSpeedByxray(ProxyCoreCallback callback, int, const char*, int index, const char* tag,
                                  const char* link, const char* testUrl, const char*, const char*) {
    return Answer([&] {
        std::string download = FirstUrl(Arg(testUrl)), upload;
        if (download.empty()) ChosenSpeedServer(&download, &upload);
        Net().Tester().TestSpeed(ToCallback(callback), Arg(tag), index, Arg(link), 10, download, 1, upload);
        return std::string();
    });
}

void __cdecl GoTestStop() {
    Guarded([] { Net().Tester().StopAll(); });
}

int64_t __cdecl GoCheckSpeedsite(ProxyCoreCallback callback, int, const char* progressName, int index,
                                 const char* url, const char*) {
    return GuardedValue<int64_t>(0, [&] {
        Net().Tester().CheckSite(ToCallback(callback), Arg(progressName), index, Arg(url));
        return int64_t{0};
    });
}

// ---- subscriptions, IP information, downloads and requests ----

const char* __cdecl GoGetSubscribe(ProxyCoreCallback callback, int, const char*, const char* channelId, int index,
                                   const char* url, const char* proxyText, const char*, int attempts,
                                   int timeoutSeconds) {
    return Answer([&] {
        return Net().GetSubscribe(ToCallback(callback), Arg(channelId), index, Arg(url), Arg(proxyText), attempts,
                                  TimeoutSeconds(timeoutSeconds, 15));
    });
}

const char* __cdecl GoGetHostIPInfo(const char* host) {
    return Answer([&] {
        proxycore::net::NetSettings settings = Net().Settings().Get();
        std::string info = proxycore::net::HostIpInfo(Arg(host), settings);
        if (info.empty()) {
            std::string server = ServerOfLink(Arg(host));
            if (!server.empty()) info = proxycore::net::HostIpInfo(server, settings);
        }
        return info;
    });
}

// Blocks the calling thread for the two lookups (the program asks from a worker).
int __cdecl GoGetIPDistance(const char* ip, const char*) {
    return GuardedValue(-1, [&] { return proxycore::net::IpDistanceKm(Arg(ip), Net().Settings().Get()); });
}

// The fetch runs on the library's pool; the answer says only whether it was started.
int __cdecl GoRedownload(ProxyCoreCallback, int, const char*) {
    return GuardedValue(0, [&] {
        NetEngine& net = Net();
        proxycore::net::NetSettings settings = net.Settings().Get();
        if (settings.serversUrl.empty()) return 0;
        return net.Pool().Submit([settings] {
            try {
                proxycore::net::RedownloadServers(settings);
            } catch (...) {
                // No list this time; the store keeps what it had.
            }
        }) ? 1 : 0;
    });
}

int __cdecl GoDownloader(const char* url, const char* path) {
    return GoDownloadFile(url, path, 0);
}

namespace {

// The downloads running through GoDownloadFile, by target path, so that GoDownloadStop can reach
// them from another thread. Never destroyed: a download may still run at exit.
class RunningDownloads {
public:
    void Add(const std::string& path, std::atomic<bool>* stop) {
        std::lock_guard<std::mutex> lock(mutex_);
        running_.emplace(path, stop);
    }
    void Remove(const std::string& path, std::atomic<bool>* stop) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto range = running_.equal_range(path);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == stop) {
                running_.erase(it);
                return;
            }
    }
    void Stop(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto range = running_.equal_range(path);
        for (auto it = range.first; it != range.second; ++it) it->second->store(true);
    }

private:
    std::mutex mutex_;  // guards running_; each flag lives as long as its download's call
    std::multimap<std::string, std::atomic<bool>*> running_;
};

RunningDownloads& Downloads() {
    static RunningDownloads* downloads = new RunningDownloads();
    return *downloads;
}

// A download's stop flag, reachable by its path for as long as the download runs.
struct StoppableDownload {
    explicit StoppableDownload(std::string target) : path(std::move(target)) { Downloads().Add(path, &stop); }
    ~StoppableDownload() { Downloads().Remove(path, &stop); }
    StoppableDownload(const StoppableDownload&) = delete;
    StoppableDownload& operator=(const StoppableDownload&) = delete;
    const std::string path;
    std::atomic<bool> stop{false};
};

}  // namespace

int __cdecl GoDownloadFile(const char* url, const char* path, int flags) {
    return GuardedValue(0, [&] {
        Net();
        StoppableDownload download(Arg(path));
        return proxycore::net::DownloadToFile(Arg(url), download.path, "", 0, nullptr,
                                              (flags & PROXYCORE_HTTPS_ONLY) != 0, &download.stop)
                   ? 1
                   : 0;
    });
}

void __cdecl GoDownloadStop(const char* path) {
    Guarded([&] { Downloads().Stop(Arg(path)); });
}

// The answer is the reply's head, "_\r_|_\r_" and its body; the head text that came in is the
// request's own header lines. The eighth text, when given, is the proxy text to go through.
const char* __cdecl GoPostOrGet(int, int, const char*, const char*, int, const char* url, const char* method,
                                const char* proxyText, const char* head, const char*, const char* body,
                                int timeoutSeconds, int, int flags) {
    return Answer([&] {
        Net();
        return proxycore::net::PostOrGet(Arg(url), Arg(method), Arg(proxyText), Arg(head), Arg(body),
                                         TimeoutSeconds(timeoutSeconds, 20), (flags & PROXYCORE_HTTPS_ONLY) != 0);
    });
}

// ---- crawler ----

// Runs the whole crawl before it returns; rows, errors and progress go out as events
// meanwhile. The fifth argument chooses what is extracted (bits: 1 share links, 2 e-mail
// addresses, 4 phone numbers; 0 share links).
const char* __cdecl GoCrawleUrl(ProxyCoreCallback callback, int, const char* channelKey, const char* channelId,
                                int kinds, const char* start, const char* proxyText, const char* include,
                                const char* exclude, int timeoutSeconds, int attempts, bool sameHost, int depth,
                                int threads, int searchResults, int breadth, int maxPages, int maxPageBytes) {
    return Answer([&] {
        NetEngine& net = Net();
        proxycore::net::CrawlOptions o;
        o.callback = ToCallback(callback);
        o.channelKey = Arg(channelKey);
        o.channelId = Arg(channelId);
        o.kinds = kinds & 7;
        o.start = Arg(start);
        o.proxyText = Arg(proxyText);
        o.include = Arg(include);
        o.exclude = Arg(exclude);
        o.timeoutSeconds = TimeoutSeconds(timeoutSeconds, 12);
        o.attempts = attempts > 0 ? attempts : 1;
        o.sameHost = sameHost;
        o.depth = depth >= 0 ? depth : 0;
        o.threads = threads > 0 ? threads : 10;
        // No count asked: one page of search results.
        o.searchResults = searchResults > 0 ? searchResults : 10;
        o.breadth = breadth > 0 ? breadth : 0;
        o.maxPages = maxPages > 0 ? maxPages : 100000;
        o.maxPageBytes = maxPageBytes > 0 ? maxPageBytes : 1000000;
        net.Crawl().Run(o, net.Settings().Get(), net.Extractor());
        return std::string();
    });
}

bool __cdecl GoCrawlerIsRuning() {
    return GuardedValue(false, [] { return Net().Crawl().Running(); });
}

bool __cdecl GoCrawlerIsPause() {
    return GuardedValue(false, [] { return Net().Crawl().Paused(); });
}

void __cdecl GoCrawlerPause(bool pause) {
    Guarded([&] { Net().Crawl().Pause(pause); });
}

void __cdecl GoCrawlerStop() {
    Guarded([] { Net().Crawl().Stop(); });
}

const char* __cdecl GoGetfinishedurls() {
    return Answer([] { return Net().Crawl().FinishedUrls(); });
}

// ---- split rules ----

// Downloads the default rule list and makes it the library's list; answers the new rule file,
// or nothing when the download failed (the list then stays as it was).
const char* __cdecl GoDownloadGFW(const char*, const char*) {
    return Answer([] {
        std::string error;
        std::string rules = proxycore::net::DownloadRuleList(Net().Settings().Get(), "", &error);
        if (rules.empty()) return std::string();
        return proxycore::RuleStore::Get().ReplaceAll(rules);
    });
}

}  // extern "C"
