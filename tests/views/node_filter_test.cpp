#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/views/view_fixture.h"
#include "views/filter_popup.h"
#include "views/main_toolbar.h"
#include "views/node_filter.h"
#include "views/toolbar_rules.h"

namespace {

// A small channel where each node shows one of the texts the filter reads, and nothing else
// that the cases below would also find.
NodeList MatchFixture()
{
    auto make = [](const std::string& key, int type, const std::string& scheme, const std::string& server, int port) {
        auto node = std::make_shared<ProxyNode>();
        node->key = key;
        node->type = type;
        node->scheme = scheme;
        node->server = server;
        node->port = port;
        node->latency = 150.0f;
        node->jitter = 3.0f;
        return node;
    };
    NodeList nodes;
    nodes.push_back(make("vmess", 1, "vmess", "alpha.example", 8080));
    nodes.back()->network = "ws";
    nodes.push_back(make("trojan", 5, "trojan", "beta.example", 443));
    nodes.back()->tls = "Tr0janSecret";  // trojan keeps its password in the TLS field
    nodes.push_back(make("named", 2, "ss", "gamma.example", 8388));
    nodes.back()->displayName = "HK 443 relay";  // shown in place of the server
    nodes.back()->tls = "aes-128-gcm";
    nodes.back()->cipher = "SsPassword";
    nodes.push_back(make("untested", 12, "socks", "delta.example", 1080));
    nodes.back()->latency = -1.0f;
    nodes.back()->jitter = -1.0f;
    nodes.back()->cipher = "S0cksPass";  // shown masked
    nodes.push_back(make("silent", 17, "http", "epsilon.example", 3128));
    nodes.back()->latency = -2.0f;
    nodes.back()->jitter = -2.0f;
    nodes.back()->remarks = "office";
    nodes.push_back(make("fast", 1, "vmess", "zeta.example", 2053));
    nodes.back()->speedServer.downloadSpeed = 12.5f;
    nodes.back()->speedServer.uploadSpeed = 7.25f;
    return nodes;
}

std::vector<std::string> Keys(const NodeList& nodes)
{
    std::vector<std::string> keys;
    for (const NodePtr& node : nodes) keys.push_back(node->key);
    return keys;
}

}  // namespace

TEST(NodeFilter, MatchesWhatTheColumnsShow)
{
    const NodeList nodes = MatchFixture();
    const struct {
        const char* filter;
        std::vector<std::string> expected;
    } cases[] = {
        {"vmess", {"vmess", "fast"}},               // a scheme shows every node of the type
        {"VMESS", {}},                              // compared with case
        {"ws", {"vmess"}},                          // the transport
        {"443", {"trojan", "named"}},               // port digits, and a shown name holding them
        {"gamma", {}},                              // a server hidden behind its display name
        {"HK 443", {"named"}},                      //
        {"office", {"silent"}},                     // remarks
        {"aes-128", {"named"}},                     // a shadowsocks method is shown
        {"tls", {"trojan"}},                        // trojan shows "tls", never its password
        {"Tr0jan", {}},                             // the password in trojan's TLS field
        {"SsPassword", {}},                         // nor a shadowsocks password
        {"S0cks", {}},                              // nor one that the column masks
        {"***", {"untested"}},                      // the mask itself is what the column shows
        {"-1.0", {"untested"}},                     // an untested latency reads -1.0
        {"-2", {"silent"}},                         // no response
        {"150.0", {"vmess", "trojan", "named", "fast"}},
        {"3.00", {"vmess", "trojan", "named", "fast"}},  // jitter with two decimals
        {"12.5000", {"fast"}},                      // download with four decimals
        {"7.250", {"fast"}},                        // upload with three
        {"0.0000", {"vmess", "trojan", "named", "untested", "silent"}},  // an unmeasured speed
        {"nothing like it", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Keys(FilterNodes(nodes, c.filter)), c.expected) << c.filter;
        for (const NodePtr& node : nodes) {
            const bool listed = std::find(c.expected.begin(), c.expected.end(), node->key) != c.expected.end();
            EXPECT_EQ(NodeMatchesFilter(*node, c.filter), listed) << c.filter << " / " << node->key;
        }
    }
    EXPECT_EQ(FilterNodes(nodes, "").size(), nodes.size());
}

