// The built proxy.dll driven only through its C entry points, as the program drives it, against
// the real peers that peers_test.sh starts (microsocks A and B, tinyproxy, the python origin)
// with curl as a client of the channel. The library's addresses (probe, exit IP, rule list,
// search pages) point at the origin through "network.ini" in the data folder given to GoInit.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "proxycore/net/http_client.h"
#include "proxycore/net/net_base.h"
#include "tests/proxycore_net/fetch_through.h"
#include "tests/proxycore_net/peers_support.h"

using namespace proxycore::net;

namespace {

// __cdecl is part of the type: on 32-bit Windows a callback with another calling convention would
// leave the stack unbalanced after each call. The tests hand the same EventRecorder::Callback to
// GoInit and to the single jobs.
typedef int(__cdecl* Callback)(int, int, const char*, const char*, int, void*);

// The entry points under test, resolved by name from the DLL beside the test.
struct Dll {
    // Null until Load has run, and still null when the library could not be loaded, which is what
    // REQUIRE_DLL checks. Nothing here frees the module, so the pointers below stay valid for the
    // rest of the run.
    HMODULE module = nullptr;
    // GetProcAddress gives null for a name the DLL does not export, so the member then stays null.
    // The step through void* turns the generic function pointer into the wanted signature without
    // a warning about mismatched function types. Nothing compares that signature with the DLL, so
    // a wrong declaration shows up only when the call is made.
    template <typename T>
    T Get(const char* name) const {
        return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
    // Each pointer is declared with the signature the program uses.
    void(__cdecl* GoInit)(const char*, const char*, Callback) = nullptr;
    void(__cdecl* GoSetGFW)(const char*) = nullptr;
    int(__cdecl* GoNumGoroutine)() = nullptr;
    int(__cdecl* GoGetPort)(const char*, int) = nullptr;
    // The text entry points return plain pointers. The tests copy the text into a std::string or
    // compare it within the same expression, and they free none of it. A new test should do the
    // same and not keep the pointer across another call.
    const char*(__cdecl* GoAddChannel)(const char*, const char*, const char*, const char*, int, int, int, int) = nullptr;
    void(__cdecl* GoDelChannel)(const char*) = nullptr;
    bool(__cdecl* GoActiveChannelProxy)(const char*, const char*) = nullptr;
    const char*(__cdecl* GoAddChannelProxy)(const char*, const char*) = nullptr;
    void(__cdecl* GoStartSelect)(const char*, int) = nullptr;
    // With 0 a dead active node stays active and the client's request fails; with 1 the channel
    // carries the request through another node and makes that one active. ChannelThroughTheExports
    // exercises both values with the same dead node.
    void(__cdecl* GoSetChannelAutoMode)(const char*, int) = nullptr;
    // As the tests use it, 0 goes straight to the target, 1 lets the rule list decide for each
    // target, and 2 sends the traffic through the active node.
    void(__cdecl* GoSetChannelProxyMode)(const char*, int) = nullptr;
    const char*(__cdecl* GoGetActiveChannelIP)(const char*, int) = nullptr;
    const char*(__cdecl* GoTempChannel)(const char*, const char*, const char*, int, int) = nullptr;
    const char*(__cdecl* GoTunnelSnapshot)(const char*) = nullptr;
    const char*(__cdecl* GoGetChannelActiveHost)(const char*) = nullptr;
    const char*(__cdecl* GoGetLocalIP)() = nullptr;
    const char*(__cdecl* GoFastVerify)(Callback, int, const char*, int, const char*, const char*, int, int, bool,
                                       bool) = nullptr;
    // The argument order differs from GoFastVerify: there is no int between the callback and the
    // tag, and three ints instead of two stand before the flags. A call cannot be turned from one
    // into the other by changing the name alone.
    void(__cdecl* GoAddFastVerify)(Callback, const char*, int, const char*, const char*, int, int, int, bool,
                                   bool) = nullptr;
    int(__cdecl* GoTestlatency)(Callback, int, const char*, int, const char*, int) = nullptr;
    const char*(__cdecl* GoTestProxySpeed)(Callback, int, const char*, int, const char*, const char*, int,
                                           const char*, int) = nullptr;
    const char*(__cdecl* GoSpeedByxray)(Callback, int, const char*, int, const char*, const char*, const char*,
                                        const char*, const char*) = nullptr;
    void(__cdecl* GoTestStop)() = nullptr;
    int64_t(__cdecl* GoCheckSpeedsite)(Callback, int, const char*, int, const char*, const char*) = nullptr;
    const char*(__cdecl* GoGetSubscribe)(Callback, int, const char*, const char*, int, const char*, const char*,
                                         const char*, int, int) = nullptr;
    const char*(__cdecl* GoGetHostIPInfo)(const char*) = nullptr;
    // Answers 1 when the file was fetched and 0 when it was not, as with a refused certificate.
    int(__cdecl* GoDownloader)(const char*, const char*) = nullptr;
    const char*(__cdecl* GoPostOrGet)(int, int, const char*, const char*, int, const char*, const char*, const char*,
                                      const char*, const char*, const char*, int, int, int) = nullptr;
    const char*(__cdecl* GoCrawleUrl)(Callback, int, const char*, const char*, int, const char*, const char*,
                                      const char*, const char*, int, int, bool, int, int, int, int, int,
                                      int) = nullptr;
    bool(__cdecl* GoCrawlerIsRuning)() = nullptr;
    bool(__cdecl* GoCrawlerIsPause)() = nullptr;
    void(__cdecl* GoCrawlerPause)(bool) = nullptr;
    void(__cdecl* GoCrawlerStop)() = nullptr;
    const char*(__cdecl* GoGetfinishedurls)() = nullptr;
    const char*(__cdecl* GoProxyToJson)(const char*) = nullptr;
    const char*(__cdecl* GoDownloadGFW)(const char*, const char*) = nullptr;
    const char*(__cdecl* GoGetRulelist)() = nullptr;
    void(__cdecl* GoAddRule)(const char*, const char*) = nullptr;
    void(__cdecl* GoImportServer)(const char*) = nullptr;

    bool Load() {
        // A bare file name leaves the search to Windows, which looks in the folder of the running
        // executable, so the DLL has to lie beside the test.
        module = LoadLibraryA("proxy.dll");
        if (!module) return false;
// The member's name does double duty: decltype supplies the signature and #name the export to look
// up. A new entry point therefore needs a member spelled exactly like the export and a RESOLVE
// line below; without that line the pointer stays null.
#define RESOLVE(name) name = Get<decltype(name)>(#name)
        RESOLVE(GoInit), RESOLVE(GoSetGFW), RESOLVE(GoNumGoroutine), RESOLVE(GoGetPort), RESOLVE(GoAddChannel);
        RESOLVE(GoDelChannel), RESOLVE(GoActiveChannelProxy), RESOLVE(GoAddChannelProxy), RESOLVE(GoStartSelect);
        RESOLVE(GoSetChannelAutoMode), RESOLVE(GoSetChannelProxyMode), RESOLVE(GoGetActiveChannelIP);
        RESOLVE(GoTempChannel), RESOLVE(GoTunnelSnapshot), RESOLVE(GoGetChannelActiveHost), RESOLVE(GoGetLocalIP);
        RESOLVE(GoFastVerify), RESOLVE(GoAddFastVerify), RESOLVE(GoTestlatency), RESOLVE(GoTestProxySpeed);
        RESOLVE(GoSpeedByxray), RESOLVE(GoTestStop), RESOLVE(GoCheckSpeedsite), RESOLVE(GoGetSubscribe);
        RESOLVE(GoGetHostIPInfo), RESOLVE(GoDownloader), RESOLVE(GoPostOrGet), RESOLVE(GoCrawleUrl);
        RESOLVE(GoCrawlerIsRuning), RESOLVE(GoCrawlerIsPause), RESOLVE(GoCrawlerPause), RESOLVE(GoCrawlerStop);
        RESOLVE(GoGetfinishedurls), RESOLVE(GoDownloadGFW), RESOLVE(GoGetRulelist), RESOLVE(GoAddRule);
        RESOLVE(GoImportServer), RESOLVE(GoProxyToJson);
#undef RESOLVE
        return GoInit && GoAddRule;
    }
};

// One DLL for the whole run, started as the program starts it.
const Dll& TheDll() {
    // A function-local static is initialised once, even with several threads asking, so GoInit
    // runs a single time per process. Rules, server list and other settings inside the DLL
    // therefore carry over from one test to the next.
    static Dll dll = [] {
        Dll d;
        // After a failed load no entry point is called, because the pointers may be null. The
        // tests then report the missing module through REQUIRE_DLL.
        if (!d.Load()) return d;
        const PeerSet& p = Peers();
        // The file has to be on disk before GoInit below is told the folder, or the addresses
        // would not point at the loopback origin. In the search template {q} takes the search
        // words, which is how the crawl test can later count the fetches whose query holds
        // q=pausedcrawl.
        WriteText(p.WorkFile("network.ini"),
                  "# addresses of the loopback peers\r\nProbeUrl=" + p.Origin("/generate_204") +
                      "\r\nVerifyUrl=" + p.Origin("/generate_204") + "\r\nUploadUrl=" + p.Origin("/upload") +
                      "\r\nExitIpUrl=" + p.Origin("/ip") + "\r\nRulesUrl=" + p.Origin("/rules.txt") +
                      "\r\nSearchTemplate=" + p.Origin("/slow?n=400000&q={q}&first={n}") + "\r\n");
        // The data folder is passed with its closing backslash. GoInit comes before GoSetGFW and
        // before whatever the tests call.
        d.GoInit("CorvoAccess2026", (p["WORK"] + "\\").c_str(), &EventRecorder::Callback);
        d.GoSetGFW(p.WorkFile("GFW.yaml").c_str());
        return d;
    }();
    return dll;
}

// This is a macro and not a function for two reasons: ASSERT_NE returns from the function it
// stands in, which must be the test itself, and the name dll has to be declared in the test's own
// scope. REQUIRE_PEERS comes first because TheDll() already reads the addresses of the peers.
#define REQUIRE_DLL()                                                     \
    REQUIRE_PEERS();                                                      \
    const Dll& dll = TheDll();                                            \
    ASSERT_NE(dll.module, nullptr) << "proxy.dll not found beside the test"

// "host:port" of a proxy URL, without scheme and password.
std::string HostOf(const std::string& link) {
    size_t at = link.rfind('@');
    return link.substr(at == std::string::npos ? link.find("//") + 2 : at + 1);
}

// Polls until check() holds, at most timeoutMs.
template <typename F>
bool Eventually(int timeoutMs, F check) {
    // The check runs before the first sleep, so it is made at least once even with a time-out of
    // 0. Only the sleeps are counted: 5000 means up to 51 checks with 50 pauses between them, and
    // the time the checks themselves take comes on top.
    for (int waited = 0;; waited += 100) {
        if (check()) return true;
        if (waited >= timeoutMs) return false;
        Sleep(100);
    }
}

// Stands for a node of a protocol the library refuses: tests that use it expect "vmess: protocol
// not supported" and no connection made around it.
const char* kVmess = "vmess://eyJhZGQiOiIxMjcuMC4wLjEiLCJwb3J0Ijo0NDN9";

}  // namespace

TEST(PeersDll, ChannelThroughTheExports) {
    REQUIRE_DLL();
    const PeerSet& p = Peers();
    std::string key = "127.0.0.1:" + std::to_string(dll.GoGetPort("127.0.0.1", 33000));
    // The program may add nodes, an empty link among them, before the channel exists.
    EXPECT_STREQ(dll.GoAddChannelProxy(key.c_str(), ""), "");
    EXPECT_EQ(std::string(dll.GoAddChannelProxy(key.c_str(), p["SOCKS_A"].c_str())), HostOf(p["SOCKS_A"]));
    std::string addr = dll.GoAddChannel("CorvoAccess2026", key.c_str(), "", "", 2, 30, 0, 0);
    // The later steps use key and addr side by side, so the channel must have got exactly the port
    // asked for. A busy port would make it open on another one.
    ASSERT_EQ(addr, key);
    ASSERT_TRUE(dll.GoActiveChannelProxy(key.c_str(), p["SOCKS_A"].c_str()));
    // Failover is off from here on, so that the dead node further down is seen to fail before
    // failover is switched on again.
    dll.GoSetChannelAutoMode(key.c_str(), 0);
    dll.GoSetChannelProxyMode(key.c_str(), 2);

    // curl through the channel's port in every inbound kind.
    WriteText(p.WorkFile("step3"), addr.substr(addr.rfind(':') + 1));
    // Files are the signals between the test and the script: step3 carries the channel's port to
    // it, and results3 appears when its curl runs are done. The wait has to cover all of those
    // runs.
    ASSERT_TRUE(WaitForFile(p.WorkFile("results3"), 60000));
    auto curl = ReadResults(p.WorkFile("results3"));
    for (const char* kind : {"http", "connect", "socks4a", "socks5"}) EXPECT_EQ(curl[kind], "127.0.0.2") << kind;
    EXPECT_EQ(curl["file"], "hello through the channel");

    // A bulk transfer moves the counters and the instant speed of the snapshot.
    dll.GoTunnelSnapshot(key.c_str());
    HttpRequest bulk;
    bulk.url = p.Origin("/big.bin");
    // emplace_back returns the new list element, and ParseNodeLink fills it in place. The channel
    // itself is thus the proxy of this request, which is what makes the bytes count in its
    // snapshot.
    ParseNodeLink("socks5://" + addr, &bulk.proxies.emplace_back());
    bulk.timeoutMs = 30000;
    bulk.maxBody = 64 * 1024 * 1024;
    // The body is counted in bodyBytes but not kept, so 32 MiB need not sit in memory. maxBody, at
    // 64 MiB, still leaves room for the whole file.
    bulk.discardBody = true;
    HttpResponse big = HttpFetch(bulk);
    ASSERT_TRUE(big.ok) << big.error;
    EXPECT_EQ(big.bodyBytes, 33554432u);
    // Copying the request keeps its proxy and its limits, so the upload goes through the channel
    // as well.
    HttpRequest post = bulk;
    post.method = "POST";
    post.url = p.Origin("/upload");
    post.body.assign(3 * 1000 * 1000, 'u');
    HttpResponse posted = HttpFetch(post);
    EXPECT_EQ(posted.status, 200) << posted.error;
    Sleep(350);
    std::vector<std::string> snap = Split(dll.GoTunnelSnapshot(key.c_str()), "\x08");
    ASSERT_EQ(snap.size(), 15u);
    // The unit is a million bytes: 33554432 bytes make 33.55, above the limit, while a count in
    // units of 1024 * 1024 would show 32 and fail. The upload is 3000000 bytes, exactly 3.0 by the
    // same measure. The curl traffic before it can only add to both.
    EXPECT_GE(std::stod(snap[2]), 33.5) << "MB down";
    EXPECT_GE(std::stod(snap[3]), 3.0) << "MB up";
    EXPECT_GT(std::stod(snap[0]), 0.0) << "Mb/s down";
    EXPECT_EQ(snap[9], HostOf(p["SOCKS_A"]));
    EXPECT_EQ(snap[14], p["SOCKS_A"]);

    // Switching the active node; direct mode; rule split through the library's rule list.
    ASSERT_TRUE(dll.GoActiveChannelProxy(key.c_str(), p["SOCKS_B"].c_str()));
    EXPECT_EQ(FetchThrough("socks5://" + addr, p.Origin("/ip")).body, "127.0.0.3");
    EXPECT_EQ(std::string(dll.GoGetChannelActiveHost(key.c_str())), HostOf(p["SOCKS_B"]));
    // The status bar's polls follow the exit address to the new node.
    EXPECT_TRUE(Eventually(5000, [&] { return Field(dll.GoTunnelSnapshot(key.c_str()), 10) == "127.0.0.3"; }));
    // In direct mode the active node B stays chosen but is not used, so the origin sees 127.0.0.1.
    // The rule step below then relies on B still being the active node.
    dll.GoSetChannelProxyMode(key.c_str(), 0);
    EXPECT_EQ(FetchThrough("socks5://" + addr, p.Origin("/ip")).body, "127.0.0.1");
    dll.GoAddRule("IP-CIDR", "127.0.0.5/32");
    dll.GoSetChannelProxyMode(key.c_str(), 1);
    std::string originPort = p["ORIGIN"].substr(p["ORIGIN"].rfind(':') + 1);
    EXPECT_TRUE(Eventually(5000, [&] {
        return FetchThrough("socks5://" + addr, "http://127.0.0.5:" + originPort + "/ip").body == "127.0.0.3";
    }));
    EXPECT_EQ(FetchThrough("socks5://" + addr, "http://127.0.0.1:" + originPort + "/ip").body, "127.0.0.1");
    dll.GoSetChannelProxyMode(key.c_str(), 2);

    // The exit address through the node, looked up in the background.
    EXPECT_TRUE(Eventually(5000, [&] { return std::string(dll.GoGetActiveChannelIP(key.c_str(), 5)) == "127.0.0.3"; }));

    // An encrypted node refuses at once, with its reason.
    ASSERT_TRUE(dll.GoActiveChannelProxy(key.c_str(), kVmess));
    // The clock starts before the request, so the limit below covers the channel's whole handling
    // of it and not just the reading of the reply.
    uint64_t start = NowMs();
    HttpResponse refused = FetchThrough("http://" + addr, p.Origin("/ip"));
    EXPECT_EQ(refused.status, 502);
    EXPECT_NE(refused.body.find("vmess: protocol not supported"), std::string::npos) << refused.body;
    // Refused without a dial: a dial would end only at its 8 s time-out.
    EXPECT_LT(NowMs() - start, 8000u);

    // A dead active node: the failover carries the connection through a working node (not the
    // encrypted one) and takes it as the active node.
    std::string dead = "socks5://" + p["DEAD"];
    ASSERT_TRUE(dll.GoActiveChannelProxy(key.c_str(), dead.c_str()));
    EXPECT_FALSE(FetchThrough("socks5://" + addr, p.Origin("/ip")).ok);
    dll.GoSetChannelAutoMode(key.c_str(), 1);
    // Which of the two working nodes takes over is not fixed, so either exit address is accepted.
    // The encrypted node, also known to the channel by now, would have given no address at all.
    HttpResponse failover = FetchThrough("socks5://" + addr, p.Origin("/ip"));
    EXPECT_TRUE(failover.body == "127.0.0.2" || failover.body == "127.0.0.3") << failover.body << failover.error;
    EXPECT_NE(std::string(dll.GoGetChannelActiveHost(key.c_str())), p["DEAD"]);

    // Selection by periodic probes leaves a dead node without any client connection.
    ASSERT_TRUE(dll.GoActiveChannelProxy(key.c_str(), dead.c_str()));
    // The rounds are 60 s apart but the wait below is 8 s, so the first round has to run long
    // before a full period has passed.
    dll.GoStartSelect(key.c_str(), 60);
    EXPECT_TRUE(Eventually(8000, [&] {
        std::string host = dll.GoGetChannelActiveHost(key.c_str());
        return host == HostOf(p["SOCKS_A"]) || host == HostOf(p["SOCKS_B"]);
    }));
    snap = Split(dll.GoTunnelSnapshot(key.c_str()), "\x08");
    ASSERT_EQ(snap.size(), 15u);
    EXPECT_EQ(snap[4], "true");
    EXPECT_TRUE(IsDigits(snap[5])) << snap[5];

    dll.GoDelChannel(key.c_str());
    std::string error;
    // A deleted channel must have given up its port, so a plain connection attempt has to fail. If
    // one succeeds after all, the socket is closed so that the failing test does not leak it.
    SOCKET gone = ConnectTcp("127.0.0.1", static_cast<uint16_t>(std::stoi(addr.substr(addr.rfind(':') + 1))),
                             Deadline::In(2000), &error);
    EXPECT_EQ(gone, INVALID_SOCKET);
    if (gone != INVALID_SOCKET) closesocket(gone);
    EXPECT_STREQ(dll.GoTunnelSnapshot(key.c_str()), "");
}

TEST(PeersDll, TemporaryChannelForTheBrowser) {
    REQUIRE_DLL();
    const PeerSet& p = Peers();
    std::string addr = dll.GoTempChannel("CorvoAccess2026", "", p["SOCKS_B"].c_str(), 2, 30);
    ASSERT_FALSE(addr.empty());
    EXPECT_EQ(FetchThrough("http://" + addr, p.Origin("/ip")).body, "127.0.0.3");
    // Asking again with the same node and mode must return the same address, so repeated starts of
    // the browser do not each open another port.
    EXPECT_EQ(std::string(dll.GoTempChannel("CorvoAccess2026", "", p["SOCKS_B"].c_str(), 2, 30)), addr);
    // An encrypted node still gets its port, so the browser shows the refusal instead of going
    // out without any proxy.
    std::string refusing = dll.GoTempChannel("CorvoAccess2026", "", kVmess, 2, 30);
    ASSERT_FALSE(refusing.empty());
    EXPECT_EQ(FetchThrough("http://" + refusing, p.Origin("/ip")).status, 502);
    // A text that is no node link gets no port at all, unlike the encrypted node above, whose link
    // can be read but whose protocol is refused.
    EXPECT_STREQ(dll.GoTempChannel("CorvoAccess2026", "", "not a link", 2, 30), "");
}

TEST(PeersDll, EveryTestEndsWithOneFinalEvent) {
    REQUIRE_DLL();
    const PeerSet& p = Peers();
    EventRecorder& rec = EventRecorder::Get();
    rec.Clear();
    // The positions matter, because they become the event indexes the checks below use: 0 to 2
    // work, 3 refuses connections, 4 accepts and never answers, 5 and 6 are encrypted nodes. A
    // link added anywhere but at the end shifts these numbers.
    const std::vector<std::string> links = {p["SOCKS_A"], p["SOCKS_B"], p["HTTP"], "socks5://" + p["DEAD"],
                                            "socks5://" + p["SILENT"], kVmess, "trojan://pw@127.0.0.1:443?type=grpc&serviceName=g#t"};
    uint64_t start = NowMs();
    for (size_t i = 0; i < links.size(); ++i) {
        int n = static_cast<int>(i);
        EXPECT_EQ(dll.GoTestlatency(&EventRecorder::Callback, 0, Tag(1, n).c_str(), n, links[i].c_str(), 3), 1);
        dll.GoAddFastVerify(&EventRecorder::Callback, Tag(2, n).c_str(), n, links[i].c_str(), "", 100, 3, 3, false,
                            false);
    }
    // This does not depend on luck with timing: the silent peer keeps its jobs busy until their 3
    // s time-out, so some are still running here.
    EXPECT_GT(dll.GoNumGoroutine(), 0);
    ASSERT_TRUE(rec.WaitFor(13, links.size(), 60000));
    ASSERT_TRUE(rec.WaitFor(1, links.size(), 60000));
    std::map<int, RecordedEvent> latency, validity;
    // emplace refuses an index that is already there, so a second final event for the same link
    // fails here. Counting alone could miss it if one link reported twice and another not at all.
    for (auto& e : rec.Of(13)) EXPECT_TRUE(latency.emplace(e.index, e).second) << "second latency result " << e.index;
    for (auto& e : rec.Of(1)) EXPECT_TRUE(validity.emplace(e.index, e).second) << "second validity result " << e.index;
    ASSERT_EQ(latency.size(), links.size());
    ASSERT_EQ(validity.size(), links.size());
    EXPECT_EQ(rec.Of(-1).size(), links.size());
    for (int i = 0; i < static_cast<int>(links.size()); ++i) {
        // Payload fields are split by byte 8. Field 1 is the index, field 8 the latency in
        // nanoseconds and field 11 the reason for a failure; in the validity events field 7 is the
        // HTTP status. A failed test leaves its result field empty and fills field 11.
        const std::string& lat = latency[i].payload;
        EXPECT_EQ(Split(lat, "\x08").size(), 12u);
        EXPECT_EQ(Field(lat, 1), std::to_string(i));
        EXPECT_EQ(Field(lat, 10), "100");
        EXPECT_EQ(Field(validity[i].payload, 10), "100");
        bool works = i <= 2;
        EXPECT_EQ(IsDigits(Field(lat, 8)) && !Field(lat, 8).empty(), works) << links[static_cast<size_t>(i)];
        if (works) {
            uint64_t ns = std::stoull(Field(lat, 8));
            EXPECT_GT(ns, 0u);
            // 3000000000 ns are the 3 s passed to GoTestlatency, so the limit also catches a value
            // reported in the wrong unit if that makes it larger.
            EXPECT_LT(ns, 3000000000u) << "longer than the test's time-out";
            EXPECT_TRUE(IsDigits(Field(lat, 9)));
            EXPECT_EQ(Field(validity[i].payload, 7), "204");
        } else {
            EXPECT_NE(Field(lat, 11), "");
            EXPECT_EQ(Field(validity[i].payload, 7), "");
            EXPECT_NE(Field(validity[i].payload, 11), "");
        }
    }
    EXPECT_NE(Field(latency[5].payload, 11).find("vmess: protocol not supported"), std::string::npos);
    EXPECT_NE(Field(validity[6].payload, 11).find("trojan: protocol not supported"), std::string::npos);
    EXPECT_LT(latency[3].atMs, latency[4].atMs) << "a refused connection fails at once, before the time-out";
    // The time-out is 3 s; 2.5 s leaves some slack for the clocks, yet still shows that the job
    // waited instead of giving up early.
    EXPECT_GE(latency[4].atMs - start, 2500u) << "a silent peer fails at the time-out";
    EXPECT_LT(latency[4].atMs - start, 30000u) << "a silent peer's failure never came";

    // The synchronous probe (no callback) answers the final event text; with a callback it
    // answers nothing and the event follows.
    std::string sync = dll.GoFastVerify(nullptr, 0, "", 0, p["HTTP"].c_str(), "", 3, 3, false, false);
    // The literal is written in two pieces because a hex escape takes as many hex digits as follow
    // it: "\x08204" would be read as one oversized character, not as byte 8 followed by 204.
    EXPECT_NE(sync.find("\x08" "204\x08"), std::string::npos);
    std::string down = dll.GoFastVerify(nullptr, 0, "", 0, ("http://" + p["DEAD"]).c_str(), "", 3, 3, false, false);
    EXPECT_EQ(down.find("\x08" "204\x08"), std::string::npos);
    rec.Clear();
    EXPECT_STREQ(dll.GoFastVerify(&EventRecorder::Callback, 0, Tag(5, 0).c_str(), 0, p["SOCKS_A"].c_str(), "", 3, 3,
                                  true, false),
                 "");
    ASSERT_TRUE(rec.WaitFor(1, 1, 5000));
    EXPECT_EQ(rec.Of(1).size(), 1u);

    // Speed: through a node, the local line (no link), a dead node and an encrypted one.
    rec.Clear();
    std::string url = p.Origin("/big.bin");
    // Taken before the first of the four jobs, so that the span worked out below is at least as
    // long as any single transfer in it.
    const uint64_t speedStart = NowMs();
    dll.GoTestProxySpeed(&EventRecorder::Callback, 0, Tag(3, 0).c_str(), 0, p["SOCKS_A"].c_str(), "", 2, url.c_str(), 3);
    // The local line has index -1 and an empty link, so its result is found below under the key
    // -1.
    dll.GoTestProxySpeed(&EventRecorder::Callback, 0, Tag(3, 1).c_str(), -1, "", "", 2, url.c_str(), 1);
    dll.GoTestProxySpeed(&EventRecorder::Callback, 0, Tag(3, 2).c_str(), 2, ("socks5://" + p["DEAD"]).c_str(), "", 2,
                         url.c_str(), 1);
    dll.GoSpeedByxray(&EventRecorder::Callback, 0, "127.0.0.1:2081", 3, Tag(3, 3).c_str(), kVmess, url.c_str(), "", "");
    ASSERT_TRUE(rec.WaitFor(7, 4, 30000));
    // The added millisecond keeps the divisor above zero. As an upper bound on the transfer time,
    // this span gives the lowest speed a correct report can show, which is how bits per second are
    // told from bytes.
    const double wallSeconds = static_cast<double>(NowMs() - speedStart + 1) / 1000.0;
    std::map<int, std::string> speed;
    for (auto& e : rec.Of(7)) EXPECT_TRUE(speed.emplace(e.index, e.payload).second) << "second speed result " << e.index;
    ASSERT_EQ(speed.size(), 4u);
    EXPECT_NE(Field(speed[0], 11).find("\"dl_speed\":"), std::string::npos);
    EXPECT_NE(Field(speed[-1], 11).find("\"dl_speed\":"), std::string::npos);
    // Speed results use other fields than the latency ones: field 11 holds the JSON of a success
    // and is empty on failure, and the reason then stands in field 6.
    EXPECT_EQ(Field(speed[2], 11), "");
    EXPECT_NE(Field(speed[2], 6), "");
    EXPECT_EQ(Field(speed[3], 11), "");
    EXPECT_NE(Field(speed[3], 6).find("vmess: protocol not supported"), std::string::npos);
    // Each matching event overwrites the flag, so the verdict comes from the last one received. If
    // no such event came, the flags stay false and the test fails.
    bool downInBits = false, upInBits = false;
    for (auto& e : rec.Of(5))
        if (e.index == 0 && Field(e.payload, 11) == "dlspeed\n") downInBits = MeasuredInBitsPerSecond(e.payload, wallSeconds);
    for (auto& e : rec.Of(6))
        if (e.index == 0) upInBits = MeasuredInBitsPerSecond(e.payload, wallSeconds);
    EXPECT_TRUE(downInBits) << "download in bits per second";
    EXPECT_TRUE(upInBits) << "upload in bits per second";

    // Server checks: progress and one result each.
    rec.Clear();
    EXPECT_EQ(dll.GoCheckSpeedsite(&EventRecorder::Callback, 0, "mainprogress", 4, p.Origin("/hello.txt").c_str(), ""),
              0);
    dll.GoCheckSpeedsite(&EventRecorder::Callback, 0, "", 5, ("http://" + p["DEAD"] + "/").c_str(), "");
    ASSERT_TRUE(rec.WaitFor(8, 2, 10000));
    std::map<int, RecordedEvent> checks;
    for (auto& e : rec.Of(8)) EXPECT_TRUE(checks.emplace(e.index, e).second);
    // A payload of "0" marks a server that could not be reached. The data text gives back the
    // caller's tag and the address, split by a line feed, so the receiver can tell which row the
    // result belongs to.
    EXPECT_NE(checks[4].payload, "0");
    EXPECT_EQ(checks[4].data, "mainprogress\n" + p.Origin("/hello.txt"));
    EXPECT_EQ(checks[5].payload, "0");
    EXPECT_FALSE(rec.Of(-8).empty());
}

TEST(PeersDll, StopEndsTestsWithTheirFinalEvents) {
    REQUIRE_DLL();
    const PeerSet& p = Peers();
    EventRecorder& rec = EventRecorder::Get();
    rec.Clear();
    std::string silent = "socks5://" + p["SILENT"];
    for (int i = 0; i < 20; ++i) dll.GoTestlatency(&EventRecorder::Callback, 0, Tag(6, i).c_str(), i, silent.c_str(), 30);
    // Gives the jobs time to connect and wait on the silent peer, so the stop meets tests in
    // mid-flight and not ones still to start.
    Sleep(300);
    EXPECT_GE(dll.GoNumGoroutine(), 20);
    // Read before the stop is requested. The differences below are unsigned, so an event from
    // before this moment would wrap to a huge number and fail the check instead of passing as an
    // early end.
    uint64_t stopAt = NowMs();
    dll.GoTestStop();
    ASSERT_TRUE(rec.WaitFor(13, 20, 60000));
    auto events = rec.Of(13);
    EXPECT_EQ(events.size(), 20u);
    // Well before the tests' own 30 s time-out.
    for (auto& e : events) EXPECT_LT(e.atMs - stopAt, 15000u);
    // Polled, because a final event that has arrived does not by itself show that its job has
    // already left the count.
    EXPECT_TRUE(Eventually(3000, [&] { return dll.GoNumGoroutine() == 0; }));
}

TEST(PeersDll, SubscriptionDownloadPostIpInfoAndRules) {
    REQUIRE_DLL();
    const PeerSet& p = Peers();
    std::string url = p.Origin("/sub.txt");
    // Rows are split by byte 7 and the fields of a row by byte 8. Field 0 repeats the "7" passed
    // in, field 1 the address fetched, and field 10 the link found or, in the closing row, the
    // word "finished".
    std::string rows = dll.GoGetSubscribe(nullptr, 0, "", "7", 3, url.c_str(), "", "", 3, 10);
    std::vector<std::string> lines = Split(rows, "\x07");
    ASSERT_EQ(lines.size(), 7u) << rows;  // six links and "finished"
    std::set<std::string> found;
    for (const std::string& line : lines) {
        std::vector<std::string> f = Split(line, "\x08");
        ASSERT_EQ(f.size(), 12u);
        EXPECT_EQ(f[0], "7");
        EXPECT_EQ(f[1], url);
        found.insert(f[10]);
    }
    EXPECT_TRUE(found.count("finished"));
    EXPECT_TRUE(found.count("trojan://pass@127.0.0.1:443#tr"));
    // Through the proxy text the program sends (download proxy, line feed, active node).
    std::string proxyText = "\n" + p["SOCKS_B"];
    EXPECT_EQ(std::string(dll.GoGetSubscribe(nullptr, 0, "", "7", 3, url.c_str(), proxyText.c_str(), "", 3, 10)), rows);
    // A proxy text naming only a node this library cannot use fails instead of going out
    // directly.
    std::string encryptedOnly = std::string("\n") + kVmess;
    // Without a callback a failed fetch answers its reason alone, which holds no row.
    const std::string refused = dll.GoGetSubscribe(nullptr, 0, "", "7", 3, url.c_str(), encryptedOnly.c_str(), "", 3, 10);
    EXPECT_FALSE(refused.empty());
    EXPECT_EQ(refused.find_first_of("\x07\x08\n"), std::string::npos) << refused;
    std::string refusedPost = dll.GoPostOrGet(0, 0, "", "", -1, p.Origin("/upload").c_str(), "POST", kVmess, "", "",
                                              "x", 20, 2, 0);
    // rfind with start position 0 can match only at the beginning, so this asks whether the reply
    // starts with the reason.
    EXPECT_EQ(refusedPost.rfind("vmess: protocol not supported", 0), 0u) << refusedPost;
    EventRecorder& rec = EventRecorder::Get();
    rec.Clear();
    // With a callback the call itself returns nothing, and the rows arrive in one event of type
    // 11. The index -998 comes back unchanged, and the payload must equal the text of the
    // synchronous call above.
    EXPECT_STREQ(dll.GoGetSubscribe(&EventRecorder::Callback, 0, "", "7", -998, url.c_str(), "", "", 3, 15), "");
    ASSERT_TRUE(rec.WaitFor(11, 1, 10000));
    ASSERT_EQ(rec.Of(11).size(), 1u);
    EXPECT_EQ(rec.Of(11)[0].index, -998);
    EXPECT_EQ(rec.Of(11)[0].payload, rows);

    std::string target = p.WorkFile("dll_download.txt");
    EXPECT_EQ(dll.GoDownloader(p.Origin("/hello.txt").c_str(), target.c_str()), 1);
    EXPECT_EQ(ReadText(target), "hello through the channel\n");

    // The reply joins the response head and the body with the separator used in the next line. The
    // origin answers an upload with the number of bytes it received, so the body "a=b&c=d" has to
    // come back as "7".
    std::string reply = dll.GoPostOrGet(0, 0, "", "", -1, p.Origin("/upload").c_str(), "POST", "", "X-Test: 1", "",
                                        "a=b&c=d", 20, 2, 0);
    std::vector<std::string> parts = Split(reply, "_\r_|_\r_");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].compare(0, 5, "HTTP/"), 0) << parts[0];
    EXPECT_EQ(parts[1], "7");

    EXPECT_STREQ(dll.GoGetHostIPInfo(p["SOCKS_A"].c_str()), "{\"ip\":\"127.0.0.1\"}");
    // vmess keeps its server inside base64 JSON.
    const char* vmessFull =
        "vmess://eyJ2IjoiMiIsInBzIjoidm0iLCJhZGQiOiIxMjcuMC4wLjEiLCJwb3J0IjoiNDQzIiwiaWQiOiIxMjM0NTY3OC0xMjM0LTEy"
        "MzQtMTIzNC0xMjM0NTY3ODkwMTIiLCJhaWQiOiIwIiwibmV0IjoidGNwIn0=";
    EXPECT_STREQ(dll.GoGetHostIPInfo(vmessFull), "{\"ip\":\"127.0.0.1\"}");
    EXPECT_STREQ(dll.GoGetHostIPInfo(p.Origin("/download").c_str()), "{\"ip\":\"127.0.0.1\"}");
    // The exit address is looked up in the background through the /ip page set in network.ini, so
    // the first calls may answer before it is known.
    EXPECT_TRUE(Eventually(5000, [&] { return std::string(dll.GoGetLocalIP()) == "127.0.0.1"; }));

    // The default rule list: the served AutoProxy list becomes the library's rules.
    std::string file = dll.GoDownloadGFW("", "");
    EXPECT_NE(file.find("DOMAIN-SUFFIX,blocked.example"), std::string::npos) << file;
    std::string list = dll.GoGetRulelist();
    EXPECT_NE(list.find("DOMAIN-SUFFIX,blocked.example"), std::string::npos) << list;
    // The rule that ChannelThroughTheExports adds must be gone after the download: the new list
    // replaces the rules and is not merged into them. When this test runs alone, that rule was
    // never there and the check holds anyway.
    EXPECT_EQ(list.find("IP-CIDR,127.0.0.5/32"), std::string::npos);
}

