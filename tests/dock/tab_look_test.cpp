// The width rule and the shapes of docked tabs.
#include <gtest/gtest.h>

#include "shell/dock/tab_look.h"
#include "tests/dock/dock_fixture.h"

namespace {

TEST(TabWidth, RuleOfTheStrip) {
    const ImRect host(ImVec2(0, 0), ImVec2(1280, 720));
    struct Case {
        const char* what;
        ImRect node;
        int tabs;
        bool compact;
        float width;
    };
    const Case cases[] = {
        {"300 wide, one tab", ImRect(0, 0, 300, 500), 1, false, 120.0f},         // b = 15
        {"1000 wide, two tabs, capped", ImRect(0, 0, 1000, 500), 2, false, 180.0f},  // 392.5
        {"compact 600 wide, four tabs", ImRect(0, 300, 600, 700), 4, true, 123.75f},
        {"compact, capped at a third", ImRect(0, 300, 300, 700), 1, true, 100.0f},  // 195 -> 100
        {"400 wide takes b = 50", ImRect(0, 0, 400, 500), 2, false, 92.5f},
        {"399 wide takes b = 19", ImRect(0, 0, 399, 500), 2, false, 107.5f},
        {"many tabs in a narrow node", ImRect(0, 0, 300, 500), 200, false, 180.0f},   // 0.6 -> 180
        {"no room at all", ImRect(0, 0, 100, 500), 1, false, 180.0f},                 // negative -> 180
        // A compact node at the top-right corner keeps the window buttons after all.
        {"compact at top-right, narrow", ImRect(1000, 0, 1280, 300), 2, true, 40.0f},  // b = 35, c = 90, r = 35
        {"compact at top-right, wide", ImRect(880, 0, 1280, 300), 2, true, 122.5f},     // b = -10
        {"no tabs", ImRect(0, 0, 300, 500), 0, false, 180.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CalcDockedTabWidth(c.node, host, c.tabs, c.compact), c.width) << c.what;
}

TEST(TabWidth, DockedTabsTakeAtLeast25Pixels) {
    DockFixture f;
    for (DockPaneId pane = 0; pane < 40; ++pane) f.panes.push_back(pane);
    f.beforeDockSpace = [&] {
        if (!Dock::FindNode(f.MainSpace())) {
            Dock::BuilderAddNode(f.MainSpace(), DockNodeFlags_DockSpace);
            ImGuiID left = 0, right = 0;
            Dock::BuilderSplitNode(f.MainSpace(), ImGuiDir_Left, 0.25f, &left, &right);
            for (DockPaneId pane = 0; pane < 40; ++pane) Dock::BuilderDockPane(pane, left);
        }
    };
    f.Frame(2);
    DockNode* node = Dock::GetPaneNode(0);
    ASSERT_EQ(Dock::GetTabCount(node), 40);
    // 320 wide, compact: (320 - 10 - 30 - 35 - 30) / 40 = 5.35, floored to 25.
    EXPECT_FLOAT_EQ(Dock::GetWidthAllTabs(node), 40 * 25.0f);
    EXPECT_FLOAT_EQ(Dock::GetTabRect(3).GetWidth(), 25.0f);
}

struct ShapeFixture : ::testing::Test {
    DockFixture f;
    ImDrawList* list = nullptr;
    ImDrawList drawList{ImGui::GetDrawListSharedData()};
    void SetUp() override {
        f.Frame();  // the shared draw data gets its arc tables in a frame
        ImGui::GetStyle().TabRounding = 4.0f;
        drawList._ResetForNewFrame();
        drawList.PushClipRectFullScreen();
        list = &drawList;
    }
    std::vector<ImVec2> Path(const ImRect& rect, int mode) {
        list->_Path.resize(0);
        if (!BuildTabShapePath(list, rect, 0, mode)) return {};
        return std::vector<ImVec2>(list->_Path.begin(), list->_Path.end());
    }
    static bool Has(const std::vector<ImVec2>& path, ImVec2 p) {
        for (const ImVec2& q : path)
            if (ImFabs(q.x - p.x) < 0.01f && ImFabs(q.y - p.y) < 0.01f) return true;
        return false;
    }
};

TEST_F(ShapeFixture, ModesSlantTheEnds) {
    const ImRect tab(100, 10, 220, 45);
    // Rounded: corners at the rectangle's edges.
    auto rounded = Path(tab, TabShape_Rounded);
    ASSERT_FALSE(rounded.empty());
    EXPECT_TRUE(Has(rounded, ImVec2(100, 45)));   // from the bottom left, no trim
    EXPECT_TRUE(Has(rounded, ImVec2(100, 14)));   // left arc starts at its nine o'clock
    EXPECT_TRUE(Has(rounded, ImVec2(220, 14)));   // right arc ends at three o'clock
    EXPECT_EQ(rounded.back().x, 220.0f);
    EXPECT_EQ(rounded.back().y, 45.0f);
    // Right end slanted by 12 pixels.
    auto right = Path(tab, TabShape_SlantRight);
    EXPECT_TRUE(Has(right, ImVec2(100, 14)));
    EXPECT_TRUE(Has(right, ImVec2(208, 14)));
    EXPECT_FALSE(Has(right, ImVec2(220, 14)));
    EXPECT_TRUE(Has(right, ImVec2(220, 45)));
    // Both ends slanted.
    auto both = Path(tab, TabShape_SlantBoth);
    EXPECT_TRUE(Has(both, ImVec2(100, 45)));
    EXPECT_TRUE(Has(both, ImVec2(112, 14)));
    EXPECT_TRUE(Has(both, ImVec2(208, 14)));
    // Anything else draws nothing.
    EXPECT_TRUE(Path(tab, 3).empty());
    EXPECT_TRUE(Path(tab, -1).empty());
}

TEST_F(ShapeFixture, NarrowTabsTakeTheShortArcs) {
    // 19 wide: arc parameters 6 and 4, so the slant is 4 pixels and the left arc is one point.
    const ImRect tab(0, 0, 19, 35);
    auto right = Path(tab, TabShape_SlantRight);
    ASSERT_FALSE(right.empty());
    EXPECT_TRUE(Has(right, ImVec2(0, 4)));          // left arc from six to six twelfths
    EXPECT_TRUE(Has(right, ImVec2(19 - 4 - 8, 4)));  // right arc starts at its nine o'clock
    EXPECT_TRUE(Has(right, ImVec2(19, 35)));
    // 20 wide is not narrow.
    auto wide = Path(ImRect(0, 0, 20, 35), TabShape_SlantRight);
    EXPECT_TRUE(Has(wide, ImVec2(20 - 12, 4)));
}

TEST_F(ShapeFixture, RoundingNeverExceedsHalfTheWidth) {
    ImGui::GetStyle().TabRounding = 12.0f;
    auto path = Path(ImRect(0, 0, 10, 35), TabShape_Rounded);  // rounding min(12, 4) = 4
    EXPECT_TRUE(Has(path, ImVec2(0, 4)));
    ImGui::GetStyle().TabRounding = 0.0f;
    path = Path(ImRect(0, 0, 60, 35), TabShape_SlantRight);  // square corners, slant 12
    EXPECT_TRUE(Has(path, ImVec2(0, 0)));
    EXPECT_TRUE(Has(path, ImVec2(48, 0)));
}

TEST_F(ShapeFixture, BorderOnlyOnTheRoundedShape) {
    ImGui::GetStyle().TabBorderSize = 1.0f;
    DrawTabShape(list, ImRect(0, 0, 100, 35), 0, IM_COL32_WHITE, TabShape_Rounded);
    const int withBorder = list->VtxBuffer.Size;
    drawList._ResetForNewFrame();
    drawList.PushClipRectFullScreen();
    DrawTabShape(list, ImRect(0, 0, 100, 35), 0, IM_COL32_WHITE, TabShape_SlantRight);
    EXPECT_LT(list->VtxBuffer.Size, withBorder);
    EXPECT_GT(list->VtxBuffer.Size, 0);
}

}  // namespace
