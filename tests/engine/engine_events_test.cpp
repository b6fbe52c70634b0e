/*
 * Feeds hand-made event texts to the engine's event callback and checks what they change in
 * channels, nodes, settings, toasts and progress reports. An event text is a run of fields split
 * by \b, and several texts can be joined by \x07. The first six fields are the tag, which travels
 * with a test and lets the handler find the channel and node again; the later fields carry
 * results. FormatTestTag writes the tag and ParseEngineEvent reads it back. Events are fired on
 * the test's own thread, so their direct effects can be checked at once, while the subscription
 * tests also wait for threads the import starts.
 */
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/language_table.h"
#include "engine/decimal_ids.h"
#include "engine/engine_events.h"
#include "engine/shell_hooks.h"
#include "settings/app_settings.h"
#include "tests/engine/job_test_support.h"

namespace {

// The progress name of a batch. Final reports under this name raise FinishedTestCount; under an
// empty or another name the tests below expect no count.
const char* const kMain = "mainprogress";

// An event text: the test tag, then fields 6 to 11.
std::string EventText(const std::string& channelId, std::int32_t nodeId, const std::string& progressName,
                      const std::vector<std::string>& results, const std::string& tag = "",
                      const std::string& group = "")
{
    // The fixed 9 is field 4 of the tag. It comes back as a timeout of 9000 ms where a progress
    // value is passed on to the shell.
    std::string text = FormatTestTag(channelId, nodeId, progressName, tag, 9, group);
    for (const std::string& field : results) text += "\b" + field;
    return text;
}

// f6 .. f11: (unused, status or bytes, latency or rate, jitter, percent, detail)
std::vector<std::string> Results(const std::string& f7, const std::string& f8, const std::string& f9,
                                 const std::string& f10, const std::string& f11 = "")
{
    // Field 6 is left empty, so the first argument lands in field 7. Latency and jitter arrive in
    // millionths of the unit a node stores: 5000000 is read as 5.
    return {"", f7, f8, f9, f10, f11};
}

// Takes the payload before the data, the reverse of OnCoreEvent. Test events carry tag and results
// together in the payload; the speed phases carry results in the payload and the tag in the data.
int Fire(int type, int index, const std::string& payload, const std::string& data = "", void* buffer = nullptr)
{
    return OnCoreEvent(type, index, data.c_str(), payload.c_str(), static_cast<int>(payload.size()), buffer);
}

// Replaces the shell's toast and progress hooks with recorders and starts the finished count at 0,
// so a test can check the three outcomes of an event: node state, what the user is shown, and
// whether the batch counts it.
class EngineEventsTest : public DoubleTest {
protected:
    void SetUp() override
    {
        DoubleTest::SetUp();
        LoadLanguage(1);
        GetShellHooks().showToast = [this](const std::string& text, const std::string&) {
            std::lock_guard<std::mutex> lock(toastMutex);
            toasts.push_back(text);
        };
        hooks.hooks().setProgressValue = [this](int value, const std::string& name, const std::string& message,
                                                int timeoutMs, bool) {
            values.push_back({value, name, message, timeoutMs});
        };
        GetSettings().FinishedTestCount = 0;
    }
    void TearDown() override
    {
        // The hook captures this fixture and the hook table outlives it, so it has to be emptied
        // before the fixture is destroyed.
        GetShellHooks().showToast = nullptr;
        DoubleTest::TearDown();
    }
    std::vector<std::string> Toasts()
    {
        // Returns a copy made under the lock, so the caller can compare it without holding the
        // mutex.
        std::lock_guard<std::mutex> lock(toastMutex);
        return toasts;
    }
    int Finished() { return GetSettings().FinishedTestCount.load(); }

