// Node locations: the background lookup of exit addresses and the rebuild after a language
// change.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

#include "engine/node_locations.h"
#include "engine/progress_sink.h"
#include "tests/engine/channel_test_support.h"

namespace {

// Node locations are filled in by asking the engine for each node's exit address and building a
// display name from the answer. The fixture makes a channel with three nodes that still lack a
// display name, and a scripted engine double records the requests and answers them. Progress
// reports go to a counting sink, which takes a lock because lookups can report from other threads.
// A language change goes another way: it rebuilds the display names from the stored location and
// asks the engine nothing.
class CountingProgress : public ProgressSink {
public:
    void StartProgress(int itemCount, const std::string& name, const std::string&, int, int, int, ProgressFeed) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        started = name + "|" + std::to_string(itemCount);
    }
    void UpdateProgressItem(int, const std::string&, int, int, ProgressReport) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++items;
    }
    std::mutex mutex;
    std::string started;
    int items = 0;
};

class LocationTest : public ChannelWorld {
protected:
    void SetUp() override
    {
        ChannelWorld::SetUp();
        SetProgressSink(&progress);
        channel = MakeChannel("127.0.0.1", 2082);
        for (const char* name : {"a", "b", "c"}) {
            NodePtr node = MakeNode(name, std::string(name) + ".example", 443);
            // An empty display name is what marks a node as still to be looked up.
            node->displayName.clear();
            channel->nodes.push_back(node);
        }
    }
    void TearDown() override
    {
        // The lookups and adds the test started report into `progress` until they end.
        EXPECT_TRUE(WaitForWorkers(30000));
        // The sink is a member of this fixture, so it must be unhooked before it is destroyed.
        SetProgressSink(nullptr);
        ChannelWorld::TearDown();
    }
    CountingProgress progress;
    ChannelPtr channel;
};

const char* const TokyoInfo = R"({"ip":"1.2.3.4","country":"Japan","region":"Tokyo","code":"JP"})";

TEST_F(LocationTest, OnlyNodesWithoutDisplayNameAreLookedUp)
{
    channel->nodes[1]->displayName = "already placed";
    engine->SetDefaultAnswer("GoGetHostIPInfo", TokyoInfo);
    // Called directly and not on a thread, so all lookups are over when it returns.
    UpdateNodeLocationsThread(channel);

    auto asked = engine->CallsNamed("GoGetHostIPInfo");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].args[0], channel->nodes[0]->link);
    EXPECT_EQ(asked[1].args[0], channel->nodes[2]->link);
    // The record counts all three nodes, not just the two that are asked about. The skipped node
    // is reported as an item too; otherwise the record would stop at 2 of 3.
    EXPECT_EQ(progress.started, "mainprogress|3");
    EXPECT_EQ(progress.items, 3);
    EXPECT_EQ(channel->nodes[0]->displayName, "1.2.3.4 (Japan Tokyo)");
    EXPECT_EQ(channel->nodes[0]->location.code, "JP");
    EXPECT_EQ(channel->nodes[1]->displayName, "already placed");
}

TEST_F(LocationTest, UnreadableAnswerLeavesTheNodeForTheNextRun)
{
    engine->SetDefaultAnswer("GoGetHostIPInfo", "timeout");
    UpdateNodeLocationsThread(channel);
    // The display name stays empty after an answer that cannot be read, so a later run picks the
    // node up again.
    EXPECT_EQ(channel->nodes[0]->displayName, "");
    EXPECT_EQ(channel->nodes[0]->location.ip, "");
}

TEST_F(LocationTest, NodeDeletedDuringItsRequestIsNotWritten)
{
    engine->SetDefaultAnswer("GoGetHostIPInfo", TokyoInfo);
    // Set before the thread starts, so the first request is sure to be caught in flight.
    engine->Hold("GoGetHostIPInfo", true);
    NodePtr first = channel->nodes[0];
    std::thread worker(UpdateNodeLocationsThread, channel);
    ASSERT_TRUE(engine->WaitForCalls("GoGetHostIPInfo", 1));
    {
        // The node list is shared with the worker and may only be changed under the channel's
        // mutex. The local pointer keeps the erased node alive for the checks below.
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->nodes.erase(channel->nodes.begin());
    }
    engine->Hold("GoGetHostIPInfo", false);
    worker.join();
    EXPECT_EQ(first->displayName, "");
    EXPECT_EQ(first->location.ip, "");
    EXPECT_EQ(channel->nodes[0]->displayName, "1.2.3.4 (Japan Tokyo)");  // moved up, still found
    EXPECT_EQ(channel->nodes[1]->displayName, "1.2.3.4 (Japan Tokyo)");
}

TEST_F(LocationTest, LanguageChangeRebuildsEveryDisplayName)
{
    for (const NodePtr& node : channel->nodes) {
        node->location.ip = "1.2.3.4";
        node->location.country = "Japan";
        node->location.region = "Tokyo";
        node->displayName = "1.2.3.4 (Japan Tokyo)";
    }
    // The refresh goes through the registered channels, so the fixture's channel has to be put in
    // the map first.
    GetChannelMap().Insert(channel);
    settings->language = 1;
    GetChannelManager().RefreshNodeLocations();
    for (const NodePtr& node : channel->nodes) EXPECT_EQ(node->displayName, "1.2.3.4(JapanTokyo)");
    EXPECT_TRUE(engine->Calls().empty());
}

TEST_F(LocationTest, RefreshWithoutChannelsDoesNothing)
{
    // The fixture's channel is not registered here. Its nodes have no display name, yet the
    // refresh sends no request for them.
    GetChannelManager().RefreshNodeLocations();
    EXPECT_TRUE(engine->Calls().empty());
}

}  // namespace
