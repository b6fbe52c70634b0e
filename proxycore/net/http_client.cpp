/*
 * Carries a request, directly or through a list of proxies, to one final response. UseProxyText
 * turns text into the request's proxy list or a refusal; HttpFetch stops at a refusal and
 * otherwise follows redirects, calling FetchOnce for each hop. FetchOnce connects, adds TLS for
 * https, writes head and body and feeds what it reads to HttpResponseParser. A single deadline
 * covers all hops, and each hop opens its own connection. A response that is ok was read to its
 * end, whatever its status.
 */
#include "proxycore/net/http_client.h"

#include <algorithm>

#include "proxycore/net/dialer.h"

namespace proxycore::net {

std::string HttpResponse::Header(const std::string& name) const { return HeadHeader(head, name); }

// Lines that do not parse or cannot be tunnelled are dropped without a word. The order of the rest
// is kept, because FetchOnce tries them in that order.
std::vector<NodeInfo> ParseProxyList(const std::string& text) {
    std::vector<NodeInfo> out;
    for (const std::string& line : Split(text, "\n")) {
        NodeInfo node;
        if (ParseNodeLink(line, &node) && node.Tunnelable()) out.push_back(node);
    }
    return out;
}

// Blank text means a direct connection. One usable line is enough, and unusable ones beside it are
// ignored. Text with content but no usable line sets proxyRefusal, without which the empty list
// would make FetchOnce connect directly.
void UseProxyText(HttpRequest* request, const std::string& text) {
    request->proxies = ParseProxyList(text);
    request->proxyRefusal.clear();
    if (!request->proxies.empty()) return;
    for (const std::string& line : Split(text, "\n")) {
        if (Trim(line).empty()) continue;
        NodeInfo node;
        // The result is ignored on purpose of the fallback: whether or not the line parsed, the
        // node is asked for its reason, and a fixed text replaces an empty one so that the refusal
        // is never empty.
        ParseNodeLink(line, &node);
        request->proxyRefusal = node.RefusalText().empty() ? "proxy not usable" : node.RefusalText();
        return;
    }
}

namespace {

bool Cancelled(const HttpRequest& r) { return r.cancel && r.cancel->load(); }

// One exchange without redirects.
HttpResponse FetchOnce(const HttpRequest& req, const Url& url, const std::string& method, Deadline deadline) {
    HttpResponse resp;
    resp.finalUrl = url.Text();
    // Taken before dialling, so firstByteNs and totalNs include connecting, TLS and sending the
    // request.
    uint64_t start = NowNs();
    std::unique_ptr<Stream> stream;
    std::string err;
    bool absoluteForm = false;
    std::string proxyAuth;
    if (req.proxies.empty()) {
        stream = Dial(nullptr, url.host, url.port, deadline, &err);
    } else {
        // The first proxy that yields a stream is used. A failure after that, in TLS or in the
        // exchange, ends the fetch without trying the next one.
        for (const NodeInfo& node : req.proxies) {
            if (Cancelled(req)) break;
            // Plain HTTP through an HTTP proxy goes in absolute form: some proxies allow
            // CONNECT only to the TLS port.
            if (url.scheme == "http" && (node.family == NodeFamily::Http || node.family == NodeFamily::Https)) {
                stream = ConnectToNode(node, deadline, &err);
                if (stream) {
                    absoluteForm = true;
                    // In this form the proxy reads the request itself, so the credentials travel
                    // in its head as Base64 of user, colon and password.
                    if (!node.user.empty() || !node.password.empty())
                        proxyAuth = "Proxy-Authorization: Basic " + EncodeBase64(node.user + ":" + node.password) + "\r\n";
                }
            } else {
                stream = Dial(&node, url.host, url.port, deadline, &err);
            }
            if (stream) break;
        }
    }
    if (!stream) {
        // An empty err means that the loop ended on a cancel before any attempt had left a reason.
        resp.error = err.empty() ? "cancelled" : err;
        return resp;
    }
    if (url.scheme == "https") {
        // The handshake names the target host and runs over whatever stream was opened, so behind
        // a proxy it is made with the target, through the tunnel.
        stream = StartTls(std::move(stream), url.host, deadline, &err);
        if (!stream) {
            resp.error = err;
            return resp;
        }
    }
    std::string head = method + " " + (absoluteForm ? url.Text() : url.target) + " HTTP/1.1\r\nHost: " +
                       url.HostHeader() + "\r\n";
    std::string lowerExtra = ToLower(req.extraHeaders);
    if (lowerExtra.find("user-agent:") == std::string::npos)
        head += "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36\r\n";
    if (lowerExtra.find("accept:") == std::string::npos) head += "Accept: */*\r\n";
    // With Connection: close the server may mark the end of a body by closing, which the read of 0
    // bytes below handles.
    head += "Accept-Encoding: identity\r\nConnection: close\r\n" + proxyAuth + req.extraHeaders;
    // A POST or PUT without a body still declares a length of 0, so that the server does not have
    // to guess whether one follows.
    if (!req.body.empty() || method == "POST" || method == "PUT") {
        head += "Content-Length: " + std::to_string(req.body.size()) + "\r\n";
        if (lowerExtra.find("content-type:") == std::string::npos)
            head += "Content-Type: application/x-www-form-urlencoded\r\n";
    }
    head += "\r\n";
    if (!stream->WriteText(head, deadline)) {
        resp.error = "write request: " + std::string(deadline.Passed() ? "i/o timeout" : "connection closed");
        return resp;
    }
    size_t sent = 0;
    while (sent < req.body.size()) {
        // Sending in pieces gives onSent and the cancel flag a turn between writes. onSent
        // receives the running total: a body of 150000 bytes reports 65536, 131072 and 150000.
        size_t chunk = std::min<size_t>(64 * 1024, req.body.size() - sent);
        if (!stream->Write(req.body.data() + sent, chunk, deadline)) {
            resp.error = "write body: " + std::string(deadline.Passed() ? "i/o timeout" : "connection closed");
            return resp;
        }
        sent += chunk;
        if (req.onSent && !req.onSent(sent)) break;
        if (Cancelled(req)) {
            resp.error = "cancelled";
            return resp;
        }
    }
    auto take = [&](const char* data, size_t n) -> bool {
        resp.bodyBytes += n;
        if (!req.discardBody) {
            // Tested before appending, so the kept body never exceeds maxBody: with a bound of
            // 4096 and 4000 bytes held, a piece of 100 is refused whole.
            if (resp.body.size() + n > req.maxBody) {
                resp.error = "response body too large";
                return false;
            }
            resp.body.append(data, n);
        }
        if (req.onData && !req.onData(data, n)) return false;
        if (Cancelled(req)) {
            resp.error = "cancelled";
            return false;
        }
        return true;
    };
    // A declared length beyond the ceiling fails at once, unless the body is not kept.
    HttpResponseParser parser(method == "HEAD", req.discardBody ? UINT64_MAX : static_cast<uint64_t>(req.maxBody));
    HttpResponseParser::State state = HttpResponseParser::State::Head;
    char buffer[32 * 1024];
    bool answered = false;
    while (state == HttpResponseParser::State::Head || state == HttpResponseParser::State::Body) {
        int n = stream->Read(buffer, sizeof buffer, deadline);
        if (n < 0) {
            resp.error = std::string(state == HttpResponseParser::State::Head ? "read response: " : "read body: ") +
                         (deadline.Passed() ? "i/o timeout" : "connection closed");
            break;
        }
        if (n == 0) {
            // The peer closed the stream; the parser decides whether the response was complete at
            // that point.
            state = parser.Finish();
            break;
        }
        if (!answered) resp.firstByteNs = NowNs() - start;
        answered = true;
        state = parser.Feed(buffer, static_cast<size_t>(n), take);
    }
    // Copied on failure too: a caller such as FetchSubscriptionRows tells a broken answer from a
    // failed connection by the status.
    resp.head = parser.Head();
    resp.status = parser.Status();
    if (state == HttpResponseParser::State::Failed) resp.error = parser.Error();
    if (!resp.error.empty()) return resp;
    resp.totalNs = NowNs() - start;
    resp.ok = true;
    return resp;
}

}  // namespace

HttpResponse HttpFetch(const HttpRequest& req) {
    if (!req.proxyRefusal.empty()) {
        HttpResponse refused;
        refused.error = req.proxyRefusal;
        return refused;
    }
    CancelScope scope(req.cancel);
    Deadline deadline = Deadline::In(req.timeoutMs);
    std::string current = req.url;
    std::string method = req.method.empty() ? "GET" : req.method;
    // A copy, because a redirect may drop the body for later hops while the caller's request stays
    // unchanged.
    HttpRequest working = req;
    // hop counts the redirects already followed: with maxRedirects at 5, up to six requests go
    // out. With 0, the first redirect is returned as an ordinary answer.
    for (int hop = 0;; ++hop) {
        Url url;
        if (!url.Parse(current)) {
            HttpResponse bad;
            bad.error = "unsupported URL: " + current.substr(0, 200);
            return bad;
        }
        // Stands inside the loop and before the connection, so a redirect to plain http is refused
        // before anything is sent there.
        if (req.httpsOnly && url.scheme != "https") {
            HttpResponse refused;
            refused.finalUrl = current;
            refused.error = (hop == 0 ? "not https: " : "redirect leaves https: ") + current.substr(0, 200);
            return refused;
        }
        HttpResponse resp = FetchOnce(working, url, method, deadline);
        bool redirect = resp.ok && (resp.status == 301 || resp.status == 302 || resp.status == 303 ||
                                    resp.status == 307 || resp.status == 308);
        std::string location = resp.Header("Location");
        if (!redirect || location.empty()) return resp;
        if (hop >= req.maxRedirects) {
            // The last answer is one more redirect: its status is not why the fetch failed. The
            // status stays, so that no caller takes it for a failure to connect and tries again.
            if (req.maxRedirects > 0) resp.error = kTooManyRedirects;
            return resp;
        }
        // A relative Location is resolved against the URL of this hop, not the first one. If that
        // gives nothing, the redirect itself is the answer.
        std::string next = ResolveUrl(url, location);
        if (next.empty()) return resp;
        current = next;
        // A 303 turns every method into GET, 301 and 302 only POST; 307 and 308 repeat the method
        // with its body. The body is cleared so that the GET carries neither content nor a length.
        if (resp.status == 303 || ((resp.status == 301 || resp.status == 302) && method == "POST")) {
            method = "GET";
            working.body.clear();
        }
    }
}

}  // namespace proxycore::net