TEST(PeersDll, CrawlWithinDepthPauseAndStop) {
    REQUIRE_DLL();
    const PeerSet& p = Peers();
    EventRecorder& rec = EventRecorder::Get();
    rec.Clear();
    std::string start = p.Origin("/crawl/index.html");
    // The program's argument order; depth 2, three workers, all three kinds of text.
    dll.GoCrawleUrl(&EventRecorder::Callback, 0, "127.0.0.1:2081", "9", 7, start.c_str(), "", "", "", 5, 3, false, 2, 3,
                    100, 0, 1000, 1000000);
    // GoCrawleUrl returns only when the crawl has ended, so the events can be read right away
    // without a wait.
    EXPECT_FALSE(dll.GoCrawlerIsRuning());
    std::set<std::string> found;
    bool finished = false;
    for (auto& e : rec.Of(-11)) {
        EXPECT_EQ(e.data, "127.0.0.1:2081");
        for (const std::string& line : Split(e.payload, "\x07")) {
            std::vector<std::string> f = Split(line, "\x08");
            ASSERT_EQ(f.size(), 12u);
            EXPECT_EQ(f[0], "9");
            EXPECT_LT(std::stoi(f[2]), 2000);
            if (f[10] == "finished") finished = true;
            else if (!f[10].empty()) found.insert(f[10]);
        }
    }
    EXPECT_TRUE(finished);
    for (const char* want : {"socks5://10.0.0.1:1080", "trojan://pw@10.0.0.2:443#one", "socks5://10.0.0.3:1080",
                             "crawl.start@example.org", "13800138000"})
        EXPECT_TRUE(found.count(want)) << want;
    EXPECT_FALSE(found.count("socks5://10.0.0.4:1080"));
    EXPECT_FALSE(found.count("socks5://10.0.0.5:1080"));
    EXPECT_EQ(Split(dll.GoGetfinishedurls(), "\r\n").size(), 3u);

    // Search words: ten result pages of the configured template, each answered over about two
    // seconds, for two workers. The origin counts the fetches of these pages (their query holds
    // the words), started and answered.
    struct Fetches {
        // -1 marks a count that could not be read. It meets none of the conditions polled for
        // below, so a failed request to the origin cannot pass for progress or for a finished
        // page.
        int started = -1;
        int answered = -1;
    };
    auto fetched = [&] {
        HttpRequest req;
        req.url = p.Origin("/count?match=q%3Dpausedcrawl");
        req.timeoutMs = 5000;
        std::vector<std::string> n = Split(HttpFetch(req).body, " ");
        Fetches f;
        if (n.size() == 2) f = {std::atoi(n[0].c_str()), std::atoi(n[1].c_str())};
        return f;
    };
    // The call blocks until the crawl ends, so it needs a thread of its own while the test pauses
    // and stops it. Up to the join only EXPECT checks are used: an ASSERT would return early,
    // destroy a thread that is still joinable and so end the whole process.
    std::thread crawl([&] {
        dll.GoCrawleUrl(&EventRecorder::Callback, 0, "127.0.0.1:2081", "9", 0, "pausedcrawl", "", "", "", 10, 3, false,
                        3, 2, 100, 0, 1000, 1000000);
    });
    EXPECT_TRUE(Eventually(5000, [&] { return fetched().started >= 1; }));
    dll.GoCrawlerPause(true);
    EXPECT_TRUE(dll.GoCrawlerIsPause());
    // Paused, the workers finish the pages they hold and take no new one: once those are
    // answered, the origin sees no fetch for longer than a page takes.
    Fetches held;
    // held is assigned on each poll and keeps the last reading, which the later checks compare
    // against. Equal counts mean that no page is under way at the origin.
    EXPECT_TRUE(Eventually(8000, [&] {
        held = fetched();
        return held.started > 0 && held.started == held.answered;
    }));
    Sleep(3500);
    Fetches still = fetched();
    EXPECT_EQ(still.started, held.started) << "pages fetched while the crawl was paused";
    // Ten pages are to be fetched in all. Fewer than that must have started, or the quiet during
    // the pause would merely show a finished crawl and nothing would be left to fetch after
    // resuming.
    EXPECT_LT(held.started, 10);
    EXPECT_TRUE(dll.GoCrawlerIsRuning());
    dll.GoCrawlerPause(false);
    EXPECT_FALSE(dll.GoCrawlerIsPause());
    EXPECT_TRUE(Eventually(3000, [&] { return fetched().started > still.started; })) << "no fetch after resuming";
    uint64_t stopAt = NowMs();
    dll.GoCrawlerStop();
    // The join waits for the blocked call to return, so the limit below measures the stop itself:
    // the workers may not go on through the remaining pages, which take about two seconds each.
    crawl.join();
    EXPECT_LT(NowMs() - stopAt, 2500u);
    EXPECT_FALSE(dll.GoCrawlerIsRuning());
}

