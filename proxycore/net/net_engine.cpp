/*
 * Owns the channels and the services they share: a worker pool, relay loops, client waits,
 * settings and split rules. Calls from the program look a channel up by key under a lock and then
 * act on it after the lock is released, while a scheduler thread ticks the channels about once a
 * second. Temporary channels live in a table of their own, keyed by node link. Channels hold
 * pointers into the engine, so shutdown stops the scheduler and the channels first, then the
 * waits, the pool and the relay loops.
 */
#include "proxycore/net/net_engine.h"

#include <windows.h>

#include <vector>

#include "proxycore/net/events.h"

namespace proxycore::net {

namespace {
// Enough workers that a thousand tests in flight or handshakes at once do not queue behind
// slow ones, few enough to stay inside a 32-bit address space.
constexpr int kMaxWorkers = 512;
constexpr size_t kMaxTempChannels = 32;
// Each loop polls all of its tunnels in one call, whose cost grows with their number; a few
// loops keep that call short when thousands of connections are open.
constexpr int kRelayLoops = 4;

// A fetch's reason as one line of the event's data: no field or row separator, no line break,
// and short.
std::string ReasonLine(const std::string& reason) {
    // The cut to 300 bytes comes first, so a long reason is not cleaned in full. Line breaks are
    // replaced here because the reason becomes a single line of the event data.
    std::string line = CleanField(reason.substr(0, 300));
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return line;
}

// The first call only measures. With a length of -1 the count includes the terminator, so "a.txt"
// gives 6 and the last resize drops it to 5.
std::wstring WidePath(const std::string& path) {
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &out[0], n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// Reads the whole file or fails: one above 64 MiB or a short read gives false, so that half a rule
// file is never parsed. The stamp mixes write time and size to show a change, and is meaningful
// only when the result is true.
bool ReadSmallFile(const std::string& path, std::string* text, unsigned long long* stamp) {
    HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILETIME written{};
    GetFileTime(h, nullptr, nullptr, &written);
    LARGE_INTEGER size{};
    GetFileSizeEx(h, &size);
    bool ok = size.QuadPart >= 0 && size.QuadPart <= 64 * 1024 * 1024;
    if (ok) {
        text->resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        // An empty file counts as read, without a ReadFile call.
        ok = text->empty() || (ReadFile(h, &(*text)[0], static_cast<DWORD>(text->size()), &got, nullptr) && got == text->size());
    }
    CloseHandle(h);
    *stamp = (static_cast<unsigned long long>(written.dwHighDateTime) << 32 | written.dwLowDateTime) ^
             static_cast<unsigned long long>(size.QuadPart);
    return ok;
}

}  // namespace

NetEngine::NetEngine(NetEngineTimes times)
    : times(times),
      pool(kMaxWorkers, times.workerIdleMs),
      relays(kRelayLoops),
      waits(kMaxInboundMessage),
      tester(pool, settings) {
    EnsureWinsock();
}

// Release comes first so that the scheduler has ended and no channel is ticked while the services
// under it shut down.
NetEngine::~NetEngine() {
    Release();
    // Waiting clients go first: their owners would hand them to the pool. Running tasks may
    // still queue clients and tunnels; the stopped waits and loops close those at once.
    waits.Stop();
    pool.Shutdown();
    relays.Stop();
}

// Created on first use and never deleted, so the destructor does not run for this object at
// process exit. Release has to be called to stop its channels.
NetEngine& NetEngine::Instance() {
    static NetEngine* engine = new NetEngine();
    return *engine;
}

void NetEngine::SetExtractor(LinkExtractor e) {
    std::lock_guard<std::mutex> guard(extractorLock);
    extractor = std::move(e);
}

// Returns a copy, so the extractor runs outside the lock and a fetch under way keeps the one it
// began with.
LinkExtractor NetEngine::Extractor() const {
    std::lock_guard<std::mutex> guard(extractorLock);
    return extractor;
}

// Zeroing the stamp and the check time makes the next Rules() call read the file at once. Until a
// read succeeds, the rules loaded before stay in force.
void NetEngine::SetRuleFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(rulesLock);
    rulePath = path;
    ruleSource = nullptr;
    ruleStamp = 0;
    ruleCheckedAt = 0;
}

// Parsing happens before the lock is taken, so connections asking for rules do not wait for it.
// With path and source both cleared, Rules() has nothing to poll and this set stays until another
// setter replaces it.
void NetEngine::SetRuleText(const std::string& text) {
    auto parsed = std::make_shared<SplitRules>();
    parsed->Load(text);
    std::lock_guard<std::mutex> guard(rulesLock);
    rulePath.clear();
    ruleSource = nullptr;
    rules = parsed;
}

void NetEngine::SetRuleSource(std::function<std::string()> source) {
    std::lock_guard<std::mutex> guard(rulesLock);
    rulePath.clear();
    ruleSource = std::move(source);
    ruleSourceText.clear();
    ruleCheckedAt = 0;
}

// Hands out the current set as a shared pointer. A reload swaps in a new object and does not edit
// the old one, so a connection holding the earlier set can go on reading it without a lock.
std::shared_ptr<const SplitRules> NetEngine::Rules() {
    std::lock_guard<std::mutex> guard(rulesLock);
    uint64_t now = NowMs();
    // The rule pages edit the file; looking at it at most every two seconds keeps the
    // connection path cheap.
    if (ruleSource && (ruleCheckedAt == 0 || now - ruleCheckedAt >= 2000)) {
        ruleCheckedAt = now;
        // Called with rulesLock held: the source must not call Rules() or a rule setter, or it
        // would deadlock, and a slow source holds up everyone asking for rules.
        std::string text = ruleSource();
        if (text != ruleSourceText) {
            auto parsed = std::make_shared<SplitRules>();
            parsed->Load(text);
            rules = parsed;
            ruleSourceText = std::move(text);
        }
    }
    if (!rulePath.empty() && (ruleCheckedAt == 0 || now - ruleCheckedAt >= 2000)) {
        // Set before the read, so a missing file is also tried only every two seconds. If the last
        // check was at 9000 and now is 10000, the old set is returned without touching the disk.
        ruleCheckedAt = now;
        std::string text;
        unsigned long long stamp = 0;
        if (ReadSmallFile(rulePath, &text, &stamp) && stamp != ruleStamp) {
            auto parsed = std::make_shared<SplitRules>();
            parsed->Load(text);
            rules = parsed;
            ruleStamp = stamp;
        }
    }
    return rules;
}

// The shared pointer keeps the channel alive for the caller even if it is deleted meanwhile. An
// unknown key gives null, which the setters below treat as nothing to do.
std::shared_ptr<Channel> NetEngine::Find(const std::string& key) {
    std::lock_guard<std::mutex> guard(channelsLock);
    auto it = channels.find(key);
    return it == channels.end() ? nullptr : it->second;
}

// Creation stays under the lock so that two callers with the same key get the same channel. The
// services point at engine members and the rules callback captures this, so a channel must not use
// them after the engine is gone.
std::shared_ptr<Channel> NetEngine::FindOrCreate(const std::string& key) {
    std::lock_guard<std::mutex> guard(channelsLock);
    auto& slot = channels[key];
    if (!slot) {
        ChannelServices services;
        services.pool = &pool;
        services.relays = &relays;
        services.settings = &settings;
        services.waits = &waits;
        services.handshakeMs = times.handshakeMs;
        services.rules = [this] { return Rules(); };
        slot = std::make_shared<Channel>(key, services);
    }
    return slot;
}

void NetEngine::EnsureScheduler() {
    std::lock_guard<std::mutex> guard(channelsLock);
    if (scheduler.joinable()) return;
    // Release leaves this flag true; without the reset, a scheduler started afterwards would end
    // on its first pass.
    schedulerStop = false;
    try {
        scheduler = std::thread([this] {
            // An exception that left the thread function would end the whole process.
            try {
                SchedulerLoop();
            } catch (...) {
                ReportThreadFailure("channel scheduler");
            }
        });
    } catch (...) {
        ReportThreadFailure("channel scheduler start");  // tried again by the next channel
    }
}

// Copies the channels under the lock and ticks them without it, so a slow Tick does not block
// lookups. A channel deleted after the copy may still get one more Tick, possibly while Stop runs.
void NetEngine::SchedulerLoop() {
    for (;;) {
        std::vector<std::shared_ptr<Channel>> list;
        {
            std::lock_guard<std::mutex> guard(channelsLock);
            if (schedulerStop) return;
            for (auto& c : channels) list.push_back(c.second);
            for (auto& c : tempChannels) list.push_back(c.second);
        }
        for (auto& c : list) c->Tick();
        // Dropped before the pause, so that a deleted channel is not kept alive through it.
        list.clear();
        // Ten naps of 100 ms make the one-second pace while letting a stop request be seen within
        // about one nap.
        for (int i = 0; i < 10; ++i) {
            Sleep(100);
            std::lock_guard<std::mutex> guard(channelsLock);
            if (schedulerStop) return;
        }
    }
}

// The split serves only to reject a key that is not host:port; its parts are not used. Adding a
// key again calls Start on the existing channel.
std::string NetEngine::AddChannel(const std::string& key, int proxyMode, int extraPort) {
    std::string host;
    uint16_t port;
    if (!SplitHostPort(key, &host, &port)) return {};
    auto channel = FindOrCreate(key);
    std::string address = channel->Start(proxyMode, extraPort);
    EnsureScheduler();
    return address;
}

void NetEngine::DelChannel(const std::string& key) {
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard<std::mutex> guard(channelsLock);
        auto it = channels.find(key);
        if (it == channels.end()) return;
        channel = it->second;
        channels.erase(it);
    }
    // Stopped after the lock is released, so other channels stay reachable while this one shuts
    // down.
    channel->Stop();
}

