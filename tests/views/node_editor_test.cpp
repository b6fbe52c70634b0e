#include <cstring>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "engine/proxy_groups.h"
#include "imgui_internal.h"
#include "shell/modal_frame.h"
#include "shell/pane_services.h"
#include "tests/views/view_fixture.h"
#include "views/node_editor.h"
#include "views/node_work_list.h"
#include "views/toolbar_actions.h"

namespace {

// The node text the engine answers for a link: key 0x08 value pairs.
std::string NodeText(const std::string& type, const std::string& server, int port, const std::string& name)
{
    return "name\x08" + name + "\x08type\x08" + type + "\x08server\x08" + server + "\x08port\x08" +
           std::to_string(port) + "\x08" "cipher\x08" "tls\x08tls\x08" "1";
}

class NodeEditorTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        GetNodeEditorState() = NodeEditorState();
        ForgetLastModal();
        InstallNodeEditor();
        pane.WindowName = "pane";
    }
    void TearDown() override
    {
        GetPaneServices().nodeEditor = nullptr;
        GetNodeEditorState() = NodeEditorState();
        ChainCandidates().clear();
        ViewTest::TearDown();
    }

    // One frame of the three buttons' controls in the pane window, as the tool bar calls them.
    void Buttons(bool add = false, bool edit = false, bool chain = false)
    {
        imgui->Frame([&] { PaneWindow([&] { Controls(add, edit, chain); }); });
    }
    // The view starts its running counter anew each frame: the identifiers of one widget stay
    // the same from frame to frame.
    void Controls(bool add, bool edit, bool chain)
    {
        counter = 0;
        pane.Window = ImGui::GetCurrentWindow();
        ToolbarFrame frame{*app, *view, channel, &pane, counter, ImVec2(), 1.0f, ImVec2(1200.0f, 700.0f)};
        AddRecordControl(frame, add);
        EditRecordControl(frame, edit);
        ProxyChainControl(frame, chain);
    }
    // The open modal drawn directly, for its result: the tool bar ignores it.
    void Modal(const char* name)
    {
        imgui->Frame([&] { PaneWindow([&] { DrawOpen(name); }); });
    }
    void DrawOpen(const char* name)
    {
        counter = 0;
        const std::int32_t index = std::strcmp(name, AddRecordPopup) == 0 ? -1 : view->selectedRow;
        results.push_back(app->ShowModal(name, "t", counter, &pane, 1080.0f, 645.0f, &view->workList, -1.0f, -1.0f,
                                         index, channel->id));
    }
    void Click(const char* name, ImVec2 at)
    {
        imgui->Click(at, [&] { PaneWindow([&] { DrawOpen(name); }); });
        imgui->MoveMouse(ImVec2(2.0f, 2.0f));
        Modal(name);
    }
    void Type(const char* name, const std::string& text)
    {
        for (char c : text) {
            imgui->Char(static_cast<unsigned char>(c));
            Modal(name);
        }
    }
    void Chord(const char* name, ImGuiKey modifier, ImGuiKey key)
    {
        imgui->Key(modifier, true);
        Modal(name);
        imgui->Key(key, true);
        Modal(name);
        imgui->Key(key, false);
        imgui->Key(modifier, false);
        Modal(name);
    }
    bool Open(const char* name)
    {
        bool open = false;
        InPane([&] { open = ImGui::IsPopupOpen(name); });
        return open;
    }
    // Types into the field-set row edited member `member`, after the editor drew it.
    void TypeInto(const char* name, std::string ProxyNode::*member, const std::string& text)
    {
        ImVec2 at;
        for (const DrawnRow& row : GetNodeEditorState().drawnRows) {
            if (row.row->text == member) at = row.field.GetCenter();
        }
        ASSERT_GT(at.x, 0.0f);
        Click(name, at);
        Type(name, text);
    }
    void TypePort(const char* name, const std::string& text)
    {
        ImVec2 at;
        for (const DrawnRow& row : GetNodeEditorState().drawnRows) {
            if (row.row->number == &ProxyNode::port) at = row.field.GetCenter();
        }
        ASSERT_GT(at.x, 0.0f);
        Click(name, at);
        Chord(name, ImGuiMod_Ctrl, ImGuiKey_A);
        Type(name, text);
    }
    void ChooseType(const char* name, const char* type)
    {
        // The type box's choice, as the box writes it.
        NodeEditorState& state = GetNodeEditorState();
        state.shownType = type;
        state.edited->scheme = type;
        Modal(name);
    }
    void PressSave(const char* name) { Click(name, GetNodeEditorState().saveButton.GetCenter()); }
    // Replaces the paste box's text with `text` as Ctrl+A and Ctrl+V do.
    void Paste(const char* name, const std::string& text)
    {
        Clipboard() = text;
        Click(name, GetNodeEditorState().pasteBox.GetCenter());
        Chord(name, ImGuiMod_Ctrl, ImGuiKey_A);
        Chord(name, ImGuiMod_Ctrl, ImGuiKey_V);
    }
    std::size_t CallCount(const char* name) { return engine->CallsNamed(name).size(); }

    std::vector<std::int32_t> results;
};