TEST(PeersDll, CrawledPagesDecodeCharacterReferencesInLinksAndPlainTextsKeepThem) {
    REQUIRE_DLL();
    const PeerSet& p = Peers();
    EventRecorder& rec = EventRecorder::Get();
    // The links one page gives, in order: a crawl of that page alone, links only.
    auto linksOf = [&](const std::string& path) {
        // The recorder is shared by the tests and by both calls of this function, so older events
        // have to go first or their links would be counted for this page.
        rec.Clear();
        dll.GoCrawleUrl(&EventRecorder::Callback, 0, "127.0.0.1:2081", "9", 1, p.Origin(path).c_str(), "", "", "", 5,
                        1, false, 0, 1, 100, 0, 10, 1000000);
        std::vector<std::string> links;
        for (auto& e : rec.Of(-11)) {
            for (const std::string& line : Split(e.payload, "\x07")) {
                std::vector<std::string> f = Split(line, "\x08");
                if (f.size() == 12 && !f[10].empty() && f[10] != "finished") links.push_back(f[10]);
            }
        }
        return links;
    };
    const std::vector<std::string> found = linksOf("/entity/page.html");
    // Each link must hold a plain '&'. Had "&amp;" stayed in it, the parameter would be named
    // "amp;sni" and the node would lose its server name. The three names show where the link stood
    // or how the character was written.
    EXPECT_EQ(found, (std::vector<std::string>{"trojan://pw@127.0.0.1:443?type=tcp&sni=example.com#Text",
                                               "trojan://pw@127.0.0.1:8443?type=tcp&sni=attr.example#Attr",
                                               "trojan://pw@127.0.0.1:9443?type=tcp&sni=dec.example#Dec"}));
    // The node the editor reads from the found link has its server name.
    ASSERT_FALSE(found.empty());
    EXPECT_NE(std::string(dll.GoProxyToJson(found[0].c_str())).find("\"example.com\""), std::string::npos)
        << dll.GoProxyToJson(found[0].c_str());

    const std::string asWritten = "trojan://pw@127.0.0.1:443?type=tcp&amp;sni=example.com#Text";
    EXPECT_EQ(linksOf("/entity/page.txt"), std::vector<std::string>{asWritten});
}

