#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine_events.h"
#include "engine/shell_hooks.h"
#include "imgui_internal.h"
#include "shell/modal_frame.h"
#include "shell/pane_services.h"
#include "tests/views/view_fixture.h"
#include "views/chain_action.h"
#include "views/chain_builder.h"
#include "views/main_toolbar.h"
#include "views/toolbar_actions.h"

namespace {

// The middle column's buttons, top to bottom.
enum class Middle { ToChain, ToCandidates, Clear, Test, Save };

// The child window whose own name (the last part of its path) is `name`.
ImGuiWindow* ChildWindow(const char* name)
{
    const std::size_t length = std::strlen(name);
    for (ImGuiWindow* window : GImGui->Windows) {
        const char* last = std::strrchr(window->Name, '/');
        if (last != nullptr && std::strncmp(last + 1, name, length) == 0 && last[1 + length] == '_') return window;
    }
    return nullptr;
}

std::vector<std::string> Links(const NodeList& list)
{
    std::vector<std::string> links;
    for (const NodePtr& node : list) links.push_back(node->link);
    return links;
}

}  // namespace

class ChainBuilderTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        ResetChainBuilder();
        ForgetLastModal();
        GetShellHooks().showToast = [this](const std::string& text, const std::string&) {
            std::lock_guard<std::mutex> lock(toastMutex);
            engineToasts.push_back(text);
        };
    }
    void TearDown() override
    {
        engine->WaitForEvents();
        GetShellHooks().showToast = nullptr;
        GetPaneServices().proxyChainBuilder = nullptr;
        ViewTest::TearDown();
    }
    // Nodes l1.. with display names d1.. into the live list; the candidates are the live list.
    void Nodes(int count)
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        for (int i = 1; i <= count; ++i) {
            NodePtr node = MakeNode("s" + std::to_string(i), 1000 + i, 1, "l" + std::to_string(i));
            node->displayName = "d" + std::to_string(i);
            channel->nodes.push_back(node);
        }
        candidates = channel->nodes;
    }
    void DrawBody()
    {
        DrawChainBuilder(*app, counter, &pane, firstFrame, &candidates, channel->id, selectedRow);
        firstFrame = false;
    }
    void Draw(float seconds = 1.0f / 60.0f)
    {
        imgui->Frame([&] { PaneWindow([&] { DrawBody(); }); }, seconds);
    }
    void Click(ImVec2 at)
    {
        imgui->Click(at, [&] { PaneWindow([&] { DrawBody(); }); });
    }
    void DoubleClick(ImVec2 at)
    {
        Click(at);
        Click(at);
        // Long enough that the next click starts a new count.
        Draw(1.0f);
    }
    // The centre of item `index` of a list, as the last frame drew it.
    ImVec2 Item(const char* list, int index)
    {
        ImGuiWindow* window = ChildWindow(list);
        EXPECT_NE(window, nullptr) << list;
        if (window == nullptr) return ImVec2();
        const float pitch = ImGui::GetFontSize() + 5.0f;
        return ImVec2(window->Pos.x + 30.0f,
                      window->DC.CursorStartPos.y + static_cast<float>(index) * pitch + ImGui::GetFontSize() * 0.5f);
    }
    ImVec2 Candidate(int index) { return Item("##_leftchild", index); }
    ImVec2 Hop(int index) { return Item("##_rightchild", index); }
    void Press(Middle button)
    {
        ImGuiWindow* middle = ChildWindow("##midchild");
        ASSERT_NE(middle, nullptr);
        const float x = middle->Pos.x + static_cast<float>(static_cast<int>(middle->Size.x / 2.0f));
        const float y = middle->Pos.y + middle->Size.y / 2.0f - 88.0f + 40.0f * static_cast<float>(button) + 8.0f;
        Click(ImVec2(x, y));
        imgui->MoveMouse(ImVec2(5.0f, 5.0f));
        Draw();
    }
    void Drag(ImVec2 from, ImVec2 to)
    {
        imgui->MoveMouse(from);
        Draw();
        imgui->MouseButton(ImGuiMouseButton_Left, true);
        Draw();
        imgui->MoveMouse(from + ImVec2(0.0f, 10.0f));
        Draw();
        imgui->MoveMouse(to);
        Draw();
        imgui->MouseButton(ImGuiMouseButton_Left, false);
        Draw();
        Draw(1.0f);
    }
    std::vector<std::string> EngineToasts()
    {
        std::lock_guard<std::mutex> lock(toastMutex);
        return engineToasts;
    }

    NodeList candidates;
    bool firstFrame = true;
    std::int32_t selectedRow = -1;
    std::mutex toastMutex;
    std::vector<std::string> engineToasts;
};

