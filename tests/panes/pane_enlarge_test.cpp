// Enlarging a grid pane over its host with an animated copy, and restoring it; the steps and
// pauses of the animation.
#include "panes/pane_enlarge.h"
#include "tests/panes/pane_fixture.h"

namespace {

using PaneEnlargeTest = PaneTest;

TEST(EnlargePause, SharesWhatIsLeftOf150Milliseconds)
{
    // The expected pause is what is left of 150 ms divided by the steps left, 15 - step, in whole
    // milliseconds. A quotient under 5, or of 30 and more, gives 5 instead: 150 / 15 = 10 stays,
    // 90 / 3 = 30 does not. At 400 ms the remainder is negative and must not wrap round as an
    // unsigned number.
    const struct {
        std::uint32_t elapsed;
        int step;
        std::uint32_t pause;
    } cases[] = {
        {0, 0, 10},     // 150 / 15
        {0, 14, 5},     // 150: 30 or more
        {100, 10, 10},  // 50 / 5
        {140, 13, 5},   // 10 / 2 = 5
        {149, 0, 5},    // 1 / 15 = 0
        {150, 5, 5},    // nothing left
        {400, 3, 5},    // late: negative
        {60, 12, 5},    // 90 / 3 = 30: too long
    };
    for (const auto& c : cases) EXPECT_EQ(EnlargePause(c.elapsed, c.step), c.pause) << c.elapsed << " ms, step " << c.step;
}

TEST(EnlargeSteps, GrowFromThePaneToTheHostAndShrinkBack)
{
    const ImRect pane(ImVec2(100, 200), ImVec2(400, 500)), host(ImVec2(0, 35), ImVec2(1280, 720));
    // Entries 0 to 14 run from the first rectangle to the second, and entry 15 repeats the end.
    // Here the width goes from 300 to 1280 and the left edge from 100 to 0.
    const std::vector<EnlargeStep> grow = EnlargeSteps(pane, host, pane, false);
    ASSERT_EQ(grow.size(), 16u);
    EXPECT_EQ(grow[0].Pos, pane.Min);
    EXPECT_EQ(grow[0].Size, pane.GetSize());
    // Between the ends only the direction is checked, so equal neighbours pass too.
    for (std::size_t i = 1; i < 14; ++i) {
        EXPECT_LE(grow[i].Pos.x, grow[i - 1].Pos.x);
        EXPECT_GE(grow[i].Size.x, grow[i - 1].Size.x);
    }
    EXPECT_EQ(grow[14].Pos, host.Min);
    EXPECT_EQ(grow[14].Size, host.GetSize());
    EXPECT_EQ(grow[15].Pos, host.Min) << "the target once more";
    const std::vector<EnlargeStep> shrink = EnlargeSteps(host, pane, host, true);
    EXPECT_EQ(shrink[0].Pos, host.Min);
    EXPECT_EQ(shrink[0].Size, host.GetSize());
    for (std::size_t i = 1; i < 14; ++i) EXPECT_LE(shrink[i].Size.x, shrink[i - 1].Size.x);
    EXPECT_EQ(shrink[14].Pos, pane.Min);
    EXPECT_EQ(shrink[14].Size, pane.GetSize());
}

TEST_F(PaneEnlargeTest, CopyCoversTheHostAndGoesBack)
{
    OnePane();
    app->SetPaneGridLayout(&Pane(0), 2, 2);
    Frame(4);
    ASSERT_EQ(GetPaneList().size(), 4u);
    // Counted after the grid is built, since its new cells ask for ports of their own.
    const std::size_t portsBefore = engine->CallsNamed("GoGetPort").size();
    const ImRect paneRect(Pane(1).Window->Pos, Pane(1).Window->Pos + Pane(1).Window->Size);
    app->OnPaneCommand(&Pane(1), 304);
    ASSERT_EQ(GetPaneList().size(), 5u);
    // The copy is in the list before any frame runs, and its TabSlot is the list index of the pane
    // it was made from.
    TabPane& copy = Pane(4);
    EXPECT_EQ(copy.Kind, 2);
    EXPECT_EQ(copy.TabSlot, 1);
    EXPECT_EQ(copy.ChannelId, 0);
    EXPECT_EQ(copy.View, nullptr);
    EXPECT_TRUE(copy.Enlarged);
    EXPECT_EQ(copy.Title, Pane(1).Title);
    EXPECT_EQ(copy.RestoreWindowPos, paneRect.Min);
    FinishAnimation();
    EXPECT_EQ(engine->CallsNamed("GoGetPort").size(), portsBefore) << "the copy opens no channel";
    ASSERT_NE(copy.Window, nullptr);
    const ImRect host = Dock::GetHostRect(Dock::GetMainHost());
    EXPECT_EQ(copy.Window->Pos, host.Min);
    EXPECT_EQ(copy.Window->Size, host.GetSize());

    // Asked on any pane, the enlarged one is restored.
    app->OnPaneCommand(&Pane(3), 304);
    FinishAnimation();
    // The copy stays in the list as a closed entry, which the next enlargement relies on.
    EXPECT_FALSE(copy.Open);
    EXPECT_FALSE(copy.Enlarged);
    EXPECT_TRUE(Pane(1).Open);

    // Enlarging again takes the closed copy rather than a new pane.
    app->OnPaneCommand(&Pane(2), 304);
    EXPECT_EQ(GetPaneList().size(), 5u);
    EXPECT_EQ(Pane(4).TabSlot, 2);
    EXPECT_TRUE(Pane(4).Open);
    FinishAnimation();
}

TEST_F(PaneEnlargeTest, APaneAloneIsNotEnlarged)
{
    OnePane();
    app->OnPaneCommand(&Pane(0), 304);
    TogglePaneDocking(*app, nullptr);
    // Checked with no frame in between: neither the command nor the toggle without a pane may
    // start an animation or add a copy.
    EXPECT_FALSE(IsPaneAnimationRunning());
    EXPECT_EQ(GetPaneList().size(), 1u);
    EXPECT_FALSE(Pane(0).Enlarged);
}

}  // namespace
