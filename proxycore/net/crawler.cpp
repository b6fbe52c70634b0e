/*
 * Crawls web pages breadth first from a start address, or from search result pages when the start
 * is plain text, and reports the links, e-mails and phone numbers found as result rows. Run seeds
 * a shared queue and blocks until its workers end; each worker takes a page, fetches it outside
 * the lock and queues the children that Admit accepts. The queue, the seen set and the counts are
 * shared under one lock, and the wake condition tells waiting workers of new pages, a pause change
 * or the end.
 */
#include "proxycore/net/crawler.h"

#include <algorithm>
#include <cctype>

#include "proxycore/net/events.h"
#include "proxycore/net/net_base.h"
#include "proxycore/net/http_client.h"
#include "proxycore/net/page_parse.h"

namespace proxycore::net {

namespace {

constexpr int kMaxThreads = 64;

// Letters, digits and -_.~ stay, a space becomes + and other bytes become % with two hex digits:
// "a b/c" gives "a+b%2Fc". The unsigned char keeps bytes above 127 valid for isalnum and two
// digits wide.
std::string UrlEncode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out.push_back(static_cast<char>(c));
        else if (c == ' ') out.push_back('+');
        else {
            char buf[4];
            snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::vector<std::string> Keywords(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& k : Split(text, ";")) {
        // Lower case because Admit searches a lowered URL. Blank parts are dropped, since an empty
        // keyword is found in every URL and as an exclude would refuse them all.
        std::string t = ToLower(Trim(k));
        if (!t.empty()) out.push_back(t);
    }
    return out;
}

}  // namespace

Crawler::~Crawler() { Stop(); }

// Pausing only keeps workers from taking new pages; a page already taken is finished and reported.
void Crawler::Pause(bool pause) {
    paused.store(pause);
    wake.notify_all();
}

// Returns without waiting for the workers. Waiting ones wake and leave, a fetch under way sees the
// flag through its cancel pointer, and pages still queued are not fetched.
void Crawler::Stop() {
    if (!running.load()) return;
    stopping.store(true);
    wake.notify_all();
}

// Pages are in the order they finished, failed ones included; the list stays until the next Run
// clears it.
std::string Crawler::FinishedUrls() const {
    std::lock_guard<std::mutex> guard(lock);
    std::string out;
    for (const std::string& u : finished) {
        if (!out.empty()) out += "\r\n";
        out += u;
    }
    return out;
}

// Called with the lock held. The page limit counts accepted URLs, seeds included, not fetched
// ones: with maxPages 1 only the start page is crawled. One include keyword is enough to pass, one
// exclude keyword refuses.
bool Crawler::Admit(const std::string& url) {
    if (static_cast<int>(seen.size()) >= options.maxPages) return false;
    if (seen.count(url)) return false;
    std::string lower = ToLower(url);
    if (!includes.empty()) {
        bool any = false;
        for (const auto& k : includes) any = any || lower.find(k) != std::string::npos;
        if (!any) return false;
    }
    for (const auto& k : excludes) {
        if (lower.find(k) != std::string::npos) return false;
    }
    seen.insert(url);
    return true;
}

// Joins the rows with 0x07 into one event. Workers call it after releasing the lock, so batches
// may go out in another order than their counts.
void Crawler::Send(const std::vector<std::string>& rows) {
    if (rows.empty() || !options.callback) return;
    std::string payload;
    for (const std::string& r : rows) {
        if (!payload.empty()) payload.push_back('\x07');
        payload += r;
    }
    SendEvent(options.callback, kEventResultBatch, -1, options.channelKey, payload);
}

bool Crawler::Run(const CrawlOptions& opts, const NetSettings& netSettings, const LinkExtractor& extractor) {
    bool expected = false;
    // One crawl at a time: a second call returns false and leaves the running crawl's options
    // alone.
    if (!running.compare_exchange_strong(expected, true)) return false;
    options = opts;
    options.threads = std::max(1, std::min(options.threads, kMaxThreads));
    options.maxPages = std::max(1, options.maxPages);
    options.maxPageBytes = std::max(4096LL, std::min(options.maxPageBytes, 64LL * 1024 * 1024));
    settings = netSettings;
    extract = extractor;
    stopping.store(false);
    paused.store(false);
    {
        std::lock_guard<std::mutex> guard(lock);
        queue.clear();
        seen.clear();
        finished.clear();
        active = 0;
        discovered = 0;
        done = 0;
        includes = Keywords(options.include);
        excludes = Keywords(options.exclude);
        startHost.clear();
        searchHost.clear();
        std::string start = Trim(options.start);
        Url url;
        if ((StartsWithNoCase(start, "http://") || StartsWithNoCase(start, "https://")) && url.Parse(start)) {
            startHost = url.host;
            // Seeds skip Admit, so the keywords do not apply to them, but they are marked seen so
            // that links back to them are not queued again.
            seen.insert(url.Text());
            queue.push_back({url.Text(), 0, 0});
        } else if (!start.empty() && options.searchResults > 0) {
            // Ten results a page, rounded up: 25 results give 3 pages with offsets 0, 10 and 20.
            int pages = (options.searchResults + 9) / 10;
            for (int i = 0; i < pages && i < 100; ++i) {
                std::string s = ReplaceAllText(settings.searchTemplate, "{q}", UrlEncode(start));
                s = ReplaceAllText(s, "{n}", std::to_string(i * 10));
                Url su;
                if (!su.Parse(s)) continue;
                searchHost = su.host;
                // A template without {n} gives the same URL for each page; only the first is
                // queued.
                if (seen.insert(su.Text()).second) queue.push_back({su.Text(), 0, 0});
            }
        }
        discovered = static_cast<int>(queue.size());
    }
    // A worker that fails ends the crawl: the others would otherwise wait for its page forever.
    auto body = [this](int slot) {
        try {
            Worker(slot);
        } catch (...) {
            ReportThreadFailure("crawl worker");
            stopping.store(true);
            wake.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < options.threads; ++i) {
        try {
            workers.emplace_back(body, i);
        } catch (...) {
            break;  // out of threads: the ones made share the queue
        }
    }
    // Without a single thread the crawl runs on the calling thread.
    if (workers.empty()) body(0);
    for (auto& w : workers) w.join();
    busyWorkers.store(0);  // a failed worker left its count behind
    ResultRow last;
    last.channelId = options.channelId;
    last.url = Trim(options.start).substr(0, 2048);
    {
        std::lock_guard<std::mutex> guard(lock);
        last.c5 = std::to_string(done);
        last.c6 = std::to_string(discovered);
    }
    last.found = "finished";
    Send({last.Text()});
    running.store(false);
    return true;
}

void Crawler::Worker(int slot) {
    for (;;) {
        Page page;
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [&] {
                // An empty queue alone is not the end, as a page in progress may still add
                // children; the crawl is over when active is 0 too.
                return stopping.load() || (!paused.load() && !queue.empty()) || (queue.empty() && active == 0);
            });
            if (stopping.load() || (queue.empty() && active == 0)) {
                wake.notify_all();
                return;
            }
            page = queue.front();
            queue.pop_front();
            // Raised under the same lock as the pop, otherwise another worker could see an empty
            // queue with nobody active and leave early.
            ++active;
        }
        busyWorkers.fetch_add(1);
        ResultRow row;
        row.channelId = options.channelId;
        row.url = page.url.substr(0, 2048);
        row.index = std::to_string(slot);
        row.depth = std::to_string(page.depth);
        row.breadth = std::to_string(page.breadth);
        row.percent = "0";
        Send({row.Text()});

        HttpRequest req;
        req.url = page.url;
        UseProxyText(&req, options.proxyText);
        req.timeoutMs = std::max(1, std::min(options.timeoutSeconds, 600)) * 1000;
        req.maxBody = static_cast<size_t>(options.maxPageBytes);
        req.cancel = &stopping;
        HttpResponse resp;
        for (int a = 0; a < std::max(1, std::min(options.attempts, 5)); ++a) {
            resp = HttpFetch(req);
            // Any HTTP status ends the attempts, even an error such as 503; only a fetch without a
            // status is tried again.
            if (resp.status != 0 || stopping.load()) break;
        }
        std::vector<std::string> rows;
        std::vector<Page> children;
        row.percent = "100";
        if (!resp.ok || resp.status >= 400) {
            row.error = resp.ok ? "HTTP status " + std::to_string(resp.status) : resp.error;
        } else {
            std::vector<std::string> found;
            int kinds = options.kinds ? options.kinds : kFindLinks;
            if (kinds & kFindLinks) {
                for (auto& l : ExtractBodyLinks(resp.Header("Content-Type"), resp.body, extract)) found.push_back(l);
            }
            if (kinds & kFindEmails) {
                for (auto& m : FindEmails(resp.body)) found.push_back(m);
            }
            if (kinds & kFindPhones) {
                for (auto& p : FindPhones(resp.body)) found.push_back(p);
            }
            for (const std::string& f : found) {
                ResultRow r = row;
                r.found = f;
                rows.push_back(r.Text());
            }
            if (page.depth < options.depth) {
                Url base;
                // Links resolve against the address after redirects.
                base.Parse(resp.finalUrl);
                for (const std::string& href : FindHrefs(resp.body)) {
                    std::string next = ResolveUrl(base, href);
                    Url nu;
                    if (next.empty() || !nu.Parse(next)) continue;
                    if (!searchHost.empty() && nu.host == searchHost) continue;
                    if (options.sameHost && !startHost.empty() && nu.host != startHost) continue;
                    // Breadth counts host changes along the path: hosts a, b, b, a give 0, 1, 1,
                    // 2, so a limit of 1 drops the last. A limit of 0 means none.
                    int breadth = page.breadth + (nu.host != base.host ? 1 : 0);
                    if (options.breadth > 0 && breadth > options.breadth) continue;
                    children.push_back({nu.Text(), page.depth + 1, breadth});
                }
            }
        }
        {
            // Children are queued before active drops, in one locked step, so no worker sees a
            // false end.
            std::lock_guard<std::mutex> guard(lock);
            ++done;
            finished.push_back(page.url);
            for (const Page& c : children) {
                if (Admit(c.url)) {
                    queue.push_back(c);
                    ++discovered;
                }
            }
            row.c5 = std::to_string(done);
            row.c6 = std::to_string(discovered);
            --active;
        }
        // The page's own row goes ahead of its finds.
        rows.insert(rows.begin(), row.Text());
        Send(rows);
        busyWorkers.fetch_sub(1);
        wake.notify_all();
    }
}

}  // namespace proxycore::net