// Second then first double-clicked: the chain second -> first, saved as one new node whose link
// the running channel gets.
TEST_F(ChainBuilderTest, DoubleClicksBuildTheChainAndSaveAddsIt)
{
    Nodes(3);
    Draw();
    const ChainModel& model = GetChainModel();
    EXPECT_STREQ(model.chainName, (std::string(GetText(324)) + "_2080").c_str());
    DoubleClick(Candidate(1));
    EXPECT_EQ(Links(model.chain), (std::vector<std::string>{"l2"}));
    EXPECT_EQ(model.selectedCandidate, candidates[2]);  // the row that took its place
    DoubleClick(Candidate(0));
    EXPECT_EQ(Links(model.chain), (std::vector<std::string>{"l2", "l1"}));
    EXPECT_EQ(Links(model.candidates), (std::vector<std::string>{"l3"}));

    Press(Middle::Save);
    ASSERT_EQ(Live().size(), 4u);
    const NodePtr saved = Live().back();
    EXPECT_EQ(saved->link, "l2|^l1");
    EXPECT_EQ(saved->name, "d2-->d1");
    EXPECT_EQ(saved->displayName, "d1");
    EXPECT_EQ(saved->scheme, GetText(324));
    EXPECT_EQ(saved->key, "s1:1001");
    ASSERT_TRUE(GetChannelManager().WaitForNodeAdds(10000));
    const auto adds = engine->CallsNamed("GoAddChannelProxy");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].args, (std::vector<std::string>{"127.0.0.1:2080", "l2|^l1"}));
    EXPECT_TRUE(engine->CallsNamed("GoDeleteProxy").empty());
}

// Nodes named by their shared address: each list item says which one it is, a click highlights
// that item alone, and the saved chain still goes by the display names.
TEST_F(ChainBuilderTest, NodesOfOneAddressAreToldApartAndSelectedOneByOne)
{
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        const int ports[] = {1080, 1081, 1082};
        const char* const schemes[] = {"ss", "vmess", "vless"};
        for (int i = 0; i < 3; ++i) {
            NodePtr node = MakeNode("127.0.0.1", ports[i], 1, std::string(schemes[i]) + "://127.0.0.1:" + std::to_string(ports[i]));
            node->displayName = "127.0.0.1";
            node->scheme = schemes[i];
            channel->nodes.push_back(node);
        }
        candidates = channel->nodes;
    }
    Draw();
    ChainModel& model = GetChainModel();
    ImGuiWindow* list = ChildWindow("##_leftchild");
    ASSERT_NE(list, nullptr);
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const float pitch = ImGui::GetFontSize() + 5.0f;
    // The glyphs drawn in a row of the list, as their places in the font atlas.
    auto rowGlyphs = [&](int row) {
        std::vector<float> glyphs;
        const float y = Candidate(row).y;
        for (const ImDrawVert& v : list->DrawList->VtxBuffer)
            if ((v.uv.x != white.x || v.uv.y != white.y) && std::fabs(v.pos.y - y) < pitch / 2.0f) glyphs.push_back(v.uv.x);
        return glyphs;
    };
    EXPECT_NE(rowGlyphs(0), rowGlyphs(1));
    EXPECT_NE(rowGlyphs(1), rowGlyphs(2));
    EXPECT_NE(rowGlyphs(0), rowGlyphs(2));

    Click(Candidate(2));
    imgui->MoveMouse(ImVec2(5.0f, 5.0f));
    Draw();
    EXPECT_EQ(model.selectedCandidate, candidates[2]);
    // The highlight: the one filled row of the header colour in the candidates' list.
    const ImU32 header = ImGui::GetColorU32(ImGuiCol_Header);
    float top = 1e9f, bottom = -1e9f;
    for (const ImDrawVert& v : list->DrawList->VtxBuffer) {
        if (v.col != header || v.uv.x != white.x || v.uv.y != white.y) continue;
        top = std::min(top, v.pos.y);
        bottom = std::max(bottom, v.pos.y);
    }
    ASSERT_LT(top, bottom) << "no item highlighted";
    EXPECT_LE(bottom - top, pitch + 0.5f) << "more than one item highlighted";
    EXPECT_LT(top, Candidate(2).y);
    EXPECT_GT(bottom, Candidate(2).y);

    DoubleClick(Candidate(2));
    DoubleClick(Candidate(0));
    Press(Middle::Save);
    const NodePtr saved = Live().back();
    EXPECT_EQ(saved->link, "vless://127.0.0.1:1082|^ss://127.0.0.1:1080");
    EXPECT_EQ(saved->name, "127.0.0.1-->127.0.0.1");
}

