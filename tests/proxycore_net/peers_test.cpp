// Channels, tests, subscriptions and the crawler against real peers on loopback: microsocks
// (with and without a password) and tinyproxy as nodes, a python origin server, and curl as a
// client of the channel. peers_test.sh starts them; without them these tests skip. Each node
// leaves from its own loopback address (A 127.0.0.2, B 127.0.0.3, tinyproxy 127.0.0.4), and
// the origin's /ip answers the address a request came from.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <set>
#include <thread>

#include "proxycore/net/events.h"
#include "proxycore/net/http_client.h"
#include "proxycore/net/net_engine.h"
#include "tests/proxycore_net/fetch_through.h"
#include "tests/proxycore_net/peers_support.h"

using namespace proxycore::net;

namespace {

std::string FreeKey() { return "127.0.0.1:" + std::to_string(NetEngine::FreePort("127.0.0.1", 32000)); }

std::string Port(const std::string& address) { return address.substr(address.rfind(':') + 1); }

const char* kVmess = "vmess://eyJhZGQiOiIxMjcuMC4wLjEiLCJwb3J0Ijo0NDN9";

}  // namespace

TEST(PeersChannel, CurlThroughEveryInboundKindAndNodeSwitchMidway) {
    REQUIRE_PEERS();
    const PeerSet& p = Peers();
    NetEngine engine;
    std::string key = FreeKey();
    std::string addr = engine.AddChannel(key, 2, 0);
    ASSERT_FALSE(addr.empty());
    ASSERT_TRUE(engine.ActivateProxy(key, p["SOCKS_A"]));

    WriteText(p.WorkFile("step1"), Port(addr));
    ASSERT_TRUE(WaitForFile(p.WorkFile("results1"), 60000));
    auto first = ReadResults(p.WorkFile("results1"));
    for (const char* kind : {"http", "connect", "socks4a", "socks5"}) EXPECT_EQ(first[kind], "127.0.0.2") << kind;
    EXPECT_EQ(first["file"], "hello through the channel");
    auto counters = engine.Find(key)->Counters();
    uint64_t downBefore = counters->down.load();
    EXPECT_GT(downBefore, 0u);
    EXPECT_GT(counters->up.load(), 0u);

    // A slow transfer runs through node A while the channel switches to node B (with a
    // password): the transfer finishes whole, new connections leave through B.
    HttpResponse slow;
    std::thread transfer([&] { slow = FetchThrough("socks5://" + addr, p.Origin("/slow?n=2000000"), 20000); });
    Sleep(400);
    ASSERT_TRUE(engine.ActivateProxy(key, p["SOCKS_B"]));
    WriteText(p.WorkFile("step2"), Port(addr));
    ASSERT_TRUE(WaitForFile(p.WorkFile("results2"), 60000));
    auto second = ReadResults(p.WorkFile("results2"));
    for (const char* kind : {"http", "connect", "socks4a", "socks5"}) EXPECT_EQ(second[kind], "127.0.0.3") << kind;
    transfer.join();
    EXPECT_TRUE(slow.ok) << slow.error;
    EXPECT_EQ(slow.body.size(), 2000000u);
    EXPECT_GE(counters->down.load(), downBefore + 2000000u);

    std::vector<std::string> snap = Split(engine.Snapshot(key), "\x08");
    ASSERT_EQ(snap.size(), 15u);
    EXPECT_EQ(snap[14], p["SOCKS_B"]);
    EXPECT_EQ(snap[9], p["SOCKS_B_NOPASS"].substr(strlen("socks5://")));
    EXPECT_NE(snap[2], "0.00");  // more than 2 MB went down this channel
}

