// The subscription and server pages through our proxy.dll. A subscription row imported from a
// loopback origin brings its nodes into the channel and completes the row's own bar; a dead
// origin ends its bar and keeps the nodes; the update of all rows (job 32) does the same for
// every row. A server added on the page gets its place and distance from loopback services,
// its check ends in a status, and delete, reset and jobs 25 and 26 reach the library's list.
// The subscription list goes out to a file and comes back through jobs 23 and 24, and a row
// read back downloads through the library. With real peers on loopback (settings_peers.sh):
// "use a proxy" sends the downloads through the channel's active node; the rule page edits the
// library's own store, restores its list from a loopback origin, and a rule-split channel of the
// library takes an origin through its node once an IP-CIDR rule on the page names it.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/language_table.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "engine/job_hooks.h"
#include "engine/speed_servers.h"
#include "engine/job_dispatcher.h"
#include "engine/proxy_node.h"
#include "engine/split_rule_download.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "shell/tab_pane.h"
#include "tests/proxycore_net/fetch_through.h"
#include "tests/proxycore_net/test_origin.h"
#include "tests/support/headless_imgui.h"
#include "views/settings/rule_page.h"
#include "views/settings/server_page.h"
#include "views/settings/subscription_page.h"

namespace {

const char* const SubscriptionBody = "trojan://pass@127.0.0.1:443#tr\nsocks5://127.0.0.1:1080#nodeA\n";

template <class Condition>
bool WaitUntil(Condition condition, int timeoutMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class SettingsNetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(GetEngine(), nullptr);
        ASSERT_TRUE(GetEngine()->IsLoaded()) << "proxy.dll beside the test";
        LoadLanguage(1);
        GetSettings().useDownloadProxy = 0;
        GetSubscriptionPageState() = SubscriptionPageState();
        channel = std::make_shared<Channel>();
        channel->id = 880001;
        SetChannelListenHost(*channel, "127.0.0.1");
        channel->port = 1;  // never started: the nodes are only kept
        SetChannelName(*channel, "net");
        GetChannelMap().Insert(channel);
        pane.Kind = 4;
    }
    void TearDown() override
    {
        WaitForWorkers(20000);
        GetShellJobQueue().TakeQueuedJobs();
        GetChannelMap().Erase(channel->id);
    }
    std::size_t NodeCount()
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        return channel->nodes.size();
    }
    SubscriptionPtr Row(std::size_t index)
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        return channel->subscriptions.at(index);
    }
    void Import(std::int32_t row)
    {
        GetSubscriptionPageState().selected = row;
        ApplySubscriptionMenuChoice(app, &pane, 96, channel->id, true);
    }

    HeadlessImGui ui;
    AppWindow app;
    TabPane pane;
    ChannelPtr channel;
};

}  // namespace

TEST_F(SettingsNetTest, ImportedRowsBringTheirNodesAndEndTheirBars)
{
    TestOrigin origin(SubscriptionBody);
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->subscriptions.push_back(NewSubscription(origin.Url("/sub.txt")));
        channel->subscriptions.push_back(NewSubscription("http://127.0.0.1:1/dead.txt"));
    }
    Import(0);
    ASSERT_TRUE(WaitUntil([&] { return Row(0)->targetProgress >= 1.0f; }));
    ASSERT_TRUE(WaitUntil([&] { return NodeCount() == 2; }));

    // A dead origin answers no rows: its bar ends, the nodes stay.
    Import(1);
    ASSERT_TRUE(WaitUntil([&] { return Row(1)->targetProgress >= 1.0f; }));
    EXPECT_EQ(NodeCount(), 2u);

    // The update of every enabled row goes through job 32 with the shown channel.
    Row(0)->targetProgress = Row(1)->targetProgress = 0.0f;
    ApplySubscriptionMenuChoice(app, &pane, 9, channel->id, true);
    std::vector<JobRecord> jobs = GetShellJobQueue().TakeQueuedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].code, 32);
    EXPECT_EQ(jobs[0].channelId, std::to_string(channel->id));
    std::thread job([record = jobs[0]] { RunJob(record); });
    job.join();
    ASSERT_TRUE(WaitUntil([&] { return Row(0)->targetProgress >= 1.0f && Row(1)->targetProgress >= 1.0f; }));
    ASSERT_TRUE(WaitUntil([&] { return NodeCount() == 2; }));  // the same links replace their nodes
    EXPECT_GE(origin.requests.load(), 2);
}