    struct Value {
        int value;
        std::string name, message;
        int timeoutMs;
    };
    ScopedJobHooks hooks;
    RecordingProgress progress;
    std::mutex toastMutex;
    std::vector<std::string> toasts;
    std::vector<Value> values;
};

// A record is filled only when the tag is complete. Five fields leave even f0 empty, six are
// enough, and fields after the twelfth are ignored. Five separators with nothing between them are
// a complete tag of empty fields.
TEST(TestTagTest, FormatAndParse)
{
    EXPECT_EQ(FormatTestTag("12", 34, "mainprogress", "globalwebtest", 9, "grp"),
              "12\b34\bmainprogress\bglobalwebtest\b9\bgrp");
    EXPECT_EQ(FormatTestTag("", -1, "", "", 0, ""), "\b-1\b\b\b0\b");
    // The tag is cut at 1023 bytes. Here the channel id alone is longer than that, so every later
    // field is lost.
    EXPECT_EQ(FormatTestTag(std::string(2000, 'a'), 1, "", "", 0, "").size(), 1023u);

    struct Case {
        const char* text;
        const char* f0;
        const char* f5;
        const char* f11;
    };
    const Case cases[] = {
        {"", "", "", ""},
        {"ab", "", "", ""},
        {"a\bb\bc\bd\be", "", "", ""},  // five fields
        {"a\bb\bc\bd\be\bf", "a", "f", ""},
        {"a\bb\bc\bd\be\bf\b6\b7\b8\b9\b10\b11", "a", "f", "11"},
        {"a\bb\bc\bd\be\bf\b6\b7\b8\b9\b10\b11\b12\b13", "a", "f", "11"},
        {"\b\b\b\b\b", "", "", ""},
    };
    for (const Case& c : cases) {
        EngineEventRecord r = ParseEngineEvent(c.text);
        EXPECT_EQ(r.f0, c.f0) << c.text;
        EXPECT_EQ(r.f5, c.f5) << c.text;
        EXPECT_EQ(r.f11, c.f11) << c.text;
    }
    // A null text is read like an empty one, not dereferenced.
    EXPECT_EQ(ParseEngineEvent(nullptr).f0, "");
}

TEST(TestTagTest, IdsFromTheTickCountStayReadable)
{
    // Past 2^31 ms of uptime (about 25 days) the tick count would give negative ids, which no
    // digits-only check of a job, tag or result row accepts.
    for (std::uint32_t tick : {0u, 1234u, 0x7fffffffu, 0x80000000u, 0x80000005u, 0xffffffffu}) {
        // The values sit on both sides of the sign bit: 0x7fffffff is the largest positive 32-bit
        // number, and 0x80000000 is the first that would turn negative.
        const std::int32_t id = NonNegativeId(tick);
        EXPECT_GE(id, 0) << tick;
        // The id must survive both ways it is read back: as decimal text alone, and as field 1 of
        // a formatted tag.
        EXPECT_EQ(ParseDecimalId(std::to_string(id)), id) << tick;
        EXPECT_EQ(ParseEngineEvent(FormatTestTag(std::to_string(id), id, "", "", 9, "").c_str()).f1,
                  std::to_string(id));
    }
    // The top bit is dropped and the rest kept, so 0x80000005 gives 5.
    EXPECT_EQ(NonNegativeId(0x80000005u), 5);
    EXPECT_GE(MakeChannelId(), 0);
    EXPECT_GE(NextNodeId(), 0);
}

TEST(ResultLineTest, FieldsAndUrlCuts)
{
    // Builds a row with id 7, the URL and row index 3, then filler named after its field number,
    // v3 to v11. With fields set to 11 the row is one short of complete.
    auto line = [](const std::string& url, int fields = 12) {
        std::string text = "7\b" + url + "\b3";
        for (int i = 3; i < fields; ++i) text += "\bv" + std::to_string(i);
        return text;
    };
    TestResultRecord row = ParseResultLine(line("http://a/b"));
    EXPECT_EQ(row.s0, "7");
    EXPECT_EQ(row.s1, "3");  // fields 1 and 2 change places
    EXPECT_EQ(row.s2, "http://a/b");
    EXPECT_EQ(row.s11, "v11");
    // A row needs all twelve fields; with eleven the whole record stays empty, the id included.
    EXPECT_EQ(ParseResultLine(line("http://a/b", 11)).s0, "");
    EXPECT_EQ(ParseResultLine("ab").s0, "");

    // A long URL is cut to 259 bytes, yet one of exactly 260 passes whole, so the limit and the
    // length after the cut differ by one.
    EXPECT_EQ(ParseResultLine(line(std::string(300, 'u'))).s2, std::string(259, 'u'));
    EXPECT_EQ(ParseResultLine(line(std::string(260, 'u'))).s2, std::string(260, 'u'));
    // The URL ends where the percent-encoded character begins, and the plain path after it goes
    // too.
    EXPECT_EQ(ParseResultLine(line("http://a/%E4%B8%AD/x")).s2, "http://a/");
    // A three-byte character across the 259-byte cut is dropped whole.
    const std::string wide = std::string(257, 'u') + "\xe4\xb8\xad" + std::string(40, 'v');
    EXPECT_EQ(ParseResultLine(line(wide)).s2, std::string(257, 'u'));
    // 256 + 3 bytes end exactly at 259, so the character stays. With 257 in front it would end at
    // 260, and a cut at 259 would leave two of its three bytes, which is broken UTF-8.
    const std::string fits = std::string(256, 'u') + "\xe4\xb8\xad" + std::string(40, 'v');
    EXPECT_EQ(ParseResultLine(line(fits)).s2, std::string(256, 'u') + "\xe4\xb8\xad");
}

// Three reports for one node arrive in one payload. The last piece is applied first, so its
// 333000000 becomes the latency 333 and the pieces before it do not replace it. Its 30 percent
// also stays, as the 20 and 10 that follow do not lower the progress.
TEST_F(EngineEventsTest, ValidityPiecesApplyFromLastToFirst)
{
    TestChannel channel(2);
    NodePtr node = channel.Node(1);
    const std::string id = channel.Id();
    std::string payload = EventText(id, node->id, kMain, Results("", "111000000", "", "10")) + "\x07" +
                          EventText(id, node->id, kMain, Results("", "222000000", "", "20")) + "\x07" +
                          EventText(id, node->id, kMain, Results("", "333000000", "", "30"));
    Fire(VerifyUpdate, 1, payload);
    ProxyNode after = channel.Copy(1);
    EXPECT_FLOAT_EQ(after.latency, 333.0f);  // the first applied (the last piece) wins
    EXPECT_FLOAT_EQ(after.progress, 0.3f);
    EXPECT_FLOAT_EQ(after.peak, 0.01f);
    EXPECT_EQ(after.testDone, 0);
    // VerifyUpdate is an interim report: it neither finishes the node nor raises the count.
    EXPECT_EQ(Finished(), 0);
}

// Follows one node through interim reports to its final one. A 200 sets globalweb, and the detail
// "fragment" marks the node with fragmentOnly 2. VerifyDone at 100 percent then closes the node,
// and after that its values are frozen.
TEST_F(EngineEventsTest, ValidityStatusFragmentAndFinalReport)
{
    TestChannel channel(1);
    NodePtr node = channel.Node(0);
    const std::string id = channel.Id();
    Fire(VerifyUpdate, 0, EventText(id, node->id, kMain, Results("200", "", "", "50", "fragment")));
    EXPECT_EQ(channel.Copy(0).fragmentOnly, 2);
    EXPECT_EQ(channel.Copy(0).globalweb, 1);
    EXPECT_EQ(channel.Copy(0).testPhase, 255);
    Fire(VerifyUpdate, 0, EventText(id, node->id, kMain, Results("503", "", "", "60")));
    EXPECT_EQ(channel.Copy(0).globalweb, 1);  // a later failure does not clear it

    Fire(VerifyDone, 0, EventText(id, node->id, kMain, Results("200", "", "", "100")));
    ProxyNode done = channel.Copy(0);
    EXPECT_EQ(done.testDone, 1);
    EXPECT_FLOAT_EQ(done.progress, 1.0f);
    EXPECT_FLOAT_EQ(done.latency, -2.0f);  // final report without a latency
    EXPECT_EQ(Finished(), 1);
    // Done: a further report changes the node no more, but a repeated final is counted again.
    Fire(VerifyDone, 0, EventText(id, node->id, kMain, Results("200", "5000000", "", "100")));
    EXPECT_FLOAT_EQ(channel.Copy(0).latency, -2.0f);
    EXPECT_EQ(Finished(), 2);

    // The first node is done and takes no more reports, so the case with latency and jitter needs
    // a fresh one.
    NodePtr second = TestChannel::MakeNode(9);
    {
        std::lock_guard<std::mutex> lock(channel.channel->mutex);
        channel.channel->nodes.push_back(second);
    }
    Fire(VerifyDone, 1, EventText(id, second->id, kMain, Results("204", "123456789", "2000000", "100")));
    EXPECT_FLOAT_EQ(channel.Copy(1).latency, 123.456789f);
    EXPECT_FLOAT_EQ(channel.Copy(1).jitter, 2.0f);
    auto items = progress.Named("item");
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back().count, 100);
    EXPECT_EQ(items.back().index, 1);
}

