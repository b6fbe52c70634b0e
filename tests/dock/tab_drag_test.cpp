// Dragging tabs with the mouse: reordering in a strip, moving to another strip, tearing off.
#include <gtest/gtest.h>

#include "tests/dock/dock_fixture.h"

namespace {

// Tab i of a strip starting at `barLeft` with 180-pixel tabs, at mid height.
ImVec2 TabCentre(float barLeft, int index, float width = 180.0f) {
    return ImVec2(barLeft + width * static_cast<float>(index) + width * 0.5f, 17.0f);
}

// Panes 0..n-1 in the main dock space, or split left (0, 1) and right (2).
struct DragFixture : ::testing::Test {
    DockFixture f;
    ImGuiID left = 0, right = 0;
    void ThreeInOneStrip() {
        f.panes = {0, 1, 2};
        f.Frame(2);
    }
    void SplitLeftRight() {
        f.panes = {0, 1, 2};
        f.beforePane = [](DockPaneId) {};
        f.beforeDockSpace = [this] {
            if (Dock::FindNode(f.MainSpace())) return;
            Dock::BuilderAddNode(f.MainSpace(), DockNodeFlags_DockSpace);
            Dock::BuilderSplitNode(f.MainSpace(), ImGuiDir_Left, 0.5f, &left, &right);
            Dock::BuilderDockPane(0, left);
            Dock::BuilderDockPane(1, left);
            Dock::BuilderDockPane(2, right);
        };
        f.Frame(2);
    }
    std::vector<DockPaneId> Tabs(ImGuiID node) { return Dock::FindNode(node)->Tabs; }
};

TEST_F(DragFixture, ReorderWithinTheStrip) {
    ThreeInOneStrip();
    // The first tab onto the third tab's place: it takes slot 2, the others move left.
    f.Drag(TabCentre(35, 0), TabCentre(35, 2));
    EXPECT_EQ(Tabs(f.MainSpace()), (std::vector<DockPaneId>{1, 2, 0}));
    const DockDropResult& drop = Dock::GetLastDrop();
    EXPECT_EQ(drop.Kind, DockDropKind::Reorder);
    EXPECT_EQ(drop.Pane, 0);
    EXPECT_EQ(drop.FromSlot, 0);
    EXPECT_EQ(drop.ToSlot, 2);
    EXPECT_EQ(drop.ToNode, f.MainSpace());
    EXPECT_EQ(Dock::GetSelectedPane(Dock::FindNode(f.MainSpace())), 0);
    // The last tab in front of the first, then one past the last tab: to the end.
    f.Drag(TabCentre(35, 2), TabCentre(35, 0));
    EXPECT_EQ(Tabs(f.MainSpace()), (std::vector<DockPaneId>{0, 1, 2}));
    f.Drag(TabCentre(35, 0), TabCentre(35, 3) + ImVec2(40, 0));
    EXPECT_EQ(Tabs(f.MainSpace()), (std::vector<DockPaneId>{1, 2, 0}));
    EXPECT_EQ(Dock::GetLastDrop().ToSlot, 2);
    EXPECT_EQ(f.ui_.DraggedTabId, static_cast<ImGuiID>(-1)) << "the drag record is reset";
    EXPECT_EQ(f.ui_.HoveredDropSlot, -1);
}

TEST_F(DragFixture, DragStateWhileUnderWay) {
    ThreeInOneStrip();
    f.MoveMouse(TabCentre(35, 0));
    f.Frame();
    f.Button(true);
    f.Frame();
    f.MoveMouse(TabCentre(35, 0) + ImVec2(2, 0));  // within the threshold
    f.Frame();
    EXPECT_FALSE(Dock::IsTabDragActive());
    f.MoveMouse(TabCentre(35, 1));
    f.Frame();
    EXPECT_TRUE(Dock::IsTabDragActive());
    EXPECT_EQ(Dock::GetTabDrag().Pane, 0);
    EXPECT_EQ(Dock::GetTabDrag().TargetNode, f.MainSpace());
    EXPECT_EQ(Dock::GetTabDrag().TargetSlot, 1);
    EXPECT_EQ(f.ui_.HoveredDropSlot, 1);
    EXPECT_EQ(f.ui_.DraggedTabId, Dock::GetPaneTabId(0));
    EXPECT_EQ(f.ui_.DragSlot, 0.0f);
    f.MoveMouse(ImVec2(600, 400));  // off the strip: a release would tear off
    f.Frame();
    EXPECT_EQ(Dock::GetTabDrag().TargetNode, 0u);
    EXPECT_EQ(f.ui_.HoveredDropSlot, -1);
    f.MoveMouse(TabCentre(35, 0));
    f.Frame();
    f.Button(false);
    f.Frame();
    EXPECT_FALSE(Dock::IsTabDragActive());
    EXPECT_EQ(Tabs(f.MainSpace()), (std::vector<DockPaneId>{0, 1, 2})) << "dropped on its own place";
}

TEST_F(DragFixture, MoveToAnotherStrip) {
    SplitLeftRight();
    // Left part at the origin: its strip starts at 35. Right part: no icon room, it starts at
    // the node's left edge, 641.
    const float rightBar = Dock::GetTabBarRect(Dock::FindNode(right)).Min.x;
    EXPECT_EQ(rightBar, 641.0f);
    const float width = Dock::GetTabRect(0).GetWidth();
    f.Drag(TabCentre(35, 1, width), TabCentre(rightBar, 0, Dock::GetTabRect(2).GetWidth()));
    EXPECT_EQ(Tabs(left), (std::vector<DockPaneId>{0}));
    EXPECT_EQ(Tabs(right), (std::vector<DockPaneId>{1, 2}));
    const DockDropResult& drop = Dock::GetLastDrop();
    EXPECT_EQ(drop.Kind, DockDropKind::Move);
    EXPECT_EQ(drop.FromNode, left);
    EXPECT_EQ(drop.ToNode, right);
    EXPECT_EQ(drop.ToSlot, 0);
    EXPECT_EQ(drop.Host, DockFixture::kMainHost);
    f.Frame();
    EXPECT_EQ(Dock::GetSelectedPane(Dock::FindNode(right)), 1);
    EXPECT_FALSE(Dock::GetPaneWindow(1)->Hidden);
    EXPECT_EQ(Dock::GetPaneWindow(1)->Pos.x, 641.0f);
}

TEST_F(DragFixture, MovingTheLastTabOfAPartMergesTheSplit) {
    SplitLeftRight();
    const float rightBar = Dock::GetTabBarRect(Dock::FindNode(right)).Min.x;
    const float width = Dock::GetTabRect(2).GetWidth();
    // Onto the left strip's first tab.
    f.Drag(TabCentre(rightBar, 0, width), TabCentre(35, 0, Dock::GetTabRect(0).GetWidth()));
    DockNode* root = Dock::FindNode(f.MainSpace());
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->IsLeaf());
    EXPECT_EQ(root->Tabs, (std::vector<DockPaneId>{2, 0, 1}));
    EXPECT_EQ(Dock::FindNode(left), nullptr);
    EXPECT_EQ(Dock::FindNode(right), nullptr);
    EXPECT_EQ(Dock::GetLastDrop().ToNode, f.MainSpace()) << "the node the pane ended in";
    f.Frame();
    EXPECT_EQ(Dock::GetPaneWindow(2)->Size.x, 1280.0f);
}