TEST(FilterPopup, TypesInTheOrderOfTheirFirstNode)
{
    const struct {
        std::vector<std::string> schemes;
        std::vector<std::string> expected;
    } cases[] = {
        {{"vmess", "trojan", "vmess", "ss"}, {"vmess", "trojan", "ss"}},
        {{}, {}},
        {{"ss", "ss", "ss"}, {"ss"}},
        // Names a joined text would confuse stay apart.
        {{"a','b", "b", "a"}, {"a','b", "b", "a"}},
    };
    for (const auto& c : cases) {
        NodeList nodes;
        for (const std::string& scheme : c.schemes) {
            nodes.push_back(std::make_shared<ProxyNode>());
            nodes.back()->scheme = scheme;
        }
        EXPECT_EQ(CollectNodeTypes(nodes), c.expected);
    }
}

TEST(FilterPopup, OutcomeOfAFrame)
{
    const struct {
        const char* filter;
        const char* search;
        const char* chosen;
        const char* result;
        const char* filterAfter;
    } cases[] = {
        {"", "", "", "", ""},
        {"", "", "vmess", "vmess", ""},             // a chosen type
        {"abc", "abc", "vmess", "vmess", "abc"},    // chosen while the box agrees with the filter
        {"", "abc", "", "abc", ""},                 // typed, or left by another pane's pop-up
        {"ab", "abc", "vmess", "abc", "ab"},        // the box wins over a type of the same frame
        {"abc", "", "", "", ""},                    // an emptied box removes the filter
        {"abc", "", "ss", "ss", ""},
    };
    for (const auto& c : cases) {
        char filter[260] = {};
        std::strcpy(filter, c.filter);
        EXPECT_EQ(FilterPopupOutcome(filter, c.search, c.chosen), c.result) << c.filter << "|" << c.search;
        EXPECT_STREQ(filter, c.filterAfter) << c.filter << "|" << c.search;
    }
}

class NodeFilterViewTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        FilterSearchText()[0] = '\0';
        pane.WindowName = "pane";
    }
    void TearDown() override
    {
        FilterSearchText()[0] = '\0';
        ViewTest::TearDown();
    }
    void DrawBar(TabPane& where)
    {
        where.Window = ImGui::GetCurrentWindow();
        counter = 0;  // as every frame of the program starts it
        TabView& tab = *where.View;
        MainToolbar(tab, *app, counter, &where, channel, false);
    }
    void Draw() { InPane([&] { DrawBar(pane); }); }
    void ClickFilterButton()
    {
        ToolbarLayout layout;
        InPane([&] {
            const ImVec2 start = ImGui::GetCursorScreenPos() + ImVec2(0.0f, 10.0f);
            const float mode = std::max({ImGui::CalcTextSize(GetText(136)).x, ImGui::CalcTextSize(GetText(141)).x,
                                         ImGui::CalcTextSize(GetText(139)).x});
            layout = LayOutToolbar(start.x, start.y, settings->FontSize, mode, ImGui::CalcTextSize(GetText(365)).x);
        });
        const int filter = static_cast<int>(ToolbarButton::Filter) - 1;
        imgui->Click(ImVec2(layout.iconX[filter] + 8.0f, layout.iconY + 8.0f), [&] { PaneWindow([&] { DrawBar(pane); }); });
    }
    ImGuiWindow* Popup()
    {
        ImGuiContext& g = *GImGui;
        return g.OpenPopupStack.Size > 0 ? g.OpenPopupStack[0].Window : nullptr;
    }
    // The search box: the second row of the pop-up's region, below the padding, a 12-pixel gap,
    // the type combo (the tool bar's row draws frames without padding) and a 10-pixel gap.
    ImVec2 SearchBoxPoint()
    {
        ImGuiWindow* popup = Popup();
        if (popup == nullptr) return ImVec2(-1.0f, -1.0f);
        const float font = ImGui::GetFontSize();
        return popup->Pos + ImVec2(60.0f, ImGui::GetStyle().WindowPadding.y + 12.0f + font + 10.0f + font * 0.5f + 1.0f);
    }
    void ClickAt(ImVec2 at) { imgui->Click(at, [&] { PaneWindow([&] { DrawBar(pane); }); }); }
    // One character a frame, into the box being edited.
    void Type(const std::string& text)
    {
        for (char c : text) {
            imgui->Char(static_cast<unsigned char>(c));
            Draw();
        }
    }
    void Backspace(int times)
    {
        for (int i = 0; i < times; ++i) {
            imgui->Key(ImGuiKey_Backspace, true);
            Draw();
            imgui->Key(ImGuiKey_Backspace, false);
            Draw();
        }
    }
};

