// The status bar's poll and active-node tracker over scripted snapshots, and the bar itself on
// a headless context with the engine double answering the snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "engine/channel.h"
#include "engine/engine_binding.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/shell_clock.h"
#include "shell/tab_pane.h"
#include "tests/double/engine_double_client.h"
#include "tests/support/headless_imgui.h"
#include "views/status_bar.h"
#include "views/table_rows.h"

namespace {

const char* const kLocalIp = "1.2.3.4";

// A snapshot text with the given traffic, active address, exit IP and share link.
std::string Snapshot(const std::string& host, const std::string& exitIp, const std::string& link,
                     const char* down = "1.00")
{
    std::vector<std::string> f = {down, "0.50", "10.00", "2.00", "true", "120", "5.2000", "3", "1",
                                  host, exitIp, "", "4.0", "12.5", link};
    std::string text;
    for (std::size_t i = 0; i < f.size(); ++i) text += (i ? "\x08" : "") + f[i];
    return text;
}

NodePtr AddNode(Channel& channel, std::int32_t id, const std::string& host)
{
    auto node = std::make_shared<ProxyNode>();
    node->id = id;
    node->key = host;
    node->link = "socks5://" + host;
    channel.nodes.push_back(node);
    return node;
}

// The library as the poll sees it: the snapshot text and the channel's active host, with the
// calls counted.
struct ScriptedLibrary {
    std::string snapshot;
    std::string activeHost;
    int snapshotCalls = 0;
    int activeHostCalls = 0;
    std::vector<std::string> keysAsked;

