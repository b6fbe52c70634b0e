#pragma once
// The one callback through which the proxy core library reports results: tests, subscription
// downloads, crawls and server checks. Wire contract: an event text is fields separated by the
// byte 0x08, the first six echoing the test tag the program sent (FormatTestTag); several
// event texts or result lines may be joined by 0x07. Latencies arrive in nanoseconds, amounts
// in bytes, rates in bits per second, progress in percent. The library sends exactly one final
// event per request, also on error or time-out, and never calls back from inside a call.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_exports.h"
#include "engine/proxy_node.h"
#include "engine/test_result_record.h"

struct TabPane;

// Event types the callback handles; every other type is ignored.
enum EngineEventType : int {
    NodeTestProgress = -13,
    ResultBatch = -11,
    ServerCheckProgress = -8,
    VerifyUpdate = -1,
    VerifyDone = 1,
    NodeIpInfo = 2,
    SpeedDownload = 5,
    SpeedUpload = 6,
    SpeedTestResult = 7,
    ServerCheckResult = 8,
    ReportLines = 9,
    SubscriptionResult = 11,
    SpeedProgress = 12,
    LatencyResult = 13,
    SpeedResultByKey = 14,
    ResultBatchAlt = 15,
    NodeExitIp = 16,
    MainProgress = 17,
};

// One event text split into its twelve fields: f0 channel id, f1 node id, f2 progress-record
// name, f3 tag, f4 time-out in seconds, f5 group name (the echoed test tag); f7 HTTP status or
// bytes, f8 latency (ns) or rate (bits/s), f9 jitter (ns), f10 percent, f11 detail text.
struct EngineEventRecord {
    std::string f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11;
};

// The library's callback. Always 0; returns at once while the program quits.
extern "C" int CORVO_CDECL OnCoreEvent(int type, int index, const char* data, const char* payload,
                                       int length, void* buffer);

// "channelId 0x08 nodeId 0x08 progressName 0x08 tag 0x08 timeout 0x08 group", at most 1023
// bytes. The library echoes it as the first six fields of every event of the request. `group`
// names the list the node was tested in: empty for the channel's live list, else the group's
// name. The event finds the node by its id in that list, wherever it stands in it by then.
std::string FormatTestTag(const std::string& channelId, std::int32_t nodeId, const std::string& progressName,
                          const std::string& tag, std::int32_t timeoutSeconds, const std::string& groupName);

// Null, 2 characters or less, or fewer than 6 fields: an empty record.
EngineEventRecord ParseEngineEvent(const char* text);

// One crawl or subscription result row (fields 1 and 2 change places: s1 row index, s2 URL).
// Fewer than 12 fields: an empty record. The URL is cut to 259 bytes, never inside a UTF-8
// sequence, and before its first '%'.
TestResultRecord ParseResultLine(const std::string& line);

// Applies result rows joined by 0x07 to the channel named by the first row. `mode` -998
// collects found texts for the import preview; any other mode imports the found nodes, with
// `skipKnownLinks` only those whose link the channel does not hold yet.
void ParseResultBatch(const std::string& text, std::int32_t mode, bool skipKnownLinks = false);

// The word to the user when a subscription held more links than one fetch hands over: both
// numbers, in Chinese, then in English.
std::string SubscriptionCutMessage(std::int64_t held, std::int64_t kept);
// The library hands over a bounded number of a subscription's links, and every row of its
// answer carries how many the body held: when fewer arrived, the channel's pane says so, or
// each refresh would replace the nodes with the same first part without a word.
void TellSubscriptionCut(const std::string& rows, std::int32_t channelId);
// The word to the user when a subscription's fetch brought no rows: the address and the
// library's reason (an HTTP status, the body's bound, a time-out, no links in the answer, or
// any other reason as the library gave it), in Chinese, then in English; with no reason, that
// the subscription brought no nodes.
std::string SubscriptionEmptyMessage(const std::string& url, const std::string& reason);

// The bytes the corner notification keeps of a text: a notice longer than this is cut.
constexpr std::size_t kNoticeBytes = 519;
// The library's reason for a fetch that brought nothing, as the user reads it (Chinese and
// English, without a closing full stop); both empty when the library gave none.
struct SubscriptionEmptyReason {
    std::string zh, en;
};
SubscriptionEmptyReason DescribeSubscriptionEmpty(const std::string& reason);
// One subscription of a batch that brought nothing: its name and the library's reason.
struct SubscriptionFailure {
    std::string name;
    std::string reason;
};
// The one notice of a batch of fetches (all the subscriptions of a channel) for those that brought
// nothing: named by their names, grouped by reason, and "and N more" for the names that do not
// fit the notice's bytes; Chinese, then English. A batch with one such subscription is told as
// that subscription's own notice.
std::string SubscriptionBatchMessage(const std::vector<SubscriptionFailure>& failures);
// The channel's pane tells it, once per fetch; the channel keeps the nodes it had.
void TellSubscriptionEmpty(const std::string& url, const std::string& reason, std::int32_t channelId);

// The active node of the pane's channel, or null. The caller holds that channel's mutex while
// it looks and while it uses the node.
NodePtr FindActiveNode(const TabPane* pane);

// The two texts of the running speed test for display ("speedStatus", "speedDetail"), written
// by the callback and read by the interface under one lock.
void GetSpeedReportTexts(std::string& status, std::string& detail);
