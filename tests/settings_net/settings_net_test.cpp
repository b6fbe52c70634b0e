// The subscription page's downloads through our proxy.dll: a row imported from a loopback
// origin brings its nodes into the channel and completes the row's own bar; a dead origin ends
// its bar and keeps the nodes; the update of all rows (job 32) does the same for every row.
#include <windows.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/language_table.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/job_dispatcher.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "shell/tab_pane.h"
#include "tests/proxycore_net/test_origin.h"
#include "tests/support/headless_imgui.h"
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