TEST(PeersDll, StoppedPeerFailsWithinTheTimeOutAndFailsOver) {
    REQUIRE_DLL();
    const PeerSet& p = Peers();
    EventRecorder& rec = EventRecorder::Get();
    rec.Clear();
    std::string c = p["SOCKS_C"];
    std::string key = "127.0.0.1:" + std::to_string(dll.GoGetPort("127.0.0.1", 33500));
    std::string addr = dll.GoAddChannel("CorvoAccess2026", key.c_str(), "", "", 2, 30, 0, 0);
    ASSERT_EQ(addr, key);
    // Node B is added as a reserve but not made active; C is activated next and therefore carries
    // the first request, seen as 127.0.0.6.
    dll.GoAddChannelProxy(key.c_str(), p["SOCKS_B"].c_str());
    ASSERT_TRUE(dll.GoActiveChannelProxy(key.c_str(), c.c_str()));
    dll.GoSetChannelAutoMode(key.c_str(), 1);
    EXPECT_EQ(FetchThrough("socks5://" + addr, p.Origin("/ip")).body, "127.0.0.6");
    // A check that the test works at all: C must give a latency while it runs, or the failures
    // after the stop would prove nothing.
    dll.GoTestlatency(&EventRecorder::Callback, 0, Tag(7, 0).c_str(), 0, c.c_str(), 3);
    ASSERT_TRUE(rec.WaitFor(13, 1, 5000));
    EXPECT_TRUE(IsDigits(Field(rec.Of(13)[0].payload, 8)) && !Field(rec.Of(13)[0].payload, 8).empty());

    WriteText(p.WorkFile("stopC"), "stop");
    // The script creates stoppedC once it has acted on stopC. Starting the jobs earlier could
    // still meet a working peer.
    ASSERT_TRUE(WaitForFile(p.WorkFile("stoppedC"), 10000));
    rec.Clear();
    uint64_t start = NowMs();
    dll.GoTestlatency(&EventRecorder::Callback, 0, Tag(7, 1).c_str(), 1, c.c_str(), 3);
    dll.GoAddFastVerify(&EventRecorder::Callback, Tag(7, 2).c_str(), 2, c.c_str(), "", 100, 3, 3, false, false);
    dll.GoTestProxySpeed(&EventRecorder::Callback, 0, Tag(7, 3).c_str(), 3, c.c_str(), "", 3,
                         p.Origin("/big.bin").c_str(), 3);
    ASSERT_TRUE(rec.WaitFor(13, 1, 60000));
    ASSERT_TRUE(rec.WaitFor(1, 1, 60000));
    ASSERT_TRUE(rec.WaitFor(7, 1, 60000));
    // The three kinds are final latency, validity and speed results. The speed result carries its
    // reason in field 6 and the other two in field 11, which is why the last check picks the field
    // by type.
    for (int type : {13, 1, 7}) {
        auto events = rec.Of(type);
        ASSERT_EQ(events.size(), 1u) << type;
        EXPECT_LT(events[0].atMs - start, 30000u) << type << ": no end, ten times the tests' time-out later";
        EXPECT_EQ(Field(events[0].payload, 8), "") << type;
        EXPECT_NE(Field(events[0].payload, type == 7 ? 6 : 11), "") << type << " says why";
    }
    // The channel leaves the stopped node for B on the next connection.
    EXPECT_EQ(FetchThrough("socks5://" + addr, p.Origin("/ip")).body, "127.0.0.3");
    EXPECT_EQ(std::string(dll.GoGetChannelActiveHost(key.c_str())), HostOf(p["SOCKS_B"]));
    dll.GoDelChannel(key.c_str());
}

