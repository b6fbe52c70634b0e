#include "proxycore/net/http_client.h"

#include <algorithm>
#include <cstring>

#include "proxycore/net/dialer.h"

namespace proxycore::net {

bool Url::Parse(const std::string& text) {
    std::string t = Trim(text);
    size_t sep = t.find("://");
    if (sep == std::string::npos || t.size() > 8192) return false;
    scheme = ToLower(t.substr(0, sep));
    if (scheme != "http" && scheme != "https") return false;
    std::string rest = t.substr(sep + 3);
    size_t slash = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, slash);
    target = slash == std::string::npos ? "/" : rest.substr(slash);
    size_t hash = target.find('#');
    if (hash != std::string::npos) target = target.substr(0, hash);
    if (target.empty() || target[0] != '/') target = "/" + target;
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    if (!SplitHostPort(authority, &host, &port)) {
        if (authority.empty() || authority.find(':') != std::string::npos) {
            // "[v6]" without port
            if (authority.size() > 2 && authority.front() == '[' && authority.back() == ']') {
                host = authority.substr(1, authority.size() - 2);
            } else {
                return false;
            }
        } else {
            host = authority;
        }
        port = scheme == "https" ? 443 : 80;
    }
    for (char c : host) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '\\') return false;
    }
    host = ToLower(host);
    return !host.empty();
}

std::string Url::HostHeader() const {
    bool defaultPort = (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
    if (defaultPort) return host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return JoinHostPort(host, port);
}

std::string Url::Text() const { return scheme + "://" + HostHeader() + target; }

std::string ResolveUrl(const Url& base, const std::string& refIn) {
    std::string ref = Trim(refIn);
    size_t hash = ref.find('#');
    if (hash != std::string::npos) ref = ref.substr(0, hash);
    if (ref.empty()) return {};
    if (StartsWithNoCase(ref, "http://") || StartsWithNoCase(ref, "https://")) {
        Url u;
        return u.Parse(ref) ? u.Text() : std::string();
    }
    if (ref.find(':') != std::string::npos && ref.find(':') < ref.find('/')) return {};  // mailto:, javascript:
    if (ref.compare(0, 2, "//") == 0) {
        Url u;
        return u.Parse(base.scheme + ":" + ref) ? u.Text() : std::string();
    }
    std::string path;
    if (ref[0] == '/') {
        path = ref;
    } else if (ref[0] == '?') {
        path = base.target.substr(0, base.target.find('?')) + ref;
    } else {
        std::string dir = base.target.substr(0, base.target.find('?'));
        dir = dir.substr(0, dir.rfind('/') + 1);
        path = dir + ref;
    }
    // Remove "." and ".." segments.
    std::string query;
    size_t q = path.find('?');
    if (q != std::string::npos) {
        query = path.substr(q);
        path = path.substr(0, q);
    }
    std::vector<std::string> out;
    for (const std::string& seg : Split(path, "/")) {
        if (seg == ".") continue;
        if (seg == "..") {
            if (out.size() > 1) out.pop_back();
            continue;
        }
        out.push_back(seg);
    }
    std::string joined;
    for (size_t i = 0; i < out.size(); ++i) joined += (i ? "/" : "") + out[i];
    if (path.size() > 1 && path.back() == '/' && (joined.empty() || joined.back() != '/')) joined += "/";
    if (joined.empty() || joined[0] != '/') joined = "/" + joined;
    return base.scheme + "://" + base.HostHeader() + joined + query;
}

std::string HttpResponse::Header(const std::string& name) const {
    std::string want = ToLower(name);
    for (const std::string& line : Split(head, "\n")) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (ToLower(Trim(line.substr(0, colon))) == want) return Trim(line.substr(colon + 1));
    }
    return {};
}

