#include "proxycore/net/node_tests.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "proxycore/net/events.h"
#include "proxycore/net/net_base.h"
#include "proxycore/net/http_client.h"

namespace proxycore::net {

namespace {

constexpr int kMinTimeoutMs = 1000;
constexpr int kMaxTimeoutMs = 300000;

int TimeoutMs(int seconds) {
    long long ms = static_cast<long long>(seconds) * 1000;
    if (ms < kMinTimeoutMs) ms = seconds <= 0 ? 10000 : kMinTimeoutMs;
    if (ms > kMaxTimeoutMs) ms = kMaxTimeoutMs;
    return static_cast<int>(ms);
}

std::string Num(uint64_t v) { return std::to_string(v); }

// Candidates for a node without a scheme, in the order they are tried.
std::vector<NodeInfo> Candidates(const NodeInfo& node) {
    if (node.family != NodeFamily::Unknown) return {node};
    std::vector<NodeInfo> out;
    for (const char* scheme : {"socks5", "http", "socks4"}) {
        NodeInfo n;
        if (ParseNodeLink(std::string(scheme) + "://" + node.Key(), &n)) out.push_back(n);
    }
    return out;
}

}  // namespace

LatencyResult MeasureLatency(const NodeInfo& node, const std::string& url, int samples, int timeoutMs,
                             const std::atomic<bool>* cancel) {
    LatencyResult result;
    // No link at all measures the machine's own line.
    bool direct = node.family == NodeFamily::Invalid && node.link.empty();
    if (!direct && ((node.family == NodeFamily::Encrypted && !node.Tunnelable()) || node.family == NodeFamily::Invalid)) {
        result.error = node.RefusalText();
        return result;
    }
    Deadline deadline = Deadline::In(timeoutMs);
    std::vector<NodeInfo> candidates = direct ? std::vector<NodeInfo>{node} : Candidates(node);
    std::vector<uint64_t> times;
    for (size_t c = 0; c < candidates.size() && times.empty(); ++c) {
        for (int i = 0; i < (samples < 1 ? 1 : samples); ++i) {
            if (cancel && cancel->load()) {
                result.error = "test stopped";
                break;
            }
            int left = deadline.Left();
            if (left <= 0) {
                if (times.empty()) result.error = "i/o timeout";
                break;
            }
            HttpRequest req;
            req.url = url;
            if (!direct) req.proxies = {candidates[c]};
            req.timeoutMs = left;
            req.maxBody = 64 * 1024;
            req.maxRedirects = 0;
            req.discardBody = true;
            req.cancel = cancel;
            // The latency is the time to the answer; the rest of the body is not waited for.
            req.onData = [](const char*, size_t) { return false; };
            HttpResponse resp = HttpFetch(req);
            if (resp.status == 0) {
                if (times.empty()) result.error = resp.error;
                break;
            }
            result.status = resp.status;
            times.push_back(resp.firstByteNs ? resp.firstByteNs : 1);
        }
        if (!times.empty() && node.family == NodeFamily::Unknown) result.protocol = candidates[c].scheme + "://" + node.Key();
    }
    if (times.empty()) return result;
    uint64_t sum = 0;
    for (uint64_t t : times) sum += t;
    result.latencyNs = sum / times.size();
    uint64_t jitter = 0;
    for (size_t i = 1; i < times.size(); ++i) jitter += times[i] > times[i - 1] ? times[i] - times[i - 1] : times[i - 1] - times[i];
    result.jitterNs = times.size() > 1 ? jitter / (times.size() - 1) : 0;
    result.ok = true;
    result.error.clear();
    return result;
}

FinalEvent::~FinalEvent() {
    if (sent) return;
    sent = true;
    try {
        SendEvent(cb, type, index, data, fallback);
    } catch (...) {
        ReportThreadFailure("final event");
    }
}

void FinalEvent::Send(const std::string& payload) {
    if (sent) return;
    sent = true;
    SendEvent(cb, type, index, data, payload);
}

namespace {

// The final event text of a test that ended by an exception.
std::string FailedEvent(const std::string& tag, bool speed) {
    EventFields f;
    (speed ? f.f6 : f.f11) = "test failed";
    f.f10 = "100";
    return FormatEvent(tag, f);
}

}  // namespace

void NodeTester::InjectTaskFault(std::function<void()> fault) {
    std::lock_guard<std::mutex> guard(stopLock);
    taskFault = std::move(fault);
}

std::function<void()> NodeTester::Fault() {
    std::lock_guard<std::mutex> guard(stopLock);
    return taskFault;
}

std::shared_ptr<std::atomic<bool>> NodeTester::CurrentStop() {
    std::lock_guard<std::mutex> guard(stopLock);
    return stopFlag;
}

void NodeTester::StopAll() {
    std::lock_guard<std::mutex> guard(stopLock);
    stopFlag->store(true);
    stopFlag = std::make_shared<std::atomic<bool>>(false);
}

void NodeTester::TestLatency(EngineEventCallback cb, const std::string& tag, int index, const std::string& link,
                             int timeoutSeconds) {
    auto stop = CurrentStop();
    NetSettings s = settings.Get();
    std::string tagCopy = NormaliseTag(tag);
    std::function<void()> fault = Fault();
    auto task = [=] {
        FinalEvent final(cb, kEventLatencyResult, index, tagCopy, FailedEvent(tagCopy, false));
        if (fault) fault();
        NodeInfo node;
        LatencyResult r;
        if (!ParseNodeLink(link, &node)) r.error = "invalid proxy link";
        else r = MeasureLatency(node, s.probeUrl, s.latencySamples, TimeoutMs(timeoutSeconds), stop.get());
        EventFields f;
        if (r.ok) {
            f.f7 = Num(static_cast<uint64_t>(r.status));
            f.f8 = Num(r.latencyNs);
            f.f9 = Num(r.jitterNs);
            f.f11 = r.protocol;
        } else {
            f.f11 = r.error;
        }
        f.f10 = "100";
        final.Send(FormatEvent(tagCopy, f));
    };
    if (!pool.Submit(task)) task();
}

std::string NodeTester::RunVerify(const std::string& tag, const std::string& link, const std::string& urlIn,
                                  int timeoutSeconds, int attempts, const std::atomic<bool>* stop) {
    NetSettings s = settings.Get();
    std::string url = Trim(urlIn).empty() ? s.verifyUrl : Trim(urlIn);
    EventFields f;
    f.f10 = "100";
    NodeInfo node;
    if (!ParseNodeLink(link, &node) || node.family == NodeFamily::Invalid) {
        f.f11 = "invalid proxy link";
        return FormatEvent(tag, f);
    }
    if (node.family == NodeFamily::Encrypted && !node.Tunnelable()) {
        f.f11 = node.RefusalText();
        return FormatEvent(tag, f);
    }
    Deadline deadline = Deadline::In(TimeoutMs(timeoutSeconds));
    std::string lastError;
    for (int attempt = 0; attempt < (attempts < 1 ? 1 : attempts); ++attempt) {
        if (deadline.Passed() || (stop && stop->load())) break;
        for (const NodeInfo& candidate : Candidates(node)) {
            HttpRequest req;
            req.url = url;
            req.proxies = {candidate};
            req.timeoutMs = deadline.Left();
            req.maxBody = 1024 * 1024;
            req.discardBody = true;
            req.cancel = stop;
            req.onData = [](const char*, size_t) { return false; };
            HttpResponse resp = HttpFetch(req);
            if (resp.status != 0) {
                f.f7 = std::to_string(resp.status);
                f.f8 = Num(resp.firstByteNs ? resp.firstByteNs : 1);
                if (node.family == NodeFamily::Unknown) f.f11 = candidate.scheme + "://" + node.Key();
                return FormatEvent(tag, f);
            }
            lastError = resp.error;
            if (deadline.Passed()) break;
        }
    }
    if (stop && stop->load()) lastError = "test stopped";
    f.f11 = lastError.empty() ? "i/o timeout" : lastError;
    return FormatEvent(tag, f);
}

void NodeTester::AddFastVerify(EngineEventCallback cb, const std::string& tag, int index, const std::string& link,
                               const std::string& url, int timeoutSeconds, int attempts) {
    auto stop = CurrentStop();
    std::string tagCopy = NormaliseTag(tag);
    std::function<void()> fault = Fault();
    auto task = [=] {
        FinalEvent final(cb, kEventVerifyDone, index, tagCopy, FailedEvent(tagCopy, false));
        EventFields started;
        started.f10 = "10";
        SendEvent(cb, kEventVerifyUpdate, index, tagCopy, FormatEvent(tagCopy, started));
        if (fault) fault();
        final.Send(RunVerify(tagCopy, link, url, timeoutSeconds, attempts, stop.get()));
    };
    if (!pool.Submit(task)) task();
}

std::string NodeTester::FastVerify(EngineEventCallback cb, const std::string& tag, int index, const std::string& link,
                                   const std::string& url, int timeoutSeconds, int attempts) {
    auto stop = CurrentStop();
    std::string tagCopy = NormaliseTag(tag);
    FinalEvent final(cb, kEventVerifyDone, index, tagCopy, FailedEvent(tagCopy, false));
    std::string text = RunVerify(tagCopy, link, url, timeoutSeconds, attempts, stop.get());
    final.Send(text);
    return text;
}

namespace {

std::string Mbps(double bitsPerSecond) {
    char text[32];
    snprintf(text, sizeof text, "%.3f", bitsPerSecond / 1e6);
    return text;
}

}  // namespace

void NodeTester::TestSpeed(EngineEventCallback cb, const std::string& tag, int index, const std::string& link,
                           int timeoutSeconds, const std::string& urlIn, int mode, const std::string& uploadIn) {
    auto stop = CurrentStop();
    NetSettings s = settings.Get();
    std::string tagCopy = NormaliseTag(tag);
    std::function<void()> fault = Fault();
    auto task = [=] {
        FinalEvent final(cb, kEventSpeedTestResult, index, tagCopy, FailedEvent(tagCopy, true));
        auto fail = [&](const std::string& why) {
            EventFields f;
            f.f6 = why;
            f.f10 = "100";
            final.Send(FormatEvent(tagCopy, f));
        };
        NodeInfo node;
        bool direct = Trim(link).empty();
        if (!direct && !ParseNodeLink(link, &node)) return fail("invalid proxy link");
        if (node.family == NodeFamily::Encrypted && !node.Tunnelable()) return fail(node.RefusalText());
        std::vector<NodeInfo> via = direct ? std::vector<NodeInfo>{} : Candidates(node);
        std::string downUrl = Trim(urlIn).empty() ? s.speedUrl : Trim(urlIn);
        std::string upUrl = !Trim(uploadIn).empty() ? Trim(uploadIn) : (s.uploadUrl.empty() ? downUrl : s.uploadUrl);
        if (downUrl.empty()) return fail("no speed-test server");
        int phaseMs = TimeoutMs(timeoutSeconds);
        LatencyResult lat = MeasureLatency(node, downUrl, 2, phaseMs, stop.get());
        if (!lat.ok) return fail(lat.error);
        if (!lat.protocol.empty()) ParseNodeLink(lat.protocol, &node), via = {node};
        std::string nodeIp = direct ? std::string() : (IsIPv4Literal(node.host) ? node.host : ResolveIPv4Text(node.host));
        EventFields latency;
        latency.f8 = Num(lat.latencyNs);
        latency.f9 = Num(lat.jitterNs);
        latency.f11 = "latency\n";
        SendEvent(cb, kEventSpeedDownload, index, tagCopy, FormatEvent(tagCopy, latency));
        if (fault) fault();

        bool doDown = mode != 2;
        bool doUp = mode == 2 || mode == 3;
        double downBps = 0, upBps = 0;
        uint64_t downBytes = 0, upBytes = 0;
        std::string error;
        if (doDown) {
            uint64_t start = NowNs();
            uint64_t lastReport = NowMs();
            Deadline phase = Deadline::In(phaseMs);
            HttpRequest req;
            req.url = downUrl;
            req.proxies = via;
            req.timeoutMs = phaseMs + 2000;
            req.discardBody = true;
            req.maxBody = static_cast<size_t>(s.speedMaxDownloadBytes);
            req.cancel = stop.get();
            long long cap = s.speedMaxDownloadBytes;
            req.onData = [&](const char*, size_t n) {
                downBytes += n;
                if (NowMs() - lastReport >= 500) {
                    lastReport = NowMs();
                    int pct = static_cast<int>(100 - phase.Left() * 100LL / phaseMs);
                    EventFields p;
                    p.f10 = std::to_string(pct < 1 ? 1 : (pct > 99 ? 99 : pct));
                    SendEvent(cb, kEventSpeedProgress, index, tagCopy, FormatEvent(tagCopy, p));
                }
                // The phase ends at its time limit or at the byte ceiling, whichever is first.
                return !phase.Passed() && static_cast<long long>(downBytes) < cap;
            };
            HttpResponse resp = HttpFetch(req);
            double seconds = static_cast<double>(NowNs() - start) / 1e9;
            if (downBytes > 0 && seconds > 0) downBps = static_cast<double>(downBytes) * 8 / seconds;
            else error = resp.error.empty() ? "no data" : resp.error;
            EventFields d;
            d.f7 = Num(downBytes);
            d.f8 = Num(static_cast<uint64_t>(downBps));
            d.f10 = "100";
            d.f11 = "dlspeed\n";
            SendEvent(cb, kEventSpeedDownload, index, tagCopy, FormatEvent(tagCopy, d));
        }
        if (doUp && !(stop && stop->load())) {
            uint64_t start = NowNs();
            Deadline phase = Deadline::In(phaseMs);
            HttpRequest req;
            req.method = "POST";
            req.url = upUrl;
            req.proxies = via;
            req.timeoutMs = phaseMs + 2000;
            req.discardBody = true;
            req.body.assign(static_cast<size_t>(s.speedUploadBytes), '0');
            req.extraHeaders = "Content-Type: application/octet-stream\r\n";
            req.cancel = stop.get();
            req.onSent = [&](size_t sent) {
                upBytes = sent;
                return !phase.Passed();
            };
            HttpFetch(req);
            double seconds = static_cast<double>(NowNs() - start) / 1e9;
            if (upBytes > 0 && seconds > 0) upBps = static_cast<double>(upBytes) * 8 / seconds;
            EventFields u;
            u.f7 = Num(upBytes);
            u.f8 = Num(static_cast<uint64_t>(upBps));
            u.f10 = "100";
            u.f11 = "ulspeed\n";
            SendEvent(cb, kEventSpeedUpload, index, tagCopy, FormatEvent(tagCopy, u));
        }
        if (stop && stop->load()) return fail("test stopped");
        if ((doDown && downBps <= 0) && (!doUp || upBps <= 0)) return fail(error.empty() ? "no data" : error);
        Url parsed;
        parsed.Parse(downUrl);
        std::string json = "{\"server\":{\"url\":" + JsonQuote(downUrl) + ",\"uurl\":" + JsonQuote(upUrl) +
                           ",\"host\":" + JsonQuote(parsed.host) + ",\"id\":\"\",\"dl_speed\":" + Mbps(downBps) +
                           ",\"ul_speed\":" + Mbps(upBps) + ",\"dl_Used\":" + Num(downBytes) +
                           ",\"ul_Used\":" + Num(upBytes) + ",\"latency\":" + Num(lat.latencyNs) +
                           ",\"jitter\":" + Num(lat.jitterNs) + "},\"ProxyIP\":{\"url\":" + JsonQuote(link.substr(0, 2048)) +
                           ",\"ip\":" + JsonQuote(nodeIp) +
                           ",\"latency\":" + Num(lat.latencyNs) + ",\"jitter\":" + Num(lat.jitterNs) +
                           "},\"timestamp\":" + std::to_string(static_cast<long long>(time(nullptr))) + "}";
        EventFields done;
        done.f10 = "100";
        done.f11 = json;
        final.Send(FormatEvent(tagCopy, done));
    };
    if (!pool.Submit(task)) task();
}

void NodeTester::CheckSite(EngineEventCallback cb, const std::string& progressName, int index, const std::string& url) {
    auto stop = CurrentStop();
    std::string data = CleanField(progressName) + "\n" + CleanField(url);
    std::function<void()> fault = Fault();
    auto task = [=] {
        FinalEvent final(cb, kEventServerCheckResult, index, data, "0");
        SendEvent(cb, kEventServerCheckProgress, index, data, "10");
        if (fault) fault();
        HttpRequest req;
        req.url = url;
        req.timeoutMs = 8000;
        req.discardBody = true;
        req.maxBody = 1024 * 1024;
        req.cancel = stop.get();
        req.onData = [](const char*, size_t) { return false; };
        HttpResponse resp = HttpFetch(req);
        SendEvent(cb, kEventServerCheckProgress, index, data, "100");
        bool reachable = resp.status >= 200 && resp.status < 400;
        uint64_t ms = resp.firstByteNs / 1000000;
        final.Send(reachable ? std::to_string(ms ? ms : 1) : "0");
    };
    if (!pool.Submit(task)) task();
}

}  // namespace proxycore::net
