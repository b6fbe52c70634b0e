// Tunnels through an HTTPS node are pumped by workers (TLS cannot go to the relay loops), each
// with a day-long read: deleting their channel must close them all at once and give the
// workers back. The node is tls_proxy.py, started by peers_test.sh with a certificate for
// "localhost" that this test trusts for the run (added to the user's root store before any
// certificate chain is built, removed at the end).
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>
#include <wincrypt.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_exports.h"
#include "proxycore/net/net_engine.h"
#include "tests/proxycore_net/peers_support.h"
#include "tests/support/trusted_certificate.h"

using namespace proxycore::net;

namespace {

class TrustNodeCertificate : public ::testing::Environment {
public:
    void SetUp() override { certificate = std::make_unique<TrustedCertificate>(Peers()["HTTPS_NODE_CERT"]); }
    void TearDown() override { certificate.reset(); }
    bool Trusted() const { return certificate && certificate->trusted; }

private:
    std::unique_ptr<TrustedCertificate> certificate;
};

TrustNodeCertificate* const trust =
    static_cast<TrustNodeCertificate*>(::testing::AddGlobalTestEnvironment(new TrustNodeCertificate));

int ThreadCount() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 e{};
    e.dwSize = sizeof e;
    int n = 0;
    for (BOOL ok = Thread32First(snap, &e); ok; ok = Thread32Next(snap, &e)) n += e.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snap);
    return n;
}

SOCKET OpenTunnel(const std::string& channel, const std::string& target) {
    std::string host;
    uint16_t port = 0;
    SplitHostPort(channel, &host, &port);
    SOCKET s = ConnectTcp(host, port, Deadline::In(30000), nullptr);
    if (s != INVALID_SOCKET) SendAll(s, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n", Deadline::In(30000));
    return s;
}

// True once the peer has ended (or reset) the connection within waitMs.
bool PeerClosed(SOCKET s, int waitMs) {
    char b[256];
    Deadline deadline = Deadline::In(waitMs);
    for (;;) {
        if (!WaitReadable(s, deadline)) return false;
        if (recv(s, b, sizeof b, 0) <= 0) return true;
    }
}

std::string ReadHead(SOCKET s, int timeoutMs) {
    std::string head;
    Deadline deadline = Deadline::In(timeoutMs);
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && RecvSome(s, &c, 1, deadline) == 1) head.push_back(c);
    return head;
}

// A request through one tunnel comes back: the road through the node works.
void ExpectTheRoadWorks(const std::string& channel, const PeerSet& p) {
    SOCKET probe = OpenTunnel(channel, p["ORIGIN"]);
    ASSERT_NE(probe, INVALID_SOCKET);
    std::string head = ReadHead(probe, 30000);
    ASSERT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
    ASSERT_TRUE(SendAll(probe, "GET /hello.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", Deadline::In(30000)));
    std::string answer;
    char b[4096];
    for (int n; (n = RecvSome(probe, b, sizeof b, Deadline::In(30000))) > 0;) answer.append(b, static_cast<size_t>(n));
    EXPECT_NE(answer.find("hello through the channel"), std::string::npos) << answer;
    closesocket(probe);
}

// count tunnels through the channel to the origin, each answered "200" by the node. They are
// opened a few at a time, each few answered before the next: every tunnel is a TLS handshake
// with the node, and fifty at once on a loaded machine could outlast the channel's own dial
// time, which is not what these tests are about.
std::vector<SOCKET> OpenTunnels(const std::string& channel, const PeerSet& p, int count) {
    constexpr int kAtOnce = 5;
    std::vector<SOCKET> tunnels;
    for (int first = 0; first < count; first += kAtOnce) {
        std::vector<SOCKET> opened;
        for (int i = first; i < count && i < first + kAtOnce; ++i) {
            SOCKET s = OpenTunnel(channel, p["ORIGIN"]);
            EXPECT_NE(s, INVALID_SOCKET) << i;
            if (s != INVALID_SOCKET) opened.push_back(s);
        }
        for (SOCKET s : opened) {
            std::string reply = ReadHead(s, 30000);
            EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
        }
        tunnels.insert(tunnels.end(), opened.begin(), opened.end());
    }
    return tunnels;
}

// How many of the tunnels the client sees ended by `since` + 30 s: far less than the day their
// reads would otherwise wait, far more than a loaded machine takes to close them.
int ClosedSoonAfter(const std::vector<SOCKET>& tunnels, uint64_t since) {
    constexpr uint64_t kSoonMs = 30000;
    int closed = 0;
    for (SOCKET s : tunnels) {
        uint64_t now = NowMs();
        int left = now < since + kSoonMs ? static_cast<int>(since + kSoonMs - now) : 0;
        closed += PeerClosed(s, left + 1);
    }
    return closed;
}

