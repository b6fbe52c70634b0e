/*
 * Turns the engine library's events into changes of nodes, channels, settings, progress items and
 * toasts. OnCoreEvent copies the event's texts and picks a handler by type. The handlers cut
 * fields separated by '\b', '\n' or '\x07' into records, mostly find the channel by its id or key,
 * and change a node only after finding it again under the channel's mutex, because lists may
 * change while a test runs. Result rows take a longer path: rows are stored, found texts become
 * nodes through the engine with no channel mutex held, and the new nodes join the channel under a
 * second lock.
 */
#include "engine/engine_events.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "common/ip_lookup.h"
#include "common/language_table.h"
#include "common/strings.h"
#include "engine/channel_manager.h"
#include "engine/decimal_ids.h"
#include "engine/engine_binding.h"
#include "engine/ip_info.h"
#include "engine/job_hooks.h"
#include "engine/job_queue.h"
#include "engine/node_import.h"
#include "engine/node_names.h"
#include "engine/node_text.h"
#include "engine/progress_sink.h"
#include "engine/shell_hooks.h"
#include "engine/speed_log.h"
#include "engine/speed_test_result.h"
#include "engine/subscription_update.h"
#include "settings/app_settings.h"
#include "settings/settings_file.h"

namespace {

// The progress item that a batch of tests shares. A report whose third field is this name belongs
// to a batch and is counted; under another name it is a single test.
const char* const kMainProgress = "mainprogress";
const char* const kChainTestTag = "TestChainedProxy";
// Arrives as the index of a subscription event and is passed on as the mode: found texts then go
// to the channel's foundTexts and no node is made.
constexpr std::int32_t kCollectMode = -998;
// Bound of the row number in ApplyResultRows. A row is appended there only while its number is at
// or past the end of progressRows, so that function cannot grow the list beyond 2000 entries.
constexpr std::size_t kMaxResultRows = 2000;
constexpr std::size_t kMaxResultUrlBytes = 259;
// Digit runs longer than any real measurement are read as this, so that a malformed event
// gives a large but finite value instead of an overflow.
constexpr double kNumberCap = 1e15;

// The engine start (GoInit) hands this callback to the library.
[[maybe_unused]] const bool callbackInstalled = (SetCoreEventCallback(OnCoreEvent), true);

std::mutex resultLookupMutex;  // held while a result batch looks its channel up
std::mutex speedReportMutex;   // guards speedStatus and speedDetail of the settings

// A field is "present" when it is digits only.
bool IsPresent(const std::string& text)
{
    return IsAllDigits(text);
}

// The value of a present field; 0 for any other text.
double Number(const std::string& text)
{
    if (!IsPresent(text)) return 0.0;
    double value = 0.0;
    for (char c : text) {
        // "123" runs through 1, 12 and 123. The cap is tested after each digit, so a long run of
        // digits leaves the loop early and the value stays finite.
        value = value * 10.0 + (c - '0');
        if (value >= kNumberCap) return kNumberCap;
    }
    return value;
}

// Clamps before the cast, because converting a double outside the range of int32 is undefined in
// C++. "3000000000" gives 2147483647; text that is not a number gives 0, and the result is never
// negative.
std::int32_t IntNumber(const std::string& text)
{
    double value = Number(text);
    return value >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(value);
}

// A percent field as a progress value 0..1.
float Fraction(const std::string& percent)
{
    // "45" gives 0.45, "250" is held at 1.0, and text that is not digits gives 0.
    return static_cast<float>(std::min(Number(percent), 100.0) / 100.0);
}

bool IsSuccessStatus(const std::string& status)
{
    // 204 (No Content) and 429 (Too Many Requests) count beside 200, so a rate-limited answer is a
    // success too.
    return status == "200" || status == "204" || status == "429";
}

// Milliseconds since Windows started, in 32 bits. The value wraps to 0 after about 49.7 days, so
// two ticks compare correctly only through their unsigned difference.
std::uint32_t Now()
{
    return GetTickCount();
}

std::string Text(int number)
{
    return GetText(number);
}

// Validity, speed and latency tests share this counter. It is raised for the final report of a
// batch test, also when the node has been deleted meanwhile.
void CountFinishedTest()
{
    GetSettings().FinishedTestCount.fetch_add(1);
}

// A report of the library's events: for "mainprogress", taken only by the job that handed the
// library its work, not by a job started after it was stopped.
void UpdateMainItem(int percent, const std::string& name, int index)
{
    GetProgressSink().UpdateProgressItem(percent, name, index, -1,
                                         name == kMainProgress ? ProgressReport::Library : ProgressReport::Worker);
}

// With `both` false the detail keeps its last text: an upload report replaces only the status, and
// an empty report clears the status while the download detail stays readable. OnSpeedEvent calls
// this while holding a channel's mutex, so code that holds speedReportMutex must not lock a
// channel.
void SetSpeedReport(const std::string& report, bool both)
{
    std::lock_guard<std::mutex> lock(speedReportMutex);
    GetSettings().speedStatus = report;
    if (both) GetSettings().speedDetail = report;
}

// The lists a test's tag names, in the order searched: the group of that name; for an empty
// name (or a group that no longer exists) the live list, and after it a group stored under the
// empty name, which the tag cannot tell from the live list. Called with the channel's mutex
// held.
std::vector<NodeList*> TaggedLists(Channel& channel, const std::string& groupName)
{
    if (!groupName.empty()) {
        auto group = channel.groups.find(groupName);
        // A group that exists is the only list searched. The pointers lead into the channel itself
        // and hold only as long as its mutex is held.
        if (group != channel.groups.end()) return {&group->second};
    }
    std::vector<NodeList*> lists = {&channel.nodes};
    if (groupName.empty()) {
        auto unnamed = channel.groups.find(std::string());
        if (unnamed != channel.groups.end()) lists.push_back(&unnamed->second);
    }
    return lists;
}

// Position of the first node with this id, or -1. Empty entries are skipped, and a negative id,
// which ParseDecimalId gives for text that is no id, matches nothing.
int FindNodePosition(const NodeList& list, std::int32_t id)
{
    if (id < 0) return -1;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] && list[i]->id == id) return static_cast<int>(i);
    return -1;
}

// The node a test's event names: found by the node id of the tag in the list the tag names,
// wherever it stands in that list now (nodes may have been added or removed since the test
// started); `index` then becomes its position. A negative index is no node's test. Called with
// the channel's mutex held.
NodePtr LookUpNode(Channel& channel, const EngineEventRecord& record, int& index)
{
    if (index < 0) return nullptr;
    const std::int32_t id = ParseDecimalId(record.f1);
    for (NodeList* list : TaggedLists(channel, record.f5)) {
        const int position = FindNodePosition(*list, id);
        if (position >= 0) {
            index = position;
            return (*list)[static_cast<std::size_t>(position)];
        }
    }
    return nullptr;
}

// True when the tag's channel and node fields are ids the program could have sent: only such a
// report is counted for a node that is gone.
bool NamesATest(const EngineEventRecord& record)
{
    return ParseDecimalId(record.f0) >= 0 && ParseDecimalId(record.f1) >= 0;
}