// Adding in a pane that shows three nodes: three copies and the blank record, the selected row
// on the blank record, which the editor shows by its number alone and the type "unknown".
TEST_F(NodeEditorTest, AddOpensTheEditorOnTheBlankRecord)
{
    Fill(3);
    Buttons(true);
    ASSERT_TRUE(Open(AddRecordPopup));
    ASSERT_EQ(view->workList.size(), 4u);
    EXPECT_EQ(view->selectedRow, 3);
    const NodeList live = Live();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(view->workList[i], live[i]) << "a copy, not the channel's node";
        EXPECT_EQ(view->workList[i]->id, live[i]->id);
    }
    Modal(AddRecordPopup);
    NodeEditorState& state = GetNodeEditorState();
    EXPECT_EQ(state.edited, view->workList[3]);
    EXPECT_EQ(state.recordLabels[3], "4.  ");
    EXPECT_EQ(state.shownType, "unknown");
    EXPECT_TRUE(state.drawnRows.empty());
    // The blank record is a node of its own: its id is none of the channel's.
    for (const NodePtr& node : live) EXPECT_NE(node->id, view->workList[3]->id);

    // A filter copies only the shown nodes.
    Modal(AddRecordPopup);
    SetFilter({live[2]});
    Buttons(true);
    ASSERT_EQ(view->workList.size(), 2u);
    EXPECT_EQ(view->workList[0]->id, live[2]->id);
    EXPECT_EQ(view->selectedRow, 1);
}

TEST_F(NodeEditorTest, EditAndChainRefuseWithoutUsableRows)
{
    struct Case {
        int nodes;
        std::int32_t selected;
        bool edit;
        int toast;
    };
    const Case cases[] = {
        {0, 0, true, 424}, {2, -1, true, 202}, {2, 2, true, 202}, {1, 0, false, 424}, {0, -1, false, 424},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            channel->nodes.clear();
        }
        Fill(c.nodes);
        view->selectedRow = c.selected;
        ClearToast();
        Buttons(false, c.edit, !c.edit);
        EXPECT_EQ(Toast(), GetText(c.toast)) << c.nodes << " " << c.selected;
        EXPECT_FALSE(Open(EditRecordPopup));
        EXPECT_FALSE(Open(ChainPopup));
    }
}

// A chain is told by "|^" in its link: a node whose scheme text reads "proxy chain" in the
// current language but whose link is a single server opens in the editor, and the other way.
TEST_F(NodeEditorTest, EditOpensChainsInTheChainBuilder)
{
    Fill(3);
    const NodeList live = Live();
    live[1]->link = "vmess://a|^vmess://b";
    live[2]->scheme = GetText(324);
    view->selectedRow = 1;
    Buttons(false, true);
    EXPECT_TRUE(Open(ChainPopup));
    EXPECT_FALSE(Open(EditRecordPopup));
    EXPECT_EQ(ChainCandidates(), live);

    // A fresh interface, with no pop-up open.
    imgui.reset();
    imgui = std::make_unique<HeadlessImGui>();
    view->selectedRow = 2;
    Buttons(false, true);
    EXPECT_TRUE(Open(EditRecordPopup));
    EXPECT_FALSE(Open(ChainPopup));
}

// The chain button and the table's chain request open the builder on the shown nodes
// themselves, in their order.
TEST_F(NodeEditorTest, ChainOpensOnTheShownNodes)
{
    Fill(3);
    const NodeList live = Live();
    SetFilter({live[2], live[0]});
    view->chainRequest = 1;
    imgui->Frame([&] {
        PaneWindow([&] {
            pane.Window = ImGui::GetCurrentWindow();
            counter = 0;
            ToolbarFrame frame{*app, *view, channel, &pane, counter, ImVec2(), 1.0f, ImVec2(1200.0f, 700.0f)};
            const bool requested = view->chainRequest != 0;
            view->chainRequest = 0;
            ProxyChainControl(frame, requested);
        });
    });
    EXPECT_TRUE(Open(ChainPopup));
    EXPECT_EQ(ChainCandidates(), (NodeList{live[2], live[0]}));
}

