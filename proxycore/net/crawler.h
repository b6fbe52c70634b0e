#pragma once
// The crawler: fetches start pages (a web address, or the search result pages for some
// words), follows links to a depth and within limits, and reports the pages it works on, the
// errors and the texts it finds (share links, e-mail addresses, phone numbers) as result rows
// through the event callback. One crawl at a time; it can be paused, resumed and stopped.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_exports.h"
#include "proxycore/net/fetchers.h"
#include "proxycore/net/net_settings.h"
#include "proxycore/net/page_parse.h"

namespace proxycore::net {

enum CrawlKinds : int { kFindLinks = 1, kFindEmails = 2, kFindPhones = 4 };

struct CrawlOptions {
    EngineEventCallback callback = nullptr;
    std::string channelKey;
    std::string channelId;
    int kinds = 0;  // CrawlKinds; 0 finds share links
    std::string start;  // a web address, or search words
    std::string proxyText;
    std::string include;  // ';'-separated keywords a followed address must contain (one of)
    std::string exclude;  // ';'-separated keywords a followed address must not contain
    int timeoutSeconds = 12;
    int attempts = 3;
    bool sameHost = false;  // follow only links on the start page's host
    int depth = 3;          // links are followed from pages above this depth
    int threads = 10;
    int searchResults = 100;  // search result entries asked for when start is words
    int breadth = 0;          // host changes allowed along a path; 0 without limit
    int maxPages = 100000;
    long long maxPageBytes = 1000000;
};

class Crawler {
public:
    Crawler() = default;
    ~Crawler();

    // Runs a crawl on the calling thread's behalf and returns when it has ended (finished or
    // stopped); false at once when another crawl runs.
    bool Run(const CrawlOptions& options, const NetSettings& settings, const LinkExtractor& extract);
    bool Running() const { return running.load(); }
    bool Paused() const { return paused.load(); }
    void Pause(bool pause);
    void Stop();
    // The addresses fetched by the last or current crawl, one a line.
    std::string FinishedUrls() const;
    int Workers() const { return busyWorkers.load(); }

private:
    struct Page {
        std::string url;
        int depth;
        int breadth;
    };
    void Worker(int slot);
    bool Admit(const std::string& url);  // under lock
    void Send(const std::vector<std::string>& rows);

    CrawlOptions options;
    NetSettings settings;
    LinkExtractor extract;
    std::atomic<bool> running{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> stopping{false};
    std::atomic<int> busyWorkers{0};

    // Guards queue, seen, finished, active, discovered, done and startHost.
    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<Page> queue;
    std::set<std::string> seen;
    std::vector<std::string> finished;
    int active = 0;
    int discovered = 0;
    int done = 0;
    std::string startHost;
    std::string searchHost;
    std::vector<std::string> includes, excludes;
};

}  // namespace proxycore::net