TEST_F(EngineEventsTest, UnknownSchemeTakesTheAnsweringProtocol)
{
    struct Case {
        const char* detail;
        int type;
        const char* link;
    };
    const Case cases[] = {
        {"socks5 ok", 15, "socks5://10.0.0.0:1000"},
        {"socks4a", 13, "socks4://10.0.0.0:1000"},
        {"http://x", 17, "http://10.0.0.0:1000"},
        {"https://x", 18, "https://10.0.0.0:1000"},
        {"other", 0, "vmess://node0"},
    };
    for (const Case& c : cases) {
        TestChannel channel(1);
        NodePtr node = channel.Node(0);
        // Set after the node is in the channel but before the event, since the scheme decides
        // whether the detail is used.
        node->scheme = "unknown";
        Fire(VerifyUpdate, 0, EventText(channel.Id(), node->id, kMain, Results("200", "", "", "40", c.detail)));
        EXPECT_EQ(channel.Copy(0).type, c.type) << c.detail;
        EXPECT_EQ(channel.Copy(0).link, c.link) << c.detail;
    }
}

// The node is found by its id in the list the tag names, wherever it stands there by now: an
// index past the list's end (nodes before it were removed while it was tested) no longer drops
// the result.
TEST_F(EngineEventsTest, LookupFindsTheNodeByIdInTheTaggedListOfTheExactChannel)
{
    TestChannel channel(3);
    NodePtr node = channel.Node(2);
    const std::string payload = EventText(channel.Id(), node->id, "", Results("200", "5000000", "", "40"));
    // The tag names a real node, but index -1 means the report belongs to none, so the latency
    // stays at its initial -1.
    Fire(VerifyUpdate, -1, payload);  // no node's test
    EXPECT_FLOAT_EQ(channel.Copy(2).latency, -1.0f);
    const std::string otherChannel =
        EventText(std::to_string(channel.channel->id + 1000), node->id, "", Results("200", "5000000", "", "40"));
    Fire(VerifyUpdate, 2, otherChannel);
    EXPECT_FLOAT_EQ(channel.Copy(2).latency, -1.0f);
    {
        std::lock_guard<std::mutex> lock(channel.channel->mutex);
        // Removing the first two nodes moves the tested one to position 0, while the event below
        // still carries index 2.
        channel.channel->nodes.erase(channel.channel->nodes.begin(), channel.channel->nodes.begin() + 2);
    }
    Fire(VerifyUpdate, 2, payload);  // index past the end of the list now
    // Read through the shared pointer, because position 2 no longer exists in the list.
    EXPECT_FLOAT_EQ(node->latency, 5.0f);

    // The group named in the tag is the list searched; the empty name is the live list, and
    // after it a group stored under the empty name.
    NodePtr grouped = TestChannel::MakeNode(3);
    NodePtr unnamed = TestChannel::MakeNode(4);
    {
        std::lock_guard<std::mutex> lock(channel.channel->mutex);
        channel.channel->groups["g"] = {grouped};
        channel.channel->groups[""] = {unnamed};
    }
    struct Case {
        NodePtr node;
        const char* group;
        bool applies;
    };
    const Case cases[] = {
        {grouped, "", false},   // not in the live list
        {grouped, "h", false},  // no such group: the live list
        {node, "g", false},     // not in the group named
        {grouped, "g", true},
        {unnamed, "", true},
    };
    // Both event types must use the same lookup, so each case runs once with a latency result and
    // once with an interim validity report.
    for (int type : {LatencyResult, VerifyUpdate}) {
        for (const Case& c : cases) {
            {
                std::lock_guard<std::mutex> lock(channel.channel->mutex);
                // Both fields are put back before each case. A latency left from the last case
                // would look like a hit, and a node marked done would take no report.
                c.node->latency = -1.0f;
                c.node->testDone = 0;
            }
            const std::string percent = type == LatencyResult ? "100" : "40";
            // Index 5 is past the end of each list here, so a result that arrives can only have
            // been placed by the node id.
            Fire(type, 5, EventText(channel.Id(), c.node->id, "", Results("", "7000000", "", percent), "", c.group));
            std::lock_guard<std::mutex> lock(channel.channel->mutex);
            EXPECT_FLOAT_EQ(c.node->latency, c.applies ? 7.0f : -1.0f)
                << "type " << type << ", group \"" << c.group << "\"";
        }
    }
}

// What counts as final depends on the event type: VerifyDone and LatencyResult at 100 percent, and
// SpeedTestResult. VerifyUpdate at 100 percent is not. The batch name is also needed, but neither
// the node nor the channel has to exist any more. The count runs 1, 1, 2, 3, 3 through the events
// below.
TEST_F(EngineEventsTest, FinalReportOfAVanishedNodeIsStillCounted)
{
    TestChannel channel(1);
    NodePtr node = channel.Node(0);
    const std::string id = channel.Id();
    {
        std::lock_guard<std::mutex> lock(channel.channel->mutex);
        channel.channel->nodes.clear();
    }
    Fire(VerifyDone, 0, EventText(id, node->id, kMain, Results("", "", "", "100")));
    EXPECT_EQ(Finished(), 1);
    Fire(VerifyUpdate, 0, EventText(id, node->id, kMain, Results("", "", "", "100")));  // not a final
    EXPECT_EQ(Finished(), 1);
    Fire(LatencyResult, 0, EventText(std::to_string(channel.channel->id + 99), node->id, kMain,
                                     Results("", "5000000", "", "100")));  // channel gone
    EXPECT_EQ(Finished(), 2);
    // A speed result has its tag in the data; the payload is just the word false for a failed
    // test.
    Fire(SpeedTestResult, 0, "false", EventText(id, node->id, kMain, {}));
    EXPECT_EQ(Finished(), 3);
    Fire(VerifyDone, 0, EventText(id, node->id, "single", Results("", "", "", "100")));  // not a batch's
    EXPECT_EQ(Finished(), 3);
}