TEST(PeersChannel, ModesRulesHttpNodeAndRefusals) {
    REQUIRE_PEERS();
    const PeerSet& p = Peers();
    NetEngine engine;
    std::string key = FreeKey();
    std::string addr = engine.AddChannel(key, 2, 0);
    ASSERT_TRUE(engine.ActivateProxy(key, p["HTTP"]));
    // Through tinyproxy, asked both in SOCKS5 and as a plain HTTP proxy request.
    EXPECT_EQ(FetchThrough("socks5://" + addr, p.Origin("/ip")).body, "127.0.0.4");
    EXPECT_EQ(FetchThrough("http://" + addr, p.Origin("/ip")).body, "127.0.0.4");

    engine.SetProxyMode(key, 0);
    EXPECT_EQ(FetchThrough("socks5://" + addr, p.Origin("/ip")).body, "127.0.0.1");

    // Rule split: 127.0.0.5 is named by a rule and goes through the node, 127.0.0.1 does not.
    engine.SetRuleText("payload:\n  - IP-CIDR,127.0.0.5/32\n");
    engine.SetProxyMode(key, 1);
    std::string port = Port(p["ORIGIN"]);
    EXPECT_EQ(FetchThrough("socks5://" + addr, "http://127.0.0.5:" + port + "/ip").body, "127.0.0.4");
    EXPECT_EQ(FetchThrough("socks5://" + addr, "http://127.0.0.1:" + port + "/ip").body, "127.0.0.1");

    // A password node without its password, and an encrypted node, refuse cleanly.
    engine.SetProxyMode(key, 2);
    ASSERT_TRUE(engine.ActivateProxy(key, p["SOCKS_B_NOPASS"]));
    HttpResponse noAuth = FetchThrough("http://" + addr, p.Origin("/ip"));
    EXPECT_EQ(noAuth.status, 502);
    EXPECT_NE(noAuth.body.find("authentication"), std::string::npos) << noAuth.body;
    ASSERT_TRUE(engine.ActivateProxy(key, kVmess));
    uint64_t start = NowMs();
    HttpResponse vm = FetchThrough("http://" + addr, p.Origin("/ip"));
    EXPECT_EQ(vm.status, 502);
    EXPECT_NE(vm.body.find("vmess: protocol not supported"), std::string::npos) << vm.body;
    // Refused without a dial: a dial would end only at its 8 s time-out.
    EXPECT_LT(NowMs() - start, 8000u);
}

TEST(PeersChannel, DeadNodeFailsOverAndProbesPickAWorkingNode) {
    REQUIRE_PEERS();
    const PeerSet& p = Peers();
    NetEngine engine;
    engine.Settings().Update([&](NetSettings& s) { s.probeUrl = p.Origin("/generate_204"); });
    std::string key = FreeKey();
    std::string addr = engine.AddChannel(key, 2, 0);
    std::string dead = "socks5://" + p["DEAD"];
    engine.AddProxy(key, p["SOCKS_A"]);
    engine.AddProxy(key, kVmess);
    ASSERT_TRUE(engine.ActivateProxy(key, dead));

    // Without failover the dead node is the only road.
    EXPECT_FALSE(FetchThrough("socks5://" + addr, p.Origin("/ip")).ok);
    engine.SetAutoMode(key, 1);
    HttpResponse r = FetchThrough("socks5://" + addr, p.Origin("/ip"));
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.body, "127.0.0.2");
    EXPECT_EQ(engine.ActiveHost(key), p["SOCKS_A"].substr(strlen("socks5://")));

    // Probes: B is added, the dead node made active again by hand; a probe round leaves it for
    // a working node and the snapshot reports the latency.
    engine.AddProxy(key, p["SOCKS_B"]);
    ASSERT_TRUE(engine.ActivateProxy(key, dead));
    engine.Find(key)->ProbeNow();
    std::string active = engine.ActiveHost(key);
    EXPECT_TRUE(active == p["SOCKS_A"].substr(9) || active == p["SOCKS_B_NOPASS"].substr(9)) << active;
    std::vector<std::string> snap = Split(engine.Snapshot(key), "\x08");
    ASSERT_EQ(snap.size(), 15u);
    EXPECT_EQ(snap[4], "true");
    EXPECT_TRUE(IsDigits(snap[5])) << snap[5];
}

