#pragma once
// What the speed-test server page and the subscription page decide, apart from the interface
// library: sort keys and comparators, the row bars' steps and their end, which URL edits are
// kept, what a copy puts on the clipboard and which channel the downloads go to. The pages
// draw; these take plain values and are tested as tables.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/speed_server.h"
#include "engine/subscription_item.h"

// ---- Sorting ----

// The sort key of the server table's header column (2 "distance", 3 "country", 4 "downurl",
// 5 "upurl"); "" for every other column, which sorts nothing.
const char* SpeedServerSortKey(int column);
// True when `a` goes before `b`: its key field compares greater (Compare) or smaller
// (CompareReverse) as a byte string. The distance is compared as text, so "100" goes before
// "20". A key the comparators do not know leaves every comparison false.
bool SpeedServerCompare(const SpeedServer& a, const SpeedServer& b, const std::string& key);
bool SpeedServerCompareReverse(const SpeedServer& a, const SpeedServer& b, const std::string& key);
// Sorts by `key`: with `descending` by SpeedServerCompare, else by SpeedServerCompareReverse.
// Empty entries go last; a key the comparators do not know leaves the list as it is.
void SortSpeedServers(std::vector<std::shared_ptr<SpeedServer>>& servers, bool descending, const std::string& key);

bool SubscriptionCompare(const SubscriptionItem& a, const SubscriptionItem& b);
bool SubscriptionCompareReverse(const SubscriptionItem& a, const SubscriptionItem& b);
void SortSubscriptions(bool descending, SubscriptionList& list);

// One header click: the key's own direction flag says how to sort, and is then inverted, so the
// first click on any column sorts ascending.
struct SortDirections {
    bool distance = false, country = false, downurl = false, upurl = false, url = false;
    // The flag of `key`; null for a key without one.
    bool* Of(const std::string& key);
};

// ---- Row bars ----

// A bar without a report for this long ends: a check or an import whose library never sends its
// final report must not keep its row busy for the rest of the run.
constexpr std::uint32_t StalledBarMs = 30000;

// When a row's bar last had a report; kept by the page per record.
struct BarWatch {
    float seenTarget = -1.0f;
    std::uint32_t since = 0;
};

// One frame of a row bar. `target` is what the reports set (the check or update progress),
// `shown` what the bar draws. While 0 < target <= 1 the bar is drawn and `shown` moves half the
// way up to the target; once it reaches 1, or the target reached 1 and `shown` 0.98, or no
// report came for StalledBarMs since the target last changed, both become 0. True while the
// bar is to be drawn this frame.
bool StepRowBar(float& shown, float& target, BarWatch& watch, std::uint32_t now);

// ---- Edits and copies ----

// A server URL field's edit replaces the stored URL only with a non-empty text that differs.
bool ShouldReplaceServerUrl(const std::string& edited, const std::string& stored);
// The clipboard text of a server: the download URL, and the upload URL after a ',' when it is
// not empty (the form the speed-test URL setting takes).
std::string SpeedServerCopyText(const SpeedServer& server);
// The server made by the add box: the text as both URLs; none for an empty text.
std::shared_ptr<SpeedServer> NewSpeedServer(const std::string& url);
// The subscription made by the add box: the text as URL, enabled; none for an empty text.
SubscriptionPtr NewSubscription(const std::string& url);

// ---- Channel ----

// The channel the subscription page downloads into and queues its jobs for: the channel whose
// list is shown, else the channel of the pane the settings were opened from while that pane is
// still open; 0 (none) otherwise. A settings pane itself has no channel.
std::int32_t SubscriptionTargetChannel(std::int32_t shownChannelId, std::int32_t sourcePaneChannelId,
                                       bool sourcePaneOpen);