// Pasted text of eight characters or more goes to the engine as Ctrl+V puts it into the box;
// seven do not. A parsed node replaces the first record and shows its type and its link.
TEST_F(NodeEditorTest, PasteImportsFromEightCharacters)
{
    Fill(2);
    Buttons(true);
    Modal(AddRecordPopup);
    Paste(AddRecordPopup, "ss://abc");
    EXPECT_EQ(CallCount("GoGetmapstr"), 1u);
    engine->Reset();
    Paste(AddRecordPopup, "ss://ab");
    EXPECT_EQ(CallCount("GoGetmapstr"), 0u);

    engine->SetDefaultAnswer("GoGetmapstr", NodeText("trojan", "t.example", 443, "T"));
    // The engine's clash-style reading of the link: the password is in it, not in "tls".
    engine->SetDefaultAnswer("GoProxyToJson",
                             R"([{"name":"T","type":"trojan","server":"t.example","port":443,"password":"pw",)"
                             R"("sni":"s.example","tls":true,"network":"tcp"}])");
    const std::string link = "trojan://pw@t.example:443?sni=s.example#T";
    Paste(AddRecordPopup, link);
    NodeEditorState& state = GetNodeEditorState();
    ASSERT_TRUE(state.edited);
    EXPECT_EQ(state.edited, view->workList[0]);
    EXPECT_EQ(state.edited->tls, "pw");
    EXPECT_EQ(state.edited->sni, "s.example");
    EXPECT_EQ(state.edited->cipher, "");
    Modal(AddRecordPopup);
    EXPECT_EQ(state.shownType, "trojan");
    EXPECT_EQ(state.pasteText, link + "\n");
    // The copy of the channel's first node was replaced, not the channel's node.
    EXPECT_NE(Live()[0]->server, "t.example");
    // Saving the pasted record adds it to the live list and the active group, closes and says so.
    PressSave(AddRecordPopup);
    const NodeList live = Live();
    ASSERT_EQ(live.size(), 3u);
    EXPECT_EQ(live[2]->server, "t.example");
    EXPECT_EQ(live[2]->link, link) << "an unchanged record keeps its link";
    EXPECT_EQ(live[2]->type, 5);
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        EXPECT_EQ(GetGroupNodeList(channel->groups, channel->activeGroup), channel->nodes);
    }
    EXPECT_EQ(Toast(), GetText(442));
    EXPECT_FALSE(Open(AddRecordPopup));
    ASSERT_EQ(CallCount("GoAddChannelProxy"), 1u);
    EXPECT_EQ(engine->CallsNamed("GoAddChannelProxy")[0].args[1], link);
}

// A socks5 node typed field by field: Save builds its link, adds it to the channel and to the
// running core. Opening the add modal again shows a fresh blank record.
TEST_F(NodeEditorTest, HandMadeNodeIsSavedWithItsLink)
{
    Buttons(true);
    Modal(AddRecordPopup);
    ChooseType(AddRecordPopup, "socks5");
    TypeInto(AddRecordPopup, &ProxyNode::server, "127.0.0.1");
    TypePort(AddRecordPopup, "1080");
    TypeInto(AddRecordPopup, &ProxyNode::uuid, "u s");
    TypeInto(AddRecordPopup, &ProxyNode::cipher, "p@ss");
    PressSave(AddRecordPopup);
    NodeList live = Live();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]->link, "socks5://u%20s:p%40ss@127.0.0.1:1080");
    EXPECT_EQ(live[0]->type, 15);
    EXPECT_EQ(live[0]->key, "127.0.0.1:1080");
    ASSERT_EQ(CallCount("GoAddChannelProxy"), 1u);
    EXPECT_EQ(engine->CallsNamed("GoAddChannelProxy")[0].args,
              (std::vector<std::string>{"127.0.0.1:2080", "socks5://u%20s:p%40ss@127.0.0.1:1080"}));
    EXPECT_FALSE(Open(AddRecordPopup));

    // Opened again at once: the opener's new blank record, not the one saved.
    Buttons(true);
    Modal(AddRecordPopup);
    NodeEditorState& state = GetNodeEditorState();
    ASSERT_TRUE(state.edited);
    EXPECT_EQ(state.edited, view->workList.back());
    EXPECT_NE(state.edited, live[0]);
    EXPECT_EQ(state.edited->server, "");
    EXPECT_EQ(state.shownType, "unknown");
}