    SnapshotSource Source()
    {
        SnapshotSource source;
        source.tunnelSnapshot = [this](const std::string& key) {
            ++snapshotCalls;
            keysAsked.push_back(key);
            return snapshot;
        };
        source.activeHost = [this](const std::string& key) {
            ++activeHostCalls;
            keysAsked.push_back(key);
            return activeHost;
        };
        return source;
    }
};

std::int32_t ActiveId(const Channel& channel)
{
    std::int32_t id = -1;
    int count = 0;
    for (const NodePtr& node : channel.nodes) {
        if (node->active) {
            id = node->id;
            ++count;
        }
    }
    return count > 1 ? -2 : id;
}

TEST(StatusBarPoll, AtMostOncePer400MsAndIdleWithoutFifteenFields)
{
    Channel channel;
    SetChannelStarted(channel, "127.0.0.1:2080", "127.0.0.1", 2080);
    AddNode(channel, 1, "10.0.0.1:1080");
    ScriptedLibrary library;
    library.snapshot = "1.0\x08" "2.0";  // the library's answer is cut short
    std::uint32_t now = 10000;
    EXPECT_TRUE(PollChannelSnapshot(channel, "127.0.0.1:2080", now, library.Source(), kLocalIp, 0));
    EXPECT_FALSE(PollChannelSnapshot(channel, "127.0.0.1:2080", now + 399, library.Source(), kLocalIp, 0));
    EXPECT_TRUE(PollChannelSnapshot(channel, "127.0.0.1:2080", now + 400, library.Source(), kLocalIp, 0));
    EXPECT_EQ(library.snapshotCalls, 2);
    EXPECT_EQ(library.activeHostCalls, 0);
    EXPECT_EQ(channel.displayName, "127.0.0.1:2080");
    EXPECT_EQ(channel.snapshot.size(), 2u);
    EXPECT_EQ(ActiveId(channel), -1);

    // Too many fields is as unusable as too few, and the split stops early.
    EXPECT_EQ(SplitSnapshot(std::string(1000, '\x08')).size(), SnapshotFieldCount + 1);
    EXPECT_EQ(SplitSnapshot(Snapshot("a:1", "", "x")).size(), SnapshotFieldCount);
}

// A channel the engine moved off a held port is still known to the library by the key it was
// started with, but applications must be pointed at the port it listens on: the bar names that.
TEST(StatusBarPoll, AMovedChannelIsAskedByItsKeyAndShowsWhereItListens)
{
    struct Case {
        const char* listenHost;
        std::int32_t editedPort;   // what the channel settings hold
        const char* startedKey;    // "" never started
        std::int32_t listeningPort;
        const char* shown;
    };
    const Case cases[] = {
        {"127.0.0.1", 2081, "127.0.0.1:2080", 2081, "127.0.0.1:2081"},
        // An edit not yet restarted: the channel still listens where it was started.
        {"127.0.0.2", 3000, "127.0.0.1:2080", 2080, "127.0.0.1:2080"},
        {"127.0.0.1", 2085, "", 0, "127.0.0.1:2085"},
    };
    for (const Case& c : cases) {
        Channel channel;
        SetChannelListenHost(channel, c.listenHost);
        channel.port = c.editedPort;
        if (c.startedKey[0] != '\0') SetChannelStarted(channel, c.startedKey, "127.0.0.1", c.listeningPort);
        AddNode(channel, 1, "10.0.0.1:1080");
        ScriptedLibrary library;
        library.snapshot = Snapshot("10.0.0.1:1080", "", "socks5://10.0.0.1:1080");
        library.activeHost = "10.0.0.1:1080";
        const std::string key = GetChannelEngineKey(channel);
        PollChannelSnapshot(channel, key, 1000, library.Source(), kLocalIp, 0);
        EXPECT_EQ(channel.displayName, c.shown) << c.startedKey;
        ASSERT_FALSE(library.keysAsked.empty());
        for (const std::string& asked : library.keysAsked) EXPECT_EQ(asked, key) << c.startedKey;
        EXPECT_EQ(ActiveId(channel), 1) << "the tracker still runs under the key " << key;
    }
}

// The library is asked for the active host only when field 9 or 10 changed; the node it names
// is marked, selected and copied, and the others lose their mark.
TEST(StatusBarPoll, TrackerFollowsTheLibrarysNode)
{
    Channel channel;
    NodePtr a = AddNode(channel, 1, "10.0.0.1:1080");
    NodePtr b = AddNode(channel, 2, "10.0.0.2:1080");
    a->active = 1;
    // The exit is already known and placed; the node brings a place and a latency tick of its
    // own. The exit's place must survive the copy, the node's tick must survive the exit.
    channel.activeNode.location.ip = "10.0.0.2";
    channel.activeNode.location.country = "Exitland";
    b->location.country = "Nodeland";
    b->location.testTick = 77;
    ScriptedLibrary library;
    library.snapshot = Snapshot("10.0.0.2:1080", "", "socks5://10.0.0.2:1080");
    library.activeHost = "10.0.0.2:1080";
    std::uint32_t now = 5000;
    for (int poll = 0; poll < 3; ++poll, now += 400) {
        PollChannelSnapshot(channel, "k", now, library.Source(), kLocalIp, 0);
    }
    EXPECT_EQ(library.activeHostCalls, 1);
    EXPECT_EQ(ActiveId(channel), 2);
    EXPECT_EQ(channel.selectedIndex, 1);
    EXPECT_EQ(channel.activeNode.id, 2);
    EXPECT_EQ(channel.activeHostText, "10.0.0.2:1080");
    // Field 9 is an IPv4 address and a port: the exit IP is that address.
    EXPECT_EQ(channel.activeNode.location.ip, "10.0.0.2");
    EXPECT_EQ(b->location.ip, "10.0.0.2");
    EXPECT_EQ(channel.activeNode.location.country, "Exitland");
    EXPECT_EQ(b->location.country, "Exitland");
    EXPECT_EQ(b->location.testTick, 77u);

    // A snapshot older than the library's switch (the active host still differs) changes
    // nothing but what it asked.
    library.snapshot = Snapshot("10.0.0.1:1080", "", "socks5://10.0.0.1:1080");
    PollChannelSnapshot(channel, "k", now, library.Source(), kLocalIp, 0);
    EXPECT_EQ(ActiveId(channel), 2);
}

// A hand choice stays marked for 15 polls while the library still reports the previous node;
// after that the library's report wins. Each channel runs down its own hold.
TEST(StatusBarPoll, HandChoiceHeldPerChannel)
{
    Channel first, second;
    for (Channel* channel : {&first, &second}) {
        AddNode(*channel, 1, "10.0.0.1:1080");
        AddNode(*channel, 2, "10.0.0.2:1080")->active = 1;
    }
    SwitchChannelToNode(first, first.nodes[1], false);
    SwitchChannelToNode(second, second.nodes[1], false);
    ScriptedLibrary library;
    library.snapshot = Snapshot("10.0.0.1:1080", "", "socks5://10.0.0.1:1080");
    library.activeHost = "10.0.0.1:1080";
    std::uint32_t now = 1000;
    // The other channel polls many times: the first channel's hold must not run down with it.
    for (int poll = 0; poll < 40; ++poll) PollChannelSnapshot(second, "k2", now + 400u * poll, library.Source(), kLocalIp, 0);
    EXPECT_EQ(first.activeNodeHold, ActiveNodeHoldPolls);
    EXPECT_EQ(ActiveId(second), 1);

    for (int poll = 1; poll <= ActiveNodeHoldPolls; ++poll, now += 400) {
        PollChannelSnapshot(first, "k1", now, library.Source(), kLocalIp, 0);
        if (poll < ActiveNodeHoldPolls) {
            ASSERT_EQ(ActiveId(first), 2) << "poll " << poll;
        }
    }
    EXPECT_EQ(ActiveId(first), 1);
    EXPECT_EQ(first.pendingActiveNodeId, -1);
}

// A change of the exit alone runs the tracker during a hold: the user's choice stays marked
// until the library reports that very node, which is then taken over.
TEST(StatusBarPoll, HeldChoiceTakenOverWhenTheLibrarySwitches)
{
    Channel channel;
    AddNode(channel, 1, "a.example:1080");
    AddNode(channel, 2, "b.example:1080")->active = 1;
    SwitchChannelToNode(channel, channel.nodes[1], false);
    ScriptedLibrary library;
    library.snapshot = Snapshot("a.example:1080", "9.9.9.9", "socks5://a.example:1080");
    library.activeHost = "a.example:1080";
    PollChannelSnapshot(channel, "k", 1000, library.Source(), kLocalIp, 0);
    EXPECT_EQ(library.activeHostCalls, 1);
    EXPECT_EQ(ActiveId(channel), 2);
    EXPECT_EQ(channel.activeNode.id, 2) << "the library's old node is not taken over during the hold";
    EXPECT_EQ(channel.pendingActiveNodeId, 2);
    EXPECT_EQ(channel.activeNode.location.ip, "9.9.9.9");

    library.snapshot = Snapshot("b.example:1080", "8.8.8.8", "socks5://b.example:1080");
    library.activeHost = "b.example:1080";
    PollChannelSnapshot(channel, "k", 1400, library.Source(), kLocalIp, 0);
    EXPECT_EQ(ActiveId(channel), 2);
    EXPECT_EQ(channel.activeNode.id, 2);
    EXPECT_EQ(channel.selectedIndex, 1);
    EXPECT_EQ(channel.pendingActiveNodeId, -1);
    EXPECT_EQ(channel.activeNode.location.ip, "8.8.8.8");
}

// Where the exit IP comes from: field 9's address, else field 10 unless it is the local IP; an
// empty field 10 never wipes a known exit.
TEST(StatusBarPoll, ExitIpSources)
{
    struct Case {
        const char* host;
        const char* exitField;
        const char* wantExit;
    };
    const Case cases[] = {
        {"10.0.0.7:443", "", "10.0.0.7"},
        {"10.0.0.7:443", kLocalIp, "10.0.0.7"},
        {"proxy.example:443", "8.8.8.8", "8.8.8.8"},
        {"proxy.example:443", kLocalIp, ""},
        {"[::1]:443", "", ""},
        {"300.1.1.1:443", "", ""},
    };
    for (const Case& c : cases) {
        Channel channel;
        AddNode(channel, 1, c.host);
        ScriptedLibrary library;
        library.snapshot = Snapshot(c.host, c.exitField, std::string("socks5://") + c.host);
        library.activeHost = c.host;
        PollChannelSnapshot(channel, "k", 1000, library.Source(), kLocalIp, 0);
        EXPECT_EQ(ActiveId(channel), 1) << c.host;
        EXPECT_EQ(channel.activeNode.location.ip, c.wantExit) << c.host << " / " << c.exitField;
    }
}

TEST(StatusBarText, PeakSpeedAndFilledTexts)
{
    const std::string notMeasured = std::string(GetText(126)) + "Mb/s";
    const struct {
        const char* field;
        std::string shown;
    } peaks[] = {{"1234567", "12345Mb/s"}, {"5.2000", "5.200Mb/s"}, {"12345", notMeasured},
                 {"1", notMeasured},       {"", notMeasured}};
    for (const auto& c : peaks) EXPECT_EQ(PeakSpeedText(c.field), c.shown) << c.field;

    EXPECT_EQ(FillText("latency %sms", "120"), "latency 120ms");
    EXPECT_EQ(FillText("a %s b %s", "%s"), "a %s b %s");
    EXPECT_EQ(FillText("%s", std::string(259, 'x')).size(), 259u);
    EXPECT_EQ(FillText("%s", std::string(260, 'x')), "");
    EXPECT_EQ(FillText(nullptr, "x"), "");
}

std::uint32_t barNow = 0;
std::uint32_t BarClock() { return barNow; }

// Vertices drawn in the style's check-mark colour: the arrows of the traffic fields that
// changed since the previous poll.
int CheckMarkVertices()
{
    ImU32 colour = ImGui::GetColorU32(ImGuiCol_CheckMark);
    int count = 0;
    ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) count += v.col == colour;
    }
    return count;
}