// The buttons move the selected item, or tell that none is selected; the clear button empties
// the chain back into the candidates.
TEST_F(ChainBuilderTest, ButtonsMoveTheSelectionOrAskForOne)
{
    Nodes(3);
    Draw();
    const ChainModel& model = GetChainModel();
    for (Middle button : {Middle::ToChain, Middle::ToCandidates}) {
        ClearToast();
        Press(button);
        EXPECT_EQ(Toast(), GetText(202)) << static_cast<int>(button);
    }
    ClearToast();
    Click(Candidate(2));
    Draw(1.0f);
    EXPECT_EQ(model.selectedCandidate, candidates[2]);
    Press(Middle::ToChain);
    EXPECT_EQ(Links(model.chain), (std::vector<std::string>{"l3"}));
    EXPECT_EQ(model.selectedCandidate, candidates[1]);  // the one before: none took its place
    Press(Middle::ToChain);
    Click(Hop(0));
    Draw(1.0f);
    Press(Middle::ToCandidates);
    EXPECT_EQ(Links(model.chain), (std::vector<std::string>{"l2"}));
    EXPECT_EQ(Links(model.candidates), (std::vector<std::string>{"l1", "l3"}));
    Press(Middle::Clear);
    EXPECT_TRUE(model.chain.empty());
    EXPECT_EQ(Links(model.candidates), (std::vector<std::string>{"l1", "l3", "l2"}));
    EXPECT_EQ(Toast(), "");

    // Save with an empty chain does nothing and leaves the builder as it is.
    Press(Middle::Save);
    EXPECT_EQ(Live().size(), 3u);
}

TEST_F(ChainBuilderTest, DragToTheFrontAndDropOutsidePutsBack)
{
    Nodes(3);
    Draw();
    const ChainModel& model = GetChainModel();
    for (int i = 0; i < 3; ++i) DoubleClick(Candidate(0));
    ASSERT_EQ(Links(model.chain), (std::vector<std::string>{"l1", "l2", "l3"}));

    Drag(Hop(2), Hop(0));
    EXPECT_EQ(Links(model.chain), (std::vector<std::string>{"l3", "l1", "l2"}));
    EXPECT_FALSE(model.drag.node);

    // Outside both lists (the path row above them): back where it was.
    Drag(Hop(1), ImVec2(Hop(0).x, 20.0f));
    EXPECT_EQ(Links(model.chain), (std::vector<std::string>{"l3", "l1", "l2"}));

    // Across into the candidates, below the last one: appended.
    Drag(Hop(0), Candidate(5));
    EXPECT_EQ(Links(model.chain), (std::vector<std::string>{"l1", "l2"}));
    EXPECT_EQ(Links(model.candidates), (std::vector<std::string>{"l3"}));
    EXPECT_EQ(Live().size(), 3u);
}