// A final report with no progress name belongs to a test of a single node. It gives one toast and
// one progress value of 100 with the whole payload as its message, and leaves the batch count at
// 0.
TEST_F(EngineEventsTest, SingleValidityTestReportsItsVerdict)
{
    TestChannel channel(1);
    NodePtr node = channel.Node(0);
    struct Case {
        const char* status;
        const char* detail;
        std::string toast;
    };
    // The status picks the text: 200 gives 354, and 500 without a detail gives 355. A detail turns
    // the failure into text 353 followed by the reason after the colon, so "dial tcp:refused"
    // shows "refused". A detail without a colon is shown whole, but the word "fragment" is not
    // shown as a reason.
    const Case cases[] = {
        {"200", "", GetText(354)},
        {"500", "", GetText(355)},
        {"500", "dial tcp:refused", std::string(GetText(353)) + ": refused"},
        {"500", "fragment", GetText(353)},
        {"500", "eof", std::string(GetText(353)) + ": eof"},
    };
    for (const Case& c : cases) {
        // The case before has marked the node done, so it is opened again for the next final
        // report.
        node->testDone = 0;
        toasts.clear();
        values.clear();
        const std::string payload = EventText(channel.Id(), node->id, "", Results(c.status, "", "", "100", c.detail));
        Fire(VerifyDone, 0, payload);
        ASSERT_EQ(Toasts().size(), 1u) << c.detail;
        EXPECT_EQ(Toasts()[0], c.toast);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].value, 100);
        EXPECT_EQ(values[0].name, "0");
        EXPECT_EQ(values[0].message, payload);
    }
    EXPECT_EQ(Finished(), 0);

    toasts.clear();
    node->testDone = 0;
    // With the tag TestChainedProxy a 429 gets the same toast as the 200 above. The batch name
    // does not silence this toast, and the report is counted as well.
    Fire(VerifyDone, 0, EventText(channel.Id(), node->id, kMain, Results("429", "", "", "100"), "TestChainedProxy"));
    EXPECT_EQ(Toasts(), std::vector<std::string>{GetText(354)});
    EXPECT_EQ(Finished(), 1);
}

// The chain builder's test node is in no list and its row is -1: the final report of the test
// is still its verdict, counted once; earlier reports and other tags show nothing.
TEST_F(EngineEventsTest, ChainTestVerdictNeedsNoNodeInAList)
{
    TestChannel channel(2);
    // Only an id is drawn; no node with it is created, so a lookup by id cannot succeed.
    const std::int32_t testNode = NextNodeId();
    // The toast needs VerifyDone, 100 percent and the TestChainedProxy tag together; each of the
    // last three rows drops one of them. The last row is still counted, because the count does not
    // ask for the tag. An empty status is a failure, not a missing report.
    const struct {
        int type;
        const char* status;
        const char* percent;
        const char* tag;
        std::vector<std::string> toasts;
        int finished;
    } cases[] = {
        {VerifyDone, "204", "100", "TestChainedProxy", {GetText(354)}, 1},
        {VerifyDone, "429", "100", "TestChainedProxy", {GetText(354)}, 1},
        {VerifyDone, "500", "100", "TestChainedProxy", {GetText(355)}, 1},
        {VerifyDone, "", "100", "TestChainedProxy", {GetText(355)}, 1},
        {VerifyUpdate, "204", "100", "TestChainedProxy", {}, 0},
        {VerifyDone, "204", "50", "TestChainedProxy", {}, 0},
        {VerifyDone, "204", "100", "globalwebtest", {}, 1},
    };
    for (const auto& c : cases) {
        toasts.clear();
        GetSettings().FinishedTestCount = 0;
        Fire(c.type, -1, EventText(channel.Id(), testNode, kMain, Results(c.status, "", "", c.percent), c.tag));
        EXPECT_EQ(Toasts(), c.toasts) << c.status << " " << c.percent << " " << c.tag;
        EXPECT_EQ(Finished(), c.finished) << c.status << " " << c.percent << " " << c.tag;
    }
    // The channel's nodes are untouched by it.
    EXPECT_EQ(channel.Copy(0).testDone, 0);
    EXPECT_EQ(channel.Copy(1).globalweb, 0);
}

// The event says index 0 while the tagged node stands at position 2. The result and the progress
// item must both go to position 2, so the index is not trusted for either.
TEST_F(EngineEventsTest, LatencyResult)
{
    TestChannel channel(3);
    NodePtr node = channel.Node(2);
    Fire(LatencyResult, 0, EventText(channel.Id(), node->id, kMain, Results("", "123456789", "4500000", "100")));
    ProxyNode after = channel.Copy(2);
    EXPECT_FLOAT_EQ(after.latency, 123.456789f);
    EXPECT_FLOAT_EQ(after.jitter, 4.5f);
    EXPECT_FLOAT_EQ(after.progress, 1.0f);
    EXPECT_NE(after.location.testTick, 0u);
    EXPECT_EQ(Finished(), 1);
    auto items = progress.Named("item");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].index, 2);  // the node's position

    NodePtr silent = channel.Node(0);
    // A latency of 0 means no response and is stored as -2. The progress name is not the batch's,
    // so the item goes out under "other" and the count stays at 1.
    Fire(LatencyResult, 7, EventText(channel.Id(), silent->id, "other", Results("", "0", "", "100")));
    EXPECT_FLOAT_EQ(channel.Copy(0).latency, -2.0f);
    EXPECT_EQ(Finished(), 1);
    EXPECT_EQ(progress.Named("item").back().name, "other");
}