// Every traffic field changed against `Snapshot`'s, the connection reported good.
std::string AllFieldsChanged()
{
    std::vector<std::string> f(15, "7");
    f[4] = "true";
    std::string text;
    for (std::size_t i = 0; i < f.size(); ++i) text += (i ? "\x08" : "") + f[i];
    return text;
}

// Solid fills (not text) drawn in `colour`.
int FilledVertices(ImU32 colour)
{
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    int count = 0;
    ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) count += v.col == colour && v.uv.x == white.x && v.uv.y == white.y;
    }
    return count;
}

// The bar of a 1000 by 300 pane, drawn against the engine double on the bar's own clock.
class StatusBarDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        EngineBinding* engine = GetEngine();
        ASSERT_NE(engine, nullptr);
        client = std::make_unique<EngineDoubleClient>(engine->module);
        ASSERT_TRUE(client->Ready());
        client->Reset();
        client->SetDefaultAnswer("GoGetLocalIP", kLocalIp);
        SetShellClock(&BarClock);
    }

    void TearDown() override
    {
        SetShellClock(nullptr);
        if (client) client->Reset();
    }

    // One frame 400 ms after the last, so that the bar asks the library again; `inPane` runs
    // inside the pane after the bar.
    void DrawFrame(TabPane& pane, Channel& channel, StatusBarView& view,
                   const std::function<void()>& inPane = nullptr)
    {
        barNow += 400;
        ui.Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1000, 300));
            ImGui::Begin("pane");
            pane.Window = ImGui::GetCurrentWindow();
            DrawChannelStatusBar(app, &pane, channel, "127.0.0.1:2080", view);
            if (inPane) inPane();
            ImGui::End();
        });
    }

    // The check-mark-coloured vertices (the highlighted arrows) after the library answered
    // `first`, then `second`.
    int DrawBarTwice(Channel& channel, const std::string& first, const std::string& second)
    {
        TabPane pane;
        StatusBarView view;
        view.shownListEmpty = false;
        int count = 0;
        for (const std::string* text : {&first, &second}) {
            client->SetDefaultAnswer("GoTunnelSnapshot", *text);
            DrawFrame(pane, channel, view);
            count = CheckMarkVertices();
        }
        return count;
    }

    std::unique_ptr<EngineDoubleClient> client;
    HeadlessImGui ui;
    AppWindow app;
};

