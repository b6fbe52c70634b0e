/*
 * Checks how a channel's node list is ordered, first through SortByHeader with its settings,
 * toast, selection and filter effects, then through SortNodeList on bare lists. The fixture puts
 * three nodes into the channel, and the tests read the live list back as server names.
 * SortDirectionFlags is shared by all the fixture's tests and changes with each sort, so it has to
 * be cleared before an ascending first click can be expected.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/views/view_fixture.h"
#include "views/node_sort.h"
#include "views/proxy_table.h"

namespace {

std::vector<std::string> Servers(const NodeList& nodes)
{
    std::vector<std::string> servers;
    for (const NodePtr& node : nodes) servers.push_back(node->server);
    return servers;
}

}  // namespace

// The nodes go in as b, c, a, which is neither the ascending nor the descending order of any
// column filled here, so a list still in that order was not sorted.
class NodeSortTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        // The flags outlive a test; one left set would make the next test's first click sort
        // descending.
        for (bool& flag : SortDirectionFlags) flag = false;
        std::lock_guard<std::mutex> lock(channel->mutex);
        const struct {
            const char* server;
            int port;
            float latency;
            const char* uuid;
            const char* remarks;
        } rows[] = {{"b", 20, 50.0f, "zed", "aaa"}, {"c", 10, -2.0f, "amy", "ccc"}, {"a", 30, 7.5f, "max", "bbb"}};
        for (const auto& row : rows) {
            NodePtr node = MakeNode(row.server, row.port);
            node->latency = row.latency;
            node->uuid = row.uuid;
            node->remarks = row.remarks;
            channel->nodes.push_back(node);
        }
    }
};

TEST_F(NodeSortTest, SameHeaderTwiceSortsAscendingThenDescending)
{
    const struct {
        int header;
        std::vector<std::string> ascending;
    } cases[] = {
        {25, {"a", "b", "c"}},   // server
        {30, {"c", "b", "a"}},   // port 10, 20, 30
        {121, {"c", "a", "b"}},  // latency -2, 7.5, 50
        {26, {"c", "a", "b"}},   // remarks header: user ids amy, max, zed, not the remarks
    };
    for (const auto& c : cases) {
        for (bool& flag : SortDirectionFlags) flag = false;
        EXPECT_TRUE(SortByHeader(*app, &pane, GetText(c.header), channel->id));
        EXPECT_EQ(Servers(Live()), c.ascending) << c.header;
        EXPECT_TRUE(SortByHeader(*app, &pane, GetText(c.header), channel->id));
        // Plain reversal is enough because no two nodes share a value in a tested column.
        std::vector<std::string> descending(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(Servers(Live()), descending) << c.header;
    }
    EXPECT_EQ(settings->GetCommandWord(), "username");
}

TEST_F(NodeSortTest, EachColumnStartsWithItsOwnDirection)
{
    SortByHeader(*app, &pane, GetText(25), channel->id);  // host ascending; its flag now set
    SortByHeader(*app, &pane, GetText(30), channel->id);  // port: its own flag, still ascending
    // With one direction shared by both columns, the second click would sort the ports descending:
    // a, b, c.
    EXPECT_EQ(Servers(Live()), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(NodeSortTest, RefusedWhileABatchRuns)
{
    RunBatch();
    EXPECT_FALSE(SortByHeader(*app, &pane, GetText(25), channel->id));
    EXPECT_EQ(Toast(), GetText(158));
    EXPECT_EQ(Servers(Live()), (std::vector<std::string>{"b", "c", "a"}));
    // A refused click must not use up the ascending turn.
    EXPECT_FALSE(SortDirectionFlags[5]);
}

TEST_F(NodeSortTest, AnUnsortableHeaderBecomesTheKeyAndSortsNothing)
{
    EXPECT_FALSE(SortByHeader(*app, &pane, "", channel->id));
    EXPECT_EQ(settings->GetCommandWord(), "");
    EXPECT_EQ(Servers(Live()), (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(NodeSortTest, SelectedIndexFollowsItsNodeAndTheFilteredListKeepsItsOrder)
{
    // This copy keeps the nodes in their old order, so before[0] still means "b" after the live
    // list is reordered.
    const NodeList before = Live();
    channel->selectedIndex = 0;  // "b"
    SetFilter({before[2], before[0]});
    SortByHeader(*app, &pane, GetText(25), channel->id);
    const NodeList after = Live();
    ASSERT_EQ(Servers(after), (std::vector<std::string>{"a", "b", "c"}));
    // "b" moved from position 0 to 1, and the index moved with it; left at 0 it would select "a".
    EXPECT_EQ(channel->selectedIndex, 1);
    EXPECT_EQ(view->filteredNodes[0], before[2]);
    EXPECT_EQ(view->filteredNodes[1], before[0]);
}

TEST(NodeSort, OnlyTheKeysKindSorts)
{
    // A numeric sort with a text key, or a key of no column, leaves the list alone.
    NodeList nodes;
    for (const char* server : {"b", "a"}) {
        auto node = std::make_shared<ProxyNode>();
        node->server = server;
        nodes.push_back(node);
    }
    SortNodeList(nodes, SortKeyInfo{"nothing", SortKind::None, 0, 0}, false);
    EXPECT_EQ(nodes[0]->server, "b");
    EXPECT_EQ(FindSortKey("remarks"), nullptr);
    ASSERT_NE(FindSortKey("host"), nullptr);
    // True means descending, which b, a already is; the ascending sort below has to swap them.
    SortNodeList(nodes, *FindSortKey("host"), true);
    EXPECT_EQ(nodes[0]->server, "b");
    SortNodeList(nodes, *FindSortKey("host"), false);
    EXPECT_EQ(nodes[0]->server, "a");
}

// Text keys compare their bytes as strcmp does, whatever their length.
TEST(NodeSort, TextOrderMatchesStrcmp)
{
    // Many names share their first eight bytes and differ only in the ninth or in length, while
    // "abcdefgg~~~~" differs at the eighth. Bytes above 0x7f must compare as unsigned:
    // "abcdefgh\xe4..." comes after "abcdefgh~".
    const std::vector<std::string> servers = {
        "abcdefgh",  "abcdefghi", "abcdefgh0", "abcdefg",  "", "b", "abcdefghij", "abcdefgh\xe4\xb8\xad",
        "\xe4\xb8\xad", "Z", "abcdefghi", "a",         "abcdefgg~~~~", "abcdefgh~"};
    NodeList nodes;
    for (const std::string& server : servers) {
        auto node = std::make_shared<ProxyNode>();
        node->server = server;
        nodes.push_back(node);
    }
    std::vector<std::string> expected = servers;
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
    SortNodeList(nodes, *FindSortKey("host"), false);
    std::vector<std::string> sorted;
    for (const NodePtr& node : nodes) sorted.push_back(node->server);
    // Names are compared, not nodes, so the order of the two equal "abcdefghi" entries does not
    // matter.
    EXPECT_EQ(sorted, expected);
    SortNodeList(nodes, *FindSortKey("host"), true);
    sorted.clear();
    for (const NodePtr& node : nodes) sorted.push_back(node->server);
    EXPECT_EQ(sorted, std::vector<std::string>(expected.rbegin(), expected.rend()));
}