namespace {

std::string ExeFolder()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path, length);
    return text.substr(0, text.find_last_of("\\/") + 1);
}

void WriteText(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

std::string ReadText(const std::string& path)
{
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return text;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    std::fclose(file);
    return text;
}

bool LibraryLists(const std::string& url)
{
    return GetEngine()->GetServers().find(url) != std::string::npos;
}

}  // namespace

TEST_F(SettingsNetTest, ServerPageReachesTheLibraryAndItsServices)
{
    TestOrigin speed("0123456789");
    TestOrigin exit("127.0.0.1");
    TestOrigin info(R"({"lat":"52.52","lon":"13.40","code":"DE","country":"Germany","city":"Berlin"})");
    TestOrigin defaults(R"([{"url":"http://default.example/d","url2":"http://default.example/u"}])");
    const std::string data = ExeFolder() + "data\\";
    CreateDirectoryA(data.c_str(), nullptr);
    DeleteFileA((data + "servers.json").c_str());
    WriteText(data + "network.ini", "ExitIpUrl=" + exit.Url("/ip") + "\nIpInfoUrl=" + info.Url("/{ip}") +
                                        "\nServersUrl=" + defaults.Url("/servers.json") + "\n");
    GetEngine()->StartEngine(OnCoreEvent);
    AppSettings& settings = GetSettings();

    // Added: the place and the distance come from the services (one place for both ends).
    const std::string down = speed.Url("/down");
    std::shared_ptr<SpeedServer> server = NewSpeedServer(down);
    std::shared_ptr<SpeedServer> dead = NewSpeedServer("http://127.0.0.1:1/down");
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        settings.speedServers = {server, dead};
    }
    RefreshSpeedServer(server);
    EXPECT_EQ(server->location.ip, "127.0.0.1");
    EXPECT_EQ(server->location.code, "DE");
    EXPECT_EQ(server->distance, "0");

    // Checked: reachable and not.
    for (std::int32_t row : {0, 1}) {
        GetServerPageState().selected = row;
        ApplyServerMenuChoice(app, 96);
    }
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(settings.listLock);
        return server->stop != 0 && dead->stop != 0;
    }));
    EXPECT_EQ(server->stop, 1);
    EXPECT_EQ(dead->stop, 2);

    // The library learns servers at a save; deleting one there forgets it at once.
    GetEngine()->ReplaceServer(down, SpeedServerToJson(*server));
    ASSERT_TRUE(LibraryLists(down));
    GetServerPageState().selected = 0;
    ApplyServerMenuChoice(app, 87);
    EXPECT_FALSE(LibraryLists(down));

    // Reset: the list empties and the library fetches its default list.
    ApplyServerMenuChoice(app, 44);
    EXPECT_TRUE(settings.speedServers.empty());
    ASSERT_TRUE(WaitUntil([] { return LibraryLists("http://default.example/d"); }));

    // Jobs 25 and 26 through the file choosers.
    const JobHooks saved = GetJobHooks();
    const std::string exported = data + "exported_servers.txt";
    const std::string imported = data + "imported_servers.txt";
    WriteText(imported, R"([{"url":"http://imported.example/d"}])");
    GetJobHooks().chooseSaveFile = [&](const std::string&, std::string& path) { path = exported; return true; };
    GetJobHooks().chooseOpenFile = [&](const std::string&, std::string& path) { path = imported; return true; };
    ApplyServerMenuChoice(app, 90);
    ApplyServerMenuChoice(app, 91);
    for (const JobRecord& job : GetShellJobQueue().TakeQueuedJobs()) {
        std::thread run([job] { RunJob(job); });
        run.join();
    }
    GetJobHooks() = saved;
    EXPECT_NE(ReadText(exported).find("http://default.example/d"), std::string::npos);
    EXPECT_TRUE(LibraryLists("http://imported.example/d"));
    EXPECT_TRUE(settings.speedServers.empty());  // an import reaches the library only

    for (const char* name : {"network.ini", "servers.json", "exported_servers.txt", "imported_servers.txt"})
        DeleteFileA((data + name).c_str());
}