// Save with an empty server, a port the link cannot carry, or a type without a link form
// changes nothing; the last two say why.
TEST_F(NodeEditorTest, SaveRefusesWhatCannotBeALink)
{
    struct Case {
        const char* type;
        const char* server;
        std::int32_t port;
        const char* toast;
    };
    const Case cases[] = {
        {"socks5", "", 1080, ""},
        {"http", "h", 70000, GetText(338)},
        {"unknown", "h", 80, GetText(338)},
    };
    for (const Case& c : cases) {
        ForgetLastModal();
        Buttons(true);
        Modal(AddRecordPopup);
        NodeEditorState& state = GetNodeEditorState();
        state.edited->server = c.server;
        state.edited->port = c.port;
        ChooseType(AddRecordPopup, c.type);
        ClearToast();
        PressSave(AddRecordPopup);
        EXPECT_TRUE(Live().empty()) << c.type;
        EXPECT_EQ(Toast(), c.toast) << c.type;
        EXPECT_TRUE(Open(AddRecordPopup)) << c.type;
        EXPECT_EQ(CallCount("GoAddChannelProxy"), 0u);
        Click(AddRecordPopup, state.closeButton.GetCenter());
    }
}

// The port box ignores "80a" and an empty text and turns "0443" into 443.
TEST_F(NodeEditorTest, PortBoxStoresOnlyPorts)
{
    Buttons(true);
    Modal(AddRecordPopup);
    ChooseType(AddRecordPopup, "http");
    NodeEditorState& state = GetNodeEditorState();
    TypePort(AddRecordPopup, "80");
    EXPECT_EQ(state.edited->port, 80);
    Type(AddRecordPopup, "a");
    EXPECT_EQ(state.edited->port, 80);
    TypePort(AddRecordPopup, "");
    imgui->Key(ImGuiKey_Backspace, true);
    Modal(AddRecordPopup);
    imgui->Key(ImGuiKey_Backspace, false);
    EXPECT_EQ(state.edited->port, 80);
    TypePort(AddRecordPopup, "0443");
    EXPECT_EQ(state.edited->port, 443);
    TypePort(AddRecordPopup, "70000");
    EXPECT_EQ(state.edited->port, 7000);
}

// Saving an edit overwrites the node with the record's id and keeps the modal open; only what
// the editor edits is copied, so a result the engine wrote meanwhile stays. The running channel
// drops the old link, takes the new one, and the active node is made active again.
TEST_F(NodeEditorTest, SavingAnEditReplacesOnlyEditableMembers)
{
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        auto node = MakeNode("h.example", 8080, 17, "http://h.example:8080");
        node->scheme = "http";
        node->active = 1;
        channel->nodes.push_back(node);
        channel->nodes.push_back(MakeNode("other", 1));
    }
    view->selectedRow = 0;
    Buttons(false, true);
    Modal(EditRecordPopup);
    NodeEditorState& state = GetNodeEditorState();
    ASSERT_EQ(state.shownType, "http");
    const NodePtr liveNode = Live()[0];
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        liveNode->latency = 42.0f;
        liveNode->testPhase = 255;
    }
    TypeInto(EditRecordPopup, &ProxyNode::uuid, "me");
    PressSave(EditRecordPopup);
    NodeList live = Live();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0], liveNode);
    EXPECT_EQ(liveNode->link, "http://me:@h.example:8080");
    EXPECT_EQ(liveNode->uuid, "me");
    EXPECT_EQ(liveNode->latency, 42.0f);
    EXPECT_EQ(liveNode->testPhase, 255);
    EXPECT_EQ(liveNode->active, 1);
    EXPECT_TRUE(Open(EditRecordPopup));
    EXPECT_EQ(Toast(), GetText(442));
    const std::vector<std::string> names = engine->CallNames();
    std::vector<std::string> channelCalls;
    for (const std::string& name : names) {
        if (name == "GoDeleteProxy" || name == "GoAddChannelProxy" || name == "GoActiveChannelProxy")
            channelCalls.push_back(name);
    }
    ASSERT_EQ(channelCalls, (std::vector<std::string>{"GoDeleteProxy", "GoAddChannelProxy", "GoActiveChannelProxy"}));
    EXPECT_EQ(engine->CallsNamed("GoDeleteProxy")[0].args[1], "http://h.example:8080");
    EXPECT_EQ(engine->CallsNamed("GoActiveChannelProxy")[0].args[1], "http://me:@h.example:8080");

    // Saved again unchanged: no duplicate, no engine call, the link byte for byte.
    engine->Reset();
    PressSave(EditRecordPopup);
    EXPECT_EQ(Live().size(), 2u);
    EXPECT_EQ(liveNode->link, "http://me:@h.example:8080");
    EXPECT_EQ(CallCount("GoAddChannelProxy"), 0u);
    EXPECT_EQ(CallCount("GoDeleteProxy"), 0u);
}

