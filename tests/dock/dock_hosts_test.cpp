// Torn-off windows: dragging a whole floating window, the interface space over every host,
// each host's share of the rendered frame, and a host closed by the system.
#include <algorithm>

#include <gtest/gtest.h>

#include "tests/dock/dock_fixture.h"

namespace {

// Drives the dock layer with simulated pointer drags and checks which native host owns a pane,
// when hosts are created and destroyed, and how a rendered frame is divided between them. Tests
// start with panes 0, 1 and 2 tabbed in the main strip; the helpers tear pane 2 off into host 77
// and can add pane 1 to it. The recording provider numbers hosts from 77, so an expected id
// depends on how many were granted before. Splitting takes lists out of the main draw data, so
// totals to compare with are read beforehand.
struct HostFixture : ::testing::Test {
    DockFixture f;
    RecordingHosts hosts;
    void SetUp() override {
        Dock::SetHostProvider(&hosts);
        f.panes = {0, 1, 2};
        f.Frame(2);
    }
    // hosts is declared after f and so is destroyed before it. The provider pointer is cleared
    // here, while both still exist, so the dock context never holds a pointer to a dead provider.
    void TearDown() override { Dock::SetHostProvider(nullptr); }
    // Tears pane 2 (the third tab) off to the right of the main window: host 77.
    void TearOffThird() {
        // With the strip starting at x 35 and tabs 180 wide, the third tab's centre is 35 + 360 +
        // 90 = 485. The drop at x 1500 is past the main window's right edge at 1280.
        f.Drag(ImVec2(35 + 180 * 2 + 90, 17), ImVec2(1500, 300));
        // A failed ASSERT leaves just this helper, not the test that called it, so a test goes on
        // after a failed tear-off.
        ASSERT_EQ(Dock::GetPaneHost(2), 77u);
        f.Frame();
    }
    // Pane 1 joins torn-off pane 2 and is the visible tab of that window; its rectangle.
    ImRect TornOffWithTwoPanes() {
        TearOffThird();
        DockNode* root = Dock::GetPaneNode(2);
        // Picks up the second tab at its centre, x 305, and drops it 60 pixels right of the centre
        // of pane 2's tab, which is still on that window's strip.
        f.Drag(ImVec2(35 + 180 + 90, 17), Dock::GetTabRect(2).GetCenter() + ImVec2(60, 0));
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void and this one
        // returns a rectangle.
        EXPECT_EQ(Dock::GetPaneNode(1), root);
        EXPECT_EQ(Dock::GetSelectedPane(root), 1);
        return root->Rect();
    }
    // Lists are matched by address: the split hands over the same ImDrawList objects, so a pane's
    // own DrawList pointer can be looked up on either side.
    static bool Holds(const ImDrawData& data, const ImDrawList* list) {
        return std::find(data.CmdLists.begin(), data.CmdLists.end(), list) != data.CmdLists.end();
    }
};

TEST_F(HostFixture, AWholeWindowFollowsThePointerAndLetsItThrough) {
    TearOffThird();
    DockNode* root = Dock::GetPaneNode(2);
    const ImVec2 start = root->Pos;
    // Taken once before the press, because the tab moves along with its window during the drag.
    const ImVec2 tab = Dock::GetTabRect(2).GetCenter();
    f.MoveMouse(tab);
    f.Frame();
    f.Button(true);
    f.Frame();
    // Two moves with a frame after each, staying in the drag with the button down. Both offsets
    // count from the press point, so the window ends 80 left and 60 down, not 120 and 90.
    f.MoveMouse(tab + ImVec2(-40, 30));
    f.Frame();
    f.MoveMouse(tab + ImVec2(-80, 60));
    f.Frame();
    ASSERT_TRUE(Dock::IsTabDragActive());
    EXPECT_TRUE(Dock::GetTabDrag().MovesWindow);
    EXPECT_EQ(root->Pos.x, start.x - 80.0f) << "the window is where the pointer holds it";
    EXPECT_EQ(root->Pos.y, start.y + 60.0f);
    EXPECT_TRUE(Dock::IsHostDragged(77));
    EXPECT_FALSE(Dock::IsHostDragged(DockFixture::kMainHost));
    // Without mouse inputs the carried window is skipped by hover tests, so whatever lies under
    // the pointer can be found as a drop target.
    EXPECT_TRUE(Dock::GetPaneWindow(2)->Flags & ImGuiWindowFlags_NoMouseInputs);
    EXPECT_EQ(Dock::GetTabDrag().TargetNode, 0u) << "its own strip is no target";
    f.Button(false);
    f.Frame();
    EXPECT_FALSE(Dock::IsHostDragged(77));
    EXPECT_EQ(Dock::GetLastDrop().Kind, DockDropKind::TearOff);
    EXPECT_EQ(Dock::GetPaneNode(2), root);
    EXPECT_EQ(Dock::GetPaneHost(2), 77u) << "still outside the main window: same host";
    EXPECT_TRUE(hosts.destroyed.empty());
    // The window's flags come from its Begin call, so the check follows one more frame after the
    // release.
    f.Frame();
    EXPECT_FALSE(Dock::GetPaneWindow(2)->Flags & ImGuiWindowFlags_NoMouseInputs);

    // Dragged back by its tab onto the main strip, it docks there and its host goes.
    f.Drag(Dock::GetTabRect(2).GetCenter(), ImVec2(35 + 180 * 1 + 20, 17));
    EXPECT_EQ(Dock::GetLastDrop().Kind, DockDropKind::Move);
    // The drop at x 235 is 20 pixels into the second tab, which spans 215 to 395, so pane 2 goes
    // in ahead of pane 1.
    EXPECT_EQ(Dock::FindNode(f.MainSpace())->Tabs, (std::vector<DockPaneId>{0, 2, 1}));
    EXPECT_EQ(hosts.destroyed, (std::vector<DockHostId>{77}));
    EXPECT_TRUE(Dock::GetExtraHosts().empty());
}

TEST_F(HostFixture, AFloatingWindowDraggedOutWithItsHostRefusedGoesBack) {
    // Takes pane 1 out of the strip into a floating window that lies wholly inside the main window
    // and so needs no host of its own.
    Dock::MakeFloatingRoot(1, ImRect(ImVec2(400, 200), ImVec2(800, 500)), DockFixture::kMainHost);
    f.Frame();
    DockNode* root = Dock::GetPaneNode(1);
    ASSERT_TRUE(root && root->IsFloatingRoot());
    ASSERT_EQ(Dock::GetPaneHost(1), DockFixture::kMainHost);
    const ImVec2 start = root->Pos;
    // From here CreateHost returns 0, which stands for no host.
    hosts.refuse = true;
    f.Drag(Dock::GetTabRect(1).GetCenter(), ImVec2(1500, 300));
    EXPECT_EQ(Dock::GetLastDrop().Kind, DockDropKind::TearOffRefused);
    // The same node survives the refusal, so pointers to the root stay good and its position is
    // simply put back.
    EXPECT_EQ(Dock::GetPaneNode(1), root);
    EXPECT_EQ(root->Pos.x, start.x);
    EXPECT_EQ(root->Pos.y, start.y);
    EXPECT_EQ(Dock::GetPaneHost(1), DockFixture::kMainHost);
    // Allowed, the same drag gives it a host of its own.
    hosts.refuse = false;
    f.Drag(Dock::GetTabRect(1).GetCenter(), ImVec2(1500, 300));
    // The refused request returned before the counter moved on, so the first granted host is still
    // 77.
    EXPECT_EQ(Dock::GetPaneHost(1), 77u);
    EXPECT_EQ(Dock::GetExtraHosts(), (std::vector<DockHostId>{77}));
}

TEST_F(HostFixture, EachHostRendersItsOwnWindows) {
    TearOffThird();
    const ImRect hostRect = Dock::GetHostRect(77);
    // Guards the checks below: they mean something only if the host reaches past the main window's
    // right edge.
    ASSERT_GT(hostRect.Max.x, 1280.0f);
    // Inside the torn-off pane a tooltip opens; it belongs to the pane's host.
    ImGuiWindow* tooltip = nullptr;
    f.insidePane = [&](DockPaneId pane) {
        ImGui::TextUnformatted("contents");
        if (pane != 2) return;
        // 60 pixels down clears the 35 pixel strip, which puts the tooltip over the pane's
        // contents.
        ImGui::SetNextWindowPos(Dock::GetPaneNode(2)->Pos + ImVec2(20, 60));
        ImGui::BeginTooltip();
        ImGui::TextUnformatted("tip");
        // Must be read between BeginTooltip and EndTooltip, while the tooltip is the current
        // window.
        tooltip = ImGui::GetCurrentWindow();
        ImGui::EndTooltip();
    };
    f.Frame(2);  // a tooltip stays hidden in the frame it first appears
    ASSERT_TRUE(tooltip);

    // The interface space reaches over the host; the work area stays the main window's.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    EXPECT_GE(viewport->Pos.x + viewport->Size.x, hostRect.Max.x);
    EXPECT_EQ(viewport->WorkPos.x, 0.0f);
    EXPECT_EQ(viewport->WorkSize.x, 1280.0f);

    ImDrawData* main = ImGui::GetDrawData();
    const ImDrawList* paneList = Dock::GetPaneWindow(2)->DrawList;
    const ImDrawList* dockedList = Dock::GetPaneWindow(Dock::GetSelectedPane(Dock::FindNode(f.MainSpace())))->DrawList;
    // Nothing of the torn-off window was clipped away: its text is there, right of the main window.
    ASSERT_GT(paneList->CmdBuffer.Size, 0);
    // ClipRect holds left, top, right and bottom in x, y, z and w, so z is the right edge of the
    // clip.
    EXPECT_GE(paneList->CmdBuffer[0].ClipRect.z, hostRect.Max.x);
    EXPECT_GT(paneList->VtxBuffer.Size, 0);

    // Read before the split, which lowers the main total by what it moves to other hosts.
    const int totalBefore = main->TotalVtxCount;
    std::vector<DockHostDrawData> others = Dock::SplitDrawDataByHost(main);
    ASSERT_EQ(others.size(), 1u);
    const DockHostDrawData& host = others[0];
    EXPECT_EQ(host.Host, 77u);
    EXPECT_TRUE(Holds(host.DrawData, paneList));
    EXPECT_TRUE(Holds(host.DrawData, tooltip->DrawList));
    EXPECT_FALSE(Holds(host.DrawData, dockedList));
    EXPECT_TRUE(Holds(*main, dockedList));
    EXPECT_FALSE(Holds(*main, paneList));
    EXPECT_FALSE(Holds(*main, tooltip->DrawList));
    EXPECT_EQ(main->CmdListsCount, main->CmdLists.Size);
    EXPECT_EQ(main->TotalVtxCount + host.DrawData.TotalVtxCount, totalBefore) << "every list went somewhere once";
    EXPECT_EQ(main->DisplayPos.x, 0.0f);
    EXPECT_EQ(main->DisplaySize.x, 1280.0f);
    EXPECT_EQ(main->DisplaySize.y, 720.0f);
    // A renderer subtracts DisplayPos from vertex positions, so the host's own corner must be
    // there for its contents to land at its window's origin.
    EXPECT_EQ(host.DrawData.DisplayPos.x, hostRect.Min.x);
    EXPECT_EQ(host.DrawData.DisplayPos.y, hostRect.Min.y);
    EXPECT_EQ(host.DrawData.DisplaySize.x, hostRect.GetWidth());
    EXPECT_TRUE(host.DrawData.Valid);
    // The tooltip stays with the pane even where no pane is: it was begun inside it.
    EXPECT_EQ(Dock::GetWindowHost(tooltip), 77u);
    EXPECT_EQ(Dock::GetWindowHost(Dock::GetPaneWindow(0)), DockFixture::kMainHost);
}

TEST_F(HostFixture, WithoutExtraHostsTheFrameIsUntouched) {
    ImDrawData* main = ImGui::GetDrawData();
    const int lists = main->CmdListsCount;
    // An empty result means the main draw data already covers everything, and its list count must
    // stay as it was.
    EXPECT_TRUE(Dock::SplitDrawDataByHost(main).empty());
    EXPECT_EQ(main->CmdListsCount, lists);
    EXPECT_EQ(ImGui::GetMainViewport()->Size.x, 1280.0f);
}

TEST_F(HostFixture, AHostClosedByTheSystemClosesItsVisiblePane) {
    TearOffThird();
    Dock::RequestHostClose(77);
    // The host is given back inside the request itself, before another frame runs.
    EXPECT_EQ(hosts.destroyed, (std::vector<DockHostId>{77}));
    EXPECT_EQ(hosts.created.size(), 1u) << "nothing else stays in it: no new window";
    f.Frame();
    // The pane learns of the close at its next Begin, which clears its open flag; that is why a
    // frame runs first.
    EXPECT_FALSE(f.open[2]) << "its pane had a close button";
    EXPECT_TRUE(f.open[0] && f.open[1]);
    EXPECT_TRUE(Dock::GetExtraHosts().empty());
    Dock::RequestHostClose(DockFixture::kMainHost);  // not a host the system can close this way
    EXPECT_EQ(hosts.destroyed.size(), 1u);
}

TEST_F(HostFixture, TheOtherPanesOfAClosedHostGetANewOneWhereTheyStand) {
    const ImRect rect = TornOffWithTwoPanes();
    Dock::RequestHostClose(77);
    EXPECT_EQ(hosts.destroyed, (std::vector<DockHostId>{77}));
    // Pane 1 was the visible tab and closes; pane 2 stays open and takes the second granted host,
    // 78.
    EXPECT_EQ(Dock::GetPaneHost(2), 78u);
    EXPECT_EQ(Dock::GetHostRect(78).Min.x, rect.Min.x) << "where it stood";
    f.Frame(2);
    EXPECT_FALSE(f.open[1]) << "the visible pane closed";
    EXPECT_TRUE(f.open[2]);
}

TEST_F(HostFixture, RefusedANewHostTheOtherPanesShowInTheMainWindow) {
    TornOffWithTwoPanes();
    // Set after the tear-off, since host 77 has to be granted first.
    hosts.refuse = true;
    Dock::RequestHostClose(77);
    EXPECT_EQ(hosts.destroyed, (std::vector<DockHostId>{77}));
    EXPECT_EQ(Dock::GetPaneHost(2), DockFixture::kMainHost);
    // The window stood past x 1280, where the main window could not show it, so it has to be moved
    // as well as given to the main host.
    EXPECT_TRUE(ImRect(ImVec2(0, 0), ImVec2(1280, 720)).Contains(Dock::GetPaneNode(2)->Rect()));
    f.Frame(2);
    EXPECT_FALSE(f.open[1]);
    EXPECT_TRUE(f.open[2]);
}

TEST_F(HostFixture, SwitchedOffExtraHostsLeaveTornOffPanesInTheMainWindow) {
    Dock::SetExtraHostsEnabled(false);
    f.Drag(ImVec2(35 + 180 * 2 + 90, 17), ImVec2(1500, 300));
    EXPECT_EQ(Dock::GetLastDrop().Kind, DockDropKind::TearOff);
    EXPECT_TRUE(Dock::IsFloating(Dock::GetPaneNode(2)));
    // The pane floats where it was dropped, at x 1500, yet still counts as the main window's
    // because no host may be asked for.
    EXPECT_EQ(Dock::GetPaneHost(2), DockFixture::kMainHost);
    EXPECT_TRUE(hosts.created.empty());
    Dock::SetExtraHostsEnabled(true);
    EXPECT_TRUE(Dock::AreExtraHostsEnabled());
    // Both points are worked out before the drag starts. A 10 pixel move is enough to have the
    // host decided again at the drop.
    f.Drag(Dock::GetTabRect(2).GetCenter(), Dock::GetTabRect(2).GetCenter() + ImVec2(10, 10));
    EXPECT_EQ(Dock::GetPaneHost(2), 77u) << "still outside the main window, now in a host";
}

}  // namespace

