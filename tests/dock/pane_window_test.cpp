// Pane windows on their nodes: the visible tab, the strip, closing, hidden strips, separators
// and the predicates the title bar and the window procedure ask.
#include <gtest/gtest.h>

#include "tests/dock/dock_fixture.h"

namespace {

ImGuiWindow* PaneWindow(DockPaneId pane) { return Dock::GetPaneWindow(pane); }

TEST(PaneWindow, TabsOfOneNodeShareItsRectangleAndOnlyTheSelectedShows) {
    DockFixture f;
    f.panes = {0, 1, 2};
    f.Frame(3);
    DockNode* node = Dock::FindNode(f.MainSpace());
    ASSERT_TRUE(node);
    EXPECT_EQ(node->Tabs, (std::vector<DockPaneId>{0, 1, 2}));
    EXPECT_EQ(Dock::GetTabCount(node), 3);
    EXPECT_EQ(Dock::GetSelectedPane(node), 0);
    for (DockPaneId pane : f.panes) {
        ASSERT_TRUE(PaneWindow(pane));
        EXPECT_EQ(PaneWindow(pane)->Pos.x, 0.0f);
        EXPECT_EQ(PaneWindow(pane)->Size.x, 1280.0f);
        EXPECT_EQ(PaneWindow(pane)->Hidden, pane != 0) << pane;
    }
    // A whole tree at the host's origin leaves 35 pixels for the icon; 1280 wide gives each
    // of three tabs (1280 - 35 - 10 - 30 - 50 - 90) / 3, capped at 180.
    EXPECT_EQ(Dock::GetTabBarRect(node).Min.x, 35.0f);
    EXPECT_EQ(Dock::GetTabRect(1).Min.x, 215.0f);
    EXPECT_EQ(Dock::GetTabRect(1).GetHeight(), 35.0f);
    EXPECT_FLOAT_EQ(Dock::GetWidthAllTabs(node), 540.0f);
    EXPECT_EQ(Dock::GetTabIndex(2), 2);
    EXPECT_TRUE(Dock::IsAtHostOrigin(0));
    EXPECT_TRUE(Dock::IsAtHostTopRight(0));
    EXPECT_FALSE(Dock::IsPaneInsideHost(0)) << "fills its host";
    EXPECT_FALSE(Dock::IsPaneInSplit(0));
}

TEST(PaneWindow, ClickingATabSelectsItsPane) {
    DockFixture f;
    f.panes = {0, 1, 2};
    f.Frame(2);
    f.MoveMouse(ImVec2(300, 17));
    f.Frame();
    f.Button(true);
    f.Frame();
    f.Button(false);
    f.Frame(2);
    EXPECT_EQ(Dock::GetSelectedPane(Dock::FindNode(f.MainSpace())), 1);
    EXPECT_FALSE(PaneWindow(1)->Hidden);
    EXPECT_TRUE(PaneWindow(0)->Hidden);
    EXPECT_EQ(Dock::GetLastDrop().Kind, DockDropKind::None) << "a click is no drag";
    // Selecting from code.
    Dock::SelectPane(2);
    f.Frame();
    EXPECT_FALSE(PaneWindow(2)->Hidden);
}

TEST(PaneWindow, ContentsStartUnderTheStripUnlessItIsHidden) {
    DockFixture f;
    f.panes = {0};
    float top = -1.0f;
    f.insidePane = [&](DockPaneId) { top = ImGui::GetCursorScreenPos().y; };
    f.Frame(2);
    EXPECT_EQ(top, 35.0f);
    Dock::SetTabBarHidden(Dock::GetPaneNode(0), true);
    f.Frame();
    EXPECT_EQ(top, 0.0f);
    EXPECT_TRUE(Dock::IsTabBarHidden(Dock::GetPaneNode(0)));
}

TEST(PaneWindow, TheCloseButtonClosesTheTabsPane) {
    DockFixture f;
    f.panes = {0, 1};
    f.Frame(2);
    // Hover the second tab so its close button shows, then press the button at its right end:
    // tab 215..395, label area loses 12, the button sits 5 in from there.
    const float buttonX = 395.0f - 12.0f - 5.0f - ImGui::GetFontSize() * 0.5f;
    f.MoveMouse(ImVec2(300, 17));
    f.Frame(2);
    f.MoveMouse(ImVec2(buttonX, 17));
    f.Frame(2);
    f.Button(true);
    f.Frame();
    f.Button(false);
    f.Frame(3);
    EXPECT_FALSE(f.open[1]);
    EXPECT_TRUE(f.open[0]);
    EXPECT_EQ(Dock::GetTabCount(Dock::FindNode(f.MainSpace())), 1) << "a pane no longer begun leaves the strip";
    // It stays docked where it was, so reopening brings it back to the same node.
    EXPECT_EQ(Dock::GetPaneNode(1), Dock::FindNode(f.MainSpace()));
}

TEST(PaneWindow, DockRequestsOnceOrEveryFrame) {
    DockFixture f;
    f.panes = {0};
    ImGuiCond cond = ImGuiCond_Once;
    f.beforePane = [&](DockPaneId) { Dock::SetNextPaneDock(f.MainSpace(), cond); };
    f.Frame(2);
    EXPECT_EQ(Dock::GetPaneNode(0), Dock::FindNode(f.MainSpace()));
    Dock::UndockPane(0);
    f.Frame(2);
    EXPECT_TRUE(Dock::IsFloating(Dock::GetPaneNode(0))) << "once means once";
    cond = ImGuiCond_Always;
    f.Frame();
    EXPECT_EQ(Dock::GetPaneNode(0), Dock::FindNode(f.MainSpace()));
    EXPECT_EQ(Dock::GetRootNode(Dock::FindNode(f.MainSpace())), Dock::FindNode(f.MainSpace()));
}

TEST(PaneWindow, UnknownNodeIdMakesAFloatingRootAtTheAskedPlace) {
    DockFixture f;
    f.panes = {0, 1};
    const ImGuiID fresh = 0x12345;
    f.beforePane = [&](DockPaneId pane) {
        if (pane == 1) {
            Dock::SetNextPaneDock(fresh, ImGuiCond_Always);
            ImGui::SetNextWindowPos(ImVec2(200, 150));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
        } else {
            Dock::SetNextPaneDock(f.MainSpace(), ImGuiCond_Once);
        }
    };
    f.Frame(2);
    DockNode* floating = Dock::FindNode(fresh);
    ASSERT_TRUE(floating);
    EXPECT_TRUE(floating->IsFloatingRoot());
    EXPECT_EQ(floating->Pos.x, 200.0f);
    EXPECT_EQ(floating->Size.y, 300.0f);
    EXPECT_EQ(Dock::GetPaneHost(1), DockFixture::kMainHost) << "inside the main window";
    EXPECT_TRUE(Dock::IsPaneInsideHost(1));
    EXPECT_FALSE(Dock::IsAtHostOrigin(1));
    // The floating pane lies over the docked one.
    EXPECT_EQ(Dock::PaneAtPoint(ImVec2(300, 300)), 1);
    EXPECT_EQ(Dock::PaneAtPoint(ImVec2(100, 100)), 0);
    EXPECT_EQ(Dock::PaneAtPoint(ImVec2(100, 100), 99), -1) << "not in that host";
    // Clicking the docked pane does not lift it over the floating one.
    f.MoveMouse(ImVec2(100, 400));
    f.Frame();
    f.Button(true);
    f.Frame();
    f.Button(false);
    f.Frame();
    EXPECT_EQ(Dock::PaneAtPoint(ImVec2(300, 300)), 1);
}

TEST(PaneWindow, SplitPartsAndTheirCorners) {
    DockFixture f;
    f.panes = {0, 1, 2};
    f.beforePane = [&](DockPaneId) {};
    f.beforeDockSpace = [&] {
        if (Dock::FindNode(f.MainSpace())) return;
        Dock::BuilderAddNode(f.MainSpace(), DockNodeFlags_DockSpace);
        ImGuiID left = 0, right = 0, top = 0, bottom = 0;
        Dock::BuilderSplitNode(f.MainSpace(), ImGuiDir_Left, 0.5f, &left, &right);
        Dock::BuilderSplitNode(right, ImGuiDir_Up, 0.5f, &top, &bottom);
        Dock::BuilderDockPane(0, left);
        Dock::BuilderDockPane(1, top);
        Dock::BuilderDockPane(2, bottom);
    };
    f.Frame(2);
    EXPECT_TRUE(Dock::IsAtHostOrigin(0));
    EXPECT_FALSE(Dock::IsAtHostTopRight(0));
    EXPECT_TRUE(Dock::IsAtHostTopRight(1));
    EXPECT_FALSE(Dock::IsAtHostTopRight(2));
    EXPECT_TRUE(Dock::HasSplitParent(Dock::GetPaneNode(2)));
    EXPECT_FALSE(Dock::HasSplitParent(Dock::FindNode(f.MainSpace())));
    EXPECT_TRUE(Dock::IsPaneInSplit(1));
    EXPECT_FALSE(Dock::IsFloating(Dock::GetPaneNode(1)));
    // A split part away from the origin has no icon space; one at the origin keeps it.
    EXPECT_EQ(Dock::GetTabBarRect(Dock::GetPaneNode(0)).Min.x, 35.0f);
    EXPECT_EQ(Dock::GetTabBarRect(Dock::GetPaneNode(2)).Min.x, Dock::GetPaneNode(2)->Pos.x);
    EXPECT_EQ(Dock::PaneAtPoint(ImVec2(1000, 600)), 2);
    EXPECT_EQ(Dock::PaneAtPoint(ImVec2(1000, 100)), 1);
    std::vector<DockPaneId> all;
    Dock::CollectNodePanes(Dock::FindNode(f.MainSpace()), all);
    EXPECT_EQ(all, (std::vector<DockPaneId>{0, 1, 2}));
}

TEST(PaneWindow, SeparatorsDragWithTheMouse) {
    DockFixture f;
    f.panes = {0, 1};
    ImGuiID left = 0, right = 0;
    f.beforePane = [&](DockPaneId) {};
    f.beforeDockSpace = [&] {
        if (Dock::FindNode(f.MainSpace())) return;
        Dock::BuilderAddNode(f.MainSpace(), DockNodeFlags_DockSpace);
        Dock::BuilderSplitNode(f.MainSpace(), ImGuiDir_Left, 0.5f, &left, &right);
        Dock::BuilderDockPane(0, left);
        Dock::BuilderDockPane(1, right);
    };
    f.Frame(2);
    const float line = Dock::FindNode(left)->Size.x;  // the separator's column
    EXPECT_EQ(line, 640.0f);
    // Grabbed 3 pixels off the line, over the right pane, and moved 200 to the left.
    f.Drag(ImVec2(line + 3, 400), ImVec2(line + 3 - 200, 400));
    EXPECT_EQ(Dock::FindNode(left)->Size.x, 440.0f);
    EXPECT_EQ(Dock::FindNode(right)->Pos.x, 441.0f);
    EXPECT_EQ(Dock::GetLastDrop().Kind, DockDropKind::None);
    // Never below the smallest part.
    f.Drag(ImVec2(443, 400), ImVec2(2, 400));
    EXPECT_EQ(Dock::FindNode(left)->Size.x, Dock::kMinNodeSize);
}

}  // namespace