// Runs one node through download, upload and final result. The phase goes 1, 2, 255, and the
// handler keeps the speeds of both phases for the report texts until the final result clears them.
TEST_F(EngineEventsTest, SpeedPhasesWithANode)
{
    TestChannel channel(1);
    NodePtr node = channel.Node(0);
    // Speed events take the node from this tag in the data, so the tag part of each payload is
    // left blank.
    const std::string tag = EventText(channel.Id(), node->id, kMain, {});
    Fire(SpeedDownload, 0, EventText("", 0, "", Results("2000000", "8000000", "", "50", "dlspeed\nx")), tag);
    ProxyNode after = channel.Copy(0);
    EXPECT_FLOAT_EQ(after.speedServer.downloadSpeed, 8.0f);
    EXPECT_EQ(after.speedServer.downloadUsed, 2);
    EXPECT_EQ(after.testPhase, 1);
    EXPECT_FLOAT_EQ(after.progress, 0.5f);
    EXPECT_EQ(progress.Named("item").back().count, 40);  // 50 % of the download phase: 20 + 20

    Fire(SpeedUpload, 0, EventText("", 0, "", Results("3000000", "4000000", "", "25", "ulspeed\n")), tag);
    after = channel.Copy(0);
    EXPECT_FLOAT_EQ(after.speedServer.uploadSpeed, 4.0f);
    EXPECT_EQ(after.speedServer.uploadUsed, 3);
    EXPECT_EQ(after.testPhase, 2);
    // The download phase starts at 20 and spans 40, so it ends at 60. A quarter of the upload adds
    // 10, which gives 70.
    EXPECT_EQ(progress.Named("item").back().count, 70);

    std::string status, detail;
    GetSpeedReportTexts(status, detail);
    // The status shows the phase that is running, here the upload, while the detail still holds
    // the download speed from before.
    EXPECT_NE(status.find("4.000Mb/s"), std::string::npos) << status;
    EXPECT_NE(detail.find("8.000Mb/s"), std::string::npos) << detail;

    // The final JSON replaces what the phases measured: its 12.5 takes the place of the interim 8.
    const std::string json = R"({"server":{"url":"http://s/dl","dl_speed":12.5,"distance":42},"timestamp":1})";
    Fire(SpeedTestResult, 0, EventText("", 0, "", Results("", "", "", "100", json)), tag);
    after = channel.Copy(0);
    EXPECT_EQ(after.testPhase, 255);
    EXPECT_FLOAT_EQ(after.progress, 1.0f);
    EXPECT_EQ(after.speedServer.url, "http://s/dl");
    EXPECT_FLOAT_EQ(after.speedServer.downloadSpeed, 12.5f);
    EXPECT_NE(after.speedServer.log.find("12.500Mb/s"), std::string::npos) << after.speedServer.log;
    EXPECT_EQ(Finished(), 1);
    EXPECT_TRUE(Toasts().empty());  // batch results are not notified one by one
    GetSpeedReportTexts(status, detail);
    EXPECT_EQ(status, "");
}

// Index -1 and node id 0 stand for a test of the connection with no node. Interim speeds reach
// only the report texts and the progress item. A failure gets its own toast, since no node can
// show it, and it is not counted even under the batch name.
TEST_F(EngineEventsTest, SpeedOfTheConnectionItself)
{
    TestChannel channel(1);
    const std::string tag = EventText(channel.Id(), 0, kMain, {});
    Fire(SpeedDownload, -1, EventText("", 0, "", Results("", "16000000", "", "50")), tag);
    EXPECT_EQ(progress.Named("item").back().count, 40);
    std::string status, detail;
    GetSpeedReportTexts(status, detail);
    EXPECT_EQ(status, std::string(" ") + GetText(115) + ":16.000Mb/s");
    EXPECT_EQ(detail, status);
    Fire(SpeedTestResult, -1, "false", tag);
    EXPECT_EQ(Toasts(), std::vector<std::string>{GetText(360)});
    EXPECT_EQ(Finished(), 0);
    EXPECT_FLOAT_EQ(channel.Copy(0).speedServer.downloadSpeed, 0.0f);
}

// The same event goes two ways. With index 0 it sets the node's progress and peak, 35 giving 0.35.
// With index -1 it is passed to the shell as a plain value without a name, with the tag's 9 turned
// into 9000 ms.
TEST_F(EngineEventsTest, NodeProgressAndUnnamedRecord)
{
    TestChannel channel(1);
    NodePtr node = channel.Node(0);
    Fire(NodeTestProgress, 0, EventText(channel.Id(), node->id, "", Results("", "", "", "35")));
    EXPECT_FLOAT_EQ(channel.Copy(0).progress, 0.35f);
    EXPECT_FLOAT_EQ(channel.Copy(0).peak, 0.35f);
    Fire(NodeTestProgress, -1, EventText(channel.Id(), node->id, "", Results("", "", "", "70")));
    // A size of one also shows that the first event, which had a node, did not reach the shell
    // hook.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].value, 70);
    EXPECT_EQ(values[0].name, "");
    EXPECT_EQ(values[0].timeoutMs, 9000);
}

TEST_F(EngineEventsTest, SpeedByKeyExitIpAndIpInformation)
{
    TestChannel channel(2);
    NodePtr node = channel.Node(1);
    // The key travels in field 1.
    std::string payload = "0\b" + node->key + "\b\b\b\b\b\b\b7000000\b3000000\b\b25";
    Fire(SpeedResultByKey, 0, payload);
    EXPECT_EQ(channel.Copy(1).speedServer.latency, 7);
    EXPECT_EQ(channel.Copy(1).speedServer.jitter, 3);
    EXPECT_FLOAT_EQ(channel.Copy(1).speedServer.downloadSpeed, 25.0f);
    EXPECT_FLOAT_EQ(channel.Copy(0).speedServer.downloadSpeed, 0.0f);

    // Three lines: channel key, node key, address. The node is matched by key, so the other node
    // in the channel must stay without an address.
    Fire(NodeExitIp, 0, GetChannelKey(*channel.channel) + "\n" + node->key + "\n203.0.113.9");
    EXPECT_EQ(channel.Copy(1).location.ip, "203.0.113.9");
    EXPECT_EQ(channel.Copy(0).location.ip, "");
    Fire(NodeExitIp, 0, "x\n" + node->key + "\n198.51.100.1");  // unknown channel
    // With two parts there is no address. The event must be dropped, not clear the address already
    // stored.
    Fire(NodeExitIp, 0, GetChannelKey(*channel.channel) + "\n" + node->key);  // two parts
    EXPECT_EQ(channel.Copy(1).location.ip, "203.0.113.9");

    // NodeIpInfo writes straight into the node passed as the buffer, which belongs to the caller.
    // The payload may be a bare address or a JSON object; text too short for an address, or a null
    // buffer, changes nothing.
    ProxyNode target;
    Fire(NodeIpInfo, 0, "192.0.2.5", "", &target);
    EXPECT_EQ(target.location.ip, "192.0.2.5");
    Fire(NodeIpInfo, 0, R"({"ip":"192.0.2.6","city":"Town"})", "", &target);
    EXPECT_EQ(target.location.ip, "192.0.2.6");
    EXPECT_EQ(target.location.city, "Town");
    Fire(NodeIpInfo, 0, "1.2.3", "", &target);  // too short
    Fire(NodeIpInfo, 0, "192.0.2.7", "", nullptr);
    EXPECT_EQ(target.location.ip, "192.0.2.6");
}

