// The channel settings pop-up and its edit rules: the port, bind address and name boxes, the
// mode choices with the row's own engine key, and the restart through the engine double.
#include <cstring>
#include <string>
#include <vector>

#include "engine/proxy_groups.h"
#include "imgui_internal.h"
#include "shell/tab_pane.h"
#include "tests/views/view_fixture.h"
#include "views/channel_edit_rules.h"
#include "views/channel_settings_popup.h"
#include "views/toolbar_actions.h"

namespace {

TEST(ChannelEditRules, PortEdits)
{
    // Frames of the port box: the text before the frame's edit, the text after it, the port.
    const struct {
        const char* before;
        const char* text;
        std::int32_t port;
        std::int32_t portAfter;
        bool formatError;
    } cases[] = {
        {"2080", "8080", 2080, 2080, false},  // typed this frame: applied on the next
        {"8080", "8080", 2080, 8080, false},
        {"8080", "8080", 8080, 8080, false},  // unchanged
        {"8080", "80801", 8080, 8080, false},  // typed this frame: applied on the next
        {"80801", "80801", 8080, 0, true},     // five digits but no port
        {"65535", "65535", 2080, 65535, false},
        {"65536", "65536", 2080, 0, true},
        {"99999", "99999", 2080, 0, true},
        {"99999", "99999", 0, 0, false},  // the same mistake again: shown once
        {"0", "0", 2080, 0, true},
        {"00001", "00001", 2080, 1, false},
        {"80a", "80a", 2080, 0, true},
        {"123456", "123456", 2080, 0, true},
        {"123456", "123456", 0, 0, false},
        {"2080", "", 2080, 0, false},  // emptied: port 0, no message
        {"", "", 0, 0, false},
        {"", "7", 0, 7, false},
        {"-1", "-1", 2080, 0, true},
    };
    for (const auto& c : cases) {
        const PortEdit edit = ApplyPortEdit(c.before, c.text, c.port);
        EXPECT_EQ(edit.port, c.portAfter) << c.before << " -> " << c.text << " at " << c.port;
        EXPECT_EQ(edit.formatError, c.formatError) << c.before << " -> " << c.text << " at " << c.port;
    }
    EXPECT_EQ(PortBoxText("", 2080), "2080");
    EXPECT_EQ(PortBoxText("", 0), "");  // a port of 0 is never written back into the box
    EXPECT_EQ(PortBoxText("80a", 0), "80a");
    for (std::int32_t port : {1, 80, 65535}) EXPECT_TRUE(IsUsablePort(port)) << port;
    for (std::int32_t port : {0, -1, 65536, 99999}) EXPECT_FALSE(IsUsablePort(port)) << port;
}

TEST(ChannelEditRules, BindHostAndName)
{
    // Typing 192.168.1.5 digit by digit: the host stays until the address is whole.
    // Typing 192.168.1.5 digit by digit into a cleared box: the host stays empty until the
    // address is whole, then one warning.
    std::string host = "127.0.0.1";
    bool warned = false;
    int warnings = 0;
    auto store = [&](const std::string& typed) {
        const std::string accepted = AcceptBindHost(host, typed);
        if (accepted != host && BindHostNeedsWarning(warned, accepted)) ++warnings;
        host = accepted;
    };
    store("");
    EXPECT_EQ(host, "");  // cleared: stored, and an empty host starts no listener
    std::string typed;
    for (char c : std::string("192.168.1.5")) {
        typed += c;
        store(typed);
        if (typed != "192.168.1.5") {
            EXPECT_EQ(host, "") << typed;
        }
    }
    EXPECT_EQ(host, "192.168.1.5");
    // Another exposed address, also through an empty box on the way: no second warning.
    for (const char* next : {"192.168.1.55", "", "10.0.0.1"}) store(next);
    EXPECT_EQ(host, "10.0.0.1");
    EXPECT_EQ(warnings, 1);
    // Back on loopback, leaving it again warns again.
    for (const char* next : {"127.0.0.1", "0.0.0.0"}) store(next);
    EXPECT_EQ(warnings, 2);

    const struct {
        const char* kept;
        const char* typed;
        const char* accepted;
    } cases[] = {
        {"", "127.0.0.2", "127.0.0.2"},
        {"127.0.0.1", "256.1.1.1", "127.0.0.1"},
        {"127.0.0.1", "localhost", "127.0.0.1"},
        {"127.0.0.1", "1.2.3", "127.0.0.1"},
        {"127.0.0.1", "1.2.3.4.5", "127.0.0.1"},
    };
    for (const auto& c : cases) EXPECT_EQ(AcceptBindHost(c.kept, c.typed), c.accepted) << c.kept << " -> " << c.typed;
    const struct {
        const char* host;
        bool loopback;
    } hosts[] = {{"127.0.0.1", true}, {"127.255.0.9", true}, {"", false}, {"0.0.0.0", false},
                 {"128.0.0.1", false}, {"1127.0.0.1", false}};
    for (const auto& h : hosts) EXPECT_EQ(IsLoopbackBindHost(h.host), h.loopback) << h.host;
    EXPECT_EQ(CleanChannelName("a,b"), "a b");
    EXPECT_EQ(CleanChannelName(",,"), "  ");
    EXPECT_EQ(CleanChannelName(""), "");
}

class ChannelSettingsTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        GetPaneList().Clear();
        // The settings tab's channel is left out of the table.
        settingsChannel = std::make_shared<Channel>();
        SetChannelName(*settingsChannel, GetText(19));
        settingsChannel->id = 4241;
        GetChannelMap().Insert(settingsChannel);
        second = std::make_shared<Channel>();
        SetChannelListenHost(*second, "127.0.0.1");
        second->port = 2090;
        SetChannelStarted(*second, "127.0.0.1:2090", "127.0.0.1", 2090);
        SetChannelName(*second, "second");
        second->id = 4243;
        GetChannelMap().Insert(second);
        TabPane& listed = GetPaneList().Add();
        listed.Kind = 3;
        listed.ChannelId = second->id;
        listed.Title = "second";
        open = true;
        Draw();
        Draw();
    }
    void TearDown() override
    {
        GetPaneList().Clear();
        ViewTest::TearDown();
    }

    void DrawPopup()
    {
        counter = 0;
        PaneWindow([&] {
            if (open) ImGui::OpenPopup("Channel_popup");
            open = false;
            ChannelSettingsPopup(*app, *channel, ImGui::GetID("Channel_popup"), counter, 0, &pane);
        });
    }
    void Draw() { imgui->Frame([&] { DrawPopup(); }); }
    bool PopupOpen()
    {
        bool shown = false;
        imgui->Frame([&] {
            PaneWindow([&] { shown = ImGui::IsPopupOpen(ImGui::GetID("Channel_popup"), ImGuiPopupFlags_None); });
        });
        return shown;
    }

    ImGuiTable* Table()
    {
        ImGuiContext& g = *GImGui;
        for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
            ImGuiTable* table = g.Tables.TryGetMapData(i);
            if (table != nullptr && table->OuterWindow != nullptr && std::strstr(table->OuterWindow->Name, "BeginPopup") &&
                table->LastFrameActive >= ImGui::GetFrameCount() - 1)
                return table;
        }
        return nullptr;
    }
    // The centre of a cell of data row `row` (0 the first channel) as the last frame laid it out.
    ImVec2 Cell(int row, int column, int rows)
    {
        ImGuiTable* table = Table();
        EXPECT_NE(table, nullptr);
        if (table == nullptr) return ImVec2();
        const float top = table->OuterRect.Min.y + table->InstanceDataFirst.LastTopHeadersRowHeight;
        const float height = (table->RowPosY2 - top) / static_cast<float>(rows);
        const ImGuiTableColumn& cell = table->Columns[column];
        return ImVec2((cell.MinX + cell.MaxX) * 0.5f, top + (static_cast<float>(row) + 0.5f) * height);
    }
    // A click after a pause: two clicks within the double-click time close the pop-up.
    void Click(ImVec2 at)
    {
        for (int frame = 0; frame < 30; ++frame) Draw();
        imgui->Click(at, [&] { DrawPopup(); });
    }
    // Clicks into a box, selects its text and types over it.
    void TypeInto(ImVec2 at, const std::string& text)
    {
        Click(at);
        imgui->Key(ImGuiMod_Ctrl, true);
        imgui->Key(ImGuiKey_A, true);
        Draw();
        imgui->Key(ImGuiKey_A, false);
        imgui->Key(ImGuiMod_Ctrl, false);
        Draw();
        imgui->Key(ImGuiKey_Delete, true);
        Draw();
        imgui->Key(ImGuiKey_Delete, false);
        Draw();
        for (char c : text) {
            imgui->Char(static_cast<unsigned char>(c));
            Draw();
        }
        Draw();  // a port is applied on the frame after its keystroke
    }
    int ToastsOf(const std::string& text) const { return Toast() == text ? 1 : 0; }

    ChannelPtr settingsChannel;
    ChannelPtr second;
    bool open = false;
};