// Creates the channel when the key is new but does not start it, so nodes can be set before
// AddChannel opens the port.
bool NetEngine::ActivateProxy(const std::string& key, const std::string& link) {
    if (key.empty()) return false;
    return FindOrCreate(key)->Activate(link);
}

std::string NetEngine::AddProxy(const std::string& key, const std::string& link) {
    if (key.empty() || Trim(link).empty()) return {};
    return FindOrCreate(key)->AddNode(link);
}

void NetEngine::DeleteProxy(const std::string& key, const std::string& link) {
    if (auto c = Find(key)) c->DeleteNode(link);
}

void NetEngine::ClearProxy(const std::string& key) {
    if (auto c = Find(key)) c->ClearNodes();
}

void NetEngine::SetProxyMode(const std::string& key, int mode) {
    if (auto c = Find(key)) c->SetProxyMode(mode);
}

void NetEngine::SetAutoMode(const std::string& key, int mode) {
    if (auto c = Find(key)) c->SetAutoMode(mode);
}

void NetEngine::StartSelect(const std::string& key, int seconds) {
    if (auto c = Find(key)) c->StartSelect(seconds);
}

std::string NetEngine::Snapshot(const std::string& key) {
    auto c = Find(key);
    return c ? c->Snapshot() : std::string();
}