std::vector<NodeInfo> ParseProxyList(const std::string& text) {
    std::vector<NodeInfo> out;
    for (const std::string& line : Split(text, "\n")) {
        NodeInfo node;
        if (ParseNodeLink(line, &node) && node.Tunnelable()) out.push_back(node);
    }
    return out;
}

void UseProxyText(HttpRequest* request, const std::string& text) {
    request->proxies = ParseProxyList(text);
    request->proxyRefusal.clear();
    if (!request->proxies.empty()) return;
    for (const std::string& line : Split(text, "\n")) {
        if (Trim(line).empty()) continue;
        NodeInfo node;
        ParseNodeLink(line, &node);
        request->proxyRefusal = node.RefusalText().empty() ? "proxy not usable" : node.RefusalText();
        return;
    }
}

namespace {

class BodyReader {
public:
    BodyReader(Stream& s, std::string leftover, Deadline d) : stream(s), buffer(std::move(leftover)), deadline(d) {}
    // Up to max bytes into out; 0 at the end of the stream, -1 on error.
    int Read(char* out, size_t max) {
        if (used < buffer.size()) {
            size_t n = std::min(max, buffer.size() - used);
            memcpy(out, buffer.data() + used, n);
            used += n;
            return static_cast<int>(n);
        }
        return stream.Read(out, max, deadline);
    }
    bool ReadLine(std::string* line) {
        line->clear();
        char c;
        while (line->size() < 4096) {
            if (Read(&c, 1) != 1) return false;
            if (c == '\n') {
                if (!line->empty() && line->back() == '\r') line->pop_back();
                return true;
            }
            line->push_back(c);
        }
        return false;
    }

private:
    Stream& stream;
    std::string buffer;
    size_t used = 0;
    Deadline deadline;
};

bool Cancelled(const HttpRequest& r) { return r.cancel && r.cancel->load(); }

// One exchange without redirects.
HttpResponse FetchOnce(const HttpRequest& req, const Url& url, const std::string& method, Deadline deadline) {
    HttpResponse resp;
    resp.finalUrl = url.Text();
    uint64_t start = NowNs();
    std::unique_ptr<Stream> stream;
    std::string err;
    bool absoluteForm = false;
    std::string proxyAuth;
    if (req.proxies.empty()) {
        stream = Dial(nullptr, url.host, url.port, deadline, &err);
    } else {
        for (const NodeInfo& node : req.proxies) {
            if (Cancelled(req)) break;
            // Plain HTTP through an HTTP proxy goes in absolute form: some proxies allow
            // CONNECT only to the TLS port.
            if (url.scheme == "http" && (node.family == NodeFamily::Http || node.family == NodeFamily::Https)) {
                stream = ConnectToNode(node, deadline, &err);
                if (stream) {
                    absoluteForm = true;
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
        resp.error = err.empty() ? "cancelled" : err;
        return resp;
    }
    if (url.scheme == "https") {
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
    head += "Accept-Encoding: identity\r\nConnection: close\r\n" + proxyAuth + req.extraHeaders;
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
    // The head: read in blocks, the rest after the blank line starts the body.
    std::string raw;
    size_t headEnd = std::string::npos;
    char buffer[32 * 1024];
    while (headEnd == std::string::npos) {
        int n = stream->Read(buffer, sizeof buffer, deadline);
        if (n <= 0) {
            resp.error = n < 0 && deadline.Passed() ? "read response: i/o timeout" : "read response: connection closed";
            return resp;
        }
        if (raw.empty()) resp.firstByteNs = NowNs() - start;
        raw.append(buffer, static_cast<size_t>(n));
        headEnd = raw.find("\r\n\r\n");
        if (headEnd == std::string::npos && raw.size() > 64 * 1024) {
            resp.error = "response head too large";
            return resp;
        }
    }
    resp.head = raw.substr(0, headEnd + 4);
    std::vector<std::string> statusParts = Split(resp.head.substr(0, resp.head.find('\r')), " ");
    if (statusParts.size() < 2 || statusParts[0].compare(0, 5, "HTTP/") != 0 || !IsDigits(statusParts[1]) ||
        statusParts[1].size() != 3) {
        resp.error = "malformed HTTP response";
        return resp;
    }
    resp.status = std::stoi(statusParts[1]);
    BodyReader reader(*stream, raw.substr(headEnd + 4), deadline);
    bool chunked = ToLower(resp.Header("Transfer-Encoding")).find("chunked") != std::string::npos;
    std::string lengthText = resp.Header("Content-Length");
    long long length = (!chunked && IsDigits(lengthText) && lengthText.size() < 18) ? std::stoll(lengthText) : -1;
    bool noBody = method == "HEAD" || resp.status == 204 || resp.status == 304 || (resp.status >= 100 && resp.status < 200);
    if (noBody) length = 0;
    if (length >= 0 && static_cast<unsigned long long>(length) > req.maxBody && !req.discardBody) {
        resp.error = "response body too large";
        return resp;
    }
    bool stopped = false;
    auto take = [&](const char* data, size_t n) -> bool {
        resp.bodyBytes += n;
        if (!req.discardBody) {
            if (resp.body.size() + n > req.maxBody) {
                resp.error = "response body too large";
                return false;
            }
            resp.body.append(data, n);
        }
        if (req.onData && !req.onData(data, n)) {
            stopped = true;
            return false;
        }
        if (Cancelled(req)) {
            resp.error = "cancelled";
            return false;
        }
        return true;
    };
    auto readError = [&]() { resp.error = deadline.Passed() ? "read body: i/o timeout" : "read body: connection closed"; };
    if (chunked) {
        std::string line;
        for (;;) {
            if (!reader.ReadLine(&line)) { readError(); return resp; }
            line = Trim(line.substr(0, line.find(';')));
            if (line.empty() || line.size() > 15) { resp.error = "bad chunk size"; return resp; }
            unsigned long long size = std::stoull(line, nullptr, 16);
            if (size == 0) break;
            while (size > 0) {
                int n = reader.Read(buffer, static_cast<size_t>(std::min<unsigned long long>(size, sizeof buffer)));
                if (n <= 0) { readError(); return resp; }
                size -= static_cast<unsigned>(n);
                if (!take(buffer, static_cast<size_t>(n))) break;
            }
            if (stopped || !resp.error.empty()) break;
            reader.ReadLine(&line);
        }
    } else if (length >= 0) {
        unsigned long long left = static_cast<unsigned long long>(length);
        while (left > 0) {
            int n = reader.Read(buffer, static_cast<size_t>(std::min<unsigned long long>(left, sizeof buffer)));
            if (n <= 0) { readError(); return resp; }
            left -= static_cast<unsigned>(n);
            if (!take(buffer, static_cast<size_t>(n))) break;
        }
    } else {
        for (;;) {
            int n = reader.Read(buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0) { readError(); return resp; }
            if (!take(buffer, static_cast<size_t>(n))) break;
        }
    }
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
    HttpRequest working = req;
    for (int hop = 0;; ++hop) {
        Url url;
        if (!url.Parse(current)) {
            HttpResponse bad;
            bad.error = "unsupported URL: " + current.substr(0, 200);
            return bad;
        }
        HttpResponse resp = FetchOnce(working, url, method, deadline);
        bool redirect = resp.ok && (resp.status == 301 || resp.status == 302 || resp.status == 303 ||
                                    resp.status == 307 || resp.status == 308);
        std::string location = resp.Header("Location");
        if (!redirect || location.empty() || hop >= req.maxRedirects) return resp;
        std::string next = ResolveUrl(url, location);
        if (next.empty()) return resp;
        current = next;
        if (resp.status == 303 || ((resp.status == 301 || resp.status == 302) && method == "POST")) {
            method = "GET";
            working.body.clear();
        }
    }
}

}  // namespace proxycore::net