TEST_F(SettingsNetTest, SubscriptionListGoesOutAndComesBackThroughTheFileJobs)
{
    TestOrigin origin(SubscriptionBody);
    AppSettings& settings = GetSettings();
    const std::string sub = origin.Url("/sub.txt");
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        settings.subscriptions = {NewSubscription(sub), NewSubscription("https://off.example/list")};
        settings.subscriptions[1]->enabled = 0;
    }
    const std::string file = ExeFolder() + "subscriptions_out.txt";
    DeleteFileA(file.c_str());
    const JobHooks saved = GetJobHooks();
    std::string proposedName;
    GetJobHooks().chooseSaveFile = [&](const std::string& proposed, std::string& path) {
        proposedName = proposed;
        path = file;
        return true;
    };
    GetJobHooks().chooseOpenFile = [&](const std::string&, std::string& path) {
        path = file;
        return true;
    };
    // The settings' list is shown (no channel entry chosen); the jobs read and fill that list.
    auto runQueued = [] {
        for (const JobRecord& job : GetShellJobQueue().TakeQueuedJobs()) {
            std::thread run([job] { RunJob(job); });
            run.join();
        }
    };
    ApplySubscriptionMenuChoice(app, &pane, 90, 0, false);
    runQueued();
    EXPECT_EQ(proposedName, "Sub.txt");
    const std::string written = ReadText(file);
    EXPECT_NE(written.find("1,"), std::string::npos);
    EXPECT_NE(written.find("," + sub + "\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("0,"), std::string::npos) << written;

    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        settings.subscriptions.clear();
    }
    ApplySubscriptionMenuChoice(app, &pane, 91, 0, false);
    runQueued();
    GetJobHooks() = saved;
    DeleteFileA(file.c_str());
    SubscriptionPtr back;
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        ASSERT_EQ(settings.subscriptions.size(), 2u);
        EXPECT_EQ(settings.subscriptions[0]->url, sub);
        EXPECT_EQ(settings.subscriptions[0]->enabled, 1);
        EXPECT_EQ(settings.subscriptions[1]->url, "https://off.example/list");
        EXPECT_EQ(settings.subscriptions[1]->enabled, 0);
        back = settings.subscriptions[0];
    }

    // The row read back downloads into the channel of the pane the settings came from.
    TabPane source;
    source.Kind = 3;
    source.ChannelId = channel->id;
    settings.settingsSourcePane = &source;
    GetSubscriptionPageState().selected = 0;
    ApplySubscriptionMenuChoice(app, &pane, 96, 0, false);
    const bool barEnded = WaitUntil([&] { return back->targetProgress >= 1.0f; });
    const bool nodesLanded = WaitUntil([&] { return NodeCount() == 2; });
    settings.settingsSourcePane = nullptr;
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        settings.subscriptions.clear();
    }
    EXPECT_TRUE(barEnded);
    EXPECT_TRUE(nodesLanded);
    EXPECT_GE(origin.requests.load(), 1);
}

namespace {

// The peers that settings_peers.sh starts; the cases skip without them.
class SettingsPeersTest : public SettingsNetTest {
protected:
    void SetUp() override
    {
        SettingsNetTest::SetUp();
        const char* socksText = std::getenv("CORVO_PEER_SOCKS");
        const char* originText = std::getenv("CORVO_PEER_ORIGIN");
        if (socksText == nullptr || originText == nullptr) GTEST_SKIP() << "run through settings_peers.sh";
        socks = socksText;
        origin = originText;
        originPort = origin.substr(origin.rfind(':') + 1);
        savedHooks = GetJobHooks();
        GetJobHooks().paneChannelId = [](const TabPane* pane) { return pane != nullptr ? pane->ChannelId : -1; };
    }
    void TearDown() override
    {
        if (!socks.empty()) GetJobHooks() = savedHooks;
        GetSettings().settingsSourcePane = nullptr;
        GetSettings().useDownloadProxy = 0;
        SettingsNetTest::TearDown();
    }
    // "FROM_NODE OTHER" requests of the path so far, as the origin counted them.
    std::pair<int, int> Seen(const std::string& path)
    {
        proxycore::net::HttpRequest request;
        request.url = "http://" + origin + "/seen?path=" + path;
        request.timeoutMs = 10000;
        const proxycore::net::HttpResponse answer = proxycore::net::HttpFetch(request);
        std::pair<int, int> counts(-1, -1);
        std::sscanf(answer.body.c_str(), "%d %d", &counts.first, &counts.second);
        return counts;
    }
    bool HasNodeLink(const std::string& link)
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        for (const NodePtr& node : channel->nodes)
            if (node && node->link == link) return true;
        return false;
    }

    std::string socks;
    std::string origin;
    std::string originPort;
    JobHooks savedHooks;
};

