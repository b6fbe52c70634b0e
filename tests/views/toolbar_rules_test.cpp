#include <gtest/gtest.h>

#include "views/toolbar_rules.h"

// The row from a start of (100, 50) with a mode label 60 and a browser label 70 wide: 30 between
// buttons, 28 after the public-IP button, 28 + line + 12 at each separator, the toggles' room
// (label + 65) and the label + 20 before the fifth line, 245 of room for the address box.
TEST(ToolbarLayout, PlacesTheRowAtItsFixedSteps)
{
    const ToolbarLayout layout = LayOutToolbar(100.0f, 50.0f, 18, 60.0f, 70.0f);
    const float icons[ToolbarButtonCount] = {110, 140, 170, 210, 240, 270, 300, 340, 370,
                                             400, 430, 460, 500, 530, 560, 590, 620, 648};
    for (int i = 0; i < ToolbarButtonCount; ++i) EXPECT_FLOAT_EQ(layout.iconX[i], icons[i]) << "button " << i + 1;
    const float lines[6] = {198, 328, 488, 676, 903, 1160};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(layout.separatorX[i], lines[i]) << "separator " << i;
    EXPECT_FLOAT_EQ(layout.togglesX, 688.0f);
    EXPECT_FLOAT_EQ(layout.addressX, 915.0f);
    EXPECT_FLOAT_EQ(layout.languageX, 1180.0f);
    EXPECT_FLOAT_EQ(layout.languageY, 58.0f);
}

// The icons move down by half the font's growth beyond 18, rounded towards zero either way.
TEST(ToolbarLayout, IconRowFollowsTheFontSize)
{
    const struct {
        int fontSize;
        float iconY;
    } cases[] = {{18, 59}, {19, 59}, {20, 60}, {27, 63}, {17, 59}, {16, 58}, {13, 57}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(LayOutToolbar(0, 50, c.fontSize, 0, 0).iconY, c.iconY) << c.fontSize;
}

TEST(ToolbarLayout, ScaleIsTheFontOver18AtMostTwo)
{
    EXPECT_FLOAT_EQ(ToolbarScale(18.0f), 1.0f);
    EXPECT_FLOAT_EQ(ToolbarScale(27.0f), 1.5f);
    EXPECT_FLOAT_EQ(ToolbarScale(36.0f), 2.0f);
    EXPECT_FLOAT_EQ(ToolbarScale(60.0f), 2.0f);
    EXPECT_FLOAT_EQ(ToolbarScale(9.0f), 0.5f);
}

TEST(ToolbarPanes, WhichPanesShowTheBarAndTheToggles)
{
    const struct {
        int kind;
        bool bar, toggles;
    } cases[] = {{1, false, false}, {2, true, false}, {3, true, true}, {4, false, false}, {0, true, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(ShowsToolbar(c.kind), c.bar) << c.kind;
        EXPECT_EQ(ShowsChannelToggles(c.kind), c.toggles) << c.kind;
    }
}

// Each button's checks in order: the first that fails names the refusal.
TEST(ToolbarRefusals, FirstFailedCheckNamesTheText)
{
    using B = ToolbarButton;
    const struct {
        B button;
        bool rowSelected, rowProtected, shownEmpty, batchRunning, hasSubscription;
        int refusal;
        bool clearsSelection;
    } cases[] = {
        {B::DeleteRecord, false, false, false, false, false, 202, true},
        {B::DeleteRecord, true, true, false, false, false, 423, true},
        {B::DeleteRecord, true, false, false, true, false, 0, true},
        {B::PublicIp, false, false, false, false, false, 202, false},
        {B::PublicIp, true, false, false, true, false, 0, false},
        {B::ClearTable, false, false, true, false, false, 424, false},
        {B::ClearTable, false, false, false, true, false, 0, false},
        {B::Export, false, false, true, false, false, 424, false},
        {B::Export, false, false, false, false, false, 0, false},
        // No subscription is told before a running batch.
        {B::UpdateSubscriptions, false, false, false, true, false, 108, false},
        {B::UpdateSubscriptions, false, false, false, true, true, 158, false},
        {B::UpdateSubscriptions, false, false, true, false, true, 0, false},
        // An empty list is told before a running batch; only a queued batch clears the row.
        {B::VerifyAll, true, false, true, true, false, 424, false},
        {B::VerifyAll, true, false, false, true, false, 158, false},
        {B::VerifyAll, true, false, false, false, false, 0, true},
        {B::SpeedTestAll, true, false, true, false, false, 424, false},
        {B::SpeedTestAll, true, false, false, true, false, 158, false},
        {B::SpeedTestAll, false, false, false, false, false, 0, true},
        // Buttons that open a pop-up or a tab never refuse.
        {B::About, false, false, true, true, false, 0, false},
        {B::Import, false, false, true, true, false, 0, false},
        {B::ProxyGroups, false, false, true, true, false, 0, false},
        {B::ChannelSettings, false, false, true, true, false, 0, false},
        {B::Settings, false, false, true, true, false, 0, false},
        {B::Help, false, false, true, true, false, 0, false},
    };
    for (const auto& c : cases) {
        ToolbarState state;
        state.rowSelected = c.rowSelected;
        state.rowProtected = c.rowProtected;
        state.shownEmpty = c.shownEmpty;
        state.batchRunning = c.batchRunning;
        state.hasSubscription = c.hasSubscription;
        const int refusal = ToolbarRefusal(c.button, state);
        EXPECT_EQ(refusal, c.refusal) << static_cast<int>(c.button);
        EXPECT_EQ(ToolbarClearsSelection(c.button, refusal), c.clearsSelection) << static_cast<int>(c.button);
    }
}

// The address box keeps its 200 pixels while GO has room after it, then gives way to GO.
TEST(ToolbarLayout, TheAddressBoxGivesWayToGo)
{
    const struct {
        float rowRight, width;
    } cases[] = {
        {1400.0f, 200.0f}, {1250.0f, 200.0f}, {1249.0f, 199.0f}, {1100.0f, 50.0f}, {1060.0f, 24.0f}, {900.0f, 24.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(AddressBoxWidth(1000.0f, c.rowRight, 50.0f), c.width) << c.rowRight;
}