// An unchanged traffic field draws its arrow in the disabled colour: one changed field gives a
// quarter of the highlighted arrows of four.
TEST_F(StatusBarDraw, ChangedTrafficArrowsOnly)
{
    Channel still, one, all;
    std::string base = Snapshot("10.0.0.1:1080", "", "socks5://10.0.0.1:1080");
    std::string downChanged = Snapshot("10.0.0.1:1080", "", "socks5://10.0.0.1:1080", "9.99");
    const std::string allChanged = AllFieldsChanged();

    EXPECT_EQ(DrawBarTwice(still, base, base), 0);
    int oneArrow = DrawBarTwice(one, base, downChanged);
    int fourArrows = DrawBarTwice(all, base, allChanged);
    EXPECT_GT(oneArrow, 0);
    EXPECT_EQ(fourArrows, 4 * oneArrow);
    EXPECT_EQ(one.snapshot[0], "9.99");
    EXPECT_EQ(one.lastSnapshot[0], "1.00");

    // A broken answer hides the traffic; the bar still draws the address and the route.
    Channel broken;
    SetChannelListenHost(broken, "127.0.0.1");
    broken.port = 2080;
    EXPECT_EQ(DrawBarTwice(broken, "", "x"), 0);
    EXPECT_EQ(broken.displayName, "127.0.0.1:2080");
}

