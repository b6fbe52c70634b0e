#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/channel.h"
#include "views/chain_model.h"

namespace {

// Node i: link "l<i>", display name "d<i>", server "s<i>" port 1000 + i.
NodePtr Hop(int i)
{
    auto node = std::make_shared<ProxyNode>();
    const std::string n = std::to_string(i);
    node->link = "l" + n;
    node->displayName = "d" + n;
    node->server = "s" + n;
    node->port = 1000 + i;
    node->key = node->server + ":" + std::to_string(node->port);
    node->id = NextNodeId();
    return node;
}

NodeList Hops(int count)
{
    NodeList list;
    for (int i = 1; i <= count; ++i) list.push_back(Hop(i));
    return list;
}

std::vector<std::string> Links(const NodeList& list)
{
    std::vector<std::string> links;
    for (const NodePtr& node : list) links.push_back(node->link);
    return links;
}

NodePtr ChainNode(const std::string& name, const std::string& link)
{
    auto node = std::make_shared<ProxyNode>();
    node->name = name;
    node->link = link;
    node->scheme = "chain";
    node->id = NextNodeId();
    return node;
}

// Stands for the engine: a hop made from a link carries it and says where it came from.
NodePtr FakeHop(const std::string& link)
{
    auto node = std::make_shared<ProxyNode>();
    node->link = link;
    node->displayName = "made " + link;
    node->id = NextNodeId();
    return node;
}

}  // namespace

TEST(ChainModelTest, MovesKeepTheSelectionOnTheRowThatTookThePlace)
{
    const struct {
        int moved;     // position among three candidates
        int selected;  // position in the list after the move, -1 none
    } cases[] = {{0, 0}, {1, 1}, {2, 1}};
    for (const auto& c : cases) {
        ChainModel model;
        OpenChainModel(model, Hops(3), -1, "name", nullptr);
        const NodeList before = model.candidates;
        ASSERT_TRUE(MoveToChain(model, before[static_cast<std::size_t>(c.moved)]));
        EXPECT_EQ(model.chain, NodeList{before[static_cast<std::size_t>(c.moved)]});
        EXPECT_EQ(model.selectedCandidate, model.candidates[static_cast<std::size_t>(c.selected)]) << c.moved;
    }
    // The last one leaves no selection; a node that is not on that side moves nothing.
    ChainModel model;
    OpenChainModel(model, Hops(1), -1, "name", nullptr);
    const NodePtr only = model.candidates[0];
    EXPECT_FALSE(MoveToCandidates(model, only));
    EXPECT_FALSE(MoveToChain(model, nullptr));
    ASSERT_TRUE(MoveToChain(model, only));
    EXPECT_EQ(model.selectedCandidate, nullptr);
    EXPECT_TRUE(model.candidates.empty());
    ASSERT_TRUE(MoveToCandidates(model, only));
    EXPECT_EQ(model.selectedHop, nullptr);
    EXPECT_EQ(model.candidates, NodeList{only});
}

TEST(ChainModelTest, ClearChainReturnsTheHopsInChainOrder)
{
    ChainModel model;
    OpenChainModel(model, Hops(4), -1, "name", nullptr);
    const NodeList all = model.candidates;
    MoveToChain(model, all[3]);
    MoveToChain(model, all[0]);
    model.selectedHop = all[0];
    ClearChain(model);
    EXPECT_TRUE(model.chain.empty());
    EXPECT_EQ(model.selectedHop, nullptr);
    EXPECT_EQ(Links(model.candidates), (std::vector<std::string>{"l2", "l3", "l4", "l1"}));
}

