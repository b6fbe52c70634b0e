// The dock tree and its builder: splits, grids, docking, undocking and pruning.
#include <gtest/gtest.h>

#include "tests/dock/dock_fixture.h"

namespace {

// The rows by columns grid the pane layouts build: rows top to bottom, each split into columns.
std::vector<ImGuiID> BuildGrid(ImGuiID space, int rows, int columns) {
    // The callers reach this before the space exists, so removing an unknown id has to do nothing.
    Dock::BuilderRemoveNode(space);
    Dock::BuilderAddNode(space, DockNodeFlags_DockSpace);
    Dock::BuilderSetNodePos(space, ImVec2(0, 0));
    Dock::BuilderSetNodeSize(space, ImVec2(1280, 720));
    std::vector<ImGuiID> rowIds;
    ImGuiID rest = space;
    for (int r = 0; r < rows - 1; ++r) {
        ImGuiID top = 0, bottom = 0;
        // The share is of what is left, not of the whole. For three rows the first takes 1/3, the
        // second 1/2 of the remaining 2/3, and the rest is the third. A single row skips the loop
        // and uses the space itself.
        Dock::BuilderSplitNode(rest, ImGuiDir_Up, 1.0f / static_cast<float>(rows - r), &top, &bottom);
        rowIds.push_back(top);
        rest = bottom;
    }
    rowIds.push_back(rest);
    std::vector<ImGuiID> cells;
    for (ImGuiID row : rowIds) {
        ImGuiID restColumn = row;
        for (int c = 0; c < columns - 1; ++c) {
            ImGuiID left = 0, right = 0;
            Dock::BuilderSplitNode(restColumn, ImGuiDir_Left, 1.0f / static_cast<float>(columns - c), &left, &right);
            // Cells are appended row by row, so the cell at row r and column c has index r *
            // columns + c.
            cells.push_back(left);
            restColumn = right;
        }
        cells.push_back(restColumn);
    }
    // Node sizes and positions are read after this call, once the splits have been laid out.
    Dock::BuilderFinish(space);
    return cells;
}

TEST(DockTree, SplitGivesTheRatioToTheSideAskedAndKeepsPanesOnTheOther) {
    DockFixture f;
    const ImGuiID space = Dock::BuilderAddNode(f.MainSpace(), DockNodeFlags_DockSpace);
    // One pixel goes to the separator, leaving 1000 to share, so the quarter comes out whole.
    Dock::BuilderSetNodeSize(space, ImVec2(1001, 500));
    Dock::BuilderDockPane(0, space);
    ImGuiID right = 0, left = 0;
    // The first output id is the side in the direction asked and is also the return value; the
    // second is the side that keeps the panes.
    EXPECT_EQ(Dock::BuilderSplitNode(space, ImGuiDir_Right, 0.25f, &right, &left), right);
    Dock::BuilderFinish(space);
    DockNode* r = Dock::FindNode(right);
    DockNode* l = Dock::FindNode(left);
    ASSERT_TRUE(r && l);
    EXPECT_EQ(r->Size.x, 250.0f);  // a quarter of the 1000 pixels beside the separator
    EXPECT_EQ(l->Size.x, 750.0f);
    // The left part's 750 pixels plus the one pixel separator.
    EXPECT_EQ(r->Pos.x, 751.0f);
    EXPECT_EQ(Dock::GetPaneNode(0), l);
    // A split node holds no tabs itself; pane 0 went down to the left part.
    EXPECT_TRUE(Dock::FindNode(space)->Tabs.empty());
    EXPECT_EQ(Dock::BuilderSplitNode(space, ImGuiDir_Left, 0.5f, nullptr, nullptr), 0u) << "only leaves split";
}

TEST(DockTree, GridsOfRowsByColumnsTileTheSpace) {
    struct Case { int rows, columns; };
    const Case cases[] = {{1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {2, 5}, {3, 9}};
    for (const Case& c : cases) {
        // A new context for each case, so no nodes carry over from the grid before.
        DockFixture f;
        const std::vector<ImGuiID> cells = BuildGrid(f.MainSpace(), c.rows, c.columns);
        ASSERT_EQ(cells.size(), static_cast<size_t>(c.rows * c.columns));
        float area = 0.0f;
        float minW = 1e9f, maxW = 0.0f, minH = 1e9f, maxH = 0.0f;
        for (int i = 0; i < c.rows * c.columns; ++i) {
            DockNode* cell = Dock::FindNode(cells[static_cast<size_t>(i)]);
            ASSERT_TRUE(cell && cell->IsLeaf());
            area += cell->Size.x * cell->Size.y;
            minW = ImMin(minW, cell->Size.x), maxW = ImMax(maxW, cell->Size.x);
            minH = ImMin(minH, cell->Size.y), maxH = ImMax(maxH, cell->Size.y);
            // Row-major: cell i sits right of cell i-1 in its row, below the row above.
            if (i % c.columns) {
                DockNode* before = Dock::FindNode(cells[static_cast<size_t>(i - 1)]);
                EXPECT_EQ(cell->Pos.x, before->Pos.x + before->Size.x + 1.0f);
                EXPECT_EQ(cell->Pos.y, before->Pos.y);
            }
        }
        // Separators take one pixel between neighbours; the rest is shared evenly, each nested
        // split rounding to whole pixels.
        const float expected = (1280.0f - (c.columns - 1)) * (720.0f - (c.rows - 1));
        // Allows one pixel per separator along the full length of the space. For 1 by 1 the
        // allowance is zero, so the cell must cover exactly 1280 by 720.
        EXPECT_NEAR(area, expected, 720.0f * (c.columns - 1) + 1280.0f * (c.rows - 1)) << c.rows << "x" << c.columns;
        // Rounding at one split carries into the next, so cells may differ slightly, but by no
        // more than two pixels.
        EXPECT_LE(maxW - minW, 2.0f) << c.rows << "x" << c.columns;
        EXPECT_LE(maxH - minH, 2.0f) << c.rows << "x" << c.columns;
    }
}

TEST(DockTree, GridCellsFollowTheDockSpaceRectangle) {
    DockFixture f;
    std::vector<ImGuiID> cells;
    f.beforeDockSpace = [&] {
        // Built in the first frame, before the dock space is submitted; the check keeps later
        // frames from rebuilding the tree and changing its ids.
        if (cells.empty()) cells = BuildGrid(f.MainSpace(), 3, 9);
    };
    f.Frame();
    DockNode* last = Dock::FindNode(cells.back());
    // The last cell must end exactly at the corner, so rounding over nine columns and three rows
    // may not leave a gap or run over.
    EXPECT_EQ(last->Pos.x + last->Size.x, 1280.0f);
    EXPECT_EQ(last->Pos.y + last->Size.y, 720.0f);
}

TEST(DockTree, DockingUndockingAndPruning) {
    DockFixture f;
    const ImGuiID space = Dock::BuilderAddNode(f.MainSpace(), DockNodeFlags_DockSpace);
    Dock::BuilderSetNodeSize(space, ImVec2(1280, 720));
    ImGuiID left = 0, right = 0;
    Dock::BuilderSplitNode(space, ImGuiDir_Left, 0.5f, &left, &right);
    Dock::BuilderDockPane(0, left);
    Dock::BuilderDockPane(1, left);
    Dock::BuilderDockPane(2, right);
    Dock::BuilderFinish(space);
    EXPECT_EQ(Dock::FindNode(left)->Tabs, (std::vector<DockPaneId>{0, 1}));
    // The first pane docked stays selected when a second joins it.
    EXPECT_EQ(Dock::FindNode(left)->Selected, 0);

    // Docking again into the same node changes nothing; into another one moves the pane.
    Dock::BuilderDockPane(1, left);
    EXPECT_EQ(Dock::FindNode(left)->Tabs.size(), 2u);
    Dock::BuilderDockPane(1, right);
    EXPECT_EQ(Dock::FindNode(right)->Tabs, (std::vector<DockPaneId>{2, 1}));

    // Undocking the last pane of a split part merges the other part into the parent.
    Dock::UndockPane(0);
    EXPECT_EQ(Dock::GetPaneNode(0), nullptr);
    EXPECT_EQ(Dock::FindNode(left), nullptr);
    EXPECT_EQ(Dock::FindNode(right), nullptr);
    DockNode* root = Dock::FindNode(space);
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->IsLeaf());
    EXPECT_EQ(root->Tabs, (std::vector<DockPaneId>{2, 1}));
    // The panes must point at the surviving node too, not just be listed in its tabs.
    EXPECT_EQ(Dock::GetPaneNode(1), root);

    // The root of a dock space stays when it empties.
    Dock::UndockPane(2);
    Dock::UndockPane(1);
    // The same node object remains, so a pointer to the root outlives its last pane.
    EXPECT_EQ(Dock::FindNode(space), root);
    EXPECT_TRUE(root->Tabs.empty());
}

TEST(DockTree, RemovingNodesUndocksTheirPanes) {
    DockFixture f;
    const ImGuiID space = Dock::BuilderAddNode(f.MainSpace(), DockNodeFlags_DockSpace);
    Dock::BuilderSetNodeSize(space, ImVec2(900, 600));
    ImGuiID top = 0, bottom = 0, left = 0, right = 0;
    Dock::BuilderSplitNode(space, ImGuiDir_Up, 0.5f, &top, &bottom);
    Dock::BuilderSplitNode(bottom, ImGuiDir_Left, 0.5f, &left, &right);
    Dock::BuilderDockPane(0, top);
    Dock::BuilderDockPane(1, left);
    Dock::BuilderDockPane(2, right);

    // Only the panes: the nodes stay.
    Dock::BuilderRemoveNodeDockedPanes(bottom);
    EXPECT_EQ(Dock::GetPaneNode(1), nullptr);
    EXPECT_EQ(Dock::GetPaneNode(2), nullptr);
    EXPECT_NE(Dock::FindNode(left), nullptr);

    // A node with its children: the other side takes the parent's place.
    Dock::BuilderRemoveNode(bottom);
    EXPECT_EQ(Dock::FindNode(bottom), nullptr);
    EXPECT_EQ(Dock::FindNode(left), nullptr);
    // Top loses its own node as well: with its sibling gone, its contents move up into the space,
    // and pane 0 is now docked there directly.
    EXPECT_EQ(Dock::FindNode(top), nullptr);
    EXPECT_EQ(Dock::GetPaneNode(0), Dock::FindNode(space));
    EXPECT_TRUE(Dock::FindNode(space)->IsLeaf());

    // The whole tree.
    Dock::BuilderRemoveNode(space);
    EXPECT_EQ(Dock::FindNode(space), nullptr);
    // Pane 0 must not keep pointing at the removed root.
    EXPECT_EQ(Dock::GetPaneNode(0), nullptr);
}

TEST(DockTree, NodeSizeAskedForASplitPartSetsTheRatio) {
    DockFixture f;
    const ImGuiID space = Dock::BuilderAddNode(f.MainSpace(), DockNodeFlags_DockSpace);
    Dock::BuilderSetNodeSize(space, ImVec2(1001, 400));
    ImGuiID left = 0, right = 0;
    Dock::BuilderSplitNode(space, ImGuiDir_Left, 0.5f, &left, &right);
    // Replaces the even split from above. Of the 1000 pixels beside the separator the right part
    // gets 300, which leaves 700 for the left.
    Dock::BuilderSetNodeSize(right, ImVec2(300, 400));
    Dock::BuilderFinish(space);
    EXPECT_EQ(Dock::FindNode(right)->Size.x, 300.0f);
    EXPECT_EQ(Dock::FindNode(left)->Size.x, 700.0f);
}

TEST(DockTree, GeneratedIdsAreFreshAndUnknownIdsFindNothing) {
    DockFixture f;
    const ImGuiID a = Dock::GenerateNodeId();
    // Registers the first id, so the next one generated has a node it must not clash with.
    Dock::BuilderAddNode(a);
    const ImGuiID b = Dock::GenerateNodeId();
    EXPECT_NE(a, b);
    EXPECT_NE(b, 0u);
    // Generating an id makes no node; that takes BuilderAddNode.
    EXPECT_EQ(Dock::FindNode(b), nullptr);
    EXPECT_EQ(Dock::FindNode(0), nullptr);
    // Added without the dock space flag and with no parent, the node counts as floating.
    EXPECT_TRUE(Dock::IsFloating(Dock::FindNode(a)));
}

}  // namespace
