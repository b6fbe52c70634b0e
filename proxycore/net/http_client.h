#pragma once
// One HTTP/1.1 client for everything the library fetches: subscriptions, downloads, posts, IP
// information, rule lists, speed tests and crawled pages. TLS goes through SChannel with the
// certificate verified; every request has a deadline and a ceiling on what it reads.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "proxycore/net/http_parse.h"
#include "proxycore/net/node_info.h"

namespace proxycore::net {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::string extraHeaders;  // "Name: value\r\n" lines
    std::string body;
    // Tried in order; the first that connects carries the request. Empty: direct, unless
    // proxyRefusal says why the proxies asked for cannot be used (the request then fails).
    std::vector<NodeInfo> proxies;
    std::string proxyRefusal;
    int timeoutMs = 15000;
    size_t maxBody = 16 * 1024 * 1024;
    int maxRedirects = 5;
    // Called with each piece of the body as it arrives; returning false ends the transfer
    // early without an error. With discardBody the pieces are not kept.
    std::function<bool(const char*, size_t)> onData;
    bool discardBody = false;
    // Called as the request body goes out; returning false stops sending.
    std::function<bool(size_t sent)> onSent;
    const std::atomic<bool>* cancel = nullptr;
    // Every address must be https, the first and each redirect's: a fetch whose answer names
    // code or its checksum is worth nothing once one hop went in the clear. A redirect elsewhere
    // is not followed and the fetch fails.
    bool httpsOnly = false;
};

struct HttpResponse {
    bool ok = false;  // a status line arrived and the body was read within the limits
    int status = 0;
    std::string head;
    std::string body;
    std::string error;
    std::string finalUrl;
    uint64_t bodyBytes = 0;
    uint64_t firstByteNs = 0;  // from the start to the first byte of the answer
    uint64_t totalNs = 0;
    std::string Header(const std::string& name) const;  // first value, case-insensitive
};

// The error of a fetch whose last answer was one redirect more than `maxRedirects` allows (a
// loop): the answer's status stays in the response, and this is the reason to give for it.
inline constexpr const char* kTooManyRedirects = "too many redirects";

HttpResponse HttpFetch(const HttpRequest& request);

// The proxies of a proxy text: share links or proxy URLs separated by line feeds (the
// program sends "download proxy \n active node"). Entries this library cannot tunnel through
// are left out.
std::vector<NodeInfo> ParseProxyList(const std::string& text);
// Puts the proxies of a proxy text on a request. A text that names proxies of which none can
// be used makes the request fail with the reason rather than go out directly, unasked.
void UseProxyText(HttpRequest* request, const std::string& text);

}  // namespace proxycore::net
