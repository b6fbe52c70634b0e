/*
 * Runs the deletion functions against the fixture's channel: one named node, the whole shown list,
 * nodes that meet a criterion, and duplicates. A test fills the channel, sets protection, filter
 * or selection, makes the call, then compares what is left with what the user is told. Selection
 * is an index into the node list, so it has to follow its node when earlier ones go. Nodes are
 * compared by pointer where several share an address. The last test repeats the deletions while
 * another thread writes to the same nodes.
 */
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/views/view_fixture.h"
#include "views/node_deletion.h"

namespace {

// Reduces a list to its server names, in list order, so one comparison checks both which nodes
// remain and that their order is kept.
std::vector<std::string> Servers(const NodeList& nodes)
{
    std::vector<std::string> servers;
    for (const NodePtr& node : nodes) servers.push_back(node->server);
    return servers;
}

}  // namespace

// The channel has no entry for its active group, as the first-run default channel: a deletion
// must keep what it did not delete.
class NodeDeletionTest : public ViewTest {
protected:
    // Builds the expected notification from the node itself, which works after a deletion too
    // because the test still holds its pointer. The text is an index into the language table, and
    // a result over 511 characters would be cut.
    std::string DeletedToast(const NodePtr& node, int text)
    {
        char expected[512];
        std::snprintf(expected, sizeof(expected), "%s:%d\n %s", node->server.c_str(), node->port, GetText(text));
        return expected;
    }
};

TEST_F(NodeDeletionTest, DeleteNodeRemovesThatVeryNode)
{
    Fill(3);
    // A second node with the first one's address, further down.
    const NodePtr twin = MakeNode("a0", 1000, 1, "vmess://twin");
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->nodes.push_back(twin);
        // The twin sits at index 3, behind the selection, so its removal must leave index 2 as it
        // is.
        channel->selectedIndex = 2;
    }
    const NodePtr first = Live()[0];
    EXPECT_TRUE(DeleteNode(app.get(), twin, &pane, channel->id));
    const NodeList live = Live();
    ASSERT_EQ(live.size(), 3u);
    // Comparing pointers matters here: server and port are the same for both nodes, so an address
    // check would pass even if the wrong one had gone.
    EXPECT_EQ(live[0], first);
    EXPECT_EQ(channel->selectedIndex, 2);
    EXPECT_EQ(Toast(), DeletedToast(twin, 203));
    // The first node still uses the address: the library keeps it.
    EXPECT_TRUE(engine->CallsNamed("GoDeleteProxy").empty());
    // The group re-apply kept the list.
    EXPECT_EQ(channel->groups[""].size(), 3u);
}

TEST_F(NodeDeletionTest, DeleteNodeRefusesAProtectedOrVanishedNode)
{
    Fill(2);
    const NodePtr node = Live()[1];
    node->deleteProtected = 1;
    EXPECT_FALSE(DeleteNode(app.get(), node, &pane, channel->id));
    EXPECT_EQ(Toast(), DeletedToast(node, 204));
    // This node was never put in the channel, which stands for one that vanished between the
    // user's choice and the call.
    EXPECT_FALSE(DeleteNode(app.get(), MakeNode("elsewhere", 1), &pane, channel->id));
    EXPECT_EQ(Live().size(), 2u);
    EXPECT_FALSE(DeleteNode(nullptr, node, &pane, channel->id));
}

TEST_F(NodeDeletionTest, DeletingTheOnlyNodeEmptiesTheChannel)
{
    Fill(1);
    // The active node's location is filled in beforehand so that the check below can see it being
    // emptied along with the list.
    channel->activeNode.location.ip = "203.0.113.1";
    const NodePtr node = Live()[0];
    EXPECT_TRUE(DeleteNode(app.get(), node, &pane, channel->id));
    EXPECT_TRUE(Live().empty());
    EXPECT_EQ(channel->activeNode.location.ip, "");
    const auto deletes = engine->CallsNamed("GoDeleteProxy");
    ASSERT_EQ(deletes.size(), 1u);
    // The second argument of the recorded library call is the link of the deleted node.
    EXPECT_EQ(deletes[0].args[1], node->link);
    EXPECT_FALSE(engine->CallsNamed("GoClearProxy").empty());
}