std::string NetEngine::ActiveHost(const std::string& key) {
    auto c = Find(key);
    return c ? c->ActiveHost() : std::string();
}

// Does not wait for the lookup: it queues one and returns the address the snapshot holds now, so a
// fresh result shows in a later call. Mode 0 looks up without a link.
std::string NetEngine::ActiveChannelIP(const std::string& key, int timeoutSeconds) {
    auto c = Find(key);
    if (!c) return {};
    std::string link = c->ActiveLink();
    int mode = c->ProxyMode();
    NetSettings s = settings.Get();
    pool.Submit([c, link, mode, s, timeoutSeconds] {
        std::string ip = LookUpExitIp(mode == 0 ? std::string() : link, s, timeoutSeconds);
        if (!ip.empty()) c->SetExitIp(ip, mode == 0 ? std::string() : link);
    });
    std::string snap = c->Snapshot();
    std::vector<std::string> f = Split(snap, "\x08");
    // The address is field 10 of a snapshot of exactly 15 fields. A change to the snapshot's
    // layout must be matched here, or this returns an empty string.
    return f.size() == 15 ? f[10] : std::string();
}

// Tests each port by really listening on it, over at most 2000 ports: from 20800 it goes up to
// 22799. The port is closed again before returning and is not reserved, so the caller's own listen
// can still fail.
int NetEngine::FreePort(const std::string& host, int firstPort) {
    if (firstPort < 1) firstPort = 1;
    for (int port = firstPort; port <= 65535 && port < firstPort + 2000; ++port) {
        uint16_t bound = 0;
        SOCKET s = ListenTcp(host.empty() ? "127.0.0.1" : host, static_cast<uint16_t>(port), &bound, nullptr);
        if (s != INVALID_SOCKET) {
            closesocket(s);
            return port;
        }
    }
    return -1;
}

