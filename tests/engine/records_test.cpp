#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/channel.h"
#include "engine/channel_manager.h"
#include "engine/subscription_item.h"
#include "settings/app_settings.h"
#include "tests/engine/channel_test_support.h"

namespace {

TEST(Records, FreshRecordsHaveTheirDefaults)
{
    ProxyNode node;
    EXPECT_EQ(node.latency, -1.0f);
    EXPECT_EQ(node.jitter, -1.0f);
    EXPECT_EQ(node.minLatency, -1.0f);
    EXPECT_EQ(node.maxLatency, -1.0f);
    EXPECT_EQ(node.speedServer.downloadSpeed, 0.0f);
    EXPECT_EQ(node.kind, 3);
    EXPECT_EQ(node.udp, 1);
    SpeedServer server;
    EXPECT_EQ(server.stop, 0);
    EXPECT_EQ(server.checkProgress, 0.0f);
    EXPECT_EQ(server.shownProgress, 0.0f);

    Channel channel;
    EXPECT_EQ(channel.port.load(), 10100);
    EXPECT_EQ(channel.type, "socks5");
    EXPECT_EQ(channel.proxyMode, 1);
    EXPECT_EQ(channel.failoverMode, 1);
    EXPECT_EQ(channel.selectedIndex, -1);
    EXPECT_EQ(channel.autoSelect, 1);
    EXPECT_EQ(channel.nodeLock, 0);
    EXPECT_EQ(channel.accountFlag, 1);

    AppSettings settings;
    EXPECT_EQ(settings.interval, 15);
    EXPECT_EQ(settings.speedInterval, 600);
    EXPECT_EQ(settings.verifythread, 100);
    EXPECT_EQ(settings.speedthread, 10);
    EXPECT_EQ(settings.verifytimeout, 9);
    EXPECT_EQ(settings.speedtimeout, 30);
    ASSERT_EQ(settings.exportTemplates.size(), 5u);
    EXPECT_EQ(settings.exportTemplates[4].name, "clash");
    EXPECT_EQ(settings.serviceBase.back(), '/');
}

TEST(Records, CopiesAreDeepAndKeepTheId)
{
    ProxyNode first;
    first.id = NextNodeId();
    first.location.city = "Tokyo";
    ProxyNode copy = first;
    copy.location.city = "Osaka";
    EXPECT_EQ(first.location.city, "Tokyo");
    EXPECT_EQ(copy.id, first.id);
    const std::int32_t a = NextNodeId();
    EXPECT_EQ(NextNodeId(), a + 1);
}

TEST(Records, SubscriptionLines)
{
    SubscriptionList list;
    ParseSubscriptionLines("1;news;addr;3;x\n1;news;addr;3\n1;a;b;3;x;y\n\n0;" + std::string(30, 'n') + ";u;z;t\n", list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->enabled, 1);
    EXPECT_STREQ(list[0]->name, "news");
    EXPECT_EQ(list[0]->url, "addr");
    EXPECT_EQ(list[0]->count, 3);
    EXPECT_EQ(list[0]->text, "x");
    EXPECT_EQ(list[1]->enabled, 0);
    EXPECT_EQ(std::string(list[1]->name), std::string(19, 'n'));  // at most 19 characters
    EXPECT_EQ(list[1]->count, 0);                                   // malformed number
    EXPECT_EQ(FormatSubscriptionLines(list), "1;news;addr;3;x\n0;" + std::string(19, 'n') + ";u;0;t\n");
}

// A ';' or a line break in a field used to give a line that the reader drops: the
// subscription was gone after the next start.
TEST(Records, SubscriptionWithSeparatorsInItsFieldsSurvives)
{
    SubscriptionItem item;
    item.enabled = 1;
    SetSubscriptionName(item, "a;b\nc");
    item.url = "https://sub.example/list?a=1;b=2\r\n";
    item.count = 4;
    item.text = "t;x\ny";
    SubscriptionList list;
    ParseSubscriptionLines(FormatSubscriptionLines({std::make_shared<SubscriptionItem>(item)}), list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0]->name, "a b c");
    EXPECT_EQ(list[0]->url, "https://sub.example/list?a=1%3Bb=2");
    EXPECT_EQ(list[0]->count, 4);
    EXPECT_EQ(list[0]->text, "t x y");
}

class ChannelLookupTest : public ChannelWorld {};

TEST_F(ChannelLookupTest, LookupsFindExactlyWhatIsRegistered)
{
    EXPECT_EQ(FindChannel(1), nullptr);
    EXPECT_EQ(GetChannelKeyById(1), "");

    ChannelPtr a = MakeChannel("127.0.0.1", 2081);
    GetChannelMap().Insert(a);
    ChannelPtr b = MakeChannel("127.0.0.1", 2082);
    GetChannelMap().Insert(b);
    EXPECT_EQ(FindChannel(a->id), a);
    // An unknown id used to give another channel, so a late result landed in the wrong one.
    std::int32_t unknown = a->id + 1000;
    while (unknown == b->id)
        ++unknown;
    EXPECT_EQ(FindChannel(unknown), nullptr);
    EXPECT_EQ(GetChannelKeyById(b->id), "127.0.0.1:2082");
    EXPECT_EQ(FindChannelByKey("127.0.0.1:2081"), a);
    EXPECT_EQ(FindChannelByKey("127.0.0.1:2081 "), nullptr);

    // Map order is registration order; an entry registered again keeps its place.
    GetChannelMap().Insert(a);
    const auto order = GetChannelMap().Snapshot();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], a);
}

TEST_F(ChannelLookupTest, ChannelIdsNeverCollide)
{
    std::set<std::int32_t> ids;
    for (int i = 0; i < 50; ++i) {
        ChannelPtr channel = MakeChannel("127.0.0.1", 3000 + i);
        EXPECT_TRUE(ids.insert(channel->id).second);
        GetChannelMap().Insert(channel);
        if (i % 2 == 0)
            GetChannelMap().Erase(channel->id);  // closing tabs lowers the count
    }
}

// A node removed from its channel while a worker still holds it stays valid; a channel closed
// while a worker holds it too.
TEST_F(ChannelLookupTest, HeldNodesAndChannelsOutliveTheirLists)
{
    ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
    channel->nodes = {MakeNode("n", "10.0.0.1", 1)};
    GetChannelMap().Insert(channel);
    NodePtr held = channel->nodes[0];
    std::weak_ptr<Channel> watched = channel;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->nodes.clear();
    }
    GetChannelManager().StopChannel(channel->id);
    channel.reset();
    EXPECT_TRUE(watched.expired());
    held->latency = 5.0f;  // a late result writes into a node nobody shows
    EXPECT_EQ(held->name, "n");
}

}  // namespace