// A saved chain selected in the table opens with its hops; Save changes that node, gives it the
// last hop's server and key, and swaps its link in the running channel.
TEST_F(ChainBuilderTest, ReopeningAChainEditsItInPlace)
{
    Nodes(4);
    NodePtr chain = MakeNode("s2", 1002, 0, "l1|^l2");
    chain->name = "first name";
    chain->scheme = GetText(324);
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->nodes.push_back(chain);
        candidates = channel->nodes;
    }
    selectedRow = 4;
    Draw();
    const ChainModel& model = GetChainModel();
    EXPECT_EQ(model.editedChain, chain);
    EXPECT_STREQ(model.chainName, "first name");
    EXPECT_EQ(Links(model.chain), (std::vector<std::string>{"l1", "l2"}));
    EXPECT_EQ(Links(model.candidates), (std::vector<std::string>{"l3", "l4"}));

    DoubleClick(Candidate(1));
    Press(Middle::Save);
    ASSERT_EQ(Live().size(), 5u);
    EXPECT_EQ(chain->link, "l1|^l2|^l4");
    EXPECT_EQ(chain->name, "first name");
    EXPECT_EQ(chain->displayName, "d1-->d2-->d4");
    EXPECT_EQ(chain->server, "s4");
    EXPECT_EQ(chain->key, "s4:1004");
    ASSERT_TRUE(WaitForWorkers(10000));
    const auto deletes = engine->CallsNamed("GoDeleteProxy");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].args, (std::vector<std::string>{"127.0.0.1:2080", "l1|^l2"}));
    const auto adds = engine->CallsNamed("GoAddChannelProxy");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].args, (std::vector<std::string>{"127.0.0.1:2080", "l1|^l2|^l4"}));
    EXPECT_TRUE(engine->CallsNamed("GoActiveChannelProxy").empty());
}

// The active chain, edited, is made active again once its new link is in the channel; its hop
// that left the channel is written back from its link.
TEST_F(ChainBuilderTest, AnActiveChainIsActivatedAgainAfterItsNewLink)
{
    Nodes(2);
    NodePtr chain = MakeNode("gone", 9, 0, "l1|^vmess://gone");
    chain->name = "c";
    chain->active = 1;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->nodes.push_back(chain);
        candidates = channel->nodes;
    }
    selectedRow = 2;
    Draw();
    const ChainModel& model = GetChainModel();
    ASSERT_EQ(Links(model.chain), (std::vector<std::string>{"l1", "vmess://gone"}));
    DoubleClick(Candidate(0));  // l2 at the end
    Press(Middle::Save);
    EXPECT_EQ(chain->link, "l1|^vmess://gone|^l2");
    ASSERT_TRUE(WaitForWorkers(10000));
    std::vector<std::string> order;
    for (const DoubleCall& call : engine->Calls())
        if (call.name == "GoDeleteProxy" || call.name == "GoAddChannelProxy" || call.name == "GoActiveChannelProxy")
            order.push_back(call.name + " " + call.args.back());
    EXPECT_EQ(order, (std::vector<std::string>{"GoDeleteProxy l1|^vmess://gone", "GoAddChannelProxy l1|^vmess://gone|^l2",
                                               "GoActiveChannelProxy l1|^vmess://gone|^l2"}));
    std::lock_guard<std::mutex> lock(channel->mutex);
    EXPECT_EQ(channel->activeNode.link, "l1|^vmess://gone|^l2");
}