// The traffic arrows stand in the bar's line, whatever the frame height the pane's style gives
// (the program's is 35 pixels whatever the font): none reaches out of the bar.
TEST_F(StatusBarDraw, TrafficArrowsStandInTheBar)
{
    const std::string before = Snapshot("10.0.0.1:1080", "", "socks5://10.0.0.1:1080");
    const std::string changed = AllFieldsChanged();
    for (const float framePadding : {0.0f, 3.0f, (35.0f - 13.0f) / 2.0f}) {
        Channel channel;
        TabPane pane;
        StatusBarView view;
        view.shownListEmpty = false;
        const ImGuiWindow* bar = nullptr;
        for (const std::string* text : {&before, &changed}) {
            client->SetDefaultAnswer("GoTunnelSnapshot", *text);
            ImGui::GetStyle().FramePadding = ImVec2(1.0f, framePadding);
            DrawFrame(pane, channel, view, [&] {
                for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
                    if (window->ParentWindow == pane.Window && std::strstr(window->Name, "statusbar") != nullptr) bar = window;
            });
        }
        ASSERT_NE(bar, nullptr);
        const ImU32 colour = ImGui::GetColorU32(ImGuiCol_CheckMark);
        float top = 1e9f, bottom = -1e9f;
        for (const ImDrawVert& v : bar->DrawList->VtxBuffer) {
            if (v.col != colour) continue;
            top = std::min(top, v.pos.y);
            bottom = std::max(bottom, v.pos.y);
        }
        ASSERT_LT(top, bottom) << "no arrow drawn with a frame padding of " << framePadding;
        EXPECT_GE(top, bar->Pos.y) << "frame padding " << framePadding;
        EXPECT_LE(bottom, bar->Pos.y + bar->Size.y) << "frame padding " << framePadding;
    }
    ImGui::GetStyle().FramePadding = ImVec2(4.0f, 3.0f);
}

// A connection that does not work shows its warning sign before the text over a non-empty
// table, also without the sign's image (the program carries none): a filled shape in the
// warning's colour, none over an empty table.
TEST_F(StatusBarDraw, ConnectionWarningShowsItsSign)
{
    std::string poor = Snapshot("10.0.0.1:1080", "", "socks5://10.0.0.1:1080");
    poor.replace(poor.find("\x08true\x08"), 5, "\x08" "false");
    for (const bool empty : {false, true}) {
        Channel channel;
        TabPane pane;
        StatusBarView view;
        view.shownListEmpty = empty;
        client->SetDefaultAnswer("GoTunnelSnapshot", poor);
        int filled = 0;
        for (int frame = 0; frame < 2; ++frame) {
            DrawFrame(pane, channel, view);
            ImVec4 warning = ImGui::GetStyleColorVec4(ImGuiCol_Text);
            warning.w *= 0.8f;
            filled = FilledVertices(ImGui::GetColorU32(warning * ImVec4(1.0f, 0.0f, 0.0f, 0.9f)));
        }
        ASSERT_EQ(channel.snapshot.size(), 15u);
        ASSERT_EQ(channel.snapshot[4], "false");
        if (empty) EXPECT_EQ(filled, 0) << "no sign over an empty table";
        else EXPECT_GE(filled, 3) << "the sign over a table with rows";
    }
}


// A field's tooltip is the bar's only while nothing stands over the bar: a menu opened over it
// (the table's context menu reaches down over the bar in a low window) keeps the pointer's
// rest on one of its items from raising the field's tooltip over the menu.
TEST_F(StatusBarDraw, FieldTooltipOnlyWhereTheBarIsUncovered)
{
    LoadLanguage(1);  // the tooltips' texts
    const std::string answer = Snapshot("10.0.0.1:1080", "", "socks5://10.0.0.1:1080");
    for (const bool covered : {false, true}) {
        Channel channel;
        TabPane pane;
        StatusBarView view;
        view.shownListEmpty = false;
        client->SetDefaultAnswer("GoTunnelSnapshot", answer);
        ImRect bar;
        const auto draw = [&] {
            for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
                if (window->ParentWindow == pane.Window && std::strstr(window->Name, "statusbar") != nullptr)
                    bar = window->Rect();
            if (!covered || bar.GetWidth() <= 0.0f) return;
            if (!ImGui::IsPopupOpen("menu")) ImGui::OpenPopup("menu");
            ImGui::SetNextWindowPos(ImVec2(bar.Min.x, bar.Min.y - 80.0f));
            ImGui::SetNextWindowSize(ImVec2(300.0f, 120.0f));
            if (ImGui::BeginPopup("menu")) {
                ImGui::Selectable("item");
                ImGui::EndPopup();
            }
        };
        DrawFrame(pane, channel, view, draw);
        DrawFrame(pane, channel, view, draw);
        ASSERT_GT(bar.GetWidth(), 0.0f);
        // On the channel's address, the bar's first field.
        ui.MoveMouse(ImVec2(bar.Min.x + 20.0f, bar.GetCenter().y));
        bool shown = false;
        for (int frame = 0; frame < 4; ++frame) {
            DrawFrame(pane, channel, view, draw);
            const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
            shown = shown || (tip != nullptr && tip->Active);
        }
        EXPECT_EQ(shown, !covered) << (covered ? "a tooltip over the menu" : "no tooltip on the uncovered bar");
        ui.MoveMouse(ImVec2(-100.0f, -100.0f));
        DrawFrame(pane, channel, view);
    }
}

}  // namespace