namespace {

// The reply code a SOCKS5 CONNECT to an IPv4 host gets from the channel at address; -1 when
// the channel answers no reply at all.
int Socks5ConnectReply(const std::string& address, const std::string& host, uint16_t port) {
    std::string error;
    SOCKET s = ConnectTcp("127.0.0.1", static_cast<uint16_t>(std::stoi(Port(address))), Deadline::In(5000), &error);
    if (s == INVALID_SOCKET) return -1;
    unsigned a = 0, b = 0, c = 0, d = 0;
    sscanf(host.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    const unsigned char request[] = {5, 1, 0, 1, static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                     static_cast<unsigned char>(c), static_cast<unsigned char>(d),
                                     static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port & 0xff)};
    unsigned char method[2] = {}, reply[10] = {};
    int code = -1;
    if (SendAll(s, std::string("\x05\x01\x00", 3), Deadline::In(5000)) && RecvExact(s, method, 2, Deadline::In(10000)) &&
        method[1] == 0 && SendAll(s, request, sizeof request, Deadline::In(5000)) &&
        RecvExact(s, reply, sizeof reply, Deadline::In(10000)))
        code = reply[1];
    closesocket(s);
    return code;
}

}  // namespace

TEST(PeersChannel, WithoutANodeProxiedRequestsAreRefusedAndDirectOnesGoDirect) {
    REQUIRE_PEERS();
    const PeerSet& p = Peers();
    NetEngine engine;
    std::string key = FreeKey();
    std::string addr = engine.AddChannel(key, 2, 0);
    ASSERT_FALSE(addr.empty());
    engine.SetRuleText("payload:\n  - IP-CIDR,127.0.0.5/32\n");
    const std::string port = Port(p["ORIGIN"]);
    const uint16_t originPort = static_cast<uint16_t>(std::stoi(port));
    auto seen = [&](const std::string& mark) {
        HttpRequest req;
        req.url = p.Origin("/count?match=" + mark);
        req.timeoutMs = 5000;
        return HttpFetch(req).body.substr(0, 1);
    };
    EXPECT_EQ(Field(engine.Snapshot(key), 4), "true");

    // In order: a channel that refused nothing shows no poor connection, one that refused does.
    struct Case {
        int mode;
        const char* host;
        bool refused;
    };
    const Case cases[] = {
        {0, "127.0.0.5", false},  // direct mode, even to an address a rule would proxy
        {1, "127.0.0.1", false},  // a rule that says direct
        {1, "127.0.0.5", true},   // a rule that says proxy
        {2, "127.0.0.1", true},   // global mode
    };
    bool refusedSoFar = false;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " to " + c.host);
        engine.SetProxyMode(key, c.mode);
        const std::string mark = "nonode" + std::to_string(i);
        HttpResponse http = FetchThrough("http://" + addr, "http://" + std::string(c.host) + ":" + port + "/ip?" + mark);
        int socks = Socks5ConnectReply(addr, c.host, originPort);
        if (c.refused) {
            EXPECT_EQ(http.status, 502);
            EXPECT_NE(http.body.find("no node"), std::string::npos) << http.body;
            EXPECT_EQ(socks, 3) << "SOCKS5 network unreachable";
            EXPECT_EQ(seen(mark), "0") << "the origin was reached";
        } else {
            EXPECT_EQ(http.status, 200) << http.error;
            EXPECT_EQ(http.body, "127.0.0.1");
            EXPECT_EQ(socks, 0);
        }
        refusedSoFar = refusedSoFar || c.refused;
        EXPECT_EQ(Field(engine.Snapshot(key), 4), refusedSoFar ? "false" : "true");
    }
}