// The test of an empty chain still starts "mainprogress" and asks the engine about an empty
// link; the verdict arrives as a notification although the test node is in no list.
TEST_F(ChainBuilderTest, TestVerifiesTheJoinedLinksAndShowsTheVerdict)
{
    Nodes(3);
    settings->verifytimeout = 7;
    settings->SetSharedText(&AppSettings::verifyurl, "https://verify.example/");
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->activeGroup = "grp";
    }
    Draw();
    const ChainModel& model = GetChainModel();
    struct Case {
        int hops;
        const char* link;
    };
    for (const Case& c : {Case{0, ""}, Case{2, "l2|^l1"}}) {
        for (int i = 0; i < c.hops; ++i) DoubleClick(Candidate(1 - i));
        engine->Reset();
        engine->ScriptEvent("GoFastVerify", 0, VerifyDone, "{arg3}", "", "{arg2}\b\b204\b\b\b100\b", nullptr, 0);
        Press(Middle::Test);
        EXPECT_TRUE(app->IsProgressRunning()) << c.hops;
        const auto calls = engine->CallsNamed("GoFastVerify");
        ASSERT_EQ(calls.size(), 1u) << c.hops;
        const std::string tag = FormatTestTag(std::to_string(channel->id), model.testNode.id, "mainprogress",
                                              "TestChainedProxy", 7, "grp");
        EXPECT_EQ(calls[0].args, (std::vector<std::string>{"callback", "0", tag, "-1", c.link, "https://verify.example/",
                                                            "3", "7", "0", "0"}))
            << c.hops;
        ASSERT_TRUE(engine->WaitForEvents());
        EXPECT_EQ(EngineToasts().back(), GetText(354)) << c.hops;
        app->FinishAllProgress();
        Draw();
    }
    // Two tests, two test ids: neither names a node of the channel.
    EXPECT_EQ(EngineToasts().size(), 2u);
    EXPECT_EQ(Live().size(), 3u);
}

TEST_F(ChainBuilderTest, TestIsRefusedWhileABatchRuns)
{
    Nodes(2);
    Draw();
    RunBatch();
    Press(Middle::Test);
    EXPECT_EQ(Toast(), GetText(158));
    EXPECT_TRUE(engine->CallsNamed("GoFastVerify").empty());
}

// The chain action in the tool bar: button 14 and the table's chain request open the builder on
// the shown list, or tell that two nodes are needed; an opening of the same modal again starts
// afresh although the modal frame's first-frame flag stays down.
class ChainActionTest : public ChainBuilderTest {
protected:
    void SetUp() override
    {
        ChainBuilderTest::SetUp();
        InstallChainBuilder();
        GetPaneList().Clear();
        pane.WindowName = "pane";
    }
    void TearDown() override
    {
        GetPaneList().Clear();
        ChainBuilderTest::TearDown();
    }
    void Bar()
    {
        imgui->Frame([&] {
            PaneWindow([&] {
                pane.Window = ImGui::GetCurrentWindow();
                MainToolbar(*view, *app, counter, &pane, channel, false);
            });
        });
    }
    bool Open()
    {
        bool open = false;
        InPane([&] { open = ImGui::IsPopupOpen("Relay_popup"); });
        return open;
    }
    void Close()
    {
        InPane([&] { ImGui::ClosePopupToLevel(0, false); });
        Bar();
    }
};

TEST_F(ChainActionTest, TheChainRequestOpensTheBuilderOnTheShownList)
{
    Nodes(1);
    view->chainRequest = 1;
    Bar();
    EXPECT_EQ(view->chainRequest, 0);
    EXPECT_FALSE(Open());
    EXPECT_EQ(Toast(), GetText(424));

    ClearToast();
    Nodes(3);  // four in the channel, three shown
    const NodeList all = Live();
    SetFilter(NodeList{all[3], all[1], all[0]});
    view->chainRequest = 1;
    Bar();
    Bar();
    EXPECT_TRUE(Open());
    EXPECT_EQ(Toast(), "");
    EXPECT_EQ(ChainCandidates(), (NodeList{all[3], all[1], all[0]}));
    EXPECT_EQ(GetChainModel().candidates, ChainCandidates());

    // Built, closed, opened again on another list: a fresh chain on the new candidates.
    GetChainModel().chain.push_back(all[2]);
    Close();
    EXPECT_FALSE(Open());
    SetFilter(NodeList{all[0], all[1]});
    view->chainRequest = 1;
    Bar();
    Bar();
    EXPECT_TRUE(Open());
    EXPECT_TRUE(GetChainModel().chain.empty());
    EXPECT_EQ(GetChainModel().candidates, (NodeList{all[0], all[1]}));
}