TEST_F(NodeFilterViewTest, TypingNarrowsTheTableAsTheTextIsTyped)
{
    Fill(12);  // a0 .. a11
    ClickFilterButton();
    Draw();
    ASSERT_NE(Popup(), nullptr) << "the filter button opens the pop-up";
    const ImVec2 box = SearchBoxPoint();
    ClickAt(box);
    Type("a1");
    EXPECT_STREQ(view->filterText, "a1");
    EXPECT_EQ(Keys(view->filteredNodes), (std::vector<std::string>{"a1:1001", "a10:1010", "a11:1011"}));
    Type("1");
    EXPECT_STREQ(view->filterText, "a11");
    EXPECT_EQ(Keys(view->filteredNodes), (std::vector<std::string>{"a11:1011"}));

    // A node imported after the filter was set stays hidden until the filter changes.
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->nodes.push_back(MakeNode("a11b", 2000));
    }
    Draw();
    EXPECT_EQ(view->filteredNodes.size(), 1u);

    // Emptying the box takes the filter away.
    Backspace(3);
    EXPECT_STREQ(view->filterText, "");
    EXPECT_TRUE(view->filteredNodes.empty());

    // A double click inside closes the pop-up; the table stays filtered.
    Type("a2");
    EXPECT_STREQ(view->filterText, "a2");
    ClickAt(box);
    ClickAt(box);
    Draw();
    EXPECT_EQ(Popup(), nullptr);
    EXPECT_STREQ(view->filterText, "a2");
    EXPECT_EQ(Keys(view->filteredNodes), (std::vector<std::string>{"a2:1002"}));
}

// A type chosen in the combo becomes the filter text at once and shows in the box from the
// next frame on.
TEST_F(NodeFilterViewTest, ChosenTypeBecomesTheFilter)
{
    Fill(2);
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        const char* const schemes[] = {"trojan", "vmess"};
        for (int i = 0; i < 2; ++i) channel->nodes[static_cast<std::size_t>(i)]->scheme = schemes[i];
    }
    ClickFilterButton();
    Draw();
    ImGuiWindow* popup = Popup();
    ASSERT_NE(popup, nullptr);
    const float font = ImGui::GetFontSize();
    ClickAt(popup->Pos + ImVec2(60.0f, ImGui::GetStyle().WindowPadding.y + 12.0f + font * 0.5f));
    ImGuiContext& g = *GImGui;
    ASSERT_EQ(g.OpenPopupStack.Size, 2) << "the combo's list is open";
    ImGuiWindow* list = g.OpenPopupStack[1].Window;
    ASSERT_NE(list, nullptr);
    // The first entry, the type of the first node.
    imgui->Click(list->Pos + ImVec2(20.0f, ImGui::GetStyle().WindowPadding.y + font * 0.5f + 1.0f),
                 [&] { PaneWindow([&] { DrawBar(pane); }); });
    EXPECT_STREQ(view->filterText, "trojan");
    EXPECT_EQ(view->filteredNodes.size(), 1u);
    Draw();
    EXPECT_STREQ(FilterSearchText(), "trojan");
    EXPECT_STREQ(view->filterText, "trojan");
}