TEST(PeersTests, LatencyGivesOneFinalEventEachAndFailuresInTime) {
    REQUIRE_PEERS();
    const PeerSet& p = Peers();
    NetEngine engine;
    engine.Settings().Update([&](NetSettings& s) { s.probeUrl = p.Origin("/generate_204"); });
    EventRecorder& rec = EventRecorder::Get();
    rec.Clear();
    const std::vector<std::string> links = {p["SOCKS_A"], p["SOCKS_B"], p["HTTP"], "socks5://" + p["DEAD"],
                                            "socks5://" + p["SILENT"], kVmess, p["SOCKS_A"].substr(9)};
    uint64_t start = NowMs();
    for (size_t i = 0; i < links.size(); ++i)
        engine.Tester().TestLatency(&EventRecorder::Callback, Tag(1, static_cast<int>(i)), static_cast<int>(i), links[i], 3);
    ASSERT_TRUE(rec.WaitFor(kEventLatencyResult, links.size(), 60000));
    std::vector<RecordedEvent> events = rec.Of(kEventLatencyResult);
    ASSERT_EQ(events.size(), links.size());
    std::map<int, RecordedEvent> byIndex;
    for (auto& e : events) {
        EXPECT_TRUE(byIndex.emplace(e.index, e).second) << "second final event for " << e.index;
        EXPECT_EQ(Field(e.payload, 1), std::to_string(e.index)) << "the tag comes back";
        EXPECT_EQ(Field(e.payload, 2), "mainprogress");
        EXPECT_EQ(Field(e.payload, 10), "100");
    }
    for (int i : {0, 1, 2, 6}) {
        const std::string& payload = byIndex[i].payload;
        ASSERT_TRUE(IsDigits(Field(payload, 8))) << links[static_cast<size_t>(i)];
        uint64_t ns = std::stoull(Field(payload, 8));
        EXPECT_GT(ns, 0u);
        EXPECT_LT(ns, 3000000000u) << "longer than the test's time-out";
        EXPECT_TRUE(IsDigits(Field(payload, 9)));
    }
    EXPECT_EQ(Field(byIndex[6].payload, 11), p["SOCKS_A"]);  // the protocol that answered
    EXPECT_EQ(Field(byIndex[3].payload, 8), "");
    EXPECT_NE(Field(byIndex[3].payload, 11), "");
    EXPECT_LT(byIndex[3].atMs, byIndex[4].atMs) << "a refused connection fails at once, before the time-out";
    // The silent peer accepts and never answers: the failure comes at the time-out (3 s), not
    // before; the upper bound only tells it from one that never comes.
    EXPECT_EQ(Field(byIndex[4].payload, 8), "");
    EXPECT_GE(byIndex[4].atMs - start, 2500u);
    EXPECT_LT(byIndex[4].atMs - start, 30000u);
    EXPECT_NE(Field(byIndex[5].payload, 11).find("not supported"), std::string::npos);
}