TEST_F(NodeDeletionTest, ClearingAFilteredViewDeletesOnlyTheFilteredNodes)
{
    Fill(4);
    const NodeList live = Live();
    live[3]->deleteProtected = 1;
    SetFilter({live[1], live[3]});
    // The export list is a plain pointer to the view's own filtered list. Clearing empties that
    // list, so the pointer has to be dropped as well.
    settings->exportList = &view->filteredNodes;
    EXPECT_TRUE(DeleteAllNodes(view, app.get(), channel->id));
    // Of the two shown nodes a1 goes and a3 stays because it is protected; a0 and a2 stay because
    // the filter did not show them.
    EXPECT_EQ(Servers(Live()), (std::vector<std::string>{"a0", "a2", "a3"}));
    EXPECT_EQ(view->filterText[0], '\0');
    EXPECT_TRUE(view->filteredNodes.empty());
    EXPECT_EQ(settings->exportList, nullptr);
    const auto deletes = engine->CallsNamed("GoDeleteProxy");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].args[1], live[1]->link);
}

// With no filter set the whole channel is the target. Of a0 to a4, the protected a1 and a4 remain.
// A second call finds nothing it may delete and still returns true; the missing window is what
// makes the last call return false.
TEST_F(NodeDeletionTest, ClearingKeepsProtectedNodesInOrderAndStillSucceeds)
{
    Fill(5);
    const NodeList live = Live();
    live[1]->deleteProtected = 1;
    live[4]->deleteProtected = 1;
    EXPECT_TRUE(DeleteAllNodes(view, app.get(), channel->id));
    EXPECT_EQ(Servers(Live()), (std::vector<std::string>{"a1", "a4"}));
    EXPECT_TRUE(DeleteAllNodes(view, app.get(), channel->id));
    EXPECT_EQ(Live().size(), 2u);
    EXPECT_FALSE(DeleteAllNodes(view, nullptr, channel->id));
}

// The rows fix the limits of the modes. Mode 0 deletes at a latency of 0 or below and keeps 0.5;
// mode 1 deletes at a download speed of 1.0 and keeps 1.01; mode 2 goes by globalweb alone. The
// return value is the number of nodes deleted.
TEST_F(NodeDeletionTest, CriterionModes)
{
    const struct {
        int mode;
        float latency, download;
        bool valid;
        bool deleted;
    } cases[] = {
        {0, -1.0f, 0.0f, false, true},  {0, -2.0f, 0.0f, false, true}, {0, 0.0f, 0.0f, false, true},
        {0, 0.5f, 0.0f, false, false},  {1, 0.0f, 1.0f, false, true},  {1, 0.0f, 1.01f, false, false},
        {1, 0.0f, 0.0f, false, true},   {2, 0.0f, 0.0f, false, true},  {2, 0.0f, 0.0f, true, false},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            channel->nodes.clear();
            // The keeper's figures lie on the keeping side in all three modes, so the candidate
            // alone decides the count. The guarded node stays through its protection, whatever its
            // figures.
            NodePtr keeper = MakeNode("keeper", 1);
            keeper->latency = 10.0f;
            keeper->speedServer.downloadSpeed = 5.0f;
            keeper->globalweb = 1;
            NodePtr node = MakeNode("candidate", 2);
            node->latency = c.latency;
            node->speedServer.downloadSpeed = c.download;
            node->globalweb = c.valid ? 1 : 0;
            NodePtr guarded = MakeNode("guarded", 3);
            guarded->deleteProtected = 1;
            channel->nodes = {keeper, node, guarded};
        }
        // Without this, a row that deletes nothing would still show the previous row's
        // notification and fail the check for an empty one.
        ClearToast();
        EXPECT_EQ(DeleteNodesByCriterion(app.get(), &pane, c.mode, channel->id), c.deleted ? 1 : 0)
            << c.mode << " " << c.latency << " " << c.download;
        EXPECT_EQ(Live().size(), c.deleted ? 2u : 3u);
        char expected[1024];
        FormatBuffer(expected, GetText(153), 1);
        EXPECT_EQ(Toast(), c.deleted ? std::string(expected) : std::string());
    }
}

