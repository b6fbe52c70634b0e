#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/language_table.h"
#include "engine/shell_hooks.h"
#include "engine/subscription_update.h"
#include "settings/app_settings.h"
#include "tests/engine/job_test_support.h"

namespace {

// One result row of a subscription download that found `found` (fields 1 and 2 are the URL and
// the row index; field 8 the percent; field 10 the found text).
std::string Row(const std::string& channelId, const std::string& url, const std::string& found)
{
    return channelId + "\b" + url + "\b0\b\b\b\b\b\b100\b\b" + found + "\b";
}

SubscriptionPtr Subscription(const std::string& url, bool enabled)
{
    auto item = std::make_shared<SubscriptionItem>();
    item->url = url;
    item->enabled = enabled ? 1 : 0;
    return item;
}

class AutoUpdateTest : public DoubleTest {
protected:
    void SetUp() override
    {
        DoubleTest::SetUp();
        LoadLanguage(1);
        // The engine extracts two links from any found text and describes each as a node.
        engine().SetDefaultAnswer("GoExtracter", "vmess://new1\x07vmess://new2");
        engine().SetDefaultAnswer("GoGetmapstr", "server\b192.0.2.1\bport\b443");
        GetShellHooks().showToast = [this](const std::string& text, const std::string&) {
            std::lock_guard<std::mutex> lock(toastMutex);
            toasts.push_back(text);
        };
    }
    void TearDown() override
    {
        // The engine-add and location threads of the imports run out before the hooks go.
        DoubleTest::TearDown();
        GetShellHooks().showToast = nullptr;
    }
    std::vector<DoubleCall> Requests(const TestChannel& channel)
    {
        std::vector<DoubleCall> mine;
        for (DoubleCall& call : engine().CallsNamed("GoGetSubscribe"))
            if (call.args[3] == channel.Id()) mine.push_back(call);
        return mine;
    }
    static std::vector<std::string> Links(TestChannel& channel)
    {
        std::vector<std::string> links;
        std::lock_guard<std::mutex> lock(channel.channel->mutex);
        for (const NodePtr& node : channel.channel->nodes) links.push_back(node->link);
        return links;
    }
    std::vector<std::string> Toasts()
    {
        std::lock_guard<std::mutex> lock(toastMutex);
        return toasts;
    }

    ScopedJobHooks hooks;
    std::mutex toastMutex;
    std::vector<std::string> toasts;
    const AutoUpdatePacing noWaits{0, 0, 0, 0};
};

TEST_F(AutoUpdateTest, EveryStartAddsOnlyTheLinksTheChannelLacks)
{
    TestChannel quiet;  // only disabled subscriptions: no notification, no request
    quiet.channel->subscriptions = {Subscription("https://quiet.example/1", false)};
    TestChannel channel;
    channel.channel->displayName = "Main";
    channel.channel->subscriptions = {Subscription("https://s.example/1", true),
                                      Subscription("https://s.example/off", false),
                                      Subscription("https://s.example/2", true),
                                      Subscription("https://s.example/3", true)};
    {
        std::lock_guard<std::mutex> lock(channel.channel->mutex);
        channel.channel->nodes.push_back(TestChannel::MakeNode(1));
        channel.channel->nodes.back()->link = "vmess://new2";  // held since an earlier run
    }
    engine().SetDefaultAnswer("GoGetSubscribe", Row(channel.Id(), "https://s.example/1", "vmess://found"));

    AutoUpdateSubscriptionsWith(noWaits);
    auto requests = Requests(channel);
    ASSERT_EQ(requests.size(), 3u);
    const char* urls[] = {"https://s.example/1", "https://s.example/2", "https://s.example/3"};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].args[0], "null");  // answered at once, no events
        EXPECT_EQ(requests[i].args[4], "3");     // the count of enabled items, every time
        EXPECT_EQ(requests[i].args[5], urls[i]);
        EXPECT_EQ(requests[i].args[8], "3");
        EXPECT_EQ(requests[i].args[9], "15");
    }
    EXPECT_TRUE(Requests(quiet).empty());
    EXPECT_EQ(Toasts(), std::vector<std::string>{std::string(GetText(104)) + " Main"});
    EXPECT_EQ(Links(channel), (std::vector<std::string>{"vmess://new2", "vmess://new1"}));

    // The next program start fetches the same lists again and adds nothing.
    AutoUpdateSubscriptionsWith(noWaits);
    EXPECT_EQ(Requests(channel).size(), 6u);
    EXPECT_EQ(Links(channel), (std::vector<std::string>{"vmess://new2", "vmess://new1"}));
}

TEST_F(AutoUpdateTest, QuittingEndsTheRunBeforeTheNextRequest)
{
    TestChannel channel;
    channel.channel->subscriptions = {Subscription("https://s.example/1", true),
                                      Subscription("https://s.example/2", true)};
    std::atomic<bool> quitting{false};
    hooks.hooks().isQuitting = [&quitting] { return quitting.load(); };
    // The first request is answered while the program closes.
    engine().ScriptAnswer("GoGetSubscribe", "");
    engine().Hold("GoGetSubscribe", true);
    std::thread run([this] { AutoUpdateSubscriptionsWith(noWaits); });
    const bool asked = engine().WaitForCalls("GoGetSubscribe", 1, 3000);
    quitting = true;
    engine().Hold("GoGetSubscribe", false);
    run.join();  // bounded: the held call is released above
    ASSERT_TRUE(asked);
    EXPECT_EQ(Requests(channel).size(), 1u);
}

}  // namespace