TEST(PeersTests, ValiditySpeedAndServerChecks) {
    REQUIRE_PEERS();
    const PeerSet& p = Peers();
    NetEngine engine;
    engine.Settings().Update([&](NetSettings& s) {
        s.verifyUrl = p.Origin("/generate_204");
        s.uploadUrl = p.Origin("/upload");
        s.speedUploadBytes = 8 * 1024 * 1024;
    });
    EventRecorder& rec = EventRecorder::Get();
    rec.Clear();
    NodeTester& t = engine.Tester();
    t.AddFastVerify(&EventRecorder::Callback, Tag(2, 0), 0, p["SOCKS_B"], p.Origin("/hello.txt"), 3, 3);
    t.AddFastVerify(&EventRecorder::Callback, Tag(2, 1), 1, p["HTTP"], "", 3, 3);
    t.AddFastVerify(&EventRecorder::Callback, Tag(2, 2), 2, "socks5://" + p["DEAD"], "", 2, 3);
    t.AddFastVerify(&EventRecorder::Callback, Tag(2, 3), 3, "trojan://x@127.0.0.1:443?type=grpc&serviceName=g", "", 2, 3);
    ASSERT_TRUE(rec.WaitFor(kEventVerifyDone, 4, 10000));
    std::map<int, std::string> done;
    for (auto& e : rec.Of(kEventVerifyDone)) EXPECT_TRUE(done.emplace(e.index, e.payload).second);
    ASSERT_EQ(done.size(), 4u);
    EXPECT_EQ(rec.Of(kEventVerifyUpdate).size(), 4u);
    EXPECT_EQ(Field(done[0], 7), "200");
    EXPECT_EQ(Field(done[1], 7), "204");
    EXPECT_TRUE(IsDigits(Field(done[0], 8)));
    EXPECT_EQ(Field(done[2], 7), "");
    EXPECT_NE(Field(done[2], 11), "");
    EXPECT_NE(Field(done[3], 11).find("trojan: protocol not supported"), std::string::npos);

    // The synchronous probe that decides whether a remembered system proxy comes back.
    std::string sync = t.FastVerify(nullptr, "", 0, p["HTTP"], "", 3, 3);
    EXPECT_NE(sync.find("\x08" "204\x08"), std::string::npos);

    rec.Clear();
    const uint64_t speedStart = NowMs();
    t.TestSpeed(&EventRecorder::Callback, Tag(3, 0), 0, p["SOCKS_A"], 2, p.Origin("/big.bin"), 3);
    t.TestSpeed(&EventRecorder::Callback, Tag(3, 1), 1, "socks5://" + p["DEAD"], 2, p.Origin("/big.bin"), 3);
    ASSERT_TRUE(rec.WaitFor(kEventSpeedTestResult, 2, 20000));
    const double wallSeconds = static_cast<double>(NowMs() - speedStart + 1) / 1000.0;
    std::map<int, std::string> result;
    for (auto& e : rec.Of(kEventSpeedTestResult)) EXPECT_TRUE(result.emplace(e.index, e.payload).second);
    std::string json = Field(result[0], 11);
    EXPECT_NE(json.find("\"dl_speed\":"), std::string::npos) << json;
    EXPECT_EQ(Field(result[1], 11), "");
    EXPECT_NE(Field(result[1], 6), "");
    const auto measured = [wallSeconds](const std::string& payload) { return MeasuredInBitsPerSecond(payload, wallSeconds); };
    bool sawDown = false, sawUp = false, sawLatency = false;
    for (auto& e : rec.Of(kEventSpeedDownload)) {
        if (e.index != 0) continue;
        std::string detail = Field(e.payload, 11);
        if (detail == "dlspeed\n") sawDown = measured(e.payload);
        if (detail == "latency\n") sawLatency = IsDigits(Field(e.payload, 8));
    }
    for (auto& e : rec.Of(kEventSpeedUpload)) sawUp = sawUp || (e.index == 0 && measured(e.payload));
    EXPECT_TRUE(sawDown);
    EXPECT_TRUE(sawUp);
    EXPECT_TRUE(sawLatency);

    rec.Clear();
    t.CheckSite(&EventRecorder::Callback, "mainprogress", 4, p.Origin("/hello.txt"));
    t.CheckSite(&EventRecorder::Callback, "mainprogress", 5, "http://" + p["DEAD"] + "/x");
    ASSERT_TRUE(rec.WaitFor(kEventServerCheckResult, 2, 10000));
    std::map<int, RecordedEvent> checks;
    for (auto& e : rec.Of(kEventServerCheckResult)) EXPECT_TRUE(checks.emplace(e.index, e).second);
    EXPECT_EQ(checks[4].data, "mainprogress\n" + p.Origin("/hello.txt"));
    EXPECT_NE(checks[4].payload, "0");
    EXPECT_EQ(checks[5].payload, "0");
}

