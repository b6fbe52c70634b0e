// Every test a caller starts ends with exactly one final event, also when its task throws
// midway: the program counts tests in flight by these events. The throw comes from the
// tester's fault seam (node tests) or from a link reader that fails (subscriptions).
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "proxycore/net/events.h"
#include "proxycore/net/net_engine.h"
#include "proxycore/net/node_tests.h"
#include "tests/proxycore_net/test_origin.h"

using namespace proxycore::net;

namespace {

struct Seen {
    int type;
    int index;
    std::string payload;
};

std::mutex seenLock;
std::vector<Seen> seen;

int Record(int type, int index, const char*, const char* payload, int, void*) {
    std::lock_guard<std::mutex> guard(seenLock);
    seen.push_back({type, index, payload ? payload : ""});
    return 0;
}

std::vector<Seen> Events(int type, int index) {
    std::lock_guard<std::mutex> guard(seenLock);
    std::vector<Seen> out;
    for (const Seen& s : seen)
        if (s.type == type && s.index == index) out.push_back(s);
    return out;
}

// Field i of an event text.
std::string FieldOf(const std::string& text, size_t i) {
    std::vector<std::string> parts = Split(text, "\x08");
    return i < parts.size() ? parts[i] : std::string();
}

}  // namespace

TEST(FinalEvents, ThrowingTasksStillSendOneFinalEventEach) {
    TestOrigin origin("speed test body");
    TaskPool pool(8);
    SettingsStore settings;
    settings.Update([&](NetSettings& s) {
        s.probeUrl = origin.Url("/probe");
        s.verifyUrl = origin.Url("/verify");
    });
    NodeTester tester(pool, settings);
    tester.InjectTaskFault([] { throw std::runtime_error("injected"); });
    {
        std::lock_guard<std::mutex> guard(seenLock);
        seen.clear();
    }
    const std::string link = "socks5://127.0.0.1:9";
    tester.TestLatency(&Record, "t", 1, link, 2);
    tester.AddFastVerify(&Record, "t", 2, link, "", 2, 1);
    tester.TestSpeed(&Record, "t", 3, "", 5, origin.Url("/file"), 1);
    tester.CheckSite(&Record, "site", 4, origin.Url("/site"));

    struct Expect {
        int type;
        int index;
        size_t field;  // where the reason is
        std::string text;
    };
    const Expect expects[] = {
        {kEventLatencyResult, 1, 11, "test failed"},
        {kEventVerifyDone, 2, 11, "test failed"},
        {kEventSpeedTestResult, 3, 6, "test failed"},
        {kEventServerCheckResult, 4, 0, "0"},
    };
    for (int i = 0; i < 100 && pool.Pending() > 0; ++i) Sleep(50);
    EXPECT_EQ(pool.Pending(), 0);
    Sleep(100);  // a second final event would come now
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.type);
        std::vector<Seen> finals = Events(e.type, e.index);
        ASSERT_EQ(finals.size(), 1u);
        std::string reason = e.type == kEventServerCheckResult ? finals[0].payload : FieldOf(finals[0].payload, e.field);
        EXPECT_EQ(reason, e.text);
    }
    // The events before the throw went out as usual.
    EXPECT_EQ(Events(kEventVerifyUpdate, 2).size(), 1u);
    EXPECT_EQ(Events(kEventSpeedDownload, 3).size(), 1u);
    EXPECT_EQ(Events(kEventServerCheckProgress, 4).size(), 1u);

    // The seam cleared: the same tester's tests end normally, still with one final event.
    tester.InjectTaskFault(nullptr);
    tester.CheckSite(&Record, "site", 5, origin.Url("/site"));
    for (int i = 0; i < 100 && pool.Pending() > 0; ++i) Sleep(50);
    Sleep(100);
    std::vector<Seen> finals = Events(kEventServerCheckResult, 5);
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_NE(finals[0].payload, "0");
}

TEST(FinalEvents, SubscriptionAnswersWhenItsLinkReaderThrows) {
    TestOrigin origin("socks5://127.0.0.1:1080#one\n");
    NetEngine engine;
    engine.SetExtractor([](const std::string&) -> std::vector<std::string> { throw std::runtime_error("bad text"); });
    {
        std::lock_guard<std::mutex> guard(seenLock);
        seen.clear();
    }
    EXPECT_EQ(engine.GetSubscribe(&Record, "chan", 7, origin.Url("/sub.txt"), "", 1, 5), "");
    for (int i = 0; i < 100 && engine.RunningTasks() > 0; ++i) Sleep(50);
    Sleep(100);
    std::vector<Seen> finals = Events(kEventSubscriptionResult, 7);
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].payload, "");
}