// Null when the text is no id or no channel has that id, so callers need only the one check for
// malformed events and closed channels alike.
ChannelPtr ChannelOf(const std::string& channelId)
{
    std::int32_t id = ParseDecimalId(channelId);
    return id < 0 ? nullptr : FindChannel(id);
}

// ---- Validity (-1, 1) ---------------------------------------------------------------------

// A node of unknown protocol that answered tells which one it speaks.
void AdoptAnsweringProtocol(ProxyNode& node, const std::string& detail)
{
    const std::string address = node.server + ":" + std::to_string(node.port);
    if (StartsWith(detail, "http://")) {
        node.type = 17, node.scheme = "http", node.link = "http://" + address;
    } else if (StartsWith(detail, "socks4")) {
        node.type = 13, node.scheme = "socks4", node.link = "socks4://" + address;
    } else if (StartsWith(detail, "socks5")) {
        node.type = 15, node.scheme = "socks5", node.link = "socks5://" + address;
    } else if (StartsWith(detail, "https://")) {
        node.type = 18, node.scheme = "https", node.link = "https://" + address;
    }
}

// Merges one validity report into the node. OnValidityEvent calls it with the channel's mutex held
// and only while testDone is 0; a percent of "100" sets testDone, after which further reports
// leave the node as it is.
void ApplyValidity(int type, ProxyNode& node, const EngineEventRecord& r)
{
    const float fraction = Fraction(r.f10);
    if (r.f10 == "100") {
        // The first unfinished report lifts peak from 0 to 0.01, so a peak of up to 0.01 means no
        // higher value was recorded; only then does the end of the test set it to 1.
        if (node.peak <= 0.01f) node.peak = 1.0f;
        node.testDone = 1;
        node.progress = 1.0f;
    } else {
        // Progress only rises here, because the pieces of one event are handled from the last to
        // the first and an earlier piece carries an older percent.
        if (fraction > node.progress) node.progress = fraction;
        if (node.peak <= 0.0f) node.peak = 0.01f;
    }
    // An empty or "0" status is no verdict yet and leaves globalweb alone.
    if (!r.f7.empty() && r.f7 != "0") {
        const bool success = IsSuccessStatus(r.f7);
        // One success is kept: 200 followed by 500 stays 1, and 500 followed by 204 turns from 0
        // to 1.
        node.globalweb = (node.globalweb == 1 || success) ? 1 : 0;
        if (r.f11 == "fragment" && success) node.fragmentOnly = 2;
        if (node.globalweb == 1) {
            node.testPhase = 255;
            if (node.scheme == "unknown") AdoptAnsweringProtocol(node, r.f11);
        }
    }
    // The first positive measurement wins and later ones do not replace it. The field is scaled by
    // 1e-6, so "85000000" is stored as 85.
    if (node.latency <= 0.0f && IsPresent(r.f8) && r.f8 != "0") {
        node.latency = static_cast<float>(Number(r.f8) * 1e-6);
        node.location.testTick = Now();
    }
    if (node.jitter <= 0.0f && IsPresent(r.f9) && r.f9 != "0") {
        node.jitter = static_cast<float>(Number(r.f9) * 1e-6);
        node.location.testTick = Now();
    }
    // Runs after the latency field has been read. -2 tells a test that ended without a latency
    // apart from a node that was not measured and still has 0.
    if (type == VerifyDone && r.f10 == "100" && node.latency <= 0.0f) {
        node.latency = -2.0f;
        node.location.testTick = Now();
    }
}

// The toast for a single test: one text for success, one for a failure without detail, otherwise
// the failure text with the detail behind it.
std::string VerdictText(const EngineEventRecord& r)
{
    if (IsSuccessStatus(r.f7)) return Text(354);
    if (r.f11.empty()) return Text(355);
    std::vector<std::string> parts;
    SplitString(r.f11, parts, ':');
    // With exactly one ':' only the part behind it is shown, so "dial:refused" shows "refused". A
    // detail with more colons does not give two parts and is shown whole.
    if (parts.size() == 2) return Text(353) + ": " + parts[1];
    if (r.f11 == "fragment") return Text(353);
    return Text(353) + ": " + r.f11;
}

// One event can carry several records, separated by '\x07'. Each is judged on its own: node found
// or not, test done or not, batch or single test.
void OnValidityEvent(int type, int index, const std::string& payload)
{
    std::vector<std::string> pieces;
    SplitString(payload, pieces, '\x07');
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
        EngineEventRecord r = ParseEngineEvent(piece->c_str());
        // ParseEngineEvent answers a malformed piece with an empty record, which ends here.
        if (r.f0.empty() || !IsPresent(r.f10)) continue;
        const bool final = type == VerifyDone && r.f10 == "100";
        const bool inBatch = r.f2 == kMainProgress;
        bool found = false;
        bool done = false;
        if (ChannelPtr channel = ChannelOf(r.f0)) {
            // The lock covers only the lookup and the change of the node. `found`, `done` and the
            // corrected `index` carry the outcome out, so the progress and toast calls below run
            // without the channel's mutex.
            std::lock_guard<std::mutex> lock(channel->mutex);
            if (NodePtr node = LookUpNode(*channel, r, index)) {
                found = true;
                if (node->testDone == 0) ApplyValidity(type, *node, r);
                done = node->testDone == 1;
            }
        }
        if (!found) {
            // The node was deleted or its channel closed while the test ran: the batch still
            // waits for this test's one final report, so it is counted all the same.
            if (final && inBatch && NamesATest(r)) {
                UpdateMainItem(100, kMainProgress, index);
                CountFinishedTest();
            }
            // A chain test's node is the chain builder's own and in no list: its verdict is
            // the only thing the user sees of the test.
            if (final && r.f3 == kChainTestTag) ShowToast(IsSuccessStatus(r.f7) ? Text(354) : Text(355));
            continue;
        }
        // Percents of a test still running change only the node; the shared batch item moves once
        // the node's test is done.
        if (!done) continue;
        if (!inBatch && final) {
            SetProgressValue(100, std::to_string(index), payload, 0, false);
            ShowToast(VerdictText(r));
        }
        if (inBatch) {
            UpdateMainItem(IntNumber(r.f10), kMainProgress, index);
            if (final) {
                CountFinishedTest();
                if (r.f3 == kChainTestTag) ShowToast(IsSuccessStatus(r.f7) ? Text(354) : Text(355));
            }
        }
    }
}

// ---- Speed (5, 6, 7, 12) ------------------------------------------------------------------