// Polls until done() or 30 s have passed: the tasks and threads below end on their own turn.
template <typename Done>
void WaitUntil(Done done) {
    for (int i = 0; i < 600 && !done(); ++i) Sleep(50);
}

}  // namespace

TEST(PeersTunnelClose, HttpsNodeTunnelsCloseWithTheirChannel) {
    REQUIRE_PEERS();
    const PeerSet& p = Peers();
    ASSERT_FALSE(p["HTTPS_NODE"].empty()) << "peers_test.sh starts the HTTPS node";
    ASSERT_TRUE(trust->Trusted()) << "the node's certificate could not be trusted";
    NetEngineTimes times;
    times.workerIdleMs = 500;
    NetEngine engine(times);
    std::string key = "127.0.0.1:" + std::to_string(NetEngine::FreePort("127.0.0.1", 32000));
    std::string address = engine.AddChannel(key, 2, 0);
    ASSERT_FALSE(address.empty());
    ASSERT_TRUE(engine.ActivateProxy(key, p["HTTPS_NODE"])) << p["HTTPS_NODE"];
    ExpectTheRoadWorks(address, p);
    // What the process runs without tunnels: the probe's workers gone after their idle time.
    WaitUntil([&engine] { return engine.Pool().Threads() == 0; });
    int threadsBefore = ThreadCount();

    constexpr int kTunnels = 50;
    std::vector<SOCKET> tunnels = OpenTunnels(address, p, kTunnels);
    ASSERT_EQ(tunnels.size(), static_cast<size_t>(kTunnels));
    // The client's view: every tunnel ended soon after the delete, watched while the delete is
    // still under way (it also waits for the channel's threads to end).
    uint64_t deleted = NowMs();
    std::thread deleting([&engine, &key] { engine.DelChannel(key); });
    EXPECT_EQ(ClosedSoonAfter(tunnels, deleted), kTunnels);
    deleting.join();
    EXPECT_LE(NowMs() - deleted, 60000u) << "the delete waited on the tunnels' reads";
    WaitUntil([&engine] { return engine.RunningTasks() == 0; });
    EXPECT_EQ(engine.RunningTasks(), 0);

    // Workers end after their idle time; the channel's accept thread is gone too.
    int threadsAfter = ThreadCount();
    WaitUntil([&] { return (threadsAfter = ThreadCount()) <= threadsBefore; });
    EXPECT_LE(threadsAfter, threadsBefore);
    for (SOCKET s : tunnels) closesocket(s);
}

// The same through the library's entry points, for deleting a channel and for the release
// of the whole library; the library's workers keep their own idle time, so the count of
// tasks stands for them here.
TEST(PeersTunnelClose, ExportsCloseHttpsTunnelsOnDeleteAndRelease) {
    REQUIRE_PEERS();
    const PeerSet& p = Peers();
    ASSERT_FALSE(p["HTTPS_NODE"].empty());
    ASSERT_TRUE(trust->Trusted());
    HMODULE dll = LoadLibraryA("proxy.dll");
    ASSERT_NE(dll, nullptr);
    auto get = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(dll, name)); };
    auto addChannel = reinterpret_cast<GoAddChannelFn>(get("GoAddChannel"));
    auto activate = reinterpret_cast<GoActiveChannelProxyFn>(get("GoActiveChannelProxy"));
    auto delChannel = reinterpret_cast<GoDelChannelFn>(get("GoDelChannel"));
    auto release = reinterpret_cast<GoReleaseFn>(get("GoRelease"));
    auto tasks = reinterpret_cast<GoNumGoroutineFn>(get("GoNumGoroutine"));
    ASSERT_TRUE(addChannel && activate && delChannel && release && tasks);

    for (bool byRelease : {false, true}) {
        SCOPED_TRACE(byRelease ? "GoRelease" : "GoDelChannel");
        std::string key = "127.0.0.1:" + std::to_string(NetEngine::FreePort("127.0.0.1", 32100));
        std::string address = addChannel("", key.c_str(), "", "", 2, 0, 0, 0);
        ASSERT_FALSE(address.empty());
        ASSERT_TRUE(activate(key.c_str(), p["HTTPS_NODE"].c_str()));
        int tasksBefore = tasks();
        std::vector<SOCKET> tunnels = OpenTunnels(address, p, 20);
        ASSERT_EQ(tunnels.size(), 20u);
        uint64_t closedAt = NowMs();
        if (byRelease) release();
        else delChannel(key.c_str());
        EXPECT_EQ(ClosedSoonAfter(tunnels, closedAt), 20);
        WaitUntil([&] { return tasks() <= tasksBefore; });
        EXPECT_LE(tasks(), tasksBefore);
        for (SOCKET s : tunnels) closesocket(s);
    }
}