// Progress finds its server by row index, but a result finds its servers by URL, so both entries
// with the shared URL get the verdict. A "1" is stored as stop 1 and a "0" as stop 2.
TEST_F(EngineEventsTest, SpeedServerChecks)
{
    AppSettings& settings = GetSettings();
    {
        // The lock is held only while the list is filled. std::mutex is not recursive, so a
        // handler that takes it on this thread would block if the test still held it.
        std::lock_guard<std::mutex> lock(settings.listLock);
        settings.speedServers.clear();
        for (const char* url : {"http://a", "http://shared", "http://shared"}) {
            auto server = std::make_shared<SpeedServer>();
            server->url = url;
            settings.speedServers.push_back(server);
        }
    }
    Fire(ServerCheckProgress, 1, "40");
    Fire(ServerCheckProgress, 3, "50");   // outside the list
    Fire(ServerCheckProgress, 0, "4x");   // not digits
    Fire(ServerCheckResult, 1, "1", "mainprogress\nhttp://shared");
    Fire(ServerCheckResult, 0, "0", "\nhttp://a");
    Fire(ServerCheckResult, 0, "abc", "\nhttp://a");  // not digits: unchanged
    Fire(MainProgress, 2, "64");
    std::lock_guard<std::mutex> lock(settings.listLock);
    EXPECT_FLOAT_EQ(settings.speedServers[1]->checkProgress, 0.4f);
    EXPECT_FLOAT_EQ(settings.speedServers[0]->checkProgress, 0.0f);
    EXPECT_EQ(settings.speedServers[0]->stop, 2);
    EXPECT_EQ(settings.speedServers[1]->stop, 1);
    EXPECT_EQ(settings.speedServers[2]->stop, 1);
    auto items = progress.Named("item");
    // One item comes from the result named mainprogress, with count 100 at row 1, and one from
    // MainProgress with 64. The result with an empty name sends none.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].count, 100);
    EXPECT_EQ(items[0].index, 1);
    EXPECT_EQ(items[1].count, 64);
    settings.speedServers.clear();
}

// A result row: channel id, URL, row index, then fields 3 to 11.
std::string Row(const std::string& channelId, const std::string& url, const std::string& index,
                const std::vector<std::string>& rest)
{
    std::string text = channelId + "\b" + url + "\b" + index;
    // Always adds nine fields, empty where rest is short, so a row has the twelve that
    // ParseResultLine demands.
    for (std::size_t i = 0; i < 9; ++i) text += "\b" + (i < rest.size() ? rest[i] : std::string());
    return text;
}

TEST_F(EngineEventsTest, ResultRowsOfACrawl)
{
    TestChannel channel;
    const std::string id = channel.Id();
    // fields 3..11: s3 s4 s5 s6 s7 s8 s9 s10 s11
    std::string batch = Row(id, "http://a", "0", {"", "", "3", "10", "", "40", "", "", ""}) + "\x07" +
                        Row(id, "http://b", "1", {"", "", "", "", "", "", "dial:context deadline exceeded"}) + "\x07" +
                        Row(id, "http://c", "2000", {"", "", "", "", "", "", "skipped"}) + "\x07\x07" +
                        Row(id, "http://a", "0", {"", "", "", "", "", "90"});
    Fire(ResultBatch, -1, batch);
    std::lock_guard<std::mutex> lock(channel.channel->mutex);
    ASSERT_EQ(channel.channel->progressRows.size(), 2u);
    EXPECT_EQ(channel.channel->progressRows[0].s2, "http://a");
    EXPECT_FLOAT_EQ(channel.channel->progressRows[0].progress, 0.9f);  // the larger of 90 and 40
    EXPECT_EQ(channel.channel->resultCounters[0], 3);
    EXPECT_EQ(channel.channel->resultCounters[1], 10);
    ASSERT_EQ(channel.channel->errorRows.size(), 1u);
    // The long timeout message is shortened after its prefix. The expected spelling is the exact
    // text that gets stored.
    EXPECT_EQ(channel.channel->errorRows[0].s9, "dial:timout");
    EXPECT_EQ(channel.channel->urlResults.count("http://b"), 1u);
    EXPECT_EQ(channel.channel->urlResults.count("http://c"), 0u);
}

// Adds a scripted engine for imports. Whatever text a subscription brings, the double extracts the
// same two links, new1 and new2, so the tests control the outcome through the old nodes and the
// row's fields.
class SubscriptionEventTest : public EngineEventsTest {
protected:
    void SetUp() override
    {
        EngineEventsTest::SetUp();
        // The engine extracts two links from the found text and describes each.
        engine().SetDefaultAnswer("GoExtracter", "vmess://new1\x07vmess://new2");
        engine().SetDefaultAnswer("GoGetmapstr", "server\b192.0.2.1\bport\b443");
    }
    void TearDown() override
    {
        // Let the location and engine-add threads the import started run out.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EngineEventsTest::TearDown();
    }
    NodePtr OldNode(TestChannel& channel, int i, const std::string& source, bool active)
    {
        NodePtr node = TestChannel::MakeNode(i);
        // Source and active flag are set before the node joins the list. The source ties a node to
        // its subscription and decides whether an update may remove it.
        node->source = source;
        node->active = active ? 1 : 0;
        std::lock_guard<std::mutex> lock(channel.channel->mutex);
        channel.channel->nodes.push_back(node);
        return node;
    }
    std::vector<std::string> Links(TestChannel& channel)
    {
        std::vector<std::string> links;
        std::lock_guard<std::mutex> lock(channel.channel->mutex);
        for (const NodePtr& node : channel.channel->nodes) links.push_back(node->link);
        return links;
    }
};

