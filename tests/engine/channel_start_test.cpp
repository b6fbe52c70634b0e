/*
 * Drives channel starts, node adds, activation, deletion and stops through the channel manager and
 * checks what reaches the engine test double: call names, arguments, counts and order, plus the
 * state left in the channel record. Where a start is under test, a channel from MakeChannel is
 * registered and the test waits for the start thread before it reads the record; elsewhere the
 * channel goes straight into the map, so that no start calls mix in. The double, the settings and
 * the channel map are shared within a test, hence loops reset the double and clear the map between
 * rounds. Tests of competing add threads hold a call inside the double to fix the moment at which
 * the next step happens.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "engine/channel_manager.h"
#include "engine/proxy_groups.h"
#include "engine/shell_hooks.h"
#include "tests/engine/channel_test_support.h"

namespace {

class ChannelStartTest : public ChannelWorld {
protected:
    void TearDown() override
    {
        // The hook is global and one test stores a lambda that refers to its own local counter.
        // That counter is gone once the test body ends, so the hook must not outlive it.
        GetShellHooks().renamePaneByChannel = nullptr;
        // The override replaces the base version, so the wait for workers and the clearing of the
        // map happen only through this call.
        ChannelWorld::TearDown();
    }

    // The calls of the start itself, without the group switch's ClearProxy.
    std::vector<std::string> StartCallNames()
    {
        std::vector<std::string> names;
        // Names are copied in call order, so a comparison with the result checks the sequence too,
        // not just the set of calls.
        for (const std::string& name : engine->CallNames())
            if (name != "GoClearProxy")
                names.push_back(name);
        return names;
    }
};

// Pins the complete call sequence of a start with one stored group that has an empty name and no
// lines. With no node to hand over, neither an activation nor a proxy add appears in it.
TEST_F(ChannelStartTest, NewChannelIsCreatedAndConfigured)
{
    ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
    // Comes out as the last argument of GoAddChannel, the text "8080".
    channel->extraPort = 8080;
    RegisterAndWait(channel, {{"", {}}});

    EXPECT_EQ(StartCallNames(), (std::vector<std::string>{"GoAddChannel", "GoSetInterval", "GoSetSpeedInterval",
                                                          "GoSetChannelAutoMode", "GoSetChannelProxyMode",
                                                          "GoStartSelect", "GoGetActiveChannelIP"}));
    const auto add = engine->CallsNamed("GoAddChannel");
    // An assertion that ends the test, because the next check indexes add[0].
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].args, (std::vector<std::string>{GetEngine()->accessText, "127.0.0.1:2081", "", "", "1", "30",
                                                     "0", "8080"}));
    EXPECT_EQ(engine->CallsNamed("GoSetInterval")[0].args[0], "15");
    EXPECT_EQ(engine->CallsNamed("GoSetSpeedInterval")[0].args[0], "600");
    // MakeChannel sets neither nodeLock nor autoSelect, so the "1" here, and the GoStartSelect
    // call below, also pin the defaults of a new channel record.
    EXPECT_EQ(engine->CallsNamed("GoSetChannelAutoMode")[0].args, (std::vector<std::string>{"127.0.0.1:2081", "1"}));
    EXPECT_EQ(engine->CallsNamed("GoStartSelect")[0].args, (std::vector<std::string>{"127.0.0.1:2081", "60"}));
    EXPECT_EQ(engine->CallsNamed("GoGetActiveChannelIP")[0].args, (std::vector<std::string>{"127.0.0.1:2081", "12"}));

    // The start has ended, but groups and activeGroup are still read under the channel's mutex,
    // which is held to the end of the test.
    std::lock_guard<std::mutex> lock(channel->mutex);
    EXPECT_EQ(channel->groups.count(""), 1u);
    EXPECT_EQ(channel->activeGroup, "");
}

TEST_F(ChannelStartTest, EngineAnswerDecidesPortAndName)
{
    // The number and the shown text are checked apart because they can differ: for "busy" the port
    // stays 2081 while the text is empty. 99999 fails as a port since it is above 65535, and
    // "a:b:1" fails although it ends in a number, as it has two colons.
    struct Case {
        const char* answer;
        std::int32_t port;
        const char* portText;
        const char* name;
        bool renamed;
    } cases[] = {
        {"127.0.0.1:2095", 2095, "2095", "127.0.0.1:2095", true},
        {"busy", 2081, "", "busy", true},
        // An empty answer used to rename the channel to "": it keeps its key.
        {"", 2081, "", "127.0.0.1:2081", false},
        {"127.0.0.1:99999", 2081, "", "127.0.0.1:99999", true},
        {"a:b:1", 2081, "", "a:b:1", true},
    };
    // Atomic because the hook may run on the start's thread while the test owns the counter.
    std::atomic<int> renamed{0};
    GetShellHooks().renamePaneByChannel = [&renamed](std::int32_t) { ++renamed; };
    for (const Case& c : cases) {
        engine->Reset();
        // Set back for each case, so the check below means exactly one rename call per start, or
        // none for the empty answer.
        renamed = 0;
        engine->ScriptAnswer("GoAddChannel", c.answer);
        ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
        RegisterAndWait(channel, {});
        EXPECT_EQ(channel->port.load(), c.port) << c.answer;
        EXPECT_EQ(GetChannelPortText(*channel), c.portText) << c.answer;
        EXPECT_EQ(GetChannelName(*channel), c.name) << c.answer;
        EXPECT_EQ(renamed.load(), c.renamed ? 1 : 0) << c.answer;
        // The calls after the creation keep the key the start began with.
        EXPECT_EQ(engine->CallsNamed("GoSetChannelProxyMode")[0].args[0], "127.0.0.1:2081") << c.answer;
        EXPECT_EQ(engine->CallsNamed("GoStartSelect")[0].args[0], "127.0.0.1:2081") << c.answer;
        // The next round registers another channel with the same host and port, so the old one
        // must leave the map first.
        GetChannelMap().Clear();
    }
}

// Two rules that look alike but differ: the mode is "1" only with autoSelect set and nodeLock
// clear, while GoStartSelect follows autoSelect alone. The row {1, 1} tells them apart, with mode
// "0" and still one GoStartSelect.
TEST_F(ChannelStartTest, AutomaticModeFollowsLockAndSelection)
{
    struct Case {
        std::uint8_t nodeLock, autoSelect;
        const char* mode;
        std::size_t startSelects;
    } cases[] = {{1, 1, "0", 1}, {0, 1, "1", 1}, {0, 0, "0", 0}, {1, 0, "0", 0}};
    for (const Case& c : cases) {
        engine->Reset();
        ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
        channel->nodeLock = c.nodeLock;
        channel->autoSelect = c.autoSelect;
        // A value of its own, so that the "2" found in GoSetChannelProxyMode must come from this
        // field.
        channel->proxyMode = 2;
        RegisterAndWait(channel, {});
        EXPECT_EQ(engine->CallsNamed("GoSetChannelAutoMode")[0].args[1], c.mode);
        EXPECT_EQ(engine->CallsNamed("GoStartSelect").size(), c.startSelects);
        EXPECT_EQ(engine->CallsNamed("GoSetChannelProxyMode")[0].args[1], "2");
        GetChannelMap().Clear();
    }
}

// An index inside the list activates that node; otherwise the first node is activated and the
// selection becomes, or stays, -1. With 3 nodes the valid indexes are 0 to 2, so 3 falls back to
// "a". An empty list activates nothing, and even index 0 is then reset.
TEST_F(ChannelStartTest, SelectedNodeIsActivatedElseTheFirst)
{
    struct Case {
        std::int32_t selected;
        std::size_t nodeCount;
        const char* activated;  // nullptr: nothing activated
        // The fallback to the first node does not count as a selection: the row {-1, 3} activates
        // "a" and yet ends with -1, not 0.
        std::int32_t selectedAfter;
    } cases[] = {
        {-1, 3, "a", -1},
        {2, 3, "c", 2},
        {3, 3, "a", -1},   // outside the list: no selection, the first node
        {-5, 3, "a", -1},
        {-1, 0, nullptr, -1},
        {0, 0, nullptr, -1},
    };
    const char* names[] = {"a", "b", "c"};
    for (const Case& c : cases) {
        // Done at the top of the round because the empty-list rows leave the body early through
        // continue, and because the channel's mutex is held until the body ends.
        GetChannelMap().Clear();
        engine->Reset();
        ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
        for (std::size_t i = 0; i < c.nodeCount; ++i)
            channel->nodes.push_back(MakeNode(names[i], "10.0.0.1", 1000 + static_cast<int>(i)));
        channel->selectedIndex = c.selected;
        RegisterAndWait(channel, {});
        const auto activations = engine->CallsNamed("GoActiveChannelProxy");
        std::lock_guard<std::mutex> lock(channel->mutex);
        EXPECT_EQ(channel->selectedIndex, c.selectedAfter) << c.selected;
        if (c.activated == nullptr) {
            EXPECT_TRUE(activations.empty()) << c.selected;
            continue;
        }
        ASSERT_EQ(activations.size(), 1u) << c.selected;
        EXPECT_EQ(activations[0].args[0], "127.0.0.1:2081");
        EXPECT_EQ(channel->activeNode.name, c.activated);
        EXPECT_EQ(activations[0].args[1], channel->activeNode.link);
        // With -1 there is no index to look up, so the active mark is checked just for the row
        // that really selects a node, index 2.
        if (c.selectedAfter >= 0) {
            EXPECT_EQ(channel->nodes[c.selectedAfter]->active, 1);
        }
    }
}

// With clienttype 1 the start uses another family of engine calls: one call creates the instance
// and takes the whole node list as text, in place of GoAddChannel.
TEST_F(ChannelStartTest, XrayVariantCreatesTheInstanceWithTheLinks)
{
    // Must be set before the registration, since the start picks its calls by it.
    settings->clienttype = 1;
    ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
    channel->nodes = {MakeNode("a", "10.0.0.1", 1), MakeNode("b", "10.0.0.2", 2)};
    channel->selectedIndex = 1;
    channel->proxyMode = 0;
    RegisterAndWait(channel, {});
    const auto create = engine->CallsNamed("GoCreatexrayClashInstance");
    ASSERT_EQ(create.size(), 1u);
    // Each link is followed by a newline, the last one included, so two nodes give
    // "link1\nlink2\n". The channel key comes second.
    EXPECT_EQ(create[0].args, (std::vector<std::string>{channel->nodes[0]->link + "\n" + channel->nodes[1]->link + "\n",
                                                        "127.0.0.1:2081", "0", "", "", "0"}));
    EXPECT_TRUE(engine->CallsNamed("GoAddChannel").empty());
    ASSERT_EQ(engine->CallsNamed("GoActivexrayProxy").size(), 1u);
    EXPECT_EQ(engine->CallsNamed("GoActivexrayProxy")[0].args[1], channel->nodes[1]->link);
    EXPECT_EQ(engine->CallsNamed("GoSetxrayAutoMode").size(), 1u);
    EXPECT_EQ(channel->nodes[1]->active, 0);  // only the other engine marks the node
}

TEST_F(ChannelStartTest, StoredGroupsAreBuiltAndThePreviousGroupComesBack)
{
    ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
    // Set before the registration: this is the group the start must return to after it has built
    // both stored groups.
    channel->activeGroup = "g1";
    GroupLines groups = {{"g1", {LineOf(*MakeNode("a", "10.0.0.1", 1)), "not a node line"}},
                         {"g2", {LineOf(*MakeNode("b", "10.0.0.2", 2)), LineOf(*MakeNode("c", "10.0.0.3", 3))}}};
    // The line that is no node is dropped without failing its group, so g1 ends with one node out
    // of two lines and g2 with two.
    RegisterAndWait(channel, groups);
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        EXPECT_EQ(channel->activeGroup, "g1");
        EXPECT_EQ(channel->groups["g1"].size(), 1u);
        EXPECT_EQ(channel->groups["g2"].size(), 2u);
        // The live list holds the nodes of the active group alone: "a" from g1, nothing from g2,
        // although g2 was built as well.
        ASSERT_EQ(channel->nodes.size(), 1u);
        EXPECT_EQ(channel->nodes[0]->name, "a");
    }

    // After a settings change the channel keeps its live list and ends in the last group.
    ChannelPtr restarted = MakeChannel("127.0.0.1", 2082);
    restarted->nodes = {MakeNode("live", "10.0.0.9", 9)};
    // In place before the registration and taken back only after RegisterAndWait returns, so the
    // whole start runs with the same word.
    settings->SetCommandWord("restart");
    // Neither stored list may win here: taking the first group would leave "x", and taking the
    // group "last" would leave no node. The live node proves that the list was kept while the
    // group name moved on.
    RegisterAndWait(restarted, {{"", {LineOf(*MakeNode("x", "10.0.0.5", 5))}}, {"last", {}}});
    settings->SetCommandWord("");
    std::lock_guard<std::mutex> lock(restarted->mutex);
    EXPECT_EQ(restarted->activeGroup, "last");
    ASSERT_EQ(restarted->nodes.size(), 1u);
    EXPECT_EQ(restarted->nodes[0]->name, "live");
}

TEST_F(ChannelStartTest, AddNodeThreadAddsEveryPieceAndActivatesASingleNode)
{
    ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
    channel->nodes = {MakeNode("only", "10.0.0.1", 1)};
    // Put into the map without a start, so the calls recorded below come from the add function
    // alone. That function is called directly on the test's thread, hence no wait.
    GetChannelMap().Insert(channel);
    AddNodeToChannelThread("127.0.0.1:2081", "l1\nl2\n");
    const auto adds = engine->CallsNamed("GoAddChannelProxy");
    // The text is split at newlines and the piece after the last one counts too: "l1\nl2\n" gives
    // "l1", "l2" and "", thus three calls.
    ASSERT_EQ(adds.size(), 3u);
    EXPECT_EQ(adds[0].args, (std::vector<std::string>{"127.0.0.1:2081", "l1"}));
    EXPECT_EQ(adds[2].args, (std::vector<std::string>{"127.0.0.1:2081", ""}));
    ASSERT_EQ(engine->CallsNamed("GoActiveChannelProxy").size(), 1u);
    // What gets activated is the one node in the channel's own list, not one of the links just
    // added, and it becomes the selection.
    EXPECT_EQ(engine->CallsNamed("GoActiveChannelProxy")[0].args[1], channel->nodes[0]->link);
    EXPECT_EQ(channel->selectedIndex, 0);

    // Two nodes, or a key no channel has: the proxies are added, nothing is activated.
    engine->Reset();
    channel->nodes.push_back(MakeNode("second", "10.0.0.2", 2));
    AddNodeToChannelThread("127.0.0.1:2081", "l1");
    AddNodeToChannelThread("127.0.0.1:9999", "l1");
    // One piece per call this time, as "l1" has no newline. The count of 2 shows that the add for
    // the unknown key 9999 still reaches the engine.
    EXPECT_EQ(engine->CallsNamed("GoAddChannelProxy").size(), 2u);
    EXPECT_TRUE(engine->CallsNamed("GoActiveChannelProxy").empty());
}

// Failover and the first selection round work on the nodes the library holds when they begin:
// the start turns them on once its list is in, for a stored list as for a Restart's live one.
TEST_F(ChannelStartTest, FailoverAndSelectionStartOnceTheWholeListIsIn)
{
    for (const bool restart : {false, true}) {
        engine->Reset();
        ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
        NodeList nodes;
        for (int i = 0; i < 200; ++i) nodes.push_back(MakeNode("n" + std::to_string(i), "10.0.0.1", 1000 + i));
        // Both ways a list can reach a start: as the live list with no groups given, or as a
        // stored group with no live list.
        if (restart) {
            channel->nodes = nodes;
            GetChannelManager().RegisterChannel(channel, GroupNodes());
        } else {
            GetChannelManager().RegisterChannel(channel, GroupNodes{{"", nodes}});
        }
        // Waits for the start and not for separate adds, so the counts below hold only if the list
        // is in by the time the start ends.
        ASSERT_TRUE(GetChannelManager().WaitForChannelStarts(30000));
        // A call that is missing keeps its index 0, so the "less than" checks below fail for it as
        // well. Repeated calls keep their last position.
        std::size_t lastAdd = 0, autoMode = 0, select = 0, adds = 0;
        const std::vector<std::string> names = engine->CallNames();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == "GoAddChannelProxy") lastAdd = i, ++adds;
            if (names[i] == "GoSetChannelAutoMode") autoMode = i;
            if (names[i] == "GoStartSelect") select = i;
        }
        EXPECT_EQ(adds, 201u) << "restart " << restart;  // every link and the empty piece after the last
        EXPECT_LT(lastAdd, autoMode) << "restart " << restart;
        EXPECT_LT(lastAdd, select) << "restart " << restart;
        ASSERT_TRUE(GetChannelManager().WaitForNodeAdds(10000));
        GetChannelMap().Clear();
    }
}

// A group re-apply hands the library the whole list again; an earlier re-apply still adding
// would put back a node deleted since, so it stops at its next link.
TEST_F(ChannelStartTest, ANewerReapplyEndsTheOlderAdd)
{
    ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
    GetChannelMap().Insert(channel);
    // Blocks the first re-apply inside its first add, which keeps "old2" and "old3" still to come
    // when the newer one begins.
    engine->Hold("GoAddChannelProxy", true);
    GetChannelManager().StartAddNodeThread("127.0.0.1:2081", "old1\nold2\nold3\n", true);
    // Without this wait the newer re-apply could begin before the older one had added anything,
    // and "old1" might be missing from the result.
    ASSERT_TRUE(engine->WaitForCalls("GoAddChannelProxy", 1));
    GetChannelManager().StartAddNodeThread("127.0.0.1:2081", "new1\n", true);
    // An import's add does not end the re-apply before it.
    GetChannelManager().StartAddNodeThread("127.0.0.1:2081", "imported\n");
    engine->Hold("GoAddChannelProxy", false);
    ASSERT_TRUE(GetChannelManager().WaitForNodeAdds(10000));
    std::vector<std::string> added;
    for (const DoubleCall& call : engine->CallsNamed("GoAddChannelProxy")) added.push_back(call.args[1]);
    // The threads finish in no fixed order, so the links are compared sorted.
    std::sort(added.begin(), added.end());
    // "old1" was already in the engine when the newer re-apply came, so it stays; "old2", "old3"
    // and the older text's empty last piece are gone. The two empty entries are the ends of the
    // new list and of the import.
    EXPECT_EQ(added, (std::vector<std::string>{"", "", "imported", "new1", "old1"}));
}

// A stopped channel's adds end: each further add would make the channel again in the engine.
TEST_F(ChannelStartTest, StoppingAChannelEndsItsAdds)
{
    ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
    GetChannelMap().Insert(channel);
    engine->Hold("GoAddChannelProxy", true);
    GetChannelManager().StartAddNodeThread("127.0.0.1:2081", "l1\nl2\nl3\n", true);
    // A plain add, without the re-apply flag, must end on a stop just like the re-apply beside it.
    GetChannelManager().StartAddNodeThread("127.0.0.1:2081", "imported\n");
    ASSERT_TRUE(engine->WaitForCalls("GoAddChannelProxy", 1));
    GetChannelManager().StopChannel(channel->id);
    engine->Hold("GoAddChannelProxy", false);
    ASSERT_TRUE(GetChannelManager().WaitForNodeAdds(10000));
    // At most the add each thread was making when the channel stopped.
    EXPECT_LE(engine->CallsNamed("GoAddChannelProxy").size(), 2u);
}

TEST_F(ChannelStartTest, StopChannelRemovesOnlyARegisteredChannel)
{
    ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
    GetChannelMap().Insert(channel);
    // An id that no channel in the map has: the count must stay and the engine must not be told to
    // delete anything.
    GetChannelManager().StopChannel(channel->id + 1);
    EXPECT_EQ(GetChannelCount(), 1u);
    EXPECT_TRUE(engine->CallsNamed("GoDelChannel").empty());

    GetChannelManager().StopChannel(channel->id);
    EXPECT_EQ(GetChannelCount(), 0u);
    ASSERT_EQ(engine->CallsNamed("GoDelChannel").size(), 1u);
    EXPECT_EQ(engine->CallsNamed("GoDelChannel")[0].args[0], "127.0.0.1:2081");
    // Whoever still holds the stopped channel holds a valid record; a look-up finds nothing.
    EXPECT_EQ(GetChannelKey(*channel), "127.0.0.1:2081");
    EXPECT_EQ(FindChannel(channel->id), nullptr);
}

TEST_F(ChannelStartTest, ActivateAndDeleteNodeGoToTheEngine)
{
    ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
    GetChannelMap().Insert(channel);
    NodePtr node = MakeNode("n", "10.0.0.1", 1);
    {
        // Activation writes activeNode, so the caller holds the mutex across the call. A
        // std::mutex cannot be locked twice by one thread, so ActivateChannelNode must not lock it
        // itself. DeleteChannelNode is given the id and is called after the lock is released.
        std::lock_guard<std::mutex> lock(channel->mutex);
        GetChannelManager().ActivateChannelNode(*node, *channel);
        EXPECT_EQ(channel->activeNode.link, node->link);
    }
    GetChannelManager().DeleteChannelNode(*node, channel->id);
    EXPECT_EQ(engine->CallsNamed("GoActiveChannelProxy")[0].args,
              (std::vector<std::string>{"127.0.0.1:2081", node->link}));
    EXPECT_EQ(engine->CallsNamed("GoDeleteProxy")[0].args, (std::vector<std::string>{"127.0.0.1:2081", node->link}));
}

// The engine keeps a channel under the key its start passed, and moves its listener only at
// the next start: a running channel's host, port and name may be edited meanwhile, and every
// call and look-up must still reach the channel the engine runs.
TEST_F(ChannelStartTest, ARunningChannelIsKnownByItsStartedKey)
{
    // Makes the listening port differ from the key: the channel starts as 2081 and listens on
    // 2095, so a mix-up of the two shows in the checks below.
    engine->ScriptAnswer("GoAddChannel", "127.0.0.1:2095");
    ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
    RegisterAndWait(channel, {{"", {}}});
    ASSERT_TRUE(GetChannelManager().WaitForNodeAdds(10000));
    EXPECT_EQ(GetChannelEngineKey(*channel), "127.0.0.1:2081");
    EXPECT_EQ(GetSystemProxyPort(*channel), 2095);  // where it listens: the engine's answer

    // The user's edits of the settings table.
    channel->port = 3000;
    SetChannelListenHost(*channel, "192.168.1.5");
    SetChannelName(*channel, "renamed");
    NodePtr node = MakeNode("only", "10.0.0.1", 1);
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->nodes = {node};
    }
    // Drops the calls of the start, so the counts further down belong to the four operations on
    // the edited channel alone.
    engine->Reset();

    EXPECT_EQ(GetChannelEngineKey(*channel), "127.0.0.1:2081");
    EXPECT_EQ(FindChannelByKey("127.0.0.1:2081"), channel);
    // The edited address and the new name are no keys until the next start, so both look-ups must
    // come back empty.
    EXPECT_EQ(FindChannelByKey("192.168.1.5:3000"), nullptr);
    EXPECT_EQ(FindChannelByKey("renamed"), nullptr);
    EXPECT_EQ(GetChannelListeningHost(*channel), "127.0.0.1");
    EXPECT_EQ(GetSystemProxyPort(*channel), 2095);
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        GetChannelManager().ActivateChannelNode(*node, *channel);
    }
    GetChannelManager().DeleteChannelNode(*node, channel->id);
    SwitchChannelGroup(*channel, "", false);
    // The group switch may still be adding nodes, and a stop ends running adds, so the switch is
    // allowed to finish first.
    ASSERT_TRUE(GetChannelManager().WaitForNodeAdds(10000));
    GetChannelManager().StopChannel(channel->id);
    struct Expected {
        const char* call;
        std::size_t count;
    } const expected[] = {
        {"GoActiveChannelProxy", 1}, {"GoDeleteProxy", 1}, {"GoClearProxy", 1}, {"GoDelChannel", 1},
    };
    for (const Expected& e : expected) {
        const auto calls = engine->CallsNamed(e.call);
        ASSERT_EQ(calls.size(), e.count) << e.call;
        EXPECT_EQ(calls[0].args[0], "127.0.0.1:2081") << e.call;
    }
    // The edits take effect at the next start.
    engine->Reset();
    // The same record is registered again after its stop. Key, listening host and port now come
    // from the edits, and the 2095 of the earlier answer must not linger.
    RegisterAndWait(channel, {});
    ASSERT_TRUE(GetChannelManager().WaitForNodeAdds(10000));
    EXPECT_EQ(engine->CallsNamed("GoAddChannel")[0].args[1], "192.168.1.5:3000");
    EXPECT_EQ(GetChannelEngineKey(*channel), "192.168.1.5:3000");
    EXPECT_EQ(GetChannelListeningHost(*channel), "192.168.1.5");
    EXPECT_EQ(GetSystemProxyPort(*channel), 3000);
}

// A start without groups is the restart of a channel whose lists stay as they are: the engine's
// new channel must get the whole live list, the active node first, or failover has nothing to
// switch to.
TEST_F(ChannelStartTest, ARestartHandsTheEngineTheLiveListAgain)
{
    ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
    channel->nodes = {MakeNode("a", "10.0.0.1", 1), MakeNode("b", "10.0.0.2", 2)};
    channel->selectedIndex = 1;
    RegisterAndWait(channel, {});
    ASSERT_TRUE(GetChannelManager().WaitForNodeAdds(10000));
    // Folds three kinds of calls into one ordered list, as the order between them is the point;
    // the configuration calls are ignored.
    std::vector<std::string> order;
    for (const DoubleCall& call : engine->Calls()) {
        if (call.name == "GoAddChannel") order.push_back("create");
        if (call.name == "GoActiveChannelProxy") order.push_back("activate " + call.args[1]);
        if (call.name == "GoAddChannelProxy") order.push_back("add " + call.args[1]);
    }
    // The selected node "b" shows up twice: activated right after the creation, then added again
    // in its list position after "a". The final "add " is the empty piece behind the last newline.
    EXPECT_EQ(order, (std::vector<std::string>{"create", "activate " + channel->nodes[1]->link,
                                               "add " + channel->nodes[0]->link, "add " + channel->nodes[1]->link,
                                               "add "}));
    EXPECT_TRUE(engine->CallsNamed("GoClearProxy").empty());
}

}  // namespace
