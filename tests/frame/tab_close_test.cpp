// Closing tabs: a tab's own close, the title bar's close of a tab group and of the whole main
// window, a closed pane kept for reuse in a split, and a channel whose batch test still runs.
#include <chrono>
#include <thread>

#include "engine/job_dispatcher.h"
#include "shell/channel_release.h"
#include "shell/title_bar.h"
#include "tests/frame/frame_fixture.h"

namespace {

using TabCloseTest = FrameTest;

// Tabs are closed with a middle click on the hovered tab, as with its close button.
TEST_F(TabCloseTest, ClosingATabReleasesItsChannelAndKeepsTheOthersInPlace)
{
    StoreChannels(3);
    Frame(3);
    const std::int32_t closedChannel = Pane(1).ChannelId;
    ImGuiWindow* lastWindow = Pane(2).Window;
    app->SetCurrentPaneName(Pane(1).WindowName);
    Click(TabCentre(Pane(1)), ImGuiMouseButton_Middle);
    Frame(2);

    ASSERT_EQ(GetPaneList().size(), 3u) << "closed panes stay in the list";
    EXPECT_FALSE(Pane(1).Open);
    EXPECT_TRUE(Pane(1).Released);
    EXPECT_EQ(Pane(1).View, nullptr);
    EXPECT_EQ(PaneNode(&Pane(1)), nullptr);
    EXPECT_EQ(FindChannel(closedChannel), nullptr);
    // The neighbour after it takes the focus; the last pane keeps its index and its window.
    EXPECT_EQ(app->GetCurrentPaneName(), Pane(2).WindowName);
    EXPECT_EQ(Pane(2).Window, lastWindow);
    EXPECT_EQ(PaneIndex(&Pane(2)), 2);
    EXPECT_EQ(StripTitles(Pane(0)), (std::vector<std::string>{"127.0.0.1:2080", "127.0.0.1:2082"}));
    EXPECT_TRUE(IsPaneSelectedTab(&Pane(2)));
    EXPECT_NE(FindChannel(Pane(0).ChannelId), nullptr);
    EXPECT_NE(FindChannel(Pane(2).ChannelId), nullptr);
}

TEST_F(TabCloseTest, TitleBarCloseOfTheOnlyGroupClosesTheProgram)
{
    StoreChannels(2);
    Frame(3);
    CloseTab(*app, &Pane(0), false);
    for (TabPane& pane : GetPaneList()) EXPECT_FALSE(pane.Open);
    EXPECT_TRUE(app->IsQuitting());
    EXPECT_EQ(app->Hwnd, nullptr) << "the main window was closed";
}

TEST_F(TabCloseTest, ClosingWhileATabIsDraggedDoesNothing)
{
    StoreChannels(2);
    Frame(3);
    MoveMouse(TabCentre(Pane(0)));
    Frame();
    Button(ImGuiMouseButton_Left, true);
    Frame();
    MoveMouse(TabCentre(Pane(0)) + ImVec2(60.0f, 0.0f));
    Frame(2);
    ASSERT_TRUE(Dock::IsTabDragActive());
    CloseTab(*app, &Pane(0), true);
    EXPECT_TRUE(Pane(0).Open);
    EXPECT_TRUE(Pane(1).Open);
    EXPECT_EQ(app->ClosedPane, nullptr);
    Button(ImGuiMouseButton_Left, false);
    Frame(4);
}

// The only tab of a split part: its pane stays in the list, closed, and a tab opened into that
// part takes it again under a new title.
TEST_F(TabCloseTest, OnlyTabOfASplitPartIsKeptAndReopened)
{
    // A closed last pane of the list is always removed: the kept one sits in the middle.
    StoreChannels(3);
    Frame(3);
    ImGuiID mainSpace = PaneNode(&Pane(0))->Id;
    ImGuiID left = 0, right = 0;
    Dock::BuilderSplitNode(mainSpace, ImGuiDir_Left, 0.5f, &left, &right);
    Dock::BuilderDockPane(0, left);
    Dock::BuilderDockPane(1, right);
    Dock::BuilderDockPane(2, left);
    Frame(3);
    ASSERT_NE(PaneNode(&Pane(1)), nullptr);
    ASSERT_EQ(PaneNode(&Pane(1))->Id, right);
    ASSERT_TRUE(app->IsPaneInSplitLayout(&Pane(1)));
    ImGuiWindow* window = Pane(1).Window;

    Click(TabCentre(Pane(1)), ImGuiMouseButton_Middle);
    Frame(2);
    EXPECT_FALSE(Pane(1).Open);
    EXPECT_EQ(Pane(1).DockId, right) << "kept in its part";
    EXPECT_EQ(Pane(1).View, nullptr);
    EXPECT_TRUE(GetChannelMap().Find(Pane(1).ChannelId) == nullptr);
    EXPECT_NE(Dock::FindNode(right), nullptr);

    const int counter = app->TabCounter;
    TabOpenRequest request;
    request.TargetWindow = window;
    request.Kind = 0;
    OpenTab(*app, request);
    ASSERT_EQ(GetPaneList().size(), 3u) << "no new pane";
    EXPECT_TRUE(Pane(1).Open);
    EXPECT_EQ(Pane(1).Title, "A" + std::to_string(counter));
    EXPECT_EQ(Pane(1).WindowName, "###corvo_tab" + std::to_string(counter + 1));
    Frame(3);
    ASSERT_NE(PaneNode(&Pane(1)), nullptr);
    EXPECT_EQ(PaneNode(&Pane(1))->Id, right);
    EXPECT_EQ(Dock::GetTabCount(PaneNode(&Pane(1))), 1);
}

// A batch test walks the channel's node list on a job thread. Closing the tab asks the batch
// to stop and leaves the channel and its nodes alone until the batch has ended.
TEST_F(TabCloseTest, ClosingATabWhileItsBatchRunsWaitsForTheBatch)
{
    StoreChannels(2);
    ChannelPtr channel = GetChannelMap().Snapshot()[1];
    for (int i = 0; i < 3; ++i) {
        auto node = std::make_shared<ProxyNode>();
        node->link = "vmess://node" + std::to_string(i);
        channel->nodes.push_back(node);
    }
    Frame(3);
    engine->Hold("GoTestlatency", true);
    GetShellJobQueue().EnqueueJob(LatencyBatchJob, std::string(), std::to_string(channel->id), 0, 0,
                                  reinterpret_cast<std::uintptr_t>(&channel->nodes), std::string());
    // A job is due once a tick has passed since it was queued.
    for (int i = 0; i < 100 && !IsBatchRunningOn(channel->id); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Frame();
    }
    ASSERT_TRUE(engine->WaitForCalls("GoTestlatency", 1));
    ASSERT_TRUE(IsBatchRunningOn(channel->id));

    Click(TabCentre(Pane(1)), ImGuiMouseButton_Middle);
    Frame(2);
    EXPECT_FALSE(Pane(1).Open);
    EXPECT_EQ(GetSettings().FinishedTestCount.load(), kBatchStopValue) << "the batch was told to stop";
    EXPECT_EQ(FindChannel(channel->id), channel) << "released only after the batch";
    EXPECT_EQ(channel->nodes.size(), 3u);
    EXPECT_EQ(WaitingChannelCount(), 1u);

    engine->Hold("GoTestlatency", false);
    for (int i = 0; i < 100 && IsBatchRunningOn(channel->id); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(IsBatchRunningOn(channel->id));
    Frame();
    EXPECT_EQ(FindChannel(channel->id), nullptr);
    EXPECT_TRUE(channel->nodes.empty());
    EXPECT_EQ(WaitingChannelCount(), 0u);
    EXPECT_EQ(engine->CallsNamed("GoTestlatency").size(), 1u) << "the batch stopped after the node under way";
}

}  // namespace