TEST(PeersTests, StopEndsRunningTestsWithTheirFinalEvents) {
    REQUIRE_PEERS();
    const PeerSet& p = Peers();
    NetEngine engine;
    engine.Settings().Update([&](NetSettings& s) { s.probeUrl = p.Origin("/slow?n=100000"); });
    EventRecorder& rec = EventRecorder::Get();
    rec.Clear();
    for (int i = 0; i < 5; ++i) engine.Tester().TestLatency(&EventRecorder::Callback, Tag(4, i), i, "socks5://" + p["SILENT"], 20);
    Sleep(300);
    uint64_t stopAt = NowMs();
    engine.Tester().StopAll();
    // Connected tests notice the stop within their next wait; the silent peer never answers,
    // so the stop must end them well before the 20 s time-out.
    ASSERT_TRUE(rec.WaitFor(kEventLatencyResult, 5, 15000));
    auto events = rec.Of(kEventLatencyResult);
    EXPECT_EQ(events.size(), 5u);
    for (auto& e : events) EXPECT_LT(e.atMs - stopAt, 15000u);
}

TEST(PeersFetch, SubscriptionComesBackAsRows) {
    REQUIRE_PEERS();
    const PeerSet& p = Peers();
    NetEngine engine;
    std::string url = p.Origin("/sub.txt");
    std::string rows = engine.GetSubscribe(nullptr, "7", 3, url, "", 3, 10);
    std::vector<std::string> lines = Split(rows, "\x07");
    ASSERT_EQ(lines.size(), 7u);  // six links and "finished"
    std::set<std::string> found;
    for (const std::string& line : lines) {
        std::vector<std::string> f = Split(line, "\x08");
        ASSERT_EQ(f.size(), 12u);
        EXPECT_EQ(f[0], "7");
        EXPECT_EQ(f[1], url);
        EXPECT_EQ(f[2], "0");
        found.insert(f[10]);
    }
    EXPECT_TRUE(found.count("finished"));
    EXPECT_TRUE(found.count(p["SOCKS_A"] + "#nodeA"));
    EXPECT_TRUE(found.count("trojan://pass@127.0.0.1:443#tr"));
    // Through a proxy text (download proxy, then the active node), as the program sends it.
    EXPECT_EQ(engine.GetSubscribe(nullptr, "7", 3, url, "\n" + p["SOCKS_B"], 3, 10), rows);
    // With the callback: one event 11 carrying the index; a failed download carries no rows.
    EventRecorder& rec = EventRecorder::Get();
    rec.Clear();
    EXPECT_EQ(engine.GetSubscribe(&EventRecorder::Callback, "7", 2, url, "", 3, 10), "");
    EXPECT_EQ(engine.GetSubscribe(&EventRecorder::Callback, "7", 1, p.Origin("/missing.txt"), "", 3, 10), "");
    ASSERT_TRUE(rec.WaitFor(kEventSubscriptionResult, 2, 10000));
    std::map<int, std::string> events;
    for (auto& e : rec.Of(kEventSubscriptionResult)) EXPECT_TRUE(events.emplace(e.index, e.payload).second);
    EXPECT_EQ(events[2], rows);
    EXPECT_EQ(events[1], "");
    // The failed one says why in a third line of its data; the good one carries none.
    for (auto& e : rec.Of(kEventSubscriptionResult))
        EXPECT_EQ(e.data, e.index == 1 ? "7\n" + p.Origin("/missing.txt") + "\nHTTP status 404" : "7\n" + url);
}

