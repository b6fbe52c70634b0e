// Proxy groups: switching the active group of a channel, and the group map operations.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/proxy_groups.h"
#include "tests/engine/channel_test_support.h"

namespace {

// Switching a channel's group swaps its live node list for the one stored under the new name and,
// when asked to, first stores the live list under the old name. The engine's own list is then
// cleared and filled again by a background thread, so the tests read the channel under its mutex
// and wait for the engine calls before they compare them. The engine knows the channel by the
// address it was started with, not by its present port or name. The group map functions need no
// channel and are tested on plain maps.
class GroupTest : public ChannelWorld {
protected:
    void SetUp() override
    {
        ChannelWorld::SetUp();
        channel = MakeChannel("127.0.0.1", 2083);
        // Started under 2099; the port edited since and the name are not the engine's key.
        SetChannelStarted(*channel, "127.0.0.1:2099", "127.0.0.1", 2099);
        SetChannelName(*channel, "my channel");
        for (const char* name : {"a1", "a2", "a3", "b1", "b2"}) nodes.push_back(MakeNode(name, "h", 1));
        channel->activeGroup = "A";
        channel->groups["A"] = {nodes[0], nodes[1]};
        channel->groups["B"] = {nodes[3], nodes[4]};
        // The live list has three nodes and the stored group "A" two, so the size of "A"
        // afterwards tells whether the switch stored the live list.
        channel->nodes = {nodes[0], nodes[1], nodes[2]};  // one node added since the last store
        // Set so that a switch which forgets to reset the active node's address is noticed.
        channel->activeNode.location.ip = "9.9.9.9";
    }

    // Returns the links in the order they were sent and checks on the way that each add went to
    // the key the channel was started with.
    std::vector<std::string> AddedLinks()
    {
        std::vector<std::string> links;
        for (const DoubleCall& call : engine->CallsNamed("GoAddChannelProxy")) {
            EXPECT_EQ(call.args[0], "127.0.0.1:2099");
            links.push_back(call.args[1]);
        }
        return links;
    }

    ChannelPtr channel;
    NodeList nodes;
};

TEST_F(GroupTest, SwitchWithStoreKeepsTheLiveListUnderTheOldGroup)
{
    SwitchChannelGroup(*channel, "B", true);
    {
        // Held only for these checks and released before the wait below, as the add thread may be
        // running.
        std::lock_guard<std::mutex> lock(channel->mutex);
        EXPECT_EQ(channel->groups["A"], NodeList({nodes[0], nodes[1], nodes[2]}));
        EXPECT_EQ(channel->nodes, NodeList({nodes[3], nodes[4]}));
        EXPECT_EQ(channel->activeGroup, "B");
        EXPECT_EQ(channel->activeNode.location.ip, "");
    }
    // Three adds for two nodes: the batch ends with an add whose link is empty.
    ASSERT_TRUE(engine->WaitForCalls("GoAddChannelProxy", 3));
    auto names = engine->CallNames();
    ASSERT_FALSE(names.empty());
    // The clear has to come before the adds, or it would throw out the nodes just added.
    EXPECT_EQ(names[0], "GoClearProxy");
    EXPECT_EQ(engine->CallsNamed("GoClearProxy")[0].args[0], "127.0.0.1:2099");
    EXPECT_EQ(AddedLinks(), std::vector<std::string>({nodes[3]->link, nodes[4]->link, ""}));
    EXPECT_TRUE(WaitForWorkers(10000));  // the add thread's last pause
}

TEST_F(GroupTest, SwitchToTheSameGroupWithoutStoreDropsLiveChanges)
{
    SwitchChannelGroup(*channel, "A", false);
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        // Without the store the third node is lost: the live list is replaced by the two nodes
        // that "A" holds.
        EXPECT_EQ(channel->nodes, NodeList({nodes[0], nodes[1]}));
        EXPECT_EQ(channel->groups["A"], NodeList({nodes[0], nodes[1]}));
    }
    ASSERT_TRUE(engine->WaitForCalls("GoAddChannelProxy", 3));
    EXPECT_EQ(AddedLinks(), std::vector<std::string>({nodes[0]->link, nodes[1]->link, ""}));
    EXPECT_TRUE(WaitForWorkers(10000));
}

TEST_F(GroupTest, SwitchToAnUnknownGroupMakesItEmpty)
{
    SwitchChannelGroup(*channel, "new", true);
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        EXPECT_TRUE(channel->nodes.empty());
        ASSERT_EQ(channel->groups.count("new"), 1u);
        EXPECT_TRUE(channel->groups["new"].empty());
        EXPECT_EQ(channel->groups["A"].size(), 3u);
    }
    // An add thread, had one started, would have run out by now.
    ASSERT_TRUE(WaitForWorkers(10000));
    // An empty group sends the clear alone, without even the closing add that has an empty link.
    EXPECT_EQ(engine->CallNames(), std::vector<std::string>({"GoClearProxy"}));
}

