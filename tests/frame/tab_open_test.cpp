// Opening channel tabs: the first frame, the add button's requests, titles and numbering,
// reopening a kept pane, and a failed port look-up.
#include <set>

#include "shell/title_bar.h"
#include "tests/frame/frame_fixture.h"

namespace {

using TabOpenTest = FrameTest;

TEST_F(TabOpenTest, FirstFrameOpensOnePanePerStoredChannel)
{
    StoreChannels(3);
    Frame(3);
    ASSERT_EQ(GetPaneList().size(), 3u);
    std::set<std::string> names;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Pane(i).Kind, 3);
        EXPECT_EQ(Pane(i).Ordinal, static_cast<int>(i));
        EXPECT_NE(FindChannel(Pane(i).ChannelId), nullptr);
        EXPECT_NE(Pane(i).View, nullptr);
        names.insert(Pane(i).WindowName);
    }
    EXPECT_EQ(names.size(), 3u);
    // All three are tabs of the main dock space, in list order, the last one in front.
    EXPECT_EQ(StripTitles(Pane(0)), (std::vector<std::string>{"127.0.0.1:2080", "127.0.0.1:2081", "127.0.0.1:2082"}));
    EXPECT_TRUE(IsPaneSelectedTab(&Pane(2)));
    EXPECT_EQ(app->GetCurrentPaneName(), Pane(2).WindowName);
    // No channel was made for them.
    EXPECT_TRUE(engine->CallsNamed("GoGetPort").empty());
}

TEST_F(TabOpenTest, FirstFrameWithoutChannelsMakesOneOnAFreePort)
{
    engine->SetDefaultAnswer("GoGetPort", "2093");
    Frame(2);
    ASSERT_EQ(GetPaneList().size(), 1u);
    const TabPane& pane = Pane(0);
    EXPECT_EQ(pane.Kind, 3);
    EXPECT_EQ(pane.Title, "127.0.0.1:2093");
    ChannelPtr channel = FindChannel(pane.ChannelId);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(GetChannelKey(*channel), "127.0.0.1:2093");
    const std::vector<DoubleCall> calls = engine->CallsNamed("GoGetPort");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"127.0.0.1", "2080"}));
}

// The engine answers -1 when it finds no free port: no channel "127.0.0.1:-1" is made, the
// user is told, and a window without tabs still gets one to show it in.
TEST_F(TabOpenTest, NoFreePortRefusesTheChannelWithAMessage)
{
    engine->SetDefaultAnswer("GoGetPort", "-1");
    Frame(2);
    ASSERT_EQ(GetPaneList().size(), 1u);
    EXPECT_EQ(Pane(0).Kind, 2);
    EXPECT_EQ(Pane(0).ChannelId, 0);
    EXPECT_EQ(Pane(0).View, nullptr);
    EXPECT_TRUE(GetChannelMap().Empty());
    EXPECT_STREQ(app->ToastText, NoFreePortMessage);

    // With a tab present, the add button's request opens nothing at all.
    QueueAddRequest(Pane(0));
    Frame(2);
    EXPECT_EQ(GetPaneList().size(), 1u);
    EXPECT_TRUE(GetChannelMap().Empty());
    for (const ChannelPtr& channel : GetChannelMap().Snapshot()) EXPECT_EQ(GetChannelKey(*channel).find(":-1"), std::string::npos);
}

// Two add requests in a row: each tab gets a window name of its own, so both windows exist
// and both show as tabs.
TEST_F(TabOpenTest, ConsecutiveNewTabsGetUniqueWindowNames)
{
    StoreChannels(1);
    Frame(2);
    int port = 3000;
    for (int round = 0; round < 2; ++round) {
        engine->ScriptAnswer("GoGetPort", std::to_string(port++));
        QueueAddRequest(Pane(0));
        Frame(2);
    }
    ASSERT_EQ(GetPaneList().size(), 3u);
    EXPECT_NE(Pane(1).WindowName, Pane(2).WindowName);
    EXPECT_NE(Pane(0).WindowName, Pane(1).WindowName);
    EXPECT_NE(Pane(1).Window, Pane(2).Window);
    EXPECT_EQ(StripTitles(Pane(0)), (std::vector<std::string>{"127.0.0.1:2080", "127.0.0.1:3000", "127.0.0.1:3001"}));
    // The new channel panes are numbered after the channels before them.
    EXPECT_EQ(Pane(1).Ordinal, 1);
    EXPECT_EQ(Pane(2).Ordinal, 2);
}