TEST_F(ChannelSettingsTest, ModesGoToTheEngineUnderTheRowsOwnKey)
{
    // The second row's channel, started under 2090, though its port was edited since.
    second->port = 2999;
    const struct {
        int column;
        int item;
        const char* call;
        const char* value;
    } cases[] = {{2, 2, "GoSetChannelProxyMode", "2"}, {3, 0, "GoSetChannelAutoMode", "0"}};
    for (const auto& c : cases) {
        engine->Reset();
        Click(Cell(1, c.column, 2));
        Draw();  // the list sizes itself on its second frame
        Draw();
        ImGuiWindow* list = ImGui::FindWindowByName("##Combo_01");
        ASSERT_NE(list, nullptr) << c.call;
        const float line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
        Click(ImVec2(list->Pos.x + list->Size.x * 0.5f,
                     list->ContentRegionRect.Min.y + (static_cast<float>(c.item) + 0.5f) * line));
        const auto calls = engine->CallsNamed(c.call);
        ASSERT_EQ(calls.size(), 1u) << c.call;
        EXPECT_EQ(calls[0].args, (std::vector<std::string>{"127.0.0.1:2090", c.value})) << c.call;
    }
    EXPECT_EQ(second->proxyMode, 2);
    EXPECT_EQ(second->failoverMode, 0);
    EXPECT_EQ(channel->proxyMode, 1);
}

