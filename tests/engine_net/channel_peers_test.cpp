// A channel of the program with our proxy.dll and real peers on loopback (started by
// channel_peers_test.sh): the origin, whose /ip names the address a request left from, a working
// microsocks node leaving from 127.0.0.2, and dead nodes that log each connection. Without the
// peers these tests are skipped. The last test needs no peers: a start whose selected node the
// library refuses.
#include <winsock2.h>
#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/language_table.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "engine/proxy_groups.h"
#include "engine/shell_hooks.h"
#include "settings/app_settings.h"
#include "settings/settings_file.h"
#include "tests/proxycore_net/fetch_through.h"
#include "tests/proxycore_net/peers_support.h"
#include "tests/support/test_paths.h"

namespace {

// The health check's pause, the program's default interval.
constexpr int kHealthSeconds = 15;
// One selection round over 10,000 dead nodes whose connections are refused takes well under a
// minute here; the bound leaves room for a loaded machine.
constexpr int kRoundBoundSeconds = 75;

int FieldCount(const std::string& snapshot, std::size_t field)
{
    return std::atoi(Field(snapshot, field).c_str());
}

NodePtr SocksNode(const std::string& name, const std::string& hostPort)
{
    auto node = std::make_shared<ProxyNode>();
    node->type = 15;
    node->scheme = "socks5";
    node->name = name;
    node->server = hostPort.substr(0, hostPort.find(':'));
    node->port = std::atoi(hostPort.substr(hostPort.find(':') + 1).c_str());
    node->link = "socks5://" + hostPort + "#" + name;
    return node;
}

// The channel's start and the library's calls as the program makes them, with our proxy.dll
// beside the test; the library's probes and exit look-ups go to the origin.
class ChannelPeersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }

    void SetUp() override
    {
        REQUIRE_PEERS();
        ASSERT_NE(GetEngine(), nullptr);
        ASSERT_TRUE(GetEngine()->IsLoaded()) << "proxy.dll beside the test";
        SwitchOffLibraryServices();
        WriteWholeFile(ExeFolder() + "data\\network.ini",
                       "ExitIpUrl=\nIpInfoUrl=\nProbeUrl=" + Peers().Origin("/generate_204") +
                           "\nVerifyUrl=\nSpeedUrl=\nUploadUrl=\nServersUrl=\n");
        settings = new AppSettings();  // read by detached workers: never freed, as in the program
        InstallSettings(settings);
        GetEngine()->StartEngine(OnCoreEvent);
        GetChannelMap().Clear();
        GetChannelManager().MarkEngineStarted();
    }

    void TearDown() override
    {
        for (const ChannelPtr& channel : started) GetChannelManager().StopChannel(channel->id);
        for (const std::string& key : libraryChannels) GetEngine()->StopChannel(key);
        EXPECT_TRUE(WaitForWorkers(60000));
        GetChannelMap().Clear();
        InstallSettings(nullptr);
    }

    static std::string ExeFolder()
    {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string folder(path);
        return folder.substr(0, folder.find_last_of("\\/") + 1);
    }

    // The number of nodes in the library's own list of the channel, the list its rounds see.
    static int LibraryNodes(const std::string& key) { return FieldCount(GetEngine()->TunnelSnapshot(key), 7); }

    // Waits until the library holds `count` nodes of the channel; the seconds it took, or -1.
    static double WaitForLibraryNodes(const std::string& key, int count, int timeoutMs)
    {
        const std::uint64_t start = proxycore::net::NowMs();
        for (;;) {
            if (LibraryNodes(key) == count) return static_cast<double>(proxycore::net::NowMs() - start) / 1000.0;
            if (proxycore::net::NowMs() - start > static_cast<std::uint64_t>(timeoutMs)) return -1;
            Sleep(50);
        }
    }

    // Asks the origin through the channel until a request leaves through `exit`, until the
    // deadline (NowMs); true when one did.
    static bool RequestLeavesThrough(int port, const std::string& exit, std::uint64_t deadline, std::string* last)
    {
        const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
        do {
            proxycore::net::HttpResponse r = FetchThrough(proxy, Peers().Origin("/ip"), 30000);
            *last = r.ok ? r.body : r.error;
            if (r.ok && r.body == exit) return true;
            Sleep(500);
        } while (proxycore::net::NowMs() < deadline);
        return false;
    }

    AppSettings* settings = nullptr;
    std::vector<ChannelPtr> started;
    std::vector<std::string> libraryChannels;
};