std::string FormatMegabits(const char* format, double value)
{
    // Number stops at 1e15 and the callers scale by 1e-6, so the longest text is "1000000000.000",
    // well within the buffer.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// "[ <direction>:<amount>MB] <speed>:<rate>Mb/s"
std::string SpeedReport(int directionText, const EngineEventRecord& r)
{
    // With f7 "25000000" and f8 "80000000" the amount reads 25.000MB and the speed 80.000Mb/s. The
    // amount is left out when f7 is not a number.
    std::string part;
    if (IsPresent(r.f7)) part = " " + Text(directionText) + ":" + FormatMegabits("%0.03f", Number(r.f7) * 1e-6) + "MB";
    return part + " " + Text(115) + ":" + FormatMegabits("%0.03f", Number(r.f8) * 1e-6) + "Mb/s";
}

// Puts the phases of a speed test on one bar: what comes before the download takes 0 to 20, the
// download 20 to 60, the upload 60 to 100. Half of the download gives 50 / 100 * 40 + 20 = 40,
// half of the upload 80. `isType` tells whether the first argument is an event type or a node's
// testPhase, where 1 is download and 2 upload.
int SpeedPercent(int phaseOrType, const std::string& percent, bool isType)
{
    const double p = std::min(Number(percent), 100.0);
    // This event already carries the percent of the whole test, so it is not scaled into a phase.
    if (isType && phaseOrType == SpeedProgress) return static_cast<int>(p);
    if (phaseOrType == (isType ? SpeedDownload : 1)) return static_cast<int>(p / 100 * 40 + 20);
    if (phaseOrType == (isType ? SpeedUpload : 2)) return static_cast<int>(p / 100 * 40 + 60);
    return static_cast<int>(p / 100 * 20);
}

// A speed test of the connection itself (no node), started by the views.
void OnConnectionSpeedEvent(int type, int index, const std::string& payload, const EngineEventRecord& tag,
                            const EngineEventRecord& r)
{
    // A download report goes to status and detail, an upload report only to the status, so the
    // detail still shows the download while the upload runs.
    if (type == SpeedDownload && IsPresent(r.f8)) SetSpeedReport(SpeedReport(335, r), true);
    if (type == SpeedUpload && IsPresent(r.f8)) SetSpeedReport(SpeedReport(336, r), false);
    if (type == SpeedTestResult) {
        if (payload != "false" && !r.f11.empty()) {
            UpdateMainItem(100, tag.f2, index);
            // There is no node to store the result in. The scratch node only carries the parsed
            // values to FormatSpeedLog and is then dropped.
            ProxyNode scratch;
            ApplySpeedTestResult(r.f11, scratch);
            ShowToast(FormatSpeedLog(scratch));
        } else {
            ShowToast(Text(360));
        }
        SetSpeedReport(std::string(), false);
    }
    if (IsPresent(r.f10)) UpdateMainItem(SpeedPercent(type, r.f10, true), tag.f2, 0);
}

// The tag, which names channel, node, progress item and group, comes in `data`; the measurements
// come in `payload`. Both are '\b' records read by the same parser.
void OnSpeedEvent(int type, int index, const std::string& data, const std::string& payload, int length)
{
    EngineEventRecord tag = ParseEngineEvent(data.c_str());
    // Comes before everything else, so an event whose tag has no valid channel and node ids
    // changes no report, item or counter.
    if (!NamesATest(tag)) return;
    EngineEventRecord r = ParseEngineEvent(payload.c_str());
    const bool inBatch = tag.f2 == kMainProgress;
    // A negative index under the batch's name is the test of the connection itself, which has no
    // node to look up.
    if (index < 0 && inBatch) {
        OnConnectionSpeedEvent(type, index, payload, tag, r);
        return;
    }

    AppSettings& settings = GetSettings();
    // Toasts and the item's percent are collected under the channel's mutex and delivered after
    // its release, so neither call runs while the channel is locked.
    std::vector<std::string> toasts;
    bool found = false;
    int phasePercent = -1;  // item percent to report after the lock
    if (ChannelPtr channel = ChannelOf(tag.f0)) {
        std::lock_guard<std::mutex> lock(channel->mutex);
        if (NodePtr nodePtr = LookUpNode(*channel, tag, index)) {
            found = true;
            ProxyNode& node = *nodePtr;
            SpeedServer& server = node.speedServer;
            if (type == SpeedDownload) {
                if (IsPresent(r.f8)) {
                    server.downloadSpeed = static_cast<float>(Number(r.f8) * 1e-6);
                    SetSpeedReport(SpeedReport(335, r), true);
                }
                // Marks the end of the download phase: f8 is the final speed and f7 the amount
                // used, whose fraction is dropped by the cast, so "25900000" is stored as 25.
                if (StartsWith(r.f11, "dlspeed\n")) {
                    if (IsPresent(r.f8)) server.downloadSpeed = static_cast<float>(Number(r.f8) * 1e-6);
                    if (IsPresent(r.f7)) server.downloadUsed = static_cast<std::int32_t>(Number(r.f7) * 1e-6);
                    // Peak only rises during a phase, so it has to be cleared together with
                    // progress for the next phase to start from an empty bar.
                    node.progress = node.peak = 0.0f;
                    node.phaseTick = static_cast<std::int32_t>(Now());
                    server.location.resultTick = Now();
                }
                if (StartsWith(r.f11, "latency\n")) {
                    // In this record f7 carries the speed while f8 and f9 carry latency and
                    // jitter. The general branch above has already stored f8 as the speed, so this
                    // line must come after it to put the right value in place.
                    if (IsPresent(r.f7)) server.downloadSpeed = static_cast<float>(Number(r.f7) * 1e-6);
                    node.latency = static_cast<float>(Number(r.f8) * 1e-6);
                    node.jitter = static_cast<float>(Number(r.f9) * 1e-6);
                    node.progress = node.peak = 0.0f;
                    node.phaseTick = static_cast<std::int32_t>(Now());
                    node.location.testTick = Now();
                }
                // Set before the percent is handled below, because SpeedPercent chooses the bar's
                // section by this phase.
                node.testPhase = 1;
            } else if (type == SpeedUpload) {
                if (IsPresent(r.f8)) {
                    server.uploadSpeed = static_cast<float>(Number(r.f8) * 1e-6);
                    SetSpeedReport(SpeedReport(336, r), false);
                }
                if (StartsWith(r.f11, "ulspeed\n")) {
                    if (!r.f7.empty() && IsPresent(r.f8)) server.uploadSpeed = static_cast<float>(Number(r.f8) * 1e-6);
                    if (IsPresent(r.f7)) server.uploadUsed = static_cast<std::int32_t>(Number(r.f7) * 1e-6);
                    node.progress = node.peak = 0.0f;
                    node.phaseTick = static_cast<std::int32_t>(Now());
                    server.location.resultTick = Now();
                }
                node.testPhase = 2;
            } else if (type == SpeedTestResult) {
                // "false" as payload, or a record without its twelfth field, means the test gave
                // no result; the node then keeps its earlier log.
                if (payload != "false" && !r.f11.empty()) {
                    ApplySpeedTestResult(r.f11, node);
                    server.log = FormatSpeedLog(node);
                    if (!inBatch) toasts.push_back(server.log);
                } else if (!inBatch && ((settings.speedtestdown && server.downloadSpeed <= 0.0f) ||
                                        (settings.speedtestup && server.uploadSpeed <= 0.0f))) {
                    toasts.push_back(node.location.ip + " " + Text(360));
                }
                // Clears the running status line when a test ends; the detail keeps the last
                // download report.
                SetSpeedReport(std::string(), false);
                if (!r.f11.empty()) node.progress = node.peak = 1.0f;
                node.testPhase = 255;
                if (!inBatch) toasts.push_back(length > 0 && !server.log.empty() ? server.log : Text(360));
            }
            if (node.testPhase != 0 && IsPresent(r.f10)) {
                if (inBatch) phasePercent = SpeedPercent(node.testPhase, r.f10, false);
                // At "100" the bar keeps what the branches above gave it: 0 after a finished
                // phase, 1 after a result. Writing the percent here would undo that reset.
                if (r.f10 != "100") {
                    node.progress = Fraction(r.f10);
                    if (node.progress > node.peak) node.peak = node.progress;
                }
            }
        }
    }
    // A final result is counted also when its node or channel is gone, or the batch waits on.
    if (type == SpeedTestResult && inBatch) {
        UpdateMainItem(100, kMainProgress, index);
        CountFinishedTest();
    }
    if (found && phasePercent >= 0) UpdateMainItem(phasePercent, kMainProgress, index);
    for (const std::string& text : toasts) ShowToast(text);
}

// ---- Single results (-13, 13, 14, 16, 2) --------------------------------------------------

void OnNodeTestProgress(int index, const std::string& payload)
{
    EngineEventRecord r = ParseEngineEvent(payload.c_str());
    if (!IsPresent(r.f10) || !IsPresent(r.f0)) return;
    int timeoutMs = 9000;
    // f4 is the timeout in seconds that FormatTestTag wrote: "15" gives 15000 ms. The bound is
    // applied to the double, before the cast, so a long digit run cannot leave the range of int.
    // Without the field 9000 ms stands.
    if (IsPresent(r.f4)) timeoutMs = static_cast<int>(std::min(Number(r.f4) * 1000, static_cast<double>(INT32_MAX)));
    // A negative index has no node, so the percent goes to the unnamed progress display with its
    // timeout.
    if (index < 0) {
        SetProgressValue(IntNumber(r.f10), std::string(), std::string(), timeoutMs, false);
        return;
    }
    if (!IsPresent(r.f1)) return;
    ChannelPtr channel = ChannelOf(r.f0);
    if (!channel) return;
    std::lock_guard<std::mutex> lock(channel->mutex);
    if (NodePtr node = LookUpNode(*channel, r, index)) {
        // Progress follows the report directly and may fall here, while peak keeps the highest
        // value seen.
        node->progress = Fraction(r.f10);
        if (node->progress > node->peak) node->peak = node->progress;
    }
}

// Stores the result of a latency test, then ends its progress item. The last two steps run also
// when the channel or node was not found, so that a batch does not wait for a test that cannot
// report again.
void OnLatencyResult(int index, const std::string& payload)
{
    EngineEventRecord r = ParseEngineEvent(payload.c_str());
    if (!NamesATest(r)) return;
    if (ChannelPtr channel = ChannelOf(r.f0)) {
        const std::int32_t id = ParseDecimalId(r.f1);
        std::lock_guard<std::mutex> lock(channel->mutex);
        for (NodeList* tested : TaggedLists(*channel, r.f5)) {
            // Only the first list that holds the id is changed; the break below keeps the second
            // list untouched even if the same id stands there too.
            if (FindNodePosition(*tested, id) < 0) continue;
            NodeList& list = *tested;
            for (std::size_t i = 0; i < list.size(); ++i) {
                ProxyNode* node = list[i].get();
                if (node == nullptr || node->id != id) continue;
                // An empty or "0" field is no measurement. `index` becomes the node's present
                // position only with a usable latency, otherwise the event's own index is reported
                // below.
                if (IsPresent(r.f8) && r.f8 != "0") {
                    index = static_cast<int>(i);
                    node->latency = static_cast<float>(Number(r.f8) * 1e-6);
                }
                if (IsPresent(r.f9) && r.f9 != "0") node->jitter = static_cast<float>(Number(r.f9) * 1e-6);
                node->progress = node->peak = 1.0f;
                // The same mark as in ApplyValidity: finished, but without a latency.
                if (node->latency <= 0.0f) node->latency = -2.0f;
                node->location.testTick = Now();
            }
            break;
        }
    }
    // Counted also when the channel is gone: this is the test's one final report.
    UpdateMainItem(100, r.f2, index);
    // A test under another progress name ends its own item but does not touch the batch's counter.
    if (r.f2 == kMainProgress) CountFinishedTest();
}

void OnSpeedResultByKey(const std::string& payload)
{
    EngineEventRecord r = ParseEngineEvent(payload.c_str());
    if (r.f1.empty()) return;
    ChannelManager& manager = GetChannelManager();
    // The event names a node key but no channel, so every channel is searched. The channel list is
    // locked first and each channel's mutex inside it; the same order is needed wherever both are
    // held. An early return added before UnlockChannels would have to unlock first.
    manager.LockChannels();
    for (const ChannelPtr& channel : GetChannelMap().Snapshot()) {
        std::lock_guard<std::mutex> lock(channel->mutex);
        // Searches the group the record names, or else the live list. front() leaves out the
        // second list TaggedLists may add for an empty name.
        for (const NodePtr& node : *TaggedLists(*channel, r.f5).front()) {
            if (!node || node->key != r.f1) continue;
            if (IsPresent(r.f8) && r.f8 != "0") {
                // Stored as a whole number: "85700000" is scaled to 85.7 and kept as 85.
                node->speedServer.latency = static_cast<std::int32_t>(Number(r.f8) * 1e-6);
                node->location.testTick = Now();
            }
            if (IsPresent(r.f9) && r.f9 != "0") {
                node->speedServer.jitter = static_cast<std::int32_t>(Number(r.f9) * 1e-6);
                node->location.testTick = Now();
            }
            if (IsPresent(r.f11)) {
                // Unlike the speeds in '\b' records of the other speed events, this one is stored
                // as it comes, without the factor 1e-6.
                node->speedServer.downloadSpeed = static_cast<float>(Number(r.f11));
                node->location.resultTick = Now();
            }
        }
    }
    manager.UnlockChannels();
}

void OnNodeExitIp(const std::string& payload)
{
    if (payload.size() <= 5) return;
    std::vector<std::string> parts;
    SplitString(payload, parts, '\n');
    // The payload must be exactly channel key, node key and address, one per line.
    if (parts.size() != 3) return;
    ChannelPtr channel = FindChannelByKey(parts[0]);
    if (!channel) return;
    // The database is read once, before the lock: the same address places every node.
    const int language = GetSettings().language;
    PlaceNames place;
    const bool placed = LookupIpPlace(IpDatabasePath(), parts[2], language, place);
    std::lock_guard<std::mutex> lock(channel->mutex);
    // Only the live list is searched, and every node in it with this key gets the address, not
    // just the first.
    for (const NodePtr& node : channel->nodes) {
        if (!node || node->key != parts[1]) continue;
        node->location.ip = parts[2];
        // When the database has no place for the address, only the address changes and the place
        // fields keep their values.
        if (placed) {
            node->location.code = place.code;
            node->location.country = place.country;
            node->location.region = place.region;
            node->location.city = place.city;
        }
        // Comes last so that the name is built from the node with its new address and place.
        BuildNodeDisplayName(*node, language);
    }
}

void OnNodeIpInfo(const std::string& payload, int length, void* buffer)
{
    if (buffer == nullptr || length <= 4) return;
    // `buffer` is taken as the node itself, with no lookup and no lock. Whoever hands it to the
    // library must keep that node alive, and unused by other threads, until the event has been
    // handled.
    ProxyNode& node = *static_cast<ProxyNode*>(buffer);
    // The longest dotted IPv4 text has 15 characters, so only a shorter payload than 16 can be a
    // bare address; anything else is parsed as a full description.
    if (length < 16 && IsIPv4Address(payload)) node.location.ip = payload;
    else ParseIpInfo(payload, node.location);
    LookupIpLocation(node.location, GetSettings().language);
}

// ---- Speed-test server checks (-8, 8) ------------------------------------------------------

void OnServerCheckProgress(int index, const std::string& payload)
{
    if (!IsPresent(payload) || index < 0) return;
    AppSettings& settings = GetSettings();
    std::lock_guard<std::mutex> lock(settings.listLock);
    // The list may have changed since the check began, so the index is tested again under the
    // lock; an empty entry is passed over.
    if (static_cast<std::size_t>(index) >= settings.speedServers.size()) return;
    if (auto& server = settings.speedServers[static_cast<std::size_t>(index)])
        server->checkProgress = Fraction(payload);
}

void OnServerCheckResult(int index, const std::string& data, const std::string& payload)
{
    std::vector<std::string> parts;
    SplitString(data, parts, '\n');
    // `data` is the progress name and the server's URL on two lines. The server is found by that
    // URL rather than by index, so the result still lands on it after the list was reordered.
    if (parts.size() != 2) return;
    // Ends the item before the payload is looked at, so a check that failed without a number still
    // finishes its bar.
    if (parts[0] == kMainProgress) UpdateMainItem(100, kMainProgress, index);
    if (!IsPresent(payload)) return;
    // Any positive number gives 1, "0" gives 2.
    const std::int32_t stop = Number(payload) > 0 ? 1 : 2;
    AppSettings& settings = GetSettings();
    std::lock_guard<std::mutex> lock(settings.listLock);
    for (auto& server : settings.speedServers)
        if (server && server->url == parts[1]) server->stop = stop;
}

// ---- Result rows (-11, 15, 11) -------------------------------------------------------------

// Applies result rows to their channel and returns the found texts to import (collect mode
// keeps them in the channel instead). Called with the channel's mutex held.
std::string ApplyResultRows(Channel& channel, const std::vector<std::string>& lines, std::int32_t mode)
{
    std::string collected;
    // Rows are handled from the last to the first. The newest progress of a URL is therefore
    // stored first, and older rows of the same URL cannot lower it.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->empty()) continue;
        TestResultRecord row = ParseResultLine(*line);
        std::int32_t n = ParseDecimalId(row.s1);
        // Drops rows without a usable number before they touch counters or lists.
        if (n < 0 || static_cast<std::size_t>(n) >= kMaxResultRows) continue;
        std::int32_t* counters = channel.resultCounters;
        // The first two counters only rise, so rows arriving out of order cannot move them back;
        // the third takes the value of each row that stands at 100.
        if (IsPresent(row.s5) && IntNumber(row.s5) > counters[0]) counters[0] = IntNumber(row.s5);
        if (IsPresent(row.s6) && IntNumber(row.s6) > counters[1]) counters[1] = IntNumber(row.s6);
        if (!row.s7.empty() && row.s8 == "100" && IsPresent(row.s7)) counters[2] = IntNumber(row.s7);
        if (counters[1] >= 1) {
            const std::int64_t total = static_cast<std::int64_t>(counters[1]) + counters[2];
            // Counters of 30, 50 and 10 give 30 * 100 / (50 + 10) = 50 percent. The sum and
            // product are 64-bit because each counter may be as large as INT32_MAX, and the test
            // above keeps the divisor from being 0.
            UpdateMainItem(static_cast<int>(static_cast<std::int64_t>(counters[0]) * 100 / total), kMainProgress, 0);
        }
        if (IsPresent(row.s8) && row.s8 != "0") row.progress = static_cast<float>(Number(row.s8) * 0.01);
        const std::size_t slot = static_cast<std::size_t>(n);
        if (slot < channel.progressRows.size()) {
            TestResultRecord& stored = channel.progressRows[slot];
            // The same URL in the slot only raises its progress. Another URL takes the slot over,
            // except for the closing "finished" row, which stands for no URL of its own.
            if (stored.s2 == row.s2) {
                if (row.progress > stored.progress) stored.progress = row.progress;
            } else {
                row.tick = Now();
                if (row.s10 != "finished") stored = row;
            }
        } else {
            row.tick = Now();
            channel.progressRows.push_back(row);
        }
        if (!row.s9.empty()) {
            std::vector<std::string> parts;
            SplitString(row.s9, parts, ':');
            // Go reports an expired deadline with this text; it is shortened behind its first
            // part. The change reaches errorRows and urlResults only, as the progress row was
            // stored above.
            if (parts.size() == 2 && parts[1] == "context deadline exceeded") row.s9 = parts[0] + ":timout";
            channel.errorRows.push_back(row);
            // One entry per URL, overwritten by each row with an error. As rows run from last to
            // first, the earliest such row of the batch is the one that remains.
            channel.urlResults[row.s2] = row;
        }
        if (!row.s10.empty()) {
            // Collect mode keeps every text as it is, the word "finished" included; whoever reads
            // foundTexts has to expect it.
            if (mode == kCollectMode) {
                channel.foundTexts.push_back(row.s10);
            } else if (row.s10 == "finished") {
                // The closing row ends every bar, also those of URLs that never reported 100.
                for (TestResultRecord& stored : channel.progressRows) stored.progress = 1.0f;
                UpdateMainItem(100, kMainProgress, 0);
            } else {
                collected += row.s10 + "\n";
            }
        }
    }
    return mode == kCollectMode ? std::string() : collected;
}