namespace {

bool HasVertexColour(const ImDrawList* list, ImU32 colour) {
    // AddRectFilled writes its colour unchanged into the vertices, so an exact match finds the
    // marks the tests draw.
    for (const ImDrawVert& vertex : list->VtxBuffer)
        if (vertex.col == colour) return true;
    return false;
}

// The list among `data`'s that holds a vertex of `colour`; null when none does.
const ImDrawList* ListWithColour(const ImDrawData& data, ImU32 colour) {
    // Lists are stored in drawing order, so the first match is the one furthest back.
    for (const ImDrawList* list : data.CmdLists)
        if (HasVertexColour(list, colour)) return list;
    return nullptr;
}

}  // namespace

TEST_F(HostFixture, WhatAPaneDrawsOverItsNeighboursShowsInTheWindowThePaneIsIn) {
    TearOffThird();
    const ImU32 mainMark = IM_COL32(0, 255, 0, 255), tornMark = IM_COL32(255, 0, 255, 255);
    f.insidePane = [&](DockPaneId pane) {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        Dock::GetForegroundDrawList(window)->AddRectFilled(window->Pos + ImVec2(10, 50), window->Pos + ImVec2(60, 60),
                                                           pane == 2 ? tornMark : mainMark);
    };
    f.Frame();
    ImDrawData* main = ImGui::GetDrawData();
    std::vector<DockHostDrawData> others = Dock::SplitDrawDataByHost(main);
    ASSERT_EQ(others.size(), 1u);
    const ImDrawData& torn = others[0].DrawData;
    const ImDrawList* tornList = ListWithColour(torn, tornMark);
    ASSERT_NE(tornList, nullptr) << "the torn-off pane's bar is in its own window";
    // The last list is drawn last and so covers the others.
    EXPECT_EQ(torn.CmdLists.back(), tornList) << "over everything that window shows";
    EXPECT_EQ(ListWithColour(*main, tornMark), nullptr);
    EXPECT_EQ(ListWithColour(*main, mainMark), ImGui::GetForegroundDrawList()) << "the main window's stays the library's";
    EXPECT_EQ(ListWithColour(torn, mainMark), nullptr);
    int vertices = 0;
    for (const ImDrawList* list : torn.CmdLists) vertices += list->VtxBuffer.Size;
    // Recounted from the lists, so a foreground list added without updating the total would show
    // up here.
    EXPECT_EQ(torn.TotalVtxCount, vertices);

    // A frame in which the pane draws nothing there leaves its window without the list.
    f.insidePane = nullptr;
    f.Frame();
    // torn refers to an element of others, so it must not be used once others is assigned again.
    others = Dock::SplitDrawDataByHost(ImGui::GetDrawData());
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(ListWithColour(others[0].DrawData, tornMark), nullptr);
}