// 10,000 nodes whose selected one is dead and whose only working one is the last: the whole
// list reaches the library at the start and again after a deletion, and a request through the
// channel finds the working node within a health check and a round.
TEST_F(ChannelPeersTest, TheLastOfTenThousandNodesCarriesAfterTheStartAndAfterADeletion)
{
    constexpr int kNodes = 10000;
    NodeList nodes;
    nodes.reserve(kNodes);
    for (int i = 0; i + 1 < kNodes; ++i) nodes.push_back(SocksNode("dead" + std::to_string(i), Peers()["DEAD"]));
    nodes.push_back(SocksNode("alive", Peers()["SOCKS_A"].substr(std::string("socks5://").size())));

    const int port = GetEngine()->GetPort(34500, "127.0.0.1");
    ASSERT_GT(port, 0);
    auto channel = std::make_shared<Channel>();
    SetChannelListenHost(*channel, "127.0.0.1");
    channel->port = port;
    SetChannelName(*channel, "list");
    channel->id = MakeChannelId();
    channel->proxyMode = 2;
    channel->failoverMode = 1;
    channel->autoSelect = 1;
    channel->selectedIndex = 0;
    started.push_back(channel);
    const std::string key = "127.0.0.1:" + std::to_string(port);

    const std::uint64_t startedAt = proxycore::net::NowMs();
    GetChannelManager().RegisterChannel(channel, GroupNodes{{"", nodes}});
    const double inAfterStart = WaitForLibraryNodes(key, kNodes, 60000);
    EXPECT_GE(inAfterStart, 0) << "the library holds " << LibraryNodes(key) << " of " << kNodes << " nodes";
    std::string last;
    EXPECT_TRUE(RequestLeavesThrough(channel->port.load(), "127.0.0.2",
                                     startedAt + (kHealthSeconds + kRoundBoundSeconds) * 1000, &last))
        << "last answer: " << last;
    const double carriedAfterStart = static_cast<double>(proxycore::net::NowMs() - startedAt) / 1000.0;

    // One row deleted as the table deletes it: the library forgets the node, and the group is
    // applied again, which hands the library the whole remaining list.
    NodePtr deleted;
    std::string group;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        deleted = channel->nodes[5];
        channel->nodes.erase(channel->nodes.begin() + 5);
        ++channel->liveListChanges;
        group = channel->activeGroup;
    }
    const std::uint64_t deletedAt = proxycore::net::NowMs();
    GetChannelManager().DeleteChannelNode(*deleted, channel->id);
    SwitchChannelGroup(*channel, group, true);
    const double inAfterDeletion = WaitForLibraryNodes(key, kNodes - 1, 60000);
    EXPECT_GE(inAfterDeletion, 0) << "the library holds " << LibraryNodes(key) << " of " << kNodes - 1 << " nodes";
    EXPECT_TRUE(RequestLeavesThrough(channel->port.load(), "127.0.0.2",
                                     deletedAt + (kHealthSeconds + kRoundBoundSeconds) * 1000, &last))
        << "last answer: " << last;
    const double carriedAfterDeletion = static_cast<double>(proxycore::net::NowMs() - deletedAt) / 1000.0;
    printf("  whole list in the library: %.2f s after the start, %.2f s after a deletion; a request carried "
           "%.1f s after the start, %.1f s after the deletion\n",
           inAfterStart, inAfterDeletion, carriedAfterStart, carriedAfterDeletion);
}

// Dial counts per dead node, from the peers' log.
std::map<int, int> DialsPerNode()
{
    std::map<int, int> dials;
    std::istringstream log(ReadText(Peers().WorkFile("dead.log")));
    for (std::string line; std::getline(log, line);)
        if (!line.empty()) ++dials[std::atoi(line.c_str())];
    return dials;
}