// Nodes made from found texts, before they join their channel.
struct ImportedNodes {
    NodeList nodes;          // every node the engine described, with or without server
    std::int32_t count = 0;  // nodes with a server
};

// The node import of found texts, with every engine call made before the channel's mutex is
// taken: the callback must not hold a channel while it waits on the engine. A found text is
// never taken as a file name: it comes from the network.
ImportedNodes MakeImportedNodes(std::string text, const Channel& channel, const std::string& source)
{
    ImportedNodes result;
    if (text.size() < 8) return result;
    // Removes one pair of enclosing quotes, so that the engine sees the bare text.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    EngineBinding* engine = GetEngine();
    if (engine == nullptr) return result;
    const std::string answer = engine->Extracter(text, 3, std::string());
    std::vector<std::string> lines;
    // The engine's answer is split at '\x07' when it holds one, because its entries may then
    // contain line breaks; otherwise each line is an entry.
    SplitString(answer, lines, answer.find('\x07') != std::string::npos ? '\x07' : '\n');
    ProgressSink& progress = GetProgressSink();
    // The item expects one report per entry, and the loop reports each entry before it can be
    // skipped, so the bar reaches its end whatever the entries hold.
    progress.StartProgress(static_cast<int>(lines.size()), kMainProgress, std::string(), 0, channel.id, 120000);
    auto importOne = [&](const std::string& linkOrObject) {
        NodePtr node = CreateNodeFromLink(linkOrObject, nullptr, source, false);
        if (!node) return;
        // A node without a server still joins the list but is not counted; ApplyResultBatch uses
        // the count to decide whether old nodes may be replaced.
        result.nodes.push_back(node);
        if (!node->server.empty()) ++result.count;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        progress.UpdateProgressItem(100, kMainProgress, static_cast<int>(i), -1);
        const std::string& line = lines[i];
        if (line.size() < 5) continue;
        const std::size_t scheme = line.find("://");
        if (scheme != std::string::npos && scheme <= 12) {
            importOne(line);
            continue;
        }
        std::string list = engine->GetProxyMap(line);
        if (list.size() <= 10) continue;
        // The outer brackets go so that CutObjectTexts receives the bare sequence of objects.
        if (list.front() == '[' && list.back() == ']') list = list.substr(1, list.size() - 2);
        for (const std::string& object : CutObjectTexts(list)) importOne(object);
    }
    return result;
}