// The rows of a rule list answer, as the page reads them.
std::vector<std::string> RuleRows(const std::string& listText)
{
    RuleListCopy copy;
    copy.Load(listText);
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < copy.Size(); ++i) rows.push_back(copy.Rule(i));
    return rows;
}

std::vector<std::string> PageRows()
{
    const RuleListCopy& list = GetSplitRulePageState().list;
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < list.Size(); ++i) rows.push_back(list.Rule(i));
    return rows;
}

// The page's save and delete buttons send these calls (rule_page.cpp); here they are made on the
// page's own copy without the pointer hunt for the row buttons.
class LibraryRules : public RuleLibrary {
public:
    void AddRule(const std::string& type, const std::string& value) override { GetEngine()->AddRule(type, value); }
    void EditRule(int index, const std::string& type, const std::string& value) override
    {
        GetEngine()->EditRule(index, type, value);
    }
    void DelRule(int index, const std::string& value) override { GetEngine()->DelRule(index, value); }
};

}  // namespace

TEST_F(SettingsPeersTest, UseAProxySendsTheDownloadsThroughTheChannelsNode)
{
    AppSettings& settings = GetSettings();
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        auto node = std::make_shared<ProxyNode>();
        node->link = socks;
        node->active = 1;
        channel->nodes.push_back(node);
        channel->subscriptions.push_back(NewSubscription("http://" + origin + "/node/sub.txt"));
        channel->subscriptions.push_back(NewSubscription("http://127.0.0.1:1/dead.txt"));
    }
    TabPane source;
    source.Kind = 3;
    source.ChannelId = channel->id;
    settings.settingsSourcePane = &source;
    settings.useDownloadProxy = 1;

    // The origin answers this path only to the node: the nodes landing show the way it went.
    Import(0);
    ASSERT_TRUE(WaitUntil([&] { return Row(0)->targetProgress >= 1.0f; }));
    ASSERT_TRUE(WaitUntil([&] { return HasNodeLink("trojan://pass@127.0.0.1:443#tr"); }));
    EXPECT_EQ(Seen("/node/sub.txt"), std::make_pair(1, 0));
    EXPECT_EQ(NodeCount(), 3u);
    EXPECT_STREQ(app.ToastText, "");

    // Through the node to a dead origin: the bar ends, the nodes stay.
    Import(1);
    ASSERT_TRUE(WaitUntil([&] { return Row(1)->targetProgress >= 1.0f; }));
    EXPECT_EQ(NodeCount(), 3u);

    // Without the option the download goes direct and is refused; nothing is lost.
    settings.useDownloadProxy = 0;
    Row(0)->targetProgress = 0.0f;
    Import(0);
    ASSERT_TRUE(WaitUntil([&] { return Row(0)->targetProgress >= 1.0f; }));
    EXPECT_EQ(Seen("/node/sub.txt"), std::make_pair(1, 1));
    EXPECT_EQ(NodeCount(), 3u);

    // The update of every row carries the proxy the page shows in the job.
    settings.useDownloadProxy = 1;
    Row(0)->targetProgress = Row(1)->targetProgress = 0.0f;
    ApplySubscriptionMenuChoice(app, &pane, 9, channel->id, true);
    std::vector<JobRecord> jobs = GetShellJobQueue().TakeQueuedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].code, 32);
    EXPECT_EQ(jobs[0].text2, socks);
    std::thread job([record = jobs[0]] { RunJob(record); });
    job.join();
    ASSERT_TRUE(WaitUntil([&] { return Row(0)->targetProgress >= 1.0f && Row(1)->targetProgress >= 1.0f; }));
    EXPECT_TRUE(WaitUntil([&] { return Seen("/node/sub.txt") == std::make_pair(2, 1); }))
        << Seen("/node/sub.txt").first << " " << Seen("/node/sub.txt").second;
    EXPECT_EQ(NodeCount(), 3u);
}