TEST_F(TabOpenTest, AddButtonOpensOneChannelTabPerPress)
{
    StoreChannels(1);
    Frame(3);
    DockNode* node = PaneNode(&Pane(0));
    ASSERT_NE(node, nullptr);
    // The button's glyph box lies 20 pixels after the tabs (plus the icon's 35), shifted left
    // by the title bar inset, as the title bar places it.
    const float squareLeft = node->Pos.x + 35.0f + Dock::GetWidthAllTabs(node) + AddButtonGap;
    const ImVec2 glyph(squareLeft + app->TitleButtonSize - 2.0f * app->TitleBarInset - 16.0f,
                       node->Pos.y + TitleButtonSpacing / 2.0f + 1.0f);
    engine->SetDefaultAnswer("GoGetPort", "4000");
    MoveMouse(glyph + ImVec2(13.0f, 13.0f));
    Frame();
    Button(ImGuiMouseButton_Left, true);
    Frame();
    EXPECT_EQ(QueuedRequests(), 1u);
    // Held down over several frames: still one press.
    Frame(3);
    Button(ImGuiMouseButton_Left, false);
    Frame(2);
    EXPECT_EQ(QueuedRequests(), 0u);
    ASSERT_EQ(GetPaneList().size(), 2u);
    EXPECT_EQ(Pane(1).Title, "127.0.0.1:4000");
    EXPECT_EQ(StripTitles(Pane(0)), (std::vector<std::string>{"127.0.0.1:2080", "127.0.0.1:4000"}));
}

TEST_F(TabOpenTest, NextPaneTitleCountsPastEveryNumberedTitle)
{
    struct Case {
        std::vector<std::string> titles;
        int counter;
        std::string expected;
    };
    const std::string base = GetText(187, true);
    const Case cases[] = {
        {{}, 0, base + "-1"},
        {{base + "-3", "x-12", "a-b", "7"}, 2, base + "-13"},
        {{"a-5"}, 9, base + "-10"},
        {{"a-", "-", "a-1x", "a-99999999999"}, 0, base + "-1"},
        {{"a-4-2"}, 0, base + "-3"},
    };
    for (const Case& c : cases) {
        GetPaneList().Clear();
        for (const std::string& title : c.titles) GetPaneList().Add().Title = title;
        app->TabCounter = c.counter;
        EXPECT_EQ(NextPaneTitle(*app), c.expected) << c.titles.size() << " titles, counter " << c.counter;
    }
}

TEST_F(TabOpenTest, PlainPanesTakeTheRequestTitleOrTheNextFreeOne)
{
    TabOpenRequest request;
    request.Kind = 5;
    OpenTab(*app, request);
    request.Title = "info";
    OpenTab(*app, request);
    ASSERT_EQ(GetPaneList().size(), 2u);
    EXPECT_EQ(Pane(0).Title, std::string(GetText(187, true)) + "-1");
    EXPECT_EQ(Pane(0).View, nullptr);
    EXPECT_EQ(Pane(1).Title, "info");
    EXPECT_NE(Pane(0).WindowName, Pane(1).WindowName);
    EXPECT_EQ(app->PaneToActivate, &Pane(1));

    // Deferred: only queued, with the target's pane as the source.
    TabOpenRequest deferred;
    deferred.Deferred = true;
    deferred.Kind = 5;
    OpenTab(*app, deferred);
    EXPECT_EQ(GetPaneList().size(), 2u);
    EXPECT_EQ(QueuedRequests(), 1u);
}

TEST_F(TabOpenTest, SelectPaneByKindNeverChoosesTheFirstPane)
{
    for (int kind : {4, 3, 4, 3}) GetPaneList().Add().Kind = kind;
    EXPECT_TRUE(SelectPaneByKind(*app, 4));
    EXPECT_EQ(app->PaneToActivate, &Pane(2));
    GetPaneList().Clear();
    for (int kind : {4, 3}) GetPaneList().Add().Kind = kind;
    app->PaneToActivate = nullptr;
    EXPECT_FALSE(SelectPaneByKind(*app, 4));
    EXPECT_EQ(app->PaneToActivate, nullptr);
}

TEST_F(TabOpenTest, RequestWithAnEventSinkIsDiscarded)
{
    StoreChannels(1);
    Frame(2);
    TabOpenRequest request;
    request.EventSink = app.get();
    request.Kind = 5;
    {
        std::lock_guard<std::mutex> lock(app->TabRequestMutex);
        app->TabRequestQueue.push_back(request);
    }
    Frame(2);
    EXPECT_EQ(GetPaneList().size(), 1u);
    EXPECT_EQ(QueuedRequests(), 0u);
}

}  // namespace