TEST_F(NodeFilterViewTest, AnotherPanesPopupOffersTheLastTypedText)
{
    Fill(3);
    std::strcpy(FilterSearchText(), "a2");  // typed in another pane's pop-up
    ClickFilterButton();
    Draw();
    EXPECT_STREQ(view->filterText, "a2");
    EXPECT_EQ(Keys(view->filteredNodes), (std::vector<std::string>{"a2:1002"}));
}

TEST_F(NodeFilterViewTest, ResultsTooLongOrUnchangedLeaveTheFilter)
{
    Fill(3);
    const std::string longest(259, 'x');
    const struct {
        std::string result;
        const char* filterBefore;
        std::string filterAfter;
        std::size_t shown;
    } cases[] = {
        {"a1", "", "a1", 1},
        {"a", "a1", "a", 3},
        {std::string(260, 'a'), "a1", "a1", 1},  // not taken; the list is rebuilt from the old text
        {longest, "a1", longest, 0},
        {"", "a1", "a1", 1},                     // no result this frame
    };
    for (const auto& c : cases) {
        std::strcpy(view->filterText, c.filterBefore);
        RebuildFilteredList(*view, *channel);
        ApplyFilterResult(*view, *channel, c.result);
        EXPECT_EQ(std::string(view->filterText), c.filterAfter) << c.result.size();
        EXPECT_EQ(view->filteredNodes.size(), c.shown) << c.result.size();
    }
}

// The filter's own formatting gives the C library's text for every float: the column formats,
// values around each rounding step, exact halves, signs, zeros, tiny and huge values and a
// sweep of bit patterns.
TEST(NodeFilter, FormattingMatchesTheCLibrary)
{
    const struct {
        const char* format;
        int decimals;
    } formats[] = {{"%0.01f", 1}, {"%0.02f", 2}, {"%.3f", 3}, {"%.4f", 4}, {"%.0f", 0}};
    std::vector<float> values = {0.0f, -0.0f, -1.0f, -2.0f, 0.05f, 0.25f, 0.125f, 0.375f, 1.5f, 2.5f, -0.25f, -0.01f,
                                 0.04999f, 0.95f, 9.95f, 99.95f, 123.456f, 65535.0f, 1e-7f, 1e-30f, 1.4e-45f,
                                 16777216.0f, 2.5e14f, 3e38f, -3e38f, 12.5f, 7.25f, 0.03125f, 0.00005f, 0.00015f};
    const float inf = std::numeric_limits<float>::infinity();
    values.push_back(inf);
    values.push_back(-inf);
    values.push_back(std::numeric_limits<float>::quiet_NaN());
    for (int i = -100000; i <= 100000; i += 7) values.push_back(static_cast<float>(i) / 1000.0f);
    std::uint32_t bits = 12345;
    for (int i = 0; i < 20000; ++i) {
        bits = bits * 1664525u + 1013904223u;
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof(value));
        values.push_back(value);
    }
    int mismatches = 0;
    for (const auto& f : formats) {
        for (float value : values) {
            char expected[512];
            std::snprintf(expected, sizeof(expected), f.format, static_cast<double>(value));
            char made[512];
            FormatFixed(made, sizeof(made), f.format, f.decimals, value);
            if (std::strcmp(made, expected) != 0 && ++mismatches <= 10)
                ADD_FAILURE() << f.format << " of " << value << ": " << made << " instead of " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
}