// Speed first over dead nodes only, driven as the channel's start drives it, with the default
// intervals: a failed health check does not probe every node again until the selection interval
// has passed since the last round, and a node that comes back is used at the next round.
TEST_F(ChannelPeersTest, DeadNodesAreProbedOncePerSelectionIntervalAndAReturningNodeIsUsedAtTheNextRound)
{
    std::vector<std::string> ports;
    std::istringstream list(Peers()["DEAD_NODES"]);
    for (std::string port; list >> port;) ports.push_back(port);
    ASSERT_EQ(ports.size(), 20u);
    constexpr int kReturning = 7;

    EngineBinding& engine = *GetEngine();
    const int port = engine.GetPort(34700, "127.0.0.1");
    const std::string key = "127.0.0.1:" + std::to_string(port);
    libraryChannels.push_back(key);
    ASSERT_EQ(engine.AddChannel(key, "", "", 2, 30, 0, 0), key);
    for (std::size_t i = 0; i < ports.size(); ++i)
        engine.AddProxy(key, "socks5://127.0.0.1:" + ports[i] + "#dead" + std::to_string(i));
    const std::uint64_t start = proxycore::net::NowMs();
    engine.SetInterval(kHealthSeconds);
    engine.SetAutoMode(key, 1);
    engine.StartSelect(key, 60);
    const auto at = [start](int seconds) { return start + static_cast<std::uint64_t>(seconds) * 1000; };
    const auto sleepUntil = [](std::uint64_t when) {
        const std::uint64_t now = proxycore::net::NowMs();
        if (when > now) Sleep(static_cast<DWORD>(when - now));
    };

    // Rounds at the start and a minute after it end; the node comes back between them and the
    // third round, with three failed health checks still to come before that round.
    sleepUntil(at(70));
    WriteText(Peers().WorkFile("revive\\revive" + std::to_string(kReturning)), "");
    const std::string returning = "127.0.0.1:" + ports[kReturning];
    sleepUntil(at(112));
    EXPECT_NE(engine.GetChannelActiveHost(key), returning) << "a failed health check probed every node again";
    bool used = false;
    while (!used && proxycore::net::NowMs() < at(130)) {
        used = engine.GetChannelActiveHost(key) == returning;
        if (!used) Sleep(200);
    }
    EXPECT_TRUE(used) << "the node that came back is not in use after the third round";
    sleepUntil(at(130));
    const std::map<int, int> dials = DialsPerNode();
    for (int i = 0; i < static_cast<int>(ports.size()); ++i) {
        const auto found = dials.find(i);
        const int count = found == dials.end() ? 0 : found->second;
        EXPECT_LE(count, 3) << "dead node " << i << " over 130 s";
        EXPECT_GE(count, 2) << "node " << i << ": the rounds at the start and a minute later probe it";
    }
    std::string last;
    if (used) {
        EXPECT_TRUE(RequestLeavesThrough(port, "127.0.0.2", proxycore::net::NowMs() + 20000, &last)) << last;
    }
}

// The library refuses the selected node (its link is over the library's 64 KB limit): the start
// says so in the channel's pane, naming the node, and leaves the stored selection, so the
// settings it would save are the ones it started from.
class ChannelStartRefusalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(GetEngine(), nullptr);
        ASSERT_TRUE(GetEngine()->IsLoaded()) << "proxy.dll beside the test";
        SwitchOffLibraryServices();
        LoadLanguage(1);
        settings = new AppSettings();  // read by detached workers: never freed, as in the program
        InstallSettings(settings);
        GetEngine()->StartEngine(OnCoreEvent);
        GetChannelMap().Clear();
        GetChannelManager().MarkEngineStarted();
        GetShellHooks().showChannelToast = [this](const std::string& text, std::int32_t channelId) {
            std::lock_guard<std::mutex> lock(toastLock);
            toasts.emplace_back(channelId, text);
        };
    }

    void TearDown() override
    {
        if (channel) GetChannelManager().StopChannel(channel->id);
        EXPECT_TRUE(WaitForWorkers(30000));
        GetShellHooks().showChannelToast = nullptr;
        GetChannelMap().Clear();
        InstallSettings(nullptr);
    }

    AppSettings* settings = nullptr;
    ChannelPtr channel;
    std::mutex toastLock;  // the start thread reports, the test reads
    std::vector<std::pair<std::int32_t, std::string>> toasts;
};

TEST_F(ChannelStartRefusalTest, ARefusedSelectedNodeIsToldAndTheStoredSelectionStays)
{
    NodePtr first = SocksNode("first", "127.0.0.1:1");
    NodePtr huge = SocksNode("huge", "127.0.0.1:2");
    huge->link += std::string(70 * 1024, 'x');
    huge->active = 1;
    const int port = GetEngine()->GetPort(34900, "127.0.0.1");
    channel = std::make_shared<Channel>();
    SetChannelListenHost(*channel, "127.0.0.1");
    channel->port = port;
    SetChannelName(*channel, "refused");
    channel->id = MakeChannelId();
    channel->selectedIndex = 1;
    channel->nodes = {first, huge};
    channel->groups[""] = channel->nodes;

    // What the settings file would hold before the start, and after it.
    GetChannelMap().Insert(channel);
    const std::string before = BuildSettingsText(*settings);
    GetChannelManager().RegisterChannel(channel, GroupNodes{{"", channel->nodes}});
    ASSERT_TRUE(GetChannelManager().WaitForChannelStarts(30000));
    EXPECT_EQ(BuildSettingsText(*settings), before) << "the start changed what the settings file holds";
    EXPECT_EQ(channel->selectedIndex, 1);

    std::lock_guard<std::mutex> lock(toastLock);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].first, channel->id) << "said in the channel's pane";
    EXPECT_EQ(toasts[0].second, std::string(u8"不可用: huge"));
}

}  // namespace