// Speed first (automatic mode 1) switches when the node in use fails, as its control promises;
// the node the user made current stays while it works, however many selection rounds find
// another node faster. The slow node is a working microsocks (leaving from 127.0.0.7) behind a
// relay that waits 300 ms and counts the connections it is given.
TEST(PeersDll, SpeedFirstKeepsTheChosenWorkingNodeAndFailsOverWhenItStops) {
    REQUIRE_DLL();
    const PeerSet& p = Peers();
    const std::string slow = p["SLOW"];
    std::string key = "127.0.0.1:" + std::to_string(dll.GoGetPort("127.0.0.1", 34000));
    std::string addr = dll.GoAddChannel("CorvoAccess2026", key.c_str(), "", "", 2, 30, 0, 0);
    ASSERT_EQ(addr, key);
    dll.GoAddChannelProxy(key.c_str(), p["SOCKS_A"].c_str());
    dll.GoAddChannelProxy(key.c_str(), slow.c_str());
    ASSERT_TRUE(dll.GoActiveChannelProxy(key.c_str(), slow.c_str()));
    dll.GoSetChannelAutoMode(key.c_str(), 1);
    auto slowConnections = [&] {
        std::string count = ReadText(p.WorkFile("slow.count"));
        return count.empty() ? 0 : std::stoi(count);
    };
    // The relay's count covers the whole run, so the rounds are measured from this starting value
    // and not from zero.
    const int before = slowConnections();
    // Rounds one second apart. Each probes the slow node once (and the first the active node's
    // health with it), so its fourth connection starts a round after two whole ones at least.
    dll.GoStartSelect(key.c_str(), 1);
    ASSERT_TRUE(Eventually(60000, [&] { return slowConnections() >= before + 4; })) << slowConnections() - before;
    // Node A answers without the 300 ms delay and would win on speed alone, so an unchanged active
    // node shows that the rounds left the user's choice in place.
    EXPECT_EQ(std::string(dll.GoGetChannelActiveHost(key.c_str())), HostOf(slow));
    EXPECT_EQ(FetchThrough("socks5://" + addr, p.Origin("/ip")).body, "127.0.0.7");

    // Its server stops: the very next request leaves through the other node, which takes over.
    WriteText(p.WorkFile("stopSlow"), "stop");
    // The relay's end must be confirmed before the next request, which is expected to switch nodes
    // on the first try without a retry by the test.
    ASSERT_TRUE(WaitForFile(p.WorkFile("stoppedSlow"), 10000));
    EXPECT_EQ(FetchThrough("socks5://" + addr, p.Origin("/ip")).body, "127.0.0.2");
    EXPECT_EQ(std::string(dll.GoGetChannelActiveHost(key.c_str())), HostOf(p["SOCKS_A"]));
    dll.GoDelChannel(key.c_str());
}