// Compares the channel itself and not only its id, so a new channel that has taken over the id of
// a closed one does not pass.
bool IsRegistered(const ChannelPtr& channel)
{
    return FindChannel(channel->id) == channel;
}

// The first row's channel id speaks for the whole batch; the ids of later rows are not compared
// with it.
ChannelPtr LookUpResultChannel(const TestResultRecord& first)
{
    if (!IsPresent(first.s0)) return nullptr;
    std::lock_guard<std::mutex> lock(resultLookupMutex);
    return ChannelOf(first.s0);
}

// How the new nodes of a result batch join their channel.
enum class JoinRule {
    Append,          // every new node is appended
    SkipKnownLinks,  // nodes whose link the channel already holds are left out
    ReplaceSource,   // the channel's nodes of the same source give way, if anything came in
};

// Rows, then the import of what they found, then the new nodes joined to the channel. True
// when nodes were added.
bool ApplyResultBatch(const ChannelPtr& channel, const std::vector<std::string>& lines, const std::string& source,
                      std::int32_t mode, JoinRule rule)
{
    std::string collected;
    {
        // The first of two locked stretches. The mutex is released for the import, which waits on
        // the engine, so nothing read from the channel here may be relied on in the second
        // stretch.
        std::lock_guard<std::mutex> lock(channel->mutex);
        collected = ApplyResultRows(*channel, lines, mode);
    }
    ImportedNodes imported;
    if (!collected.empty()) imported = MakeImportedNodes(collected, *channel, source);
    if (imported.nodes.empty()) return false;
    std::string engineLinks;
    std::int32_t added = 0;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        // A channel closed meanwhile keeps what it had; the new nodes are dropped with it.
        if (!IsRegistered(channel)) return false;
        NodeList& nodes = channel->nodes;
        std::string activeLink;
        // Old nodes go only when at least one new node has a server. An answer that yielded none
        // leaves the nodes of that source in place.
        if (rule == JoinRule::ReplaceSource && imported.count > 0) {
            // The active mark would vanish with the replaced nodes, so its link is remembered and
            // the mark is set again on the first node with that link below. If the new answer no
            // longer holds the link, no node is marked.
            for (const NodePtr& node : nodes)
                if (node && node->active == 1) activeLink = node->link;
            const std::size_t before = nodes.size();
            nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                                       [&](const NodePtr& node) { return node && node->source == source; }),
                        nodes.end());
            if (nodes.size() != before) ++channel->liveListChanges;
        }
        std::unordered_set<std::string> known;
        if (rule == JoinRule::SkipKnownLinks)
            for (const NodePtr& node : nodes)
                if (node) known.insert(node->link);
        for (const NodePtr& node : imported.nodes) {
            // The insertion fails for a link the channel holds and also for one already taken from
            // this batch, so duplicates within the batch are dropped as well.
            if (rule == JoinRule::SkipKnownLinks && !known.insert(node->link).second) continue;
            nodes.push_back(node);
            // Only nodes with a server are handed to the engine and counted as added.
            if (!node->server.empty()) {
                engineLinks += node->link + "\n";
                ++added;
            }
        }
        if (!activeLink.empty()) {
            for (const NodePtr& node : nodes) {
                if (node && node->link == activeLink) {
                    node->active = 1;
                    break;
                }
            }
        }
    }
    // Both threads are started after the mutex is released, with the engine's links gathered while
    // it was held.
    if (added > 0) GetChannelManager().StartNodeLocationThread(channel);
    if (!engineLinks.empty()) GetChannelManager().StartAddNodeThread(GetChannelEngineKey(*channel), std::move(engineLinks));
    return added > 0;
}