TEST_F(NodeDeletionTest, DuplicatesAfterTheFirstGo)
{
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        for (const char* server : {"x", "y", "x", "z", "x"}) channel->nodes.push_back(MakeNode(server, 80));
        channel->selectedIndex = 3;  // "z"
    }
    const NodeList before = Live();
    SetFilter({before[2], before[3]});
    RemoveDuplicateNodes(app.get(), &pane, channel);
    const NodeList after = Live();
    // The list x, y, x, z, x loses indices 2 and 4. One removal lies before "z", so its selection
    // moves from 3 to 2, and the filtered list loses the second x but keeps "z".
    EXPECT_EQ(Servers(after), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(channel->selectedIndex, 2);
    ASSERT_EQ(view->filteredNodes.size(), 1u);
    EXPECT_EQ(view->filteredNodes[0], before[3]);
    char expected[1024];
    FormatBuffer(expected, GetText(153), 2);
    EXPECT_EQ(Toast(), expected);
}

// A chain is listed under its last hop's address, which a single node may share: it is a
// duplicate only of a chain with the very same link. A protected node is never removed, a
// duplicate or not.
TEST_F(NodeDeletionTest, DuplicatesKeepChainsAndProtectedNodes)
{
    const struct {
        const char* link;
        bool isProtected;
        bool stays;
    } nodes[] = {
        {"vmess://h:80", false, true},
        {"socks5://a:1|^vmess://h:80", false, true},
        {"socks5://a:1|^vmess://h:80", false, false},
        {"socks5://b:2|^vmess://h:80", false, true},
        {"vmess://h:80#again", true, true},
        {"vmess://h:80#copy", false, false},
        {"socks5://b:2|^vmess://h:80", true, true},
    };
    NodeList before;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        for (const auto& n : nodes) {
            // Server and port are the same for all seven, so a chain can be told from a single
            // node by its link alone.
            NodePtr node = MakeNode("h", 80, 1, n.link);
            node->deleteProtected = n.isProtected ? 1 : 0;
            channel->nodes.push_back(node);
        }
        before = channel->nodes;
    }
    RemoveDuplicateNodes(app.get(), &pane, channel);
    std::vector<std::size_t> kept, expected;
    // Positions in the old list identify the survivors, since their servers are all "h". Rows 2
    // and 5 go, which leaves 0, 1, 3, 4 and 6.
    for (const NodePtr& node : Live())
        kept.push_back(static_cast<std::size_t>(std::find(before.begin(), before.end(), node) - before.begin()));
    for (std::size_t i = 0; i < before.size(); ++i)
        if (nodes[i].stays) expected.push_back(i);
    EXPECT_EQ(kept, expected);
    char toast[1024];
    FormatBuffer(toast, GetText(153), 2);
    EXPECT_EQ(Toast(), toast);
}

TEST_F(NodeDeletionTest, ASelectedNodeThatGoesLeavesNoSelection)
{
    Fill(3);
    channel->selectedIndex = 1;
    const NodePtr node = Live()[1];
    EXPECT_TRUE(DeleteNode(app.get(), node, &pane, channel->id));
    // The selection is dropped rather than passed to the node that moves up into index 1.
    EXPECT_EQ(channel->selectedIndex, -1);
}

// Results arrive under the channel's mutex on another thread while the deletions run.
TEST_F(NodeDeletionTest, DeletionsWhileResultsArrive)
{
    Fill(2000);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // An exception that left the thread function would end the whole test program.
        try {
            float value = 1.0f;
            while (!stop.load()) {
                // The lock is released after each pass over the nodes, which gives the deletions a
                // chance to take it.
                std::lock_guard<std::mutex> lock(channel->mutex);
                for (const NodePtr& node : channel->nodes) node->latency = value;
                value = -value;
            }
        } catch (...) {
        }
    });
    for (int i = 0; i < 20; ++i) {
        // Mode 1 goes by download speed, which the writer leaves alone, so the latency flipping
        // between 1 and -1 does not change which nodes go.
        DeleteNodesByCriterion(app.get(), &pane, 1, channel->id);
        RemoveDuplicateNodes(app.get(), &pane, channel);
        const NodeList live = Live();
        if (!live.empty()) DeleteNode(app.get(), live.back(), &pane, channel->id);
    }
    // The flag must be set before the join, or the writer would loop on and the join would never
    // return.
    stop.store(true);
    writer.join();
    EXPECT_TRUE(Live().empty());
}
