// What the user reads of subscriptions that brought nothing: one notice for a batch, naming each
// by its name and grouped by reason, within the 519 bytes the corner notification keeps.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/engine_events.h"
#include "engine/job_dispatcher.h"
#include "engine/shell_hooks.h"
#include "settings/app_settings.h"
#include "tests/engine/job_test_support.h"

namespace {

// Whole UTF-8 sequences only: no lead byte without its continuation bytes at the end.
bool WholeUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

std::size_t Count(const std::string& text, const std::string& word)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

TEST(SubscriptionNotice, ABatchIsNamedByNameGroupedByReasonAndFits)
{
    const std::string address = "https://sub.example/" + std::string(300, 'a');
    const std::vector<SubscriptionFailure> mixed = {
        {"alpha", "HTTP status 404"}, {"beta", "read body: i/o timeout"}, {"gamma", "HTTP status 404"},
        {"delta", "too many redirects"}};
    const std::string told = SubscriptionBatchMessage(mixed);
    // Each name once per language; the two 404s in one group; the loop told as redirects.
    for (const char* name : {"alpha", "beta", "gamma", "delta"}) EXPECT_EQ(Count(told, name), 2u) << name << told;
    EXPECT_EQ(Count(told, "HTTP 404"), 2u) << told;
    EXPECT_NE(told.find(u8"“alpha”、“gamma”：服务器答复 HTTP 404"), std::string::npos) << told;
    EXPECT_NE(told.find("\"alpha\", \"gamma\": the server answered HTTP 404"), std::string::npos) << told;
    EXPECT_NE(told.find(u8"重定向次数过多"), std::string::npos) << told;
    EXPECT_NE(told.find("redirected too many times"), std::string::npos) << told;
    EXPECT_EQ(told.find("302"), std::string::npos) << told;
    EXPECT_EQ(told.find("https://"), std::string::npos) << "named by name, not address: " << told;

    // Sixty of them do not fit: as many as fit are named, the rest counted.
    std::vector<SubscriptionFailure> many;
    for (int i = 0; i < 60; ++i) many.push_back({u8"订阅源" + std::to_string(i), i % 2 ? "HTTP status 500" : "dial: refused"});
    const std::string cut = SubscriptionBatchMessage(many);
    EXPECT_LE(cut.size(), 519u);
    EXPECT_TRUE(WholeUtf8(cut));
    EXPECT_NE(cut.find(u8"订阅源0"), std::string::npos) << cut;
    EXPECT_NE(cut.find(u8"另有 "), std::string::npos) << cut;
    EXPECT_NE(cut.find(" more."), std::string::npos) << cut;
    std::size_t named = 0;
    for (int i = 0; i < 60; ++i) named += Count(cut, "\"" + std::string(u8"订阅源") + std::to_string(i) + "\"");
    EXPECT_NE(cut.find("and " + std::to_string(60 - named) + " more"), std::string::npos) << cut;

    // One subscription told on its own by its address: shortened so both halves fit whole.
    for (const std::string& url : {address, "https://sub.example/" + std::string(170, 'b') + u8"/订阅.txt"}) {
        const std::string one = SubscriptionEmptyMessage(url, "HTTP status 404");
        EXPECT_LE(one.size(), 519u);
        EXPECT_TRUE(WholeUtf8(one));
        EXPECT_NE(one.find("HTTP 404."), std::string::npos) << "the English half is whole: " << one;
        EXPECT_NE(one.find(u8"服务器答复 HTTP 404。"), std::string::npos) << one;
    }
}

// 导入全部订阅 of three subscriptions that all fail: one notice names the three by name.
class SubscriptionBatchTest : public DoubleTest {
protected:
    void SetUp() override
    {
        DoubleTest::SetUp();
        saved_ = GetSettings().subscriptions;
        savedHooks_ = GetShellHooks();
        GetShellHooks().showChannelToast = [this](const std::string& text, std::int32_t) {
            std::lock_guard<std::mutex> lock(mutex_);
            told_.push_back(text);
        };
        GetShellHooks().showToast = [this](const std::string& text, const std::string&) {
            std::lock_guard<std::mutex> lock(mutex_);
            told_.push_back(text);
        };
    }
    void TearDown() override
    {
        GetSettings().subscriptions = saved_;
        DoubleTest::TearDown();
        GetShellHooks() = savedHooks_;
    }
    std::vector<std::string> Told()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return told_;
    }

private:
    SubscriptionList saved_;
    ShellHooks savedHooks_;
    std::mutex mutex_;
    std::vector<std::string> told_;
};

TEST_F(SubscriptionBatchTest, FailingSubscriptionsOfOneUpdateAreNamedInOneNotice)
{
    TestChannel channel;
    const char* names[] = {"first feed", "second feed", "third feed"};
    for (int i = 0; i < 3; ++i) {
        auto item = std::make_shared<SubscriptionItem>();
        item->url = "https://dead.example/" + std::to_string(i);
        SetSubscriptionName(*item, names[i]);
        item->enabled = 1;
        channel.channel->subscriptions.push_back(item);
    }
    // Every download answers no rows, with the reason the library gives.
    engine().ScriptEvent("GoGetSubscribe", 20, SubscriptionResult, "{arg4}", "{arg3}\n{arg5}\nHTTP status 404", "");
    JobRecord job;
    job.code = UpdateSubscriptionsJob;
    job.channelId = channel.Id();
    job.text = "mainprogress";
    ASSERT_TRUE(RunJobWithin(job));
    ASSERT_TRUE(engine().WaitForEvents());
    const std::vector<std::string> told = Told();
    ASSERT_EQ(told.size(), 1u) << (told.empty() ? std::string() : told.back());
    for (const char* name : names) EXPECT_EQ(Count(told[0], name), 2u) << name << ": " << told[0];
    EXPECT_EQ(told[0].find("dead.example"), std::string::npos) << told[0];
    EXPECT_EQ(Count(told[0], "HTTP 404"), 2u) << told[0];
}

}  // namespace