// Ends the progress item and the waiting fetches first, then tells about an answer without nodes
// or imports its rows. The bookkeeping comes before the returns, so a failed download completes it
// too.
void OnSubscriptionResult(int index, const std::string& data, const std::string& payload)
{
    UpdateMainItem(100, kMainProgress, index);
    // The data names the channel and the URL ("id\nurl"); a failed download answers no rows, and
    // its item's bar still ends.
    std::vector<std::string> named;
    SplitString(data, named, '\n');
    const std::string dataChannel = !named.empty() ? named[0] : std::string();
    const std::string dataUrl = named.size() >= 2 ? named[1] : std::string();
    const std::string reason = named.size() >= 3 ? named[2] : std::string();
    std::vector<std::string> lines;
    SplitString(payload, lines, '\x07');
    TestResultRecord first = lines.empty() ? TestResultRecord() : ParseResultLine(lines[0]);
    // The id in `data` is preferred, because a failed download has no rows to take it from.
    const std::string channelText = IsPresent(dataChannel) ? dataChannel : first.s0;
    if (IsPresent(channelText))
        for (const SubscriptionPtr& item : TakeSubscriptionFetches(ParseDecimalId(channelText), index, dataUrl))
            if (item) item->targetProgress = 1.0f;
    const bool broughtNothing = lines.empty() || !IsPresent(first.s0);
    // A fetch of job 32's batch is told with the batch, once all its results are in.
    const bool batched = IsPresent(channelText) &&
                         NoteSubscriptionResult(ParseDecimalId(channelText), index, dataUrl, broughtNothing, reason);
    if (broughtNothing) {
        // The preview of the import pop-up shows what it collected, nothing included.
        if (index != kCollectMode && IsPresent(channelText) && !batched) {
            const std::int32_t channelId = ParseDecimalId(channelText);
            if (channelId >= 0 && FindChannel(channelId)) TellSubscriptionEmpty(dataUrl, reason, channelId);
        }
        return;
    }
    ChannelPtr channel = LookUpResultChannel(first);
    if (!channel) return;
    TellSubscriptionCut(payload, channel->id);
    // The import preview (collect mode) never touches the channel's nodes.
    const JoinRule rule = index != kCollectMode && payload.size() > 10 ? JoinRule::ReplaceSource : JoinRule::Append;
    // When nodes were added, their location thread is already running. The rest starts it for a
    // channel that got nothing new but still has nodes.
    if (ApplyResultBatch(channel, lines, first.s2, index, rule)) return;
    bool hasNodes = false;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        hasNodes = !channel->nodes.empty();
    }
    if (hasNodes) GetChannelManager().StartNodeLocationThread(channel);
}

}  // namespace

