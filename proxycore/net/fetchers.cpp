/*
 * Turns HTTP exchanges into finished results: rows of proxy links, a file on disk, a raw answer,
 * JSON about an address, an exit address or a rule list. Each fetch fills an HttpRequest with its
 * own time limit and body bound, hands it to HttpFetch and then judges the response. Apart from
 * PostOrGet, which passes on whatever status came, they accept status 200 alone. Where proxy text
 * is given it goes through UseProxyText, so text that names no usable proxy fails the request
 * instead of letting it go out directly. Nothing is kept between calls.
 */
#include "proxycore/net/fetchers.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "proxycore/net/events.h"
#include "proxycore/net/net_base.h"

namespace proxycore::net {

const char* const kPostSeparator = "_\r_|_\r_";

namespace {
constexpr size_t kMaxSubscription = 32 * 1024 * 1024;
// Bounds the link rows only; the closing "finished" row comes on top, so an answer has at most
// 100001 rows.
constexpr size_t kMaxRows = 100000;
// The ll suffix matters: the product is 2147483648, one more than a 32-bit int can hold.
constexpr long long kMaxDownload = 2048ll * 1024 * 1024;

// The fallback is already in milliseconds, the first argument in seconds. The cap is tested before
// multiplying, so a huge value cannot overflow: with a fallback of 15000, 0 gives 15000, 20 gives
// 20000 and 900 gives 600000.
int TimeoutMs(int seconds, int fallback) {
    if (seconds <= 0) return fallback;
    return seconds > 600 ? 600000 : seconds * 1000;
}

}  // namespace

std::string ResultRow::Text() const {
    std::string out;
    // The order here is the row format: fields have no names in the text, so a reader can tell
    // them apart by position alone. An added field needs the array size and the loop bound changed
    // with it.
    const std::string* f[12] = {&channelId, &url, &index, &depth, &breadth, &c5, &c6, &c7, &percent, &error, &found, &spare};
    for (int i = 0; i < 12; ++i) {
        if (i) out.push_back('\x08');
        out += CleanField(*f[i]);
    }
    return out;
}

std::string FetchSubscriptionRows(const std::string& channelId, const std::string& url, const std::string& proxyText,
                                  int timeoutSeconds, int attempts, const LinkExtractor& extract, std::string* error) {
    HttpRequest req;
    req.url = Trim(url);
    UseProxyText(&req, proxyText);
    req.timeoutMs = TimeoutMs(timeoutSeconds, 15000);
    req.maxBody = kMaxSubscription;
    HttpResponse resp;
    // The count is held between 1 and 5, so 0 still makes one try and 9 makes five. HttpFetch
    // starts a new deadline on each call, so five tries of 15 seconds can take 75 seconds in all.
    for (int i = 0; i < (attempts < 1 ? 1 : (attempts > 5 ? 5 : attempts)); ++i) {
        resp = HttpFetch(req);
        if (resp.ok && resp.status == 200) break;
        // Only a failure to connect is worth another try; an answer is final.
        if (resp.status != 0) break;
    }
    if (!resp.ok || resp.status != 200) {
        // A body cut off by the bound or by a time-out came with status 200: the status is the
        // reason only when it is not that one.
        if (error) {
            if (resp.error == kTooManyRedirects) *error = resp.error;
            else if (resp.status != 0 && resp.status != 200) *error = "HTTP status " + std::to_string(resp.status);
            else if (resp.error == "response body too large")
                *error = resp.error + ": over " + std::to_string(kMaxSubscription) + " bytes";
            else *error = resp.error;
        }
        return {};
    }
    std::vector<std::string> links = ExtractBodyLinks(resp.Header("Content-Type"), resp.body, extract);
    // A link holding a row or field separator would break the answer apart: it is no link.
    links.erase(std::remove_if(links.begin(), links.end(),
                               [](const std::string& link) { return link.find_first_of("\x07\x08") != std::string::npos; }),
                links.end());
    if (links.empty()) {
        if (error) *error = "no proxy links found";
        return {};
    }
    // Past the bound the rest of the body is left out; the rows say how many links it held,
    // so that the program can tell the user instead of cutting the list silently.
    const size_t kept = links.size() < kMaxRows ? links.size() : kMaxRows;
    // Taken after the unusable links are erased but before the cut. With 100500 links left, every
    // row says 100500, while the last row's own counter says 100000.
    const std::string held = std::to_string(links.size());
    std::string rows;
    ResultRow row;
    row.channelId = channelId;
    row.url = Trim(url).substr(0, 2048);
    row.c6 = held;
    // One row object serves for all links; only the found text and the place, counted from 1,
    // change between rounds.
    for (size_t i = 0; i < kept; ++i) {
        row.found = links[i];
        row.c5 = std::to_string(i + 1);
        if (!rows.empty()) rows.push_back('\x07');
        rows += row.Text();
    }
    row.found = "finished";
    row.c5 = std::to_string(kept);
    // Needs no check for empty rows, unlike the loop: links is not empty here, so at least one row
    // has been written.
    rows.push_back('\x07');
    rows += row.Text();
    return rows;
}

// Streams the body through onData into a ".part" file and moves that over path only after
// everything succeeded, so an older file at path stays as it was until then.
bool DownloadToFile(const std::string& url, const std::string& path, const std::string& proxyText, int timeoutSeconds,
                    std::string* error, bool httpsOnly, const std::atomic<bool>* cancel) {
    if (path.empty()) return false;
    std::string temp = path + ".part";
    // The length -1 makes the count include the closing zero. If the conversion fails, the buffer
    // is a single zero, which is an empty name, and opening the file fails below.
    int wideLen = MultiByteToWideChar(CP_UTF8, 0, temp.c_str(), -1, nullptr, 0);
    std::wstring wideTemp(static_cast<size_t>(wideLen > 0 ? wideLen : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, temp.c_str(), -1, &wideTemp[0], wideLen);
    wideLen = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring widePath(static_cast<size_t>(wideLen > 0 ? wideLen : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &widePath[0], wideLen);
    FILE* out = _wfopen(wideTemp.c_str(), L"wb");
    if (!out) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    bool writeFailed = false;
    long long written = 0;
    HttpRequest req;
    req.url = url;
    req.httpsOnly = httpsOnly;
    req.cancel = cancel;
    UseProxyText(&req, proxyText);
    req.timeoutMs = TimeoutMs(timeoutSeconds, 600000);
    // Keeps the body out of memory and also switches off the maxBody checks in FetchOnce, so the
    // count in onData is what enforces the size limit.
    req.discardBody = true;
    req.maxBody = static_cast<size_t>(kMaxDownload > static_cast<long long>(SIZE_MAX) ? SIZE_MAX : kMaxDownload);
    req.onData = [&](const char* data, size_t n) {
        written += static_cast<long long>(n);
        if (written > kMaxDownload || fwrite(data, 1, n, out) != n) {
            writeFailed = true;
            return false;
        }
        return true;
    };
    HttpResponse resp = HttpFetch(req);
    // A stop that came with the last piece still stops: the caller no longer wants the file.
    const bool stopped = cancel && cancel->load();
    // fclose stands first so that it runs whatever the other conditions say. It can still fail
    // while flushing buffered data, and the file must be closed before Windows will move or delete
    // it.
    bool ok = fclose(out) == 0 && !writeFailed && !stopped && resp.ok && resp.status == 200;
    if (ok) ok = MoveFileExW(wideTemp.c_str(), widePath.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) {
        DeleteFileW(wideTemp.c_str());
        if (error)
            *error = stopped       ? "cancelled"
                     : writeFailed ? "write failed or file too large"
                                   : (resp.status && resp.error != kTooManyRedirects ? "HTTP status " + std::to_string(resp.status) : resp.error);
    }
    return ok;
}

std::string PostOrGet(const std::string& url, const std::string& method, const std::string& proxyText,
                      const std::string& headers, const std::string& body, int timeoutSeconds, bool httpsOnly) {
    HttpRequest req;
    req.url = url;
    req.httpsOnly = httpsOnly;
    // "Post" in any case becomes POST. An empty method follows the body: POST when there is one,
    // GET when there is none. A name outside the list below, such as PATCH, goes out as GET.
    req.method = ToLower(method) == "post" ? "POST" : (method.empty() ? (body.empty() ? "GET" : "POST") : method);
    if (req.method != "GET" && req.method != "POST" && req.method != "HEAD" && req.method != "PUT" && req.method != "DELETE")
        req.method = "GET";
    UseProxyText(&req, proxyText);
    // Only well-formed "Name: value" lines of the caller's head go out.
    for (const std::string& line : Split(headers, "\n")) {
        std::string l = Trim(line);
        size_t colon = l.find(':');
        if (colon == std::string::npos || colon == 0 || l.size() > 8192) continue;
        std::string name = ToLower(Trim(l.substr(0, colon)));
        // FetchOnce writes Host, Connection and Content-Length itself, and it sends the body
        // unchunked; a caller's copy of these could contradict what is really sent.
        if (name == "host" || name == "content-length" || name == "connection" || name == "transfer-encoding") continue;
        req.extraHeaders += l + "\r\n";
    }
    req.body = body;
    req.timeoutMs = TimeoutMs(timeoutSeconds, 20000);
    req.maxBody = 16 * 1024 * 1024;
    HttpResponse resp = HttpFetch(req);
    // ok speaks of the exchange, not the status: a 404 comes back with its head and body like any
    // other answer.
    if (!resp.ok) return resp.error + kPostSeparator;
    return resp.head + kPostSeparator + resp.body;
}

std::string HostIpInfo(const std::string& hostOrLink, const NetSettings& settings) {
    std::string host = Trim(hostOrLink);
    NodeInfo node;
    // A colon can mean a link, a host with a port or an IPv6 address. Text that neither parser
    // accepts is given up only if it holds "://"; otherwise it goes to the resolver as it stands.
    if (host.find("://") != std::string::npos || host.find(':') != std::string::npos) {
        Url url;
        if (ParseNodeLink(host, &node) && !node.host.empty()) host = node.host;
        else if (url.Parse(host)) host = url.host;  // a speed-test server's address
        else if (host.find("://") != std::string::npos) return {};
    }
    // 253 characters is the longest a DNS name can be in text form.
    if (host.empty() || host.size() > 253) return {};
    std::string ip = ResolveIPv4Text(host);
    if (ip.empty()) return {};
    // Built before the service is asked, so that a failing service costs only the extra members
    // and not the address.
    std::string json = "{\"ip\":" + JsonQuote(ip) + "}";
    if (settings.ipInfoUrl.empty()) return json;
    std::string url = settings.ipInfoUrl;
    size_t at = url.find("{ip}");
    if (at != std::string::npos) url.replace(at, 4, ip);
    // No proxy is set here, so this lookup goes out directly.
    HttpRequest req;
    req.url = url;
    req.timeoutMs = 10000;
    req.maxBody = 64 * 1024;
    HttpResponse resp = HttpFetch(req);
    if (!resp.ok || resp.status != 200) return json;
    // The service's members are passed on as they are; the program reads the ones it knows.
    std::string body = Trim(resp.body);
    // Looks only at the outer braces: an HTML page sent with status 200 falls back to the plain
    // answer, but the JSON inside is not checked.
    if (body.size() < 2 || body.front() != '{' || body.back() != '}') return json;
    if (body.find("\"ip\"") == std::string::npos) body = "{\"ip\":" + JsonQuote(ip) + "," + body.substr(1);
    return body;
}

std::string LookUpExitIp(const std::string& proxyText, const NetSettings& settings, int timeoutSeconds) {
    if (settings.exitIpUrl.empty()) return {};
    HttpRequest req;
    req.url = settings.exitIpUrl;
    UseProxyText(&req, proxyText);
    // Without a usable proxy there is no exit to ask about, so the answer is empty and no request
    // is made.
    if (!req.proxyRefusal.empty()) return {};
    req.timeoutMs = TimeoutMs(timeoutSeconds, 12000);
    req.maxBody = 4096;
    HttpResponse resp = HttpFetch(req);
    std::string ip = Trim(resp.body);
    // The trimmed body must be a bare IPv4 or IPv6 address; a page or JSON around the address
    // counts as a failure.
    if (!resp.ok || resp.status != 200 || (!IsIPv4Literal(ip) && !IsIPv6Literal(ip))) return {};
    return ip;
}

std::string DownloadRuleList(const NetSettings& settings, const std::string& proxyText, std::string* error) {
    HttpRequest req;
    req.url = settings.rulesUrl;
    UseProxyText(&req, proxyText);
    req.timeoutMs = 30000;
    req.maxBody = 16 * 1024 * 1024;
    HttpResponse resp = HttpFetch(req);
    if (!resp.ok || resp.status != 200) {
        // A body cut off by the bound or by a time-out came with status 200: the status is the
        // reason only when it is not that one.
        if (error) {
            if (resp.error == kTooManyRedirects) *error = resp.error;
            else if (resp.status != 0 && resp.status != 200) *error = "HTTP status " + std::to_string(resp.status);
            else if (resp.error == "response body too large")
                *error = resp.error + ": over " + std::to_string(kMaxSubscription) + " bytes";
            else *error = resp.error;
        }
        return {};
    }
    std::string rules = ConvertRuleList(resp.body);
    // The download itself worked here. The caller gets the same empty text as for a failed one,
    // and only the reason tells them apart.
    if (rules.empty() && error) *error = "no rules in the list";
    return rules;
}

}  // namespace proxycore::net