TEST(PeersDll, UntrustedCertificateIsRefused) {
    REQUIRE_DLL();
    const PeerSet& p = Peers();
    std::string base = "https://" + p["TLS"];
    const std::string untrusted = dll.GoGetSubscribe(nullptr, 0, "", "7", 0, (base + "/sub.txt").c_str(), "", "", 1, 5);
    EXPECT_FALSE(untrusted.empty());
    // Each result row holds byte 8 between its fields, so its absence shows that the text is an
    // error reason and not rows read from the untrusted server.
    EXPECT_EQ(untrusted.find('\x08'), std::string::npos) << "no rows: " << untrusted;
    std::vector<std::string> parts = Split(
        dll.GoPostOrGet(0, 0, "", "", -1, (base + "/hello.txt").c_str(), "GET", "", "", "", "", 5, 2, 0), "_\r_|_\r_");
    ASSERT_EQ(parts.size(), 2u);
    // Even a failed request answers in two parts. The reason takes the place of the response head,
    // and the empty second part shows that nothing of the page was passed on.
    EXPECT_NE(parts[0].find("certificate"), std::string::npos) << parts[0];
    EXPECT_EQ(parts[1], "");
    EXPECT_EQ(dll.GoDownloader((base + "/hello.txt").c_str(), p.WorkFile("untrusted.txt").c_str()), 0);
    // The failed download must not leave a file behind, not even an empty one that a later step
    // could take for the real thing.
    EXPECT_EQ(GetFileAttributesA(p.WorkFile("untrusted.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(PeersDll, SpeedTestWithoutAddressUsesTheSelectedServer) {
    REQUIRE_DLL();
    const PeerSet& p = Peers();
    // The first server points at a missing file and is not selected, so a test that simply took
    // the first entry would be caught. The selected one also names an upload address in url2,
    // which has to appear as uurl in the result.
    std::string list = "[{\"url\":\"" + p.Origin("/missing.bin") + "\",\"selected\":false},{\"url\":\"" +
                       p.Origin("/big.bin") + "\",\"url2\":\"" + p.Origin("/upload") + "\",\"selected\":true}]";
    dll.GoImportServer(list.c_str());
    EventRecorder& rec = EventRecorder::Get();
    rec.Clear();
    // The empty address makes the library fall back on the server list imported above, so the
    // import has to come first.
    dll.GoTestProxySpeed(&EventRecorder::Callback, 0, Tag(8, 0).c_str(), 0, p["SOCKS_A"].c_str(), "", 2, "", 3);
    ASSERT_TRUE(rec.WaitFor(7, 1, 20000));
    ASSERT_EQ(rec.Of(7).size(), 1u);
    std::string json = Field(rec.Of(7)[0].payload, 11);
    EXPECT_NE(json.find("\"url\":\"" + p.Origin("/big.bin") + "\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"uurl\":\"" + p.Origin("/upload") + "\""), std::string::npos) << json;
}