// ---- Public ---------------------------------------------------------------------------------

std::string FormatTestTag(const std::string& channelId, std::int32_t nodeId, const std::string& progressName,
                          const std::string& tag, std::int32_t timeoutSeconds, const std::string& groupName)
{
    // Writes the six fields that ParseEngineEvent reads back as f0 to f5: channel id, node id,
    // progress name, tag, timeout and group. A name containing '\b' would shift the fields behind
    // it. Text beyond the buffer is cut from the end, so the group name suffers first.
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%s\b%d\b%s\b%s\b%d\b%s", channelId.c_str(), static_cast<int>(nodeId),
                  progressName.c_str(), tag.c_str(), static_cast<int>(timeoutSeconds), groupName.c_str());
    return buffer;
}

std::string SubscriptionCutMessage(std::int64_t held, std::int64_t kept)
{
    return LinksCutMessage(u8"订阅", "The subscription", held, kept);
}

void TellSubscriptionCut(const std::string& rows, std::int32_t channelId)
{
    if (rows.empty()) return;
    const std::size_t lastRow = rows.rfind('\x07');
    const TestResultRecord last = ParseResultLine(rows.substr(lastRow == std::string::npos ? 0 : lastRow + 1));
    // Rows are separated by '\x07', so there is one more row than separators, and a closing
    // "finished" row is no link. Five separators with such a row leave 5 kept; if the last row's
    // s6 says 8, the notice tells of 8 held and 5 kept.
    std::int64_t kept = static_cast<std::int64_t>(std::count(rows.begin(), rows.end(), '\x07')) + 1;
    if (last.s10 == "finished") --kept;
    const std::int64_t held = IsPresent(last.s6) ? IntNumber(last.s6) : 0;
    if (held > kept) ShowChannelToast(SubscriptionCutMessage(held, kept), channelId);
}

SubscriptionEmptyReason DescribeSubscriptionEmpty(const std::string& reason)
{
    const char* const kStatus = "HTTP status ";
    const char* const kTooLarge = "response body too large";
    if (reason.empty()) return {};
    // rfind from position 0 tests only the beginning of the text. "HTTP status 404" leaves "404"
    // for both languages.
    if (reason.rfind(kStatus, 0) == 0) {
        const std::string status = reason.substr(std::strlen(kStatus));
        return {u8"服务器答复 HTTP " + status, "the server answered HTTP " + status};
    }
    if (reason.rfind(kTooLarge, 0) == 0) {
        // The library names its bound in bytes ("...: over 33554432 bytes").
        const std::size_t over = reason.find("over ");
        std::string digits;
        // Reads the digits behind "over ". Without that word the loop starts at the end and
        // `digits` stays empty, which gives 0 bytes and the sentence without a bound.
        for (std::size_t i = over == std::string::npos ? reason.size() : over + 5;
             i < reason.size() && reason[i] >= '0' && reason[i] <= '9'; ++i)
            digits += reason[i];
        const std::int64_t bytes = IntNumber(digits);
        std::string bound = std::to_string(bytes) + " bytes";
        // Whole mebibytes are shown as MB: 33554432 / 1048576 gives "32 MB". Any other bound stays
        // in bytes, so no rounded number is told.
        if (bytes > 0 && bytes % (1024 * 1024) == 0) bound = std::to_string(bytes / (1024 * 1024)) + " MB";
        if (bytes > 0) return {u8"内容超过一次下载的上限 " + bound, "its body is larger than the " + bound + " one download takes"};
        return {u8"内容超过一次下载的上限", "its body is larger than one download takes"};
    }
    // Stands after the tests for fixed beginnings because it matches anywhere in the text.
    if (reason.find("timeout") != std::string::npos || reason.find("timed out") != std::string::npos)
        return {u8"请求超时", "the request timed out"};
    if (reason == "no proxy links found") return {u8"答复中没有链接", "its answer held no links"};
    if (reason.rfind("too many redirects", 0) == 0) return {u8"重定向次数过多", "it was redirected too many times"};
    // Another reason as the library gave it, bounded: it comes from the network's answer.
    const std::string told = ShortenUtf8(reason, 120);
    return {told, told};
}

std::string SubscriptionEmptyMessage(const std::string& url, const std::string& reason)
{
    const SubscriptionEmptyReason why = DescribeSubscriptionEmpty(reason);
    const std::string zhEnd = why.zh.empty() ? u8" 没有带来任何节点。" : u8" 没有带来任何节点：" + why.zh + u8"。";
    const std::string enEnd = why.en.empty() ? " brought no nodes." : " brought no nodes: " + why.en + ".";
    const std::string zhStart = u8"订阅 ";
    const std::string enStart = "The subscription ";
    // The address is told in both halves: enough of it to know the subscription, shortened so
    // that the whole notice fits the 519 bytes the corner notification keeps.
    const std::size_t fixed = zhStart.size() + zhEnd.size() + 1 + enStart.size() + enEnd.size();
    // The address appears twice, so each copy gets half of what is left: with 519 bytes and 219
    // fixed ones that is 150. The comparison comes first because the sizes are unsigned and the
    // subtraction would wrap around for a longer fixed text.
    const std::size_t room = fixed < kNoticeBytes ? (kNoticeBytes - fixed) / 2 : 0;
    const std::string shown = ShortenUtf8(url, std::min<std::size_t>(room, 200));
    return zhStart + shown + zhEnd + "\n" + enStart + shown + enEnd;
}

std::string SubscriptionBatchMessage(const std::vector<SubscriptionFailure>& failures)
{
    // A batch in which only one subscription brought nothing reads as that one's own notice.
    if (failures.size() == 1) return SubscriptionEmptyMessage(failures[0].name, failures[0].reason);
    // Grouped by what the user reads as the reason, in the order the reasons first came.
    std::vector<std::pair<SubscriptionEmptyReason, std::vector<std::string>>> groups;
    for (const SubscriptionFailure& failure : failures) {
        const SubscriptionEmptyReason why = DescribeSubscriptionEmpty(failure.reason);
        // Grouped by the English wording and not by the raw reason, so different texts that both
        // mean a timeout fall into one group.
        auto same = std::find_if(groups.begin(), groups.end(),
                                 [&why](const auto& group) { return group.first.en == why.en; });
        if (same == groups.end()) same = groups.insert(groups.end(), {why, {}});
        same->second.push_back(ShortenUtf8(failure.name, 40));
    }
    // The first `shown` names, group by group, and how many more there are.
    auto build = [&groups, &failures](std::size_t shown) {
        std::string zh = u8"以下订阅没有带来任何节点：";
        std::string en = "These subscriptions brought no nodes: ";
        std::size_t taken = 0;
        for (const auto& group : groups) {
            std::string zhNames, enNames;
            for (const std::string& name : group.second) {
                if (taken == shown) break;
                ++taken;
                zhNames += (zhNames.empty() ? u8"“" : u8"、“") + name + u8"”";
                enNames += (enNames.empty() ? "\"" : ", \"") + name + "\"";
            }
            // Names are handed out group by group, so a group that got none means that the limit
            // is reached and the later groups would be empty too.
            if (zhNames.empty()) break;
            zh += zhNames + (group.first.zh.empty() ? std::string() : u8"：" + group.first.zh) + u8"；";
            en += enNames + (group.first.en.empty() ? std::string() : ": " + group.first.en) + "; ";
        }
        const std::size_t more = failures.size() - taken;
        if (more > 0) {
            zh += u8"另有 " + std::to_string(more) + u8" 个；";
            en += "and " + std::to_string(more) + " more; ";
        }
        // The last separator becomes the full stop.
        zh.resize(zh.size() - std::strlen(u8"；"));
        // Both halves end in a separator here, since either a name or the count of the rest was
        // written last. With an empty list it is the heading's own colon that gives way.
        en.resize(en.size() - 2);
        return zh + u8"。\n" + en + ".";
    };
    // Starting with no names gives a message that exists in any case. Names are then added one at
    // a time, and the last version within the limit is kept: if 5 of 12 fit, it ends with "and 7
    // more".
    std::string message = build(0);
    for (std::size_t shown = 1; shown <= failures.size(); ++shown) {
        std::string more = build(shown);
        if (more.size() > kNoticeBytes) break;
        message = std::move(more);
    }
    return message;
}