// Nodes whose source is the updated URL go, and the two new ones are added at the end; the node
// from the other source stays. The old active node has the link new2, so the new node with that
// link takes over the flag.
TEST_F(SubscriptionEventTest, NewNodesReplaceTheSubscriptionsOldOnes)
{
    TestChannel channel;
    const std::string url = "https://sub.example/list";
    OldNode(channel, 1, url, false);
    OldNode(channel, 2, "https://other.example", true);
    NodePtr oldActive = OldNode(channel, 3, url, true);
    oldActive->link = "vmess://new2";
    const std::string payload = Row(channel.Id(), url, "0", {"", "", "", "", "", "100", "", "vmess://found"});
    Fire(SubscriptionResult, 0, payload);
    EXPECT_EQ(Links(channel), (std::vector<std::string>{"vmess://node2", "vmess://new1", "vmess://new2"}));
    EXPECT_EQ(channel.Node(2)->active, 1);  // the active link stays active in its new node
    EXPECT_EQ(channel.Node(2)->source, url);
    // The new nodes are handed to the engine from another thread, so the two calls are waited for,
    // up to 3 seconds.
    EXPECT_TRUE(engine().WaitForCalls("GoAddChannelProxy", 2, 3000));
}

TEST_F(SubscriptionEventTest, FailedDownloadKeepsTheOldNodes)
{
    TestChannel channel;
    const std::string url = "https://sub.example/list";
    OldNode(channel, 1, url, false);
    // The double still extracts two links, but without a description no node can be made from
    // them. The old nodes may only go once there is something to replace them.
    engine().SetDefaultAnswer("GoGetmapstr", "");  // nothing the engine can describe
    Fire(SubscriptionResult, 0, Row(channel.Id(), url, "0", {"", "", "", "", "", "100", "", "garbage text"}));
    EXPECT_EQ(Links(channel), std::vector<std::string>{"vmess://node1"});
    // Here the row carries an error in field 9 and no found text in field 10.
    Fire(SubscriptionResult, 0, Row(channel.Id(), url, "0", {"", "", "", "", "", "100", "connection refused"}));
    EXPECT_EQ(Links(channel), std::vector<std::string>{"vmess://node1"});
}

TEST_F(SubscriptionEventTest, AnAnswerWithoutRowsSaysWhyInTheChannelsPaneOnce)
{
    TestChannel channel;
    const std::string url = "https://sub.example/list";
    OldNode(channel, 1, url, false);
    std::vector<std::pair<std::int32_t, std::string>> told;
    // The lambda captures the local list by reference, so the hook is cleared before this test
    // ends.
    GetShellHooks().showChannelToast = [&](const std::string& text, std::int32_t id) { told.push_back({id, text}); };
    // The payload is empty and the data holds channel id, URL and reason on separate lines. Known
    // reasons are put into plain words in two languages: 33554432 bytes read as 32 MB, because 32
    // * 1048576 is that number. An unknown reason is shown as it came.
    const struct {
        int index;
        std::string data;
        std::vector<std::string> words;  // in what is told; none: nothing is told
    } cases[] = {
        {0, channel.Id() + "\n" + url + "\nHTTP status 404", {url, u8"HTTP 404", "\nThe subscription ", "HTTP 404."}},
        {-1, channel.Id() + "\n" + url + "\nresponse body too large: over 33554432 bytes", {u8"32 MB", "32 MB one download"}},
        {0, channel.Id() + "\n" + url + "\nread body: i/o timeout", {u8"超时", "timed out"}},
        {0, channel.Id() + "\n" + url + "\nno proxy links found", {u8"没有链接", "held no links"}},
        {0, channel.Id() + "\n" + url + "\ndial tcp: connection refused", {"connection refused"}},
        // An answer from before the reason travelled reads as it did, and says nothing came.
        {0, channel.Id() + "\n" + url, {u8"没有带来任何节点。", "brought no nodes."}},
        {-998, channel.Id() + "\n" + url + "\nHTTP status 404", {}},  // the import pop-up's preview
        {0, "99999\n" + url + "\nHTTP status 404", {}},                // a channel closed meanwhile
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        told.clear();
        Fire(SubscriptionResult, c.index, "", c.data);
        // None of these answers may cost the user the nodes already there, whatever the reason.
        EXPECT_EQ(Links(channel), std::vector<std::string>{"vmess://node1"});
        if (c.words.empty()) {
            EXPECT_TRUE(told.empty());
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].first, channel.channel->id);
        for (const std::string& word : c.words) EXPECT_NE(told[0].second.find(word), std::string::npos) << told[0].second;
    }
    GetShellHooks().showChannelToast = nullptr;
}

// Index -998 asks for a preview: the found text is stored in the channel's foundTexts and goes no
// further. No link is extracted and the node list is left alone.
TEST_F(SubscriptionEventTest, CollectModeOnlyGathersFoundTexts)
{
    TestChannel channel;
    const std::string url = "https://sub.example/list";
    OldNode(channel, 1, url, false);
    Fire(SubscriptionResult, -998, Row(channel.Id(), url, "0", {"", "", "", "", "", "100", "", "vmess://found"}));
    EXPECT_EQ(Links(channel), std::vector<std::string>{"vmess://node1"});
    std::lock_guard<std::mutex> lock(channel.channel->mutex);
    EXPECT_EQ(channel.channel->foundTexts, std::vector<std::string>{"vmess://found"});
    EXPECT_TRUE(engine().CallsNamed("GoExtracter").empty());
}