TEST_F(DragFixture, TearOffInsideTheMainWindowFloatsThere) {
    ThreeInOneStrip();
    const ImVec2 from = TabCentre(35, 1);
    const ImVec2 to(700, 300);
    f.Drag(from, to);
    const DockDropResult& drop = Dock::GetLastDrop();
    EXPECT_EQ(drop.Kind, DockDropKind::TearOff);
    DockNode* floating = Dock::GetPaneNode(1);
    ASSERT_TRUE(floating);
    EXPECT_TRUE(floating->IsFloatingRoot());
    EXPECT_EQ(drop.ToNode, floating->Id);
    const ImGuiID floatingId = floating->Id;
    EXPECT_EQ(drop.Host, DockFixture::kMainHost);
    // The window lands where the pointer holds it: the grab point keeps its offset.
    EXPECT_EQ(floating->Pos.x, to.x - from.x);
    EXPECT_EQ(floating->Pos.y, to.y - from.y);
    EXPECT_EQ(Tabs(f.MainSpace()), (std::vector<DockPaneId>{0, 2}));
    f.Frame();
    EXPECT_EQ(Dock::PaneAtPoint(ImVec2(700, 300)), 1);

    // Its only tab drags the whole floating window; back onto the main strip docks it again.
    const ImVec2 floatingTab = Dock::GetTabRect(1).GetCenter();
    f.Drag(floatingTab, floatingTab + ImVec2(-100, 50));
    EXPECT_EQ(Dock::GetPaneNode(1), floating) << "the same root moved";
    EXPECT_EQ(floating->Pos.x, to.x - from.x - 100.0f);
    f.Drag(Dock::GetTabRect(1).GetCenter(), TabCentre(35, 1));
    EXPECT_EQ(Tabs(f.MainSpace()), (std::vector<DockPaneId>{0, 1, 2}));
    EXPECT_EQ(Dock::GetLastDrop().Kind, DockDropKind::Move);
    EXPECT_EQ(Dock::FindNode(floatingId), nullptr) << "the emptied floating root is gone";
}