TEST_F(ChannelSettingsTest, NameHostAndPortBoxes)
{
    TypeInto(Cell(1, 1, 2), "a,b");
    EXPECT_EQ(GetChannelName(*second), "a b");
    EXPECT_EQ(GetPaneList()[0].Title, "a b");

    // Leaving loopback warns once (the warning is remembered for the channel's id, so the
    // channel binds loopback through the box first).
    TypeInto(Cell(1, 4, 2), "127.0.0.1");
    ClearToast();
    TypeInto(Cell(1, 4, 2), "192.168.1.5");
    EXPECT_STREQ(second->listenHost, "192.168.1.5");
    EXPECT_EQ(Toast(), ExposedBindHostMessage);
    ClearToast();
    TypeInto(Cell(1, 4, 2), "192.168.1.6");
    EXPECT_STREQ(second->listenHost, "192.168.1.6");
    EXPECT_EQ(Toast(), "");

    TypeInto(Cell(1, 5, 2), "8080");
    EXPECT_EQ(second->port.load(), 8080);
    EXPECT_EQ(Toast(), "");
    TypeInto(Cell(1, 5, 2), "70000");
    EXPECT_EQ(second->port.load(), 0);
    EXPECT_EQ(Toast(), GetText(338));
    ClearToast();
    for (int frame = 0; frame < 5; ++frame) Draw();
    EXPECT_EQ(Toast(), "");  // once, not once a frame
    EXPECT_EQ(GetChannelPortText(*second), "70000");
    // Nothing of it reached the running channel: the edits wait for a restart.
    EXPECT_EQ(GetChannelEngineKey(*second), "127.0.0.1:2090");
    EXPECT_TRUE(engine->Calls().empty());
}