TEST(PeersFetch, DownloadPostAndIpInfo) {
    REQUIRE_PEERS();
    const PeerSet& p = Peers();
    std::string target = p.WorkFile("downloaded.bin");
    std::string error;
    ASSERT_TRUE(DownloadToFile(p.Origin("/hello.txt"), target, "", 10, &error)) << error;
    EXPECT_EQ(ReadText(target), "hello through the channel\n");
    EXPECT_FALSE(DownloadToFile(p.Origin("/missing"), p.WorkFile("missing.bin"), "", 10, &error));
    EXPECT_EQ(GetFileAttributesA(p.WorkFile("missing.bin").c_str()), INVALID_FILE_ATTRIBUTES);

    std::string reply = PostOrGet(p.Origin("/upload"), "POST", p["HTTP"], "X-Test: 1\n", "a=b&c=d", 10);
    std::vector<std::string> parts = Split(reply, kPostSeparator);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].compare(0, 7, "HTTP/1."), 0) << parts[0];
    EXPECT_EQ(parts[0].compare(8, 5, " 200 "), 0) << parts[0];
    EXPECT_EQ(parts[1], "7");
    std::vector<std::string> failed = Split(PostOrGet("http://" + p["DEAD"] + "/", "GET", "", "", "", 5), kPostSeparator);
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[1], "");

    NetSettings s;
    EXPECT_EQ(HostIpInfo(p["SOCKS_A"], s), "{\"ip\":\"127.0.0.1\"}");
    EXPECT_EQ(HostIpInfo("localhost", s).find("{\"ip\":\"127.0.0.1\""), 0u);
    s.exitIpUrl = p.Origin("/ip");
    EXPECT_EQ(LookUpExitIp(p["SOCKS_B"], s, 5), "127.0.0.3");
}

TEST(PeersCrawl, FindsPlantedTextsWithinDepthOnly) {
    REQUIRE_PEERS();
    const PeerSet& p = Peers();
    EventRecorder& rec = EventRecorder::Get();
    rec.Clear();
    Crawler crawler;
    CrawlOptions o;
    o.callback = &EventRecorder::Callback;
    o.channelKey = "127.0.0.1:2081";
    o.channelId = "9";
    o.start = p.Origin("/crawl/index.html");
    o.kinds = kFindLinks | kFindEmails | kFindPhones;
    o.depth = 2;
    o.threads = 3;
    o.timeoutSeconds = 5;
    ASSERT_TRUE(crawler.Run(o, NetSettings{}, nullptr));
    EXPECT_FALSE(crawler.Running());
    std::set<std::string> found;
    std::set<std::string> pages;
    bool finished = false;
    for (auto& e : rec.Of(kEventResultBatch)) {
        for (const std::string& line : Split(e.payload, "\x07")) {
            std::vector<std::string> f = Split(line, "\x08");
            ASSERT_EQ(f.size(), 12u);
            EXPECT_EQ(f[0], "9");
            if (f[10] == "finished") finished = true;
            else if (!f[10].empty()) found.insert(f[10]);
            pages.insert(f[1]);
            EXPECT_LE(std::stoi(f[3]), 2);
        }
    }
    EXPECT_TRUE(finished);
    for (const char* want : {"socks5://10.0.0.1:1080", "trojan://pw@10.0.0.2:443#one", "socks5://10.0.0.3:1080",
                             "crawl.start@example.org", "x@example.org", "13800138000"})
        EXPECT_TRUE(found.count(want)) << want;
    EXPECT_FALSE(found.count("socks5://10.0.0.4:1080"));
    EXPECT_FALSE(found.count("socks5://10.0.0.5:1080"));
    std::vector<std::string> urls = Split(crawler.FinishedUrls(), "\r\n");
    EXPECT_EQ(urls.size(), 3u);  // index, a and b; c lies beyond the depth
    EXPECT_FALSE(pages.count(p.Origin("/crawl/c.html")));

    // Search words go to the configured result pages; a stop ends a running crawl.
    NetSettings s;
    // Pages of a minute each: a crawl that ran on past the stop would take that long.
    s.searchTemplate = p.Origin("/slow?n=300000&steps=600&q={q}&first={n}");
    CrawlOptions words = o;
    words.start = "free proxy";
    words.searchResults = 20;
    std::thread stopper([&] {
        Sleep(500);
        EXPECT_TRUE(crawler.Running());
        crawler.Stop();
    });
    uint64_t start = NowMs();
    ASSERT_TRUE(crawler.Run(words, s, nullptr));
    stopper.join();
    EXPECT_LT(NowMs() - start, 30000u);
}