void TellSubscriptionEmpty(const std::string& url, const std::string& reason, std::int32_t channelId)
{
    ShowChannelToast(SubscriptionEmptyMessage(url, reason), channelId);
}

// Null, a text of two characters or fewer, or fewer than six fields give an empty record, so
// callers recognise a bad event by its empty f0 or f10. Missing fields after the sixth stay empty,
// and those past the twelfth are dropped.
EngineEventRecord ParseEngineEvent(const char* text)
{
    EngineEventRecord record;
    if (text == nullptr) return record;
    std::string whole(text);
    if (whole.size() <= 2) return record;
    std::vector<std::string> fields;
    SplitString(whole, fields, '\b');
    if (fields.size() < 6) return record;
    std::string* slots[12] = {&record.f0, &record.f1, &record.f2, &record.f3, &record.f4,  &record.f5,
                              &record.f6, &record.f7, &record.f8, &record.f9, &record.f10, &record.f11};
    for (std::size_t i = 0; i < 12 && i < fields.size(); ++i) *slots[i] = std::move(fields[i]);
    return record;
}

TestResultRecord ParseResultLine(const std::string& line)
{
    TestResultRecord row;
    if (line.size() <= 2) return row;
    std::vector<std::string> f;
    SplitString(line, f, '\b');
    if (f.size() < 12) return row;
    // The second and third fields change places: the URL comes before the row number in the text,
    // but belongs in s2 and the number in s1.
    row.s0 = f[0], row.s2 = f[1], row.s1 = f[2], row.s3 = f[3], row.s4 = f[4], row.s5 = f[5];
    row.s6 = f[6], row.s7 = f[7], row.s8 = f[8], row.s9 = f[9], row.s10 = f[10], row.s11 = f[11];
    if (row.s2.size() > kMaxResultUrlBytes + 1) {
        // Back off to the start of a UTF-8 sequence so the cut never leaves half a character.
        std::size_t cut = kMaxResultUrlBytes;
        while (cut > 0 && (static_cast<unsigned char>(row.s2[cut]) & 0xC0) == 0x80) --cut;
        // If a three-byte character starts at 257, the bytes at 259 and 258 are continuation bytes
        // and the cut moves back to 257.
        row.s2.resize(cut);
    }
    // Everything from the first '%' is dropped. Row URLs and the source of a batch both come
    // through here, so they are still compared in the same form.
    std::size_t percent = row.s2.find('%');
    if (percent != std::string::npos) row.s2.resize(percent);
    return row;
}

// The whole text belongs to the channel of its first line, and the URL of that line becomes the
// source given to the new nodes.
void ParseResultBatch(const std::string& text, std::int32_t mode, bool skipKnownLinks)
{
    std::vector<std::string> lines;
    SplitString(text, lines, '\x07');
    if (lines.empty()) return;
    TestResultRecord first = ParseResultLine(lines[0]);
    ChannelPtr channel = LookUpResultChannel(first);
    if (!channel) return;
    ApplyResultBatch(channel, lines, first.s2, mode, skipKnownLinks ? JoinRule::SkipKnownLinks : JoinRule::Append);
}

// Null for no pane, for a pane whose channel is gone and for a channel without an active node; if
// several are marked, the first in list order is returned.
NodePtr FindActiveNode(const TabPane* pane)
{
    if (pane == nullptr) return nullptr;
    ChannelPtr channel = FindChannel(GetPaneChannelId(pane));
    if (!channel) return nullptr;
    for (const NodePtr& node : channel->nodes)
        if (node && node->active == 1) return node;
    return nullptr;
}

// Copies both texts under one lock, so the caller never sees the status of one report beside a
// half-written detail.
void GetSpeedReportTexts(std::string& status, std::string& detail)
{
    std::lock_guard<std::mutex> lock(speedReportMutex);
    status = GetSettings().speedStatus;
    detail = GetSettings().speedDetail;
}

extern "C" int CORVO_CDECL OnCoreEvent(int type, int index, const char* data, const char* payload, int length,
                                       void* buffer)
{
    // Once the program is quitting no event reaches a handler, so none works on channels or
    // settings while they are being taken down.
    if (IsQuitting()) return 0;
    // Null texts become empty ones here, so the handlers need no null check and work on copies
    // that do not depend on the library's memory.
    const std::string dataText = data != nullptr ? data : "";
    const std::string payloadText = payload != nullptr ? payload : "";
    switch (type) {
    case NodeTestProgress: OnNodeTestProgress(index, payloadText); break;
    case ResultBatch:
    // Mode -1 is not collect mode, so texts found in these rows become nodes of the channel.
    case ResultBatchAlt: ParseResultBatch(payloadText, -1); break;
    case ServerCheckProgress: OnServerCheckProgress(index, payloadText); break;
    case VerifyUpdate:
    case VerifyDone: OnValidityEvent(type, index, payloadText); break;
    case NodeIpInfo: OnNodeIpInfo(payloadText, length, buffer); break;
    case SpeedDownload:
    case SpeedUpload:
    case SpeedTestResult:
    case SpeedProgress: OnSpeedEvent(type, index, dataText, payloadText, length); break;
    case ServerCheckResult: OnServerCheckResult(index, dataText, payloadText); break;
    case SubscriptionResult: OnSubscriptionResult(index, dataText, payloadText); break;
    case LatencyResult: OnLatencyResult(index, payloadText); break;
    case SpeedResultByKey: OnSpeedResultByKey(payloadText); break;
    case NodeExitIp: OnNodeExitIp(payloadText); break;
    case MainProgress:
        if (IsPresent(payloadText)) UpdateMainItem(IntNumber(payloadText), kMainProgress, index);
        break;
    default: break;  // ReportLines and every other type
    }
    return 0;
}