// Every interface context sizes the pop-up when it first shows it, also one allocated where the
// last one was (a fresh context right after the old one's release usually is).
TEST_F(ChannelSettingsTest, EachNewInterfaceContextSizesThePopup)
{
    for (int round = 0; round < 3; ++round) {
        imgui.reset();
        imgui = std::make_unique<HeadlessImGui>();
        open = true;
        Draw();
        Draw();
        ImGuiTable* table = Table();
        ASSERT_NE(table, nullptr) << "round " << round;
        ASSERT_NE(table->OuterWindow->ParentWindow, nullptr);
        EXPECT_EQ(table->OuterWindow->ParentWindow->Size.x, 650.0f) << "round " << round;
    }
}

// A restart on port 0 would fail in the engine with nothing shown: it is refused, the pop-up
// stays, and the channel keeps running where it was.
TEST_F(ChannelSettingsTest, RestartWithPortZeroIsRefused)
{
    second->port = 0;
    SetChannelPortText(*second, "99999");
    Click(Cell(1, 6, 2));
    EXPECT_EQ(Toast(), GetText(338));
    EXPECT_TRUE(PopupOpen());
    EXPECT_TRUE(engine->CallsNamed("GoDelChannel").empty());
    EXPECT_TRUE(engine->CallsNamed("GoAddChannel").empty());
    EXPECT_FALSE(RestartChannel(second));
    EXPECT_EQ(FindChannel(second->id), second);
}

// The restart stops the channel under the key the engine runs it by, creates it from the edited
// address, keeps its active named group and its live list, and hands the engine that list.
TEST_F(ChannelSettingsTest, RestartMovesTheChannelAndKeepsItsGroup)
{
    NodePtr a = MakeNode("10.0.0.1", 1), b = MakeNode("10.0.0.2", 2), other = MakeNode("10.0.0.3", 3);
    {
        std::lock_guard<std::mutex> lock(second->mutex);
        second->groups[""] = {other};
        second->groups["work"] = {a};
        second->activeGroup = "work";
        second->nodes = {a, b};  // b added since the last store
        second->selectedIndex = 1;
    }
    // As the boxes leave them: the port box's text is the port's source.
    second->port = 3100;
    SetChannelPortText(*second, "3100");
    SetChannelListenHost(*second, "127.0.0.2");
    Click(Cell(1, 6, 2));
    EXPECT_FALSE(PopupOpen());
    EXPECT_EQ(Toast(), GetText(463));
    ASSERT_TRUE(GetChannelManager().WaitForChannelStarts(10000));
    ASSERT_TRUE(GetChannelManager().WaitForNodeAdds(10000));

    std::vector<std::string> order;
    for (const DoubleCall& call : engine->Calls()) {
        if (call.name == "GoDelChannel") order.push_back("stop " + call.args[0]);
        if (call.name == "GoAddChannel") order.push_back("create " + call.args[1]);
        if (call.name == "GoActiveChannelProxy") order.push_back("activate " + call.args[0] + " " + call.args[1]);
        if (call.name == "GoAddChannelProxy") order.push_back("add " + call.args[0] + " " + call.args[1]);
        if (call.name == "GoClearProxy") order.push_back("clear");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"stop 127.0.0.1:2090", "create 127.0.0.2:3100",
                                               "activate 127.0.0.2:3100 " + b->link, "add 127.0.0.2:3100 " + a->link,
                                               "add 127.0.0.2:3100 " + b->link, "add 127.0.0.2:3100 "}));
    EXPECT_EQ(GetChannelEngineKey(*second), "127.0.0.2:3100");
    EXPECT_EQ(FindChannel(second->id), second);
    std::lock_guard<std::mutex> lock(second->mutex);
    EXPECT_EQ(second->activeGroup, "work");
    EXPECT_EQ(second->nodes, NodeList({a, b}));
    EXPECT_EQ(second->groups["work"], NodeList({a}));
}

}  // namespace