std::string NetEngine::TempChannel(const std::string& linkIn, int proxyMode) {
    std::string link = Trim(linkIn);
    NodeInfo info;
    if (!ParseNodeLink(link, &info)) return {};
    std::shared_ptr<Channel> existing;
    {
        std::lock_guard<std::mutex> guard(channelsLock);
        auto it = tempChannels.find(link);
        if (it != tempChannels.end()) existing = it->second;
    }
    // A link whose channel still listens gets the same address back, so repeated calls do not use
    // up ports.
    if (existing && existing->Listening()) return existing->Key();
    int port = FreePort("127.0.0.1", 20800);
    if (port < 0) return {};
    ChannelServices services;
    services.pool = &pool;
    services.relays = &relays;
    services.settings = &settings;
    services.waits = &waits;
    services.handshakeMs = times.handshakeMs;
    services.rules = [this] { return Rules(); };
    auto channel = std::make_shared<Channel>("127.0.0.1:" + std::to_string(port), services);
    // The node is set before the port opens, so the first client already finds it.
    channel->Activate(link);
    // A mode outside 0 to 2 becomes 2, so both -1 and 5 start the channel in mode 2.
    std::string address = channel->Start(proxyMode < 0 || proxyMode > 2 ? 2 : proxyMode, 0);
    if (address.empty()) return {};
    std::shared_ptr<Channel> evicted;
    {
        std::lock_guard<std::mutex> guard(channelsLock);
        // The oldest is dropped first once there are many: a browser window seldom stays
        // open through dozens of others.
        if (tempChannels.size() >= kMaxTempChannels && !tempChannels.count(link)) {
            evicted = tempChannels.begin()->second;
            tempChannels.erase(tempChannels.begin());
        }
        // Replacing a link already in the table does not make it grow, so nothing is evicted then.
        // With 32 held, a new link pushes one out and the count stays at 32.
        tempChannels[link] = channel;
    }
    if (evicted) evicted->Stop();
    EnsureScheduler();
    return address;
}

int NetEngine::RunningTasks() const { return pool.Pending() + crawler.Workers(); }

// Without a callback it fetches on the calling thread and returns the rows, or the reason when
// there are none. With one it returns an empty string and the result arrives as an event.
std::string NetEngine::GetSubscribe(EngineEventCallback callback, const std::string& channelId, int index,
                                    const std::string& url, const std::string& proxyText, int attempts,
                                    int timeoutSeconds) {
    LinkExtractor extract = Extractor();
    if (!callback) {
        std::string error;
        std::string rows = FetchSubscriptionRows(channelId, url, proxyText, timeoutSeconds, attempts, extract, &error);
        return rows.empty() ? ReasonLine(error) : rows;
    }
    // Captures copies, because the task may run after the caller's strings are gone.
    auto task = [=] {
        // A failed download answers with no rows: the program then keeps the nodes it has
        // from this subscription instead of dropping them. The answer is owed even when the
        // fetch throws.
        const std::string data = CleanField(channelId) + "\n" + CleanField(url);
        FinalEvent final(callback, kEventSubscriptionResult, index, data, "");
        std::string error;
        std::string rows = FetchSubscriptionRows(channelId, url, proxyText, timeoutSeconds, attempts, extract, &error);
        const std::string reason = ReasonLine(error);
        // The reason becomes a third line after the channel id and the URL, and is added only when
        // no rows came.
        if (rows.empty() && !reason.empty()) final.SetData(data + "\n" + reason);
        final.Send(rows);
    };
    // When the pool refuses the task it runs here, so the event is still sent, but before this
    // call returns.
    if (!pool.Submit(task)) task();
    return {};
}

// Can be called again, and channels can be added afterwards: the tables are emptied and the
// moved-out thread lets EnsureScheduler start a new one. The pool and the relay loops keep running
// until the destructor.
void NetEngine::Release() {
    std::vector<std::shared_ptr<Channel>> list;
    std::thread toJoin;
    {
        std::lock_guard<std::mutex> guard(channelsLock);
        for (auto& c : channels) list.push_back(c.second);
        for (auto& c : tempChannels) list.push_back(c.second);
        channels.clear();
        tempChannels.clear();
        schedulerStop = true;
        toJoin = std::move(scheduler);
    }
    // Joined without channelsLock, which the loop needs in order to see the stop flag; joining
    // under it would deadlock.
    if (toJoin.joinable()) toJoin.join();
    for (auto& c : list) c->Stop();
    tester.StopAll();
    crawler.Stop();
}

}  // namespace proxycore::net