TEST_F(SubscriptionEventTest, AutomaticUpdateSkipsLinksTheChannelHolds)
{
    TestChannel channel;
    // The node is already in the list; the returned pointer shares it, so this gives the channel
    // one of the two links the double will extract.
    OldNode(channel, 1, "x", false)->link = "vmess://new1";
    // The last argument asks for links the channel already holds to be skipped. Of new1 and new2
    // only new2 is added, and the same batch again adds nothing.
    ParseResultBatch(Row(channel.Id(), "https://s", "0", {"", "", "", "", "", "100", "", "vmess://found"}), -1, true);
    EXPECT_EQ(Links(channel), (std::vector<std::string>{"vmess://new1", "vmess://new2"}));
    ParseResultBatch(Row(channel.Id(), "https://s", "0", {"", "", "", "", "", "100", "", "vmess://found"}), -1, true);
    EXPECT_EQ(Links(channel).size(), 2u);
    ParseResultBatch(Row(channel.Id(), "https://s", "0", {"", "", "", "", "", "100", "", "vmess://found"}), -1);
    // Without that argument both links are added once more, 2 + 2 = 4, so duplicates are possible
    // here.
    EXPECT_EQ(Links(channel).size(), 4u);  // the plain batch appends what it finds
}

TEST_F(EngineEventsTest, MalformedEventsChangeNothingAndNeverCrash)
{
    TestChannel channel(2);
    NodePtr node = channel.Node(0);
    const std::string id = channel.Id();
    const std::string huge(1 << 16, '9');
    const std::string hugeText(1 << 16, 'x');
    // Texts whose tag names no node: nothing may change.
    const std::vector<std::string> malformed = {
        "",
        "\b",
        "\x07\x07\x07",
        "ab",
        "1\b2\b3",
        id + "\b" + std::to_string(node->id) + "\bmainprogress\b\b9",  // five fields
        EventText(id + "x", node->id, kMain, Results("200", "100", "", "100")),
        EventText("99999999999999", node->id, kMain, Results("200", "100", "", "100")),
        EventText(id, -5, kMain, Results("200", "100", "", "100")),
        EventText(" " + id, node->id, kMain, Results("200", "100", "", "100")),
        std::string("\xff\xfe\b\x01\b\b\b\b\b\b\b\b\b\b\b\b\b\b", 20),
        hugeText,
        std::string(5000, '\b'),
        std::string(5000, '\x07'),
    };
    // Texts naming the node with numbers that are not numbers: they are not read as values.
    const std::vector<std::string> badNumbers = {
        EventText(id, node->id, "", Results("2x0", "12a", "-5", "1e3")),
        EventText(id, node->id, "", Results(" 200", "+5", "0x10", "50 ")) + "\b" + hugeText,
    };
    auto fireAll = [&](const std::vector<std::string>& payloads) {
        // The range of types is swept as plain numbers, so numbers that may have no handler are
        // fired too.
        for (int type = -14; type <= 18; ++type) {
            if (type == NodeIpInfo) continue;  // its buffer is the caller's node, tested above
            for (const std::string& payload : payloads) {
                // Index 2 is one past the end of the two nodes, and 1 << 30 would be far out of
                // bounds if it were used without a check.
                for (int index : {-1, 0, 2, 1 << 30}) {
                    // The text goes in as payload and as data, since some events read their tag
                    // from one and some from the other.
                    EXPECT_EQ(Fire(type, index, payload, payload), 0);
                    EXPECT_EQ(OnCoreEvent(type, index, nullptr, nullptr, 0, nullptr), 0);
                }
            }
        }
    };
    ProxyNode before = channel.Copy(0);
    fireAll(malformed);
    ProxyNode after = channel.Copy(0);
    EXPECT_FLOAT_EQ(after.latency, before.latency);
    EXPECT_FLOAT_EQ(after.jitter, before.jitter);
    EXPECT_FLOAT_EQ(after.progress, before.progress);
    EXPECT_EQ(after.testPhase, before.testPhase);
    EXPECT_EQ(after.globalweb, before.globalweb);
    EXPECT_EQ(after.link, before.link);
    // A vanished node with a readable id would be counted. These tags are not, because an id such
    // as -5, one with a space or a letter, or 99999999999999, which does not fit in 32 bits, is no
    // id at all.
    EXPECT_EQ(Finished(), 0);
    {
        std::lock_guard<std::mutex> lock(channel.channel->mutex);
        EXPECT_EQ(channel.channel->nodes.size(), 2u);
        EXPECT_TRUE(channel.channel->progressRows.empty());
    }

    fireAll(badNumbers);
    after = channel.Copy(0);
    // A latency event without a readable latency means no response; nothing else is taken.
    EXPECT_FLOAT_EQ(after.latency, -2.0f);
    // The jitter texts "-5" and "0x10" are refused, so the initial -1 stays. In the same way the
    // status "2x0" leaves globalweb at 0.
    EXPECT_FLOAT_EQ(after.jitter, -1.0f);
    EXPECT_EQ(after.globalweb, 0);
    EXPECT_EQ(after.fragmentOnly, 0);
    EXPECT_FLOAT_EQ(after.speedServer.downloadSpeed, 0.0f);
    EXPECT_EQ(after.link, before.link);
    // Huge digit runs are read as a large finite number, never as an overflow.
    Fire(LatencyResult, 0, EventText(id, node->id, kMain, Results("", huge, huge, "100")));
    EXPECT_GT(channel.Copy(0).latency, 0.0f);
    EXPECT_LT(channel.Copy(0).latency, 1e10f);
    EXPECT_LT(channel.Copy(0).jitter, 1e10f);
    Fire(VerifyUpdate, 0, EventText(id, node->id, kMain, Results("200", "", "", huge)));
    EXPECT_FLOAT_EQ(channel.Copy(0).progress, 1.0f);  // a percent beyond 100 is read as 100
}

// Once the application is quitting, an event that would otherwise set latency 5 and raise the
// count changes neither.
TEST_F(EngineEventsTest, QuittingIgnoresEverything)
{
    TestChannel channel(1);
    NodePtr node = channel.Node(0);
    hooks.hooks().isQuitting = [] { return true; };
    Fire(LatencyResult, 0, EventText(channel.Id(), node->id, kMain, Results("", "5000000", "", "100")));
    EXPECT_FLOAT_EQ(channel.Copy(0).latency, -1.0f);
    EXPECT_EQ(Finished(), 0);
}

}  // namespace
