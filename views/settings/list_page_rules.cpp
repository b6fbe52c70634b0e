/*
 * Holds the decisions of the two list pages as functions of plain values. A click on a server
 * column runs from column to key, from key to the SortDirections flag, and with both into the
 * sort, whose comparators pick the field through ServerField. StepRowBar is the one that works on
 * state: the caller keeps shown, target and watch per record and passes the same three each frame.
 * The rest check, build or choose single values.
 */
#include "views/settings/list_page_rules.h"

#include <algorithm>
#include <cstring>

namespace {

// The answer points into the server and lives no longer than it; null marks an unknown key, on
// which the sort and the comparators rely.
const std::string* ServerField(const SpeedServer& server, const std::string& key)
{
    if (key == "distance") return &server.distance;
    if (key == "country") return &server.location.country;
    if (key == "downurl") return &server.url;
    if (key == "upurl") return &server.url2;
    return nullptr;
}

// Zero-terminated byte order: a text with an embedded NUL compares as its part before it, as
// the stored texts are shown.
int CompareBytes(const std::string& a, const std::string& b)
{
    return std::strcmp(a.c_str(), b.c_str());
}

}  // namespace

const char* SpeedServerSortKey(int column)
{
    switch (column) {
    case 2: return "distance";
    case 3: return "country";
    case 4: return "downurl";
    case 5: return "upurl";
    default: return "";
    }
}

bool SpeedServerCompare(const SpeedServer& a, const SpeedServer& b, const std::string& key)
{
    const std::string* first = ServerField(a, key);
    const std::string* second = ServerField(b, key);
    return first != nullptr && second != nullptr && CompareBytes(*first, *second) > 0;
}

bool SpeedServerCompareReverse(const SpeedServer& a, const SpeedServer& b, const std::string& key)
{
    const std::string* first = ServerField(a, key);
    const std::string* second = ServerField(b, key);
    return first != nullptr && second != nullptr && CompareBytes(*first, *second) < 0;
}

void SortSpeedServers(std::vector<std::shared_ptr<SpeedServer>>& servers, bool descending, const std::string& key)
{
    // Every comparison would be false: an unstable sort could still shuffle the rows.
    if (ServerField(SpeedServer(), key) == nullptr) return;
    std::sort(servers.begin(), servers.end(),
              [&](const std::shared_ptr<SpeedServer>& a, const std::shared_ptr<SpeedServer>& b) {
                  // Null entries rank after all others and two nulls count as equal, since
                  // std::sort needs a strict order; neither pointer is read before this test.
                  if (!a || !b) return a && !b;
                  return descending ? SpeedServerCompare(*a, *b, key) : SpeedServerCompareReverse(*a, *b, key);
              });
}

bool SubscriptionCompare(const SubscriptionItem& a, const SubscriptionItem& b)
{
    return CompareBytes(a.url, b.url) > 0;
}

bool SubscriptionCompareReverse(const SubscriptionItem& a, const SubscriptionItem& b)
{
    return CompareBytes(a.url, b.url) < 0;
}

void SortSubscriptions(bool descending, SubscriptionList& list)
{
    std::sort(list.begin(), list.end(), [&](const SubscriptionPtr& a, const SubscriptionPtr& b) {
        if (!a || !b) return a && !b;
        return descending ? SubscriptionCompare(*a, *b) : SubscriptionCompareReverse(*a, *b);
    });
}

bool* SortDirections::Of(const std::string& key)
{
    if (key == "distance") return &distance;
    if (key == "country") return &country;
    if (key == "downurl") return &downurl;
    if (key == "upurl") return &upurl;
    if (key == "url") return &url;
    return nullptr;
}

bool StepRowBar(float& shown, float& target, BarWatch& watch, std::uint32_t now)
{
    // The target is written by other threads: one read decides this frame.
    const float reported = target;
    // Written as a negation so that NaN, too, counts as no bar.
    if (!(reported > 0.0f && reported <= 1.0f)) {
        watch = BarWatch();
        return false;
    }
    if (reported != watch.seenTarget) {
        watch.seenTarget = reported;
        watch.since = now;
    }
    // Halves the gap each frame and never moves back: shown 0.2 with a report of 0.6 gives 0.4,
    // then 0.5.
    if (shown > 0.0f && shown < 1.0f && reported > shown) shown += (reported - shown) / 2.0f;
    // Halving only creeps towards 1, so 0.98 is enough: from 0.5 the bar passes 0.75, 0.875,
    // 0.9375 and 0.96875 and ends at 0.984 on the fifth frame.
    const bool done = shown >= 1.0f || (reported >= 1.0f && shown >= 0.98f);
    // Unsigned difference: right across the tick count's wrap.
    const bool stalled = now - watch.since >= StalledBarMs;
    // The target is zeroed as well, so the next frame takes the early return instead of starting
    // the bar again.
    if (done || stalled) {
        shown = 0.0f;
        target = 0.0f;
        watch = BarWatch();
        // The finishing frame still draws the bar (full), as the rows always did.
        return done;
    }
    return true;
}

bool ShouldReplaceServerUrl(const std::string& edited, const std::string& stored)
{
    return !edited.empty() && edited != stored;
}

std::string SpeedServerCopyText(const SpeedServer& server)
{
    // URLs a and b give "a,b"; with no second URL the text is just "a".
    return server.url2.empty() ? server.url : server.url + "," + server.url2;
}

std::shared_ptr<SpeedServer> NewSpeedServer(const std::string& url)
{
    if (url.empty()) return nullptr;
    auto server = std::make_shared<SpeedServer>();
    server->url = url;
    server->url2 = url;
    return server;
}

SubscriptionPtr NewSubscription(const std::string& url)
{
    if (url.empty()) return nullptr;
    auto item = std::make_shared<SubscriptionItem>();
    item->url = url;
    item->enabled = 1;
    return item;
}

std::int32_t SubscriptionTargetChannel(std::int32_t shownChannelId, std::int32_t sourcePaneChannelId,
                                       bool sourcePaneOpen)
{
    // Shown 3 and source pane 7 give 3; shown 0 gives 7 while that pane is open and 0 once it is
    // closed.
    if (shownChannelId != 0) return shownChannelId;
    if (sourcePaneOpen && sourcePaneChannelId != 0) return sourcePaneChannelId;
    return 0;
}