// The table's remarks column shows what an edit saved: the remarks are made from the user and
// the name again, as they are for a node the editor adds.
TEST_F(NodeEditorTest, SavedEditShowsItsRemarks)
{
    const struct {
        const char* scheme;
        int type;
        const char* link;
        std::string ProxyNode::*member;
        const char* typed;
        const char* remarks;
    } cases[] = {
        {"vmess", 1, "vmess://u1@v.example:443", &ProxyNode::name, "Tokyo", "u1,Tokyo"},
        {"http", 17, "http://h.example:8080", &ProxyNode::uuid, "me", "me"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        NodePtr node = MakeNode(std::string(c.scheme[0] == 'v' ? "v" : "h") + ".example", c.type == 1 ? 443 : 8080,
                                c.type, c.link);
        node->scheme = c.scheme;
        node->uuid = c.type == 1 ? "u1" : "";
        node->remarks = node->uuid;
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            channel->nodes = {node};
        }
        view->selectedRow = 0;
        Buttons(false, true);
        Modal(EditRecordPopup);
        ASSERT_EQ(GetNodeEditorState().shownType, c.scheme);
        TypeInto(EditRecordPopup, c.member, c.typed);
        PressSave(EditRecordPopup);
        EXPECT_EQ(Toast(), GetText(442));
        Click(EditRecordPopup, GetNodeEditorState().closeButton.GetCenter());
        EXPECT_FALSE(Open(EditRecordPopup));
        std::lock_guard<std::mutex> lock(channel->mutex);
        ASSERT_EQ(channel->nodes.size(), 1u);
        EXPECT_EQ(channel->nodes[0], node);
        EXPECT_EQ((*node).*c.member, c.typed);
        EXPECT_EQ(node->remarks, c.remarks);
    }
}

// An unclassified node (type 0, "vmessAEAD" among them) saved again and again stays one node:
// Save decides by the id. A record whose node left the channel meanwhile replaces nothing and
// is not appended either.
TEST_F(NodeEditorTest, SaveDecidesByIdNotByType)
{
    const std::string link = "vmess://id@a.example:443?encryption=aes-128-gcm#A";
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        auto node = MakeNode("a.example", 443, 0, link);
        node->scheme = "vmessAEAD";
        channel->nodes.push_back(node);
        channel->nodes.push_back(MakeNode("b", 2));
    }
    view->selectedRow = 0;
    Buttons(false, true);
    Modal(EditRecordPopup);
    for (int i = 0; i < 3; ++i) PressSave(EditRecordPopup);
    EXPECT_EQ(Live().size(), 2u);
    EXPECT_EQ(Live()[0]->link, link);
    EXPECT_EQ(GetNodeEditorState().shownType, "vmessAEAD");

    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->nodes.erase(channel->nodes.begin());
    }
    ClearToast();
    PressSave(EditRecordPopup);
    ASSERT_EQ(Live().size(), 1u);
    EXPECT_EQ(Live()[0]->server, "b");
    EXPECT_EQ(Toast(), GetText(442));
    EXPECT_TRUE(Open(EditRecordPopup));
}

// Close ends the modal with -2 in its frame; every other frame is -1.
TEST_F(NodeEditorTest, CloseReturnsMinusTwoOnce)
{
    Fill(1);
    Buttons(true);
    Modal(AddRecordPopup);
    Modal(AddRecordPopup);
    results.clear();
    Click(AddRecordPopup, GetNodeEditorState().closeButton.GetCenter());
    EXPECT_FALSE(Open(AddRecordPopup));
    std::size_t closes = 0;
    for (std::int32_t r : results) {
        EXPECT_TRUE(r == -1 || r == -2) << r;
        if (r == -2) ++closes;
    }
    EXPECT_EQ(closes, 1u);
    EXPECT_EQ(Live().size(), 1u);
}

TEST(NodeRecordLabelTest, LabelsNameTheRecord)
{
    ProxyNode node;
    EXPECT_EQ(NodeRecordLabel(7, node), "7.  ");
    node.displayName = "JP";
    EXPECT_EQ(NodeRecordLabel(2, node), "2.  JP");
    node.scheme = "vless";
    node.port = 443;
    node.name = "n";
    EXPECT_EQ(NodeRecordLabel(2, node), "2.  vless--JP--443--n");
    node.name = std::string(1000, 'x');
    EXPECT_EQ(NodeRecordLabel(2, node).size(), 519u);
}

}  // namespace

