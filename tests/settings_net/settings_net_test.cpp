// The subscription and server pages through our proxy.dll. A subscription row imported from a
// loopback origin brings its nodes into the channel and completes the row's own bar; a dead
// origin ends its bar and keeps the nodes; the update of all rows (job 32) does the same for
// every row. A server added on the page gets its place and distance from loopback services,
// its check ends in a status, and delete, reset and jobs 25 and 26 reach the library's list.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/language_table.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "engine/job_hooks.h"
#include "engine/speed_servers.h"
#include "engine/job_dispatcher.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "shell/tab_pane.h"
#include "tests/proxycore_net/test_origin.h"
#include "tests/support/headless_imgui.h"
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