TEST_F(HostFixture, TheTabDragGhostShowsInTheWindowItIsOver) {
    TearOffThird();
    // Gives the ghost a colour that can be searched for; 0, 1, 1, 1 becomes the 0, 255, 255, 255
    // below.
    ImGui::GetStyle().Colors[ImGuiCol_TabHovered] = ImVec4(0.0f, 1.0f, 1.0f, 1.0f);
    const ImU32 ghost = IM_COL32(0, 255, 255, 255);
    const ImRect torn = Dock::GetHostRect(77);
    const ImVec2 from = Dock::GetTabRect(0).GetCenter();
    const ImVec2 to = torn.Min + ImVec2(150.0f, 200.0f);  // below its strip
    f.MoveMouse(from);
    f.Frame();
    f.Button(true);
    f.Frame();
    // The same steps as Drag but without the release, since the ghost has to be looked at while
    // the tab is still held. Step 6 lands exactly on the target.
    for (int i = 1; i <= 6; ++i) {
        f.MoveMouse(from + (to - from) * (static_cast<float>(i) / 6.0f));
        f.Frame();
    }
    ASSERT_TRUE(Dock::IsTabDragActive());
    ASSERT_EQ(Dock::GetTabDrag().TargetNode, 0u) << "over the window's contents, not its strip";
    std::vector<DockHostDrawData> others = Dock::SplitDrawDataByHost(ImGui::GetDrawData());
    ASSERT_EQ(others.size(), 1u);
    const ImDrawList* list = ListWithColour(others[0].DrawData, ghost);
    ASSERT_NE(list, nullptr);
    // The search returns the first list with the colour, so being the last one also shows that no
    // list beneath it has the ghost.
    EXPECT_EQ(others[0].DrawData.CmdLists.back(), list);
    f.Button(false);
    f.Frame(2);
}