TEST_F(GroupTest, StoreIntoAGroupThatDoesNotExistStoresNothing)
{
    channel->activeGroup = "gone";
    SwitchChannelGroup(*channel, "B", true);
    std::lock_guard<std::mutex> lock(channel->mutex);
    // Asked with count, because the [] operator would create the very entry that must be absent.
    EXPECT_EQ(channel->groups.count("gone"), 0u);
    EXPECT_EQ(channel->groups["A"].size(), 2u);
    engine->WaitForCalls("GoAddChannelProxy", 3);
    EXPECT_TRUE(WaitForWorkers(10000));
}

// Clearing the engine's list also clears its active node: a re-apply that holds the node the
// table marks active activates it again, before the adds, so traffic keeps leaving through it.
TEST_F(GroupTest, AReapplyActivatesTheActiveNodeAgain)
{
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->activeNode = *nodes[1];
    }
    // The rows are steps on one channel, not separate cases. The first stores three nodes in "A",
    // among them the active one. "B" does not hold it, so nothing is activated there. Back in "A"
    // it is activated again, so the mark has outlived the visit to "B".
    const struct {
        const char* group;
        bool store;
        bool activated;
    } cases[] = {{"A", true, true}, {"B", false, false}, {"A", false, true}};
    for (const auto& c : cases) {
        // Drops the calls of the step before, so that the first name recorded belongs to this
        // switch.
        engine->Reset();
        SwitchChannelGroup(*channel, c.group, c.store);
        // Waits for the adds to end; a late one would otherwise be recorded in the next step.
        ASSERT_TRUE(GetChannelManager().WaitForNodeAdds(10000));
        const auto names = engine->CallNames();
        ASSERT_GE(names.size(), 1u) << c.group;
        EXPECT_EQ(names[0], "GoClearProxy") << c.group;
        const auto activations = engine->CallsNamed("GoActiveChannelProxy");
        if (!c.activated) {
            EXPECT_TRUE(activations.empty()) << c.group;
            continue;
        }
        ASSERT_EQ(activations.size(), 1u) << c.group;
        EXPECT_EQ(names[1], "GoActiveChannelProxy") << c.group;
        EXPECT_EQ(activations[0].args, (std::vector<std::string>{"127.0.0.1:2099", nodes[1]->link})) << c.group;
    }
}

TEST(GroupMap, RenameAndLookUp)
{
    auto a = std::make_shared<ProxyNode>();
    auto b = std::make_shared<ProxyNode>();
    struct Case {
        const char* from;
        const char* to;
        std::vector<std::string> names;
        NodePtr underB;
    };
    // The expected names are in sorted order, the order in which the map is walked; that is why
    // the empty name comes first in the last case.
    const Case cases[] = {
        {"A", "B", {"B", "C"}, b},       // B exists: A goes, B keeps its list
        {"A", "D", {"B", "C", "D"}, b},
        {"X", "D", {"A", "B", "C"}, b},  // absent: nothing changes
        {"A", "A", {"A", "B", "C"}, b},  // onto itself: the group is kept
        {"B", "", {"", "A", "C"}, nullptr},
    };
    for (const Case& c : cases) {
        GroupMap groups;
        groups["A"] = {a};
        groups["B"] = {b};
        groups["C"] = {};
        RenameGroupEntry(groups, c.from, c.to);
        std::vector<std::string> names;
        for (const auto& entry : groups) names.push_back(entry.first);
        EXPECT_EQ(names, c.names) << c.from << "->" << c.to;
        // Skipped when "B" was renamed away, since looking it up with [] would create it again.
        if (c.underB) {
            ASSERT_EQ(groups["B"].size(), 1u);
            EXPECT_EQ(groups["B"][0], c.underB);
        }
    }
    GroupMap groups;
    // A missing group is created, and the result is a reference into the map. The push below is
    // therefore visible to the next call, and the empty name is a key like any other.
    NodeList& fresh = GetGroupNodeList(groups, "");
    fresh.push_back(a);
    EXPECT_EQ(GetGroupNodeList(groups, "").size(), 1u);
    EXPECT_EQ(groups.size(), 1u);
    // The two owners are the local pointer and the list in this map; the maps of the loop have
    // released theirs.
    EXPECT_EQ(a.use_count(), 2);  // dropping lists never destroys a node someone holds
}

}  // namespace