TEST_F(SettingsPeersTest, RulePageEditsTheLibrarysStoreAndSteersARuleSplitChannel)
{
    const std::string data = ExeFolder() + "data\\";
    CreateDirectoryA(data.c_str(), nullptr);
    WriteText(data + "network.ini", "RulesUrl=http://" + origin + "/rules.txt\n");
    DeleteFileA((data + "GFW.yaml").c_str());
    GetEngine()->StartEngine(OnCoreEvent);
    GetSplitRulePageState() = SplitRulePageState();
    std::memset(GetSplitRulePageState().input, 0, sizeof(GetSplitRulePageState().input));
    TabPane settingsPane;
    settingsPane.Kind = 4;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(1000.0f, 600.0f));
        ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        std::int32_t counter = 0;
        SplitRulePage(app, 0.0f, 0.0f, counter, &settingsPane, 1000.0f);
        ImGui::End();
    };
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) ui.Frame(draw);
    };
    auto chord = [&](ImGuiKey modifier, ImGuiKey key) {
        ui.Key(modifier, true);
        ui.Frame(draw);
        ui.Key(key, true);
        ui.Frame(draw);
        ui.Key(key, false);
        ui.Frame(draw);
        ui.Key(modifier, false);
        ui.Frame(draw);
    };
    auto libraryRows = [] { return RuleRows(GetEngine()->GetRulelist()); };

    // Restore: the library downloads its list from the origin and the page reads it again. (A
    // click in the table's free part gives the page the focus its shortcuts need.)
    frames(2);
    ui.Click(ImVec2(500.0f, 500.0f), draw);
    chord(ImGuiMod_Alt, ImGuiKey_D);
    std::vector<JobRecord> jobs = GetShellJobQueue().TakeQueuedJobs();
    ASSERT_EQ(jobs.size(), 1u) << app.ToastText;
    EXPECT_EQ(jobs[0].code, DownloadSplitRulesJob);
    std::thread download([job = jobs[0]] { RunJob(job); });
    download.join();
    frames(2);
    const std::vector<std::string> restored = PageRows();
    EXPECT_NE(std::find(restored.begin(), restored.end(), "DOMAIN-SUFFIX,blocked.example"), restored.end())
        << GetEngine()->GetRulelist();
    EXPECT_EQ(restored, libraryRows());

    // A channel of the library in rule split, its node the loopback SOCKS node.
    EngineBinding& engine = *GetEngine();
    const std::string key = "127.0.0.1:" + std::to_string(engine.GetPort(34700, "127.0.0.1"));
    engine.AddProxy(key, socks);
    const std::string address = engine.AddChannel(key, "", "", 1, 30, 0, 0);
    ASSERT_EQ(address, key);
    ASSERT_TRUE(engine.ActivateProxy(key, socks));
    engine.SetAutoMode(key, 0);
    engine.SetChannelProxyMode(key, 1);
    const std::string named = "http://127.0.0.5:" + originPort + "/ip";
    const std::string other = "http://127.0.0.1:" + originPort + "/ip";
    EXPECT_EQ(FetchThrough("socks5://" + address, named).body, "127.0.0.1") << "no rule names it yet";

    // Added on the page (Alt+A while the rule is typed): the library has it and the channel
    // takes the named origin through its node, the other one still direct.
    std::strcpy(GetSplitRulePageState().input, "IP-CIDR,127.0.0.5/32");
    chord(ImGuiMod_Alt, ImGuiKey_A);
    EXPECT_EQ(PageRows(), libraryRows());
    EXPECT_EQ(PageRows().back(), "IP-CIDR,127.0.0.5/32");
    EXPECT_TRUE(WaitUntil([&] { return FetchThrough("socks5://" + address, named).body == "127.0.0.2"; }, 10000));
    EXPECT_EQ(FetchThrough("socks5://" + address, other).body, "127.0.0.1");

    // A save in place and a delete keep the page's copy equal to the library's list.
    LibraryRules library;
    RuleListCopy& copy = GetSplitRulePageState().list;
    const std::size_t last = copy.Size() - 1;
    copy.SetFieldText(0, "DOMAIN,saved.example");
    EXPECT_EQ(copy.Save(0, library), RuleEdit::Done);
    EXPECT_EQ(PageRows(), libraryRows());
    EXPECT_EQ(PageRows()[0], "DOMAIN,saved.example");
    EXPECT_EQ(copy.Delete(last, library), RuleEdit::Done);
    EXPECT_EQ(PageRows(), libraryRows());
    EXPECT_TRUE(WaitUntil([&] { return FetchThrough("socks5://" + address, named).body == "127.0.0.1"; }, 10000))
        << "the deleted rule still steers the channel";
    frames(2);
    EXPECT_EQ(PageRows(), libraryRows());

    engine.StopChannel(key);
    DeleteFileA((data + "network.ini").c_str());
    DeleteFileA((data + "GFW.yaml").c_str());
    DeleteFileA((ExeFolder() + "GFW.yaml").c_str());
}