TEST_F(DragFixture, TearOffOutsideTheMainWindowGetsAHostOfItsOwn) {
    RecordingHosts hosts;
    Dock::SetHostProvider(&hosts);
    ThreeInOneStrip();
    f.Drag(TabCentre(35, 2), ImVec2(1500, 300));
    const DockDropResult& drop = Dock::GetLastDrop();
    EXPECT_EQ(drop.Kind, DockDropKind::TearOff);
    ASSERT_EQ(hosts.created.size(), 1u);
    EXPECT_EQ(drop.Host, 77u);
    EXPECT_EQ(Dock::GetPaneHost(2), 77u);
    EXPECT_EQ(Dock::GetHostRoots(77).size(), 1u);
    EXPECT_EQ(Dock::GetHostRect(77).Min.x, hosts.created[0].Min.x);
    EXPECT_TRUE(Dock::IsAtHostOrigin(2)) << "it fills its own host";

    // The host's window moved by the user moves the root.
    Dock::SetHostRect(77, ImRect(ImVec2(1400, 100), ImVec2(1900, 500)));
    EXPECT_EQ(Dock::GetPaneNode(2)->Pos.x, 1400.0f);
    EXPECT_EQ(Dock::GetPaneNode(2)->Size.x, 500.0f);

    // Emptying the root hands its host back.
    Dock::UndockPane(2);
    EXPECT_EQ(hosts.destroyed, (std::vector<DockHostId>{77}));
    Dock::SetHostProvider(nullptr);
}

TEST_F(DragFixture, RefusedTearOffKeepsThePaneDocked) {
    RecordingHosts hosts;
    hosts.refuse = true;
    Dock::SetHostProvider(&hosts);
    ThreeInOneStrip();
    f.Drag(TabCentre(35, 1), ImVec2(1500, 300));
    EXPECT_EQ(Dock::GetLastDrop().Kind, DockDropKind::TearOffRefused);
    EXPECT_EQ(Tabs(f.MainSpace()), (std::vector<DockPaneId>{0, 1, 2}));
    EXPECT_EQ(Dock::GetPaneNode(1), Dock::FindNode(f.MainSpace()));
    Dock::SetHostProvider(nullptr);
}

TEST_F(DragFixture, AnEmptiedDockSpaceTakesATabAgain) {
    f.panes = {0};
    f.Frame(2);
    f.Drag(TabCentre(35, 0), ImVec2(640, 360));
    ASSERT_TRUE(Dock::IsFloating(Dock::GetPaneNode(0)));
    EXPECT_EQ(Dock::GetTabCount(Dock::FindNode(f.MainSpace())), 0);
    // The floating window sits mid-screen; drop its tab on the free top-left of the dock space.
    f.Drag(Dock::GetTabRect(0).GetCenter(), ImVec2(100, 600));
    EXPECT_EQ(Dock::GetLastDrop().Kind, DockDropKind::Move);
    EXPECT_EQ(Dock::GetPaneNode(0), Dock::FindNode(f.MainSpace()));
}

}  // namespace