TEST(ChainModelTest, PathShowsTheFirstHopAndTheLastOrTheSecond)
{
    const struct {
        int hops;
        std::vector<std::string> steps;
    } cases[] = {
        {0, {}},
        {1, {"local", "d1", "web"}},
        {2, {"local", "d1", "d2", "web"}},
        {3, {"local", "d1", "......", "d3", "web"}},
        {4, {"local", "d1", "......", "d4", "web"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ChainPathSteps(Hops(c.hops), "local", "web"), c.steps) << c.hops;

    // A hop with no location yet is named by its server, one with neither by its link.
    NodePtr bare = Hop(5);
    bare->displayName.clear();
    EXPECT_EQ(HopLabel(*bare), "s5");
    bare->server.clear();
    EXPECT_EQ(HopLabel(*bare), "l5");
}

// Nodes named by their address are told apart by as little as does it: the port, then the
// remarks, then the scheme; a label no other node has stays as it is.
TEST(ChainModelTest, SharedLabelsGainJustEnoughToTellThemApart)
{
    struct Spec {
        const char* name;
        int port;
        const char* remarks;
        const char* scheme;
    };
    const Spec specs[] = {
        {"127.0.0.1", 1080, "", "ss"},       {"127.0.0.1", 1081, "", "vmess"},   {"127.0.0.1", 1082, "", "vless"},
        {"127.0.0.1", 1082, "", "vmess"},    {"10.0.0.9", 443, "tokyo", "trojan"}, {"10.0.0.9", 443, "osaka", "trojan"},
        {"solo", 1080, "x", "ss"},           {"twin", 7, "", "ss"},              {"twin", 7, "", "ss"},
    };
    const char* const shown[] = {
        "127.0.0.1:1080",         "127.0.0.1:1081", "127.0.0.1:1082 vless", "127.0.0.1:1082 vmess",
        "10.0.0.9:443 tokyo",     "10.0.0.9:443 osaka", "solo",              "twin:7 ss",
        "twin:7 ss",
    };
    NodeList nodes;
    for (const Spec& spec : specs) {
        NodePtr node = std::make_shared<ProxyNode>();
        node->displayName = spec.name;
        node->port = spec.port;
        node->remarks = spec.remarks;
        node->scheme = spec.scheme;
        nodes.push_back(node);
    }
    // The hops count as much as the candidates: a label is shared across both lists.
    const NodeList candidates(nodes.begin(), nodes.begin() + 5);
    const NodeList chain(nodes.begin() + 5, nodes.end());
    HopLabelCounts labels;
    CountHopLabels(labels, candidates, chain);
    for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(DistinctHopLabel(labels, *nodes[i]), shown[i]) << i;
    EXPECT_FALSE(labels.stale);
    EXPECT_EQ(ChainPathSteps(chain, "local", "web", &labels),
              (std::vector<std::string>{"local", "10.0.0.9:443 osaka", "......", "twin:7 ss", "web"}));

    // Renamed since the count: shown by its new name until the counts are made again.
    nodes[1]->displayName = "renamed";
    EXPECT_EQ(DistinctHopLabel(labels, *nodes[1]), "renamed");
    EXPECT_TRUE(labels.stale);
    CountHopLabels(labels, candidates, chain);
    EXPECT_EQ(DistinctHopLabel(labels, *nodes[0]), "127.0.0.1:1080");
    EXPECT_EQ(DistinctHopLabel(labels, *nodes[1]), "renamed");
}

TEST(ChainModelTest, LinksSplitAndJoinAtTheSeparator)
{
    const struct {
        const char* link;
        std::vector<std::string> pieces;
        bool chain;
    } cases[] = {
        {"vmess://a", {"vmess://a"}, false},
        {"a|^b", {"a", "b"}, true},
        {"a|^b|^c|^d", {"a", "b", "c", "d"}, true},
        {"a||^b", {"a|", "b"}, true},
        {"a|^", {"a", ""}, true},
        {"a|b^c", {"a|b^c"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitChainLink(c.link), c.pieces) << c.link;
        EXPECT_EQ(IsChainLink(c.link), c.chain) << c.link;
    }
    EXPECT_EQ(JoinChainLinks(Hops(3)), "l1|^l2|^l3");
    EXPECT_EQ(JoinChainLabels(Hops(3)), "d1-->d2-->d3");
    EXPECT_EQ(JoinChainLinks(NodeList()), "");
}

TEST(ChainModelTest, DropSlotIsTheItemUnderThePointerElseTheEnd)
{
    // Items 20 pixels apart from y 100; three items.
    const struct {
        float y;
        std::size_t slot;
    } cases[] = {{99.0f, 3}, {100.0f, 0}, {119.9f, 0}, {120.0f, 1}, {150.0f, 2}, {159.9f, 2}, {160.0f, 3}, {900.0f, 3}};
    for (const auto& c : cases) EXPECT_EQ(DropSlot(100.0f, 20.0f, 20.0f, 3, c.y), c.slot) << c.y;
    // In the spacing below an item shorter than the pitch the pointer is over none.
    EXPECT_EQ(DropSlot(100.0f, 15.0f, 20.0f, 3, 117.0f), 3u);
    EXPECT_EQ(DropSlot(100.0f, 20.0f, 0.0f, 3, 110.0f), 3u);
}

TEST(ChainModelTest, DragDropsBeforeTheItemOrBackWhereItCameFrom)
{
    ChainModel model;
    OpenChainModel(model, Hops(3), -1, "name", nullptr);
    const NodeList all = model.candidates;
    for (const NodePtr& node : all) MoveToChain(model, node);

    // Onto the first chain item: to the front.
    ASSERT_TRUE(BeginDrag(model, ChainSide::Chain, 2, 1.0f, 2.0f, 100.0f, 20.0f));
    EXPECT_EQ(Links(model.chain), (std::vector<std::string>{"l1", "l2"}));
    EXPECT_FALSE(BeginDrag(model, ChainSide::Chain, 0, 0, 0, 0, 0));  // one drag at a time
    EndDrag(model, ChainSide::Chain, 0);
    EXPECT_EQ(Links(model.chain), (std::vector<std::string>{"l3", "l1", "l2"}));
    EXPECT_FALSE(model.drag.node);

    // Dropped outside both lists: back at its old place.
    ASSERT_TRUE(BeginDrag(model, ChainSide::Chain, 1, 0, 0, 0, 0));
    EndDrag(model, ChainSide::None, 0);
    EXPECT_EQ(Links(model.chain), (std::vector<std::string>{"l3", "l1", "l2"}));

    // Across to the candidates, appended past the end; the chain's selection does not follow.
    model.selectedHop = model.chain[0];
    ASSERT_TRUE(BeginDrag(model, ChainSide::Chain, 0, 0, 0, 0, 0));
    EndDrag(model, ChainSide::Candidates, 7);
    EXPECT_EQ(Links(model.candidates), (std::vector<std::string>{"l3"}));
    EXPECT_EQ(model.selectedHop, nullptr);
    EXPECT_FALSE(BeginDrag(model, ChainSide::Chain, 2, 0, 0, 0, 0));
    EXPECT_FALSE(BeginDrag(model, ChainSide::None, 0, 0, 0, 0, 0));
}

TEST(ChainModelTest, OpeningANewChainDropsChainsFromTheCandidates)
{
    NodeList candidates = Hops(3);
    candidates.insert(candidates.begin() + 1, ChainNode("old", "l1|^l2"));
    ChainModel model;
    model.chain = Hops(2);
    model.selectedHop = model.chain[0];
    for (std::int32_t row : {-1, 0, 4, 99}) {
        OpenChainModel(model, candidates, row, "代理链_2080", nullptr);
        EXPECT_EQ(Links(model.candidates), (std::vector<std::string>{"l1", "l2", "l3"})) << row;
        EXPECT_TRUE(model.chain.empty());
        EXPECT_EQ(model.editedChain, nullptr);
        EXPECT_EQ(model.selectedHop, nullptr);
        EXPECT_STREQ(model.chainName, "代理链_2080");
    }
}

TEST(ChainModelTest, OpeningAChainLoadsItsHopsAndKeepsTheMissingOnes)
{
    NodeList candidates = Hops(4);
    const NodePtr chain = ChainNode("my chain", "l3|^gone|^l1");
    candidates.push_back(chain);
    ChainModel model;
    OpenChainModel(model, candidates, 4, "default", nullptr, FakeHop);
    EXPECT_EQ(model.editedChain, chain);
    EXPECT_STREQ(model.chainName, "my chain");
    // The hop deleted from the channel since is made from its link, so Save writes it back.
    EXPECT_EQ(Links(model.chain), (std::vector<std::string>{"l3", "gone", "l1"}));
    EXPECT_EQ(model.chain[1]->displayName, "made gone");
    EXPECT_EQ(model.chain[0], candidates[2]);
    EXPECT_EQ(Links(model.candidates), (std::vector<std::string>{"l2", "l4"}));
    EXPECT_EQ(JoinChainLinks(model.chain), chain->link);

    // A name longer than the box is cut to fit.
    chain->name = std::string(400, 'n');
    OpenChainModel(model, candidates, 4, "default", nullptr, FakeHop);
    EXPECT_EQ(std::string(model.chainName), std::string(259, 'n'));
}

class ChainSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        channel.nodes = Hops(3);
        OpenChainModel(model, channel.nodes, -1, "box name", &channel);
    }
    Channel channel;
    ChainModel model;
};

TEST_F(ChainSaveTest, ANewChainIsNamedByItsPathAndLeavesByItsLastHop)
{
    MoveToChain(model, channel.nodes[1]);
    MoveToChain(model, channel.nodes[0]);
    const std::int32_t before = NextNodeId();
    const ChainSaveResult saved = SaveChainModel(model, channel, "chain");
    ASSERT_TRUE(saved.node);
    EXPECT_TRUE(saved.added);
    ASSERT_EQ(channel.nodes.size(), 4u);
    const ProxyNode& node = *channel.nodes.back();
    EXPECT_EQ(channel.nodes.back(), saved.node);
    EXPECT_EQ(node.link, "l2|^l1");
    EXPECT_EQ(node.name, "d2-->d1");  // the path, whatever the box holds
    EXPECT_EQ(node.displayName, "d1");
    EXPECT_EQ(node.scheme, "chain");
    EXPECT_EQ(node.server, "s1");
    EXPECT_EQ(node.port, 1001);
    EXPECT_EQ(node.key, "s1:1001");
    EXPECT_GT(node.id, before);

    // Opened again, the path is in the name box, and the box's name is what Save then keeps.
    OpenChainModel(model, channel.nodes, 3, "box name", &channel);
    EXPECT_EQ(model.editedChain, saved.node);
    EXPECT_STREQ(model.chainName, "d2-->d1");
    EXPECT_EQ(Links(model.chain), (std::vector<std::string>{"l2", "l1"}));
    std::strcpy(model.chainName, "mine");
    SaveChainModel(model, channel, "chain");
    EXPECT_EQ(node.name, "mine");
    EXPECT_EQ(node.displayName, "d2-->d1");
    EXPECT_EQ(channel.nodes.size(), 4u);

    // Nothing for an empty chain.
    ClearChain(model);
    EXPECT_FALSE(SaveChainModel(model, channel, "chain").node);
    EXPECT_EQ(channel.nodes.size(), 4u);
}

TEST_F(ChainSaveTest, AnEditedChainTakesItsExitFromTheNewLastHop)
{
    const NodePtr chain = ChainNode("d1-->d2", "l1|^l2");
    chain->server = "s2";
    chain->port = 1002;
    chain->key = "s2:1002";
    chain->latency = 12.0f;
    channel.nodes.push_back(chain);
    OpenChainModel(model, channel.nodes, 3, "unused", &channel);
    ASSERT_EQ(model.editedChain, chain);
    EXPECT_STREQ(model.chainName, "d1-->d2");
    std::strcpy(model.chainName, "renamed");
    MoveToChain(model, channel.nodes[2]);  // l1, l2, l3

    const ChainSaveResult saved = SaveChainModel(model, channel, "chain");
    EXPECT_FALSE(saved.added);
    EXPECT_EQ(saved.node, chain);
    EXPECT_EQ(saved.oldLink, "l1|^l2");
    EXPECT_FALSE(saved.wasActive);
    EXPECT_EQ(channel.nodes.size(), 4u);
    EXPECT_EQ(chain->name, "renamed");
    EXPECT_EQ(chain->displayName, "d1-->d2-->d3");
    EXPECT_EQ(chain->link, "l1|^l2|^l3");
    EXPECT_EQ(chain->server, "s3");
    EXPECT_EQ(chain->port, 1003);
    EXPECT_EQ(chain->key, "s3:1003");
    EXPECT_FLOAT_EQ(chain->latency, 12.0f);

    // Active: by its flag, or as the channel's active node copy.
    chain->active = 0;
    channel.activeNode.link = chain->link;
    EXPECT_TRUE(SaveChainModel(model, channel, "chain").wasActive);

    // Deleted from the channel while the builder was open: not brought back, not changed.
    channel.nodes.pop_back();
    chain->name = "kept";
    EXPECT_FALSE(SaveChainModel(model, channel, "chain").node);
    EXPECT_EQ(chain->name, "kept");
    EXPECT_EQ(channel.nodes.size(), 3u);
}
