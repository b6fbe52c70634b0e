// Grid layouts on the dock layer: every layout the picker offers built from one pane, growth,
// a grid built once, the fold back into tabs, and a second grid after the first.
#include <algorithm>
#include <set>

#include "panes/pane_grid.h"
#include "tests/panes/pane_fixture.h"

namespace {

struct Layout {
    int rows, columns;
};

// The picker's 29 distinct layouts but 1X1, which has its own test.
const Layout GridLayouts[] = {{1, 2}, {2, 1}, {1, 3}, {3, 1}, {1, 4}, {4, 1}, {2, 2}, {2, 3}, {3, 2}, {2, 4},
                              {4, 2}, {2, 5}, {5, 2}, {3, 3}, {3, 4}, {4, 3}, {3, 5}, {5, 3}, {6, 3}, {4, 4},
                              {4, 5}, {5, 5}, {2, 6}, {3, 6}, {4, 6}, {3, 7}, {3, 8}, {3, 9}};

// Cell numbers count from 1, so the pane at list index 0 carries the suffix "-1".
std::string CellTitle(std::size_t number)
{
    return std::string(GetText(187, true)) + "-" + std::to_string(number);
}

class GridLayoutTest : public PaneTest, public ::testing::WithParamInterface<Layout> {};

// Builds the layout from a single pane, gathers each cell's dock node and rectangle in list order,
// then checks the rectangles against their left and upper neighbours. The largest layout, 3 by 9,
// has 27 cells, which stays within the 64 ports the fixture scripts.
TEST_P(GridLayoutTest, OnePaneBecomesRowsByColumnsOfEqualCells)
{
    const Layout layout = GetParam();
    const int cells = layout.rows * layout.columns;
    TabPane& first = OnePane();
    ASSERT_EQ(GetPaneList().size(), 1u);
    const std::size_t portsBefore = engine->CallsNamed("GoGetPort").size();
    app->SetPaneGridLayout(&first, layout.rows, layout.columns);
    Frame(4);

    ASSERT_EQ(GetPaneList().size(), static_cast<std::size_t>(cells));
    EXPECT_EQ(engine->CallsNamed("GoGetPort").size() - portsBefore, static_cast<std::size_t>(cells - 1))
        << "one new channel pane for every cell but the first";
    std::set<DockNode*> nodes;
    std::vector<ImRect> rects;
    for (int p = 0; p < cells; ++p) {
        TabPane& pane = Pane(static_cast<std::size_t>(p));
        DockNode* node = PaneNode(&pane);
        ASSERT_NE(node, nullptr) << "cell " << p;
        EXPECT_TRUE(node->IsLeaf());
        EXPECT_EQ(node->Tabs.size(), 1u) << "one pane per cell";
        nodes.insert(node);
        rects.push_back(node->Rect());
        EXPECT_EQ(pane.Title, CellTitle(static_cast<std::size_t>(p) + 1));
        EXPECT_EQ(pane.Kind, 3);
        EXPECT_EQ(pane.GridCreated, p > 0);
        // Only the top row keeps its tab bar. In a 2 by 3 grid cells 0 to 2 show it and cells 3 to
        // 5 hide it.
        const bool lowerRow = p >= layout.columns;
        EXPECT_EQ(Dock::IsTabBarHidden(node), lowerRow) << "cell " << p;
        EXPECT_EQ(pane.TitleBarHidden, lowerRow) << "cell " << p;
        EXPECT_EQ(pane.Grid.Rows, layout.rows);
        EXPECT_EQ(pane.Grid.Columns, layout.columns);
    }
    // The set drops duplicates, so a smaller size would mean that two panes share a node.
    ASSERT_EQ(nodes.size(), static_cast<std::size_t>(cells));
    // Row-major, equal to a pixel, one-pixel separators, and nothing left over.
    const ImRect whole = Dock::GetRootNode(*nodes.begin())->Rect();
    // The minimums start above and the maximums below any real cell size, so the first cell sets
    // all four.
    float minW = 1e9f, maxW = 0.0f, minH = 1e9f, maxH = 0.0f;
    for (int p = 0; p < cells; ++p) {
        const ImRect& r = rects[static_cast<std::size_t>(p)];
        minW = std::min(minW, r.GetWidth());
        maxW = std::max(maxW, r.GetWidth());
        minH = std::min(minH, r.GetHeight());
        maxH = std::max(maxH, r.GetHeight());
        const int row = p / layout.columns, column = p % layout.columns;
        // The cell to the left is p - 1 and the one above is p - columns. In a 2 by 3 grid cell 4
        // is row 1, column 1, and is placed against cells 3 and 1. Both come earlier in the list,
        // so an error in one cell shows up at its neighbour.
        const float left = column == 0 ? whole.Min.x : rects[static_cast<std::size_t>(p - 1)].Max.x + 1.0f;
        const float top = row == 0 ? whole.Min.y : rects[static_cast<std::size_t>(p - layout.columns)].Max.y + 1.0f;
        EXPECT_EQ(r.Min.x, left) << "cell " << p;
        EXPECT_EQ(r.Min.y, top) << "cell " << p;
        // The last column must end exactly on the root's edge, so pixels left by the division have
        // to go into the cells.
        if (column == layout.columns - 1) {
            EXPECT_EQ(r.Max.x, whole.Max.x) << "cell " << p;
        }
        if (row == layout.rows - 1) {
            EXPECT_EQ(r.Max.y, whole.Max.y) << "cell " << p;
        }
    }
    EXPECT_LE(maxW - minW, 1.0f);
    EXPECT_LE(maxH - minH, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(PickerLayouts, GridLayoutTest, ::testing::ValuesIn(GridLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, hence "2X3" for 2 by 3.
                             return std::to_string(info.param.rows) + "X" + std::to_string(info.param.columns);
                         });

using PaneGridTest = PaneTest;

// Rows and columns grow in turn, one per step. From 1 by 1, five panes go through 2x1 and 2x2 to
// 3x2, which holds 6. A grid that is already large enough is not shrunk, and at the limit of 100
// steps each side has gained 50, so 51 by 51 holds 2601 cells and not all 10000 panes.
TEST(GridGrowth, GrowsRowsFirstUntilThePanesFit)
{
    const struct {
        int panes, rows, columns, grownRows, grownColumns;
    } cases[] = {
        {7, 2, 2, 3, 3},  // 3x2 holds 6, then a column
        {4, 2, 2, 2, 2},
        {1, 2, 3, 2, 3},
        {5, 1, 1, 3, 2},
        {0, 1, 1, 1, 1},
        {10000, 1, 1, 51, 51},  // at most 100 steps
    };
    for (const auto& c : cases) {
        // GrowGrid changes its arguments in place, so it gets copies of the constant case.
        int rows = c.rows, columns = c.columns;
        GrowGrid(c.panes, rows, columns);
        EXPECT_EQ(rows, c.grownRows) << c.panes << " panes";
        EXPECT_EQ(columns, c.grownColumns) << c.panes << " panes";
    }
}

TEST(GridCells, EqualToAPixelWithSeparators)
{
    const struct {
        float total;
        int count;
    } cases[] = {{1280.0f, 9}, {685.0f, 3}, {100.0f, 7}, {31.0f, 1}};
    for (const auto& c : cases) {
        // For 1280 and 9 cells, 8 separators leave 1272, or 141.33 each: in whole pixels, six
        // cells of 141 and three of 142. A single cell has no separator and takes the full length.
        const std::vector<float> sizes = EqualCellSizes(c.total, c.count, 1.0f);
        ASSERT_EQ(sizes.size(), static_cast<std::size_t>(c.count));
        float sum = 0.0f;
        for (float size : sizes) {
            sum += size;
            EXPECT_LE(std::fabs(size - sizes[0]), 1.0f) << c.total << "/" << c.count;
        }
        EXPECT_EQ(sum + static_cast<float>(c.count - 1), c.total) << "nothing left over";
    }
}

TEST(GridDockSpace, IdFromTheNameAlone)
{
    // No interface context at all, as in a window procedure between frames.
    const ImGuiID id = GetDockSpaceId("DockSpace-1234");
    // A length of 0 makes the hash run to the terminating null, and the seed of 0 keeps any
    // window's id stack out of the result.
    EXPECT_EQ(id, ImHashStr("DockSpace-1234", 0, 0));
    EXPECT_EQ(GetDockSpaceId("DockSpace-1234"), id);
    EXPECT_NE(GetDockSpaceId("DockSpace-1235"), id);
    // The handle is written as a signed decimal, so -2 adds its own minus sign after the hyphen.
    EXPECT_EQ(GridDockSpaceName(reinterpret_cast<HWND__*>(static_cast<std::intptr_t>(-2))), "DockSpace--2");
}

TEST_F(PaneGridTest, GrowsWhenMorePanesAreOpenThanCells)
{
    OnePane();
    // Six requests on top of the first pane make seven. These do not fit 2 by 2, and the grid
    // grows to 3 by 3.
    for (int i = 0; i < 6; ++i) QueueAddRequest(Pane(0));
    Frame(10);
    ASSERT_EQ(OpenCount(), 7u);
    app->SetPaneGridLayout(&Pane(0), 2, 2);
    Frame(4);
    EXPECT_EQ(GetPaneList().size(), 9u) << "3 by 3: two new panes";
    EXPECT_EQ(Pane(8).Grid.Rows, 3);
    EXPECT_EQ(Pane(8).Grid.Columns, 3);
    EXPECT_TRUE(Pane(8).GridCreated);
}

TEST_F(PaneGridTest, AskedTwiceIsBuiltOnce)
{
    TabPane& first = OnePane();
    app->SetPaneGridLayout(&first, 2, 2);
    Frame(3);
    ASSERT_EQ(GetPaneList().size(), 4u);
    ASSERT_NE(PaneNode(&Pane(3)), nullptr);
    // The node's id is kept to tell a grid left alone from one rebuilt with the same shape.
    const ImGuiID cell = PaneNode(&Pane(3))->Id;
    // The reference was taken when the list had one entry and is used after it grew to four, so
    // panes must keep their address as the list grows.
    app->SetPaneGridLayout(&first, 2, 2);
    Frame(3);
    EXPECT_EQ(app->DockGridSpecs.size(), 1u);
    EXPECT_EQ(GetPaneList().size(), 4u);
    EXPECT_EQ(OpenCount(), 4u) << "no cell left empty";
    ASSERT_NE(PaneNode(&Pane(3)), nullptr);
    EXPECT_EQ(PaneNode(&Pane(3))->Id, cell) << "the same nodes";
}

TEST_F(PaneGridTest, OneByOneWithoutAGridOnlySetsTheMergeId)
{
    TabPane& first = OnePane();
    const std::string title = first.Title;
    app->SetPaneGridLayout(&first, 1, 1);
    EXPECT_TRUE(app->DockGridSpecs.empty());
    // Read before the next frame, because the frames that follow consume the id and set it back to
    // 0.
    EXPECT_EQ(app->PendingDockRebuild, GetDockSpaceId(GridDockSpaceName(PaneHostWindow(&first))));
    Frame(3);
    EXPECT_EQ(app->PendingDockRebuild, 0u);
    EXPECT_EQ(GetPaneList().size(), 1u);
    EXPECT_EQ(Pane(0).Title, title) << "no rename";
    EXPECT_TRUE(IsPaneSelectedTab(&Pane(0)));
}

TEST_F(PaneGridTest, NullPaneDoesNothing)
{
    OnePane();
    app->SetPaneGridLayout(nullptr, 2, 2);
    EXPECT_TRUE(app->DockGridSpecs.empty());
    EXPECT_EQ(app->PendingDockRebuild, 0u);
    Frame(2);
    EXPECT_EQ(GetPaneList().size(), 1u);
}

TEST_F(PaneGridTest, FoldingBackMakesTabsAndReleasesTheGridChannels)
{
    OnePane();
    QueueAddRequest(Pane(0));
    Frame(4);
    app->SetPaneGridLayout(&Pane(0), 2, 2);
    Frame(4);
    ASSERT_EQ(GetPaneList().size(), 4u);
    // The ids are saved before the fold, so the channels can be looked up after their panes are
    // released.
    std::vector<std::int32_t> gridChannels = {Pane(2).ChannelId, Pane(3).ChannelId};
    // A channel still starting is stopped once its start has ended.
    GetChannelManager().WaitForChannelStarts(10000);
    // With a grid in place command 300 folds it; without one it builds it. The grid's entry is
    // gone at once, while the panes move in the frames that follow.
    app->OnPaneCommand(&Pane(0), 300);
    EXPECT_TRUE(app->DockGridSpecs.empty());
    Frame(4);
    GetChannelManager().WaitForChannelStarts(10000);
    // The two panes opened before the grid are tabs of the main dock space, in cell order.
    EXPECT_EQ(OpenCount(), 2u);
    DockNode* node = PaneNode(&Pane(0));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node, PaneNode(&Pane(1)));
    // The tab ids are the panes' list indexes.
    EXPECT_EQ(node->Tabs, (std::vector<DockPaneId>{0, 1}));
    EXPECT_FALSE(Dock::IsTabBarHidden(node));
    EXPECT_EQ(Pane(0).Grid.Rows, 1);
    EXPECT_EQ(Pane(1).Grid.Columns, 1);
    // Both grid panes were let go in one frame, channels and all.
    EXPECT_TRUE(Pane(2).Released);
    EXPECT_TRUE(Pane(3).Released);
    for (std::int32_t channel : gridChannels) EXPECT_EQ(FindChannel(channel), nullptr);
}

TEST_F(PaneGridTest, ASecondGridShowsEveryCell)
{
    OnePane();
    app->OnPaneCommand(&Pane(0), 300);  // settings Row and Col: 2 by 2
    Frame(4);
    ASSERT_EQ(OpenCount(), 4u);
    app->OnPaneCommand(&Pane(0), 300);
    Frame(4);
    // The other three panes were created by the grid, so folding leaves only the first.
    ASSERT_EQ(OpenCount(), 1u);
    app->OnPaneCommand(&Pane(0), 300);
    Frame(4);
    EXPECT_EQ(OpenCount(), 4u);
    std::set<DockNode*> cells;
    for (TabPane& pane : GetPaneList()) {
        // Closed and released panes can remain in the list and have no cell to check.
        if (!pane.Open || pane.Released) continue;
        DockNode* node = PaneNode(&pane);
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->IsLeaf());
        cells.insert(node);
    }
    EXPECT_EQ(cells.size(), 4u) << "four panes in four cells, none empty";
}

}  // namespace
