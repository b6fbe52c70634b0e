/*
 * These table-driven tests pin down rules that need no real window, engine or back end: the main
 * window's size and place, the pause after a frame, the child switch on the command line, the
 * channel list text and the order of shutdown. The expected numbers are worked out by hand, so a
 * changed rounding or limit shows up as a failing row. The shutdown test passes in callbacks that
 * record their names, which makes the order itself the result.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/app_rules.h"

TEST(MainWindowRect, SizeAndCentring)
{
    // Size comes from the screen and position from the work area. For the 1600 by 1000 screen, two
    // thirds give 1066 by 666, and centring in the 1500 wide work area gives left (1500 - 1066) /
    // 2 = 217.
    struct Case {
        int screenW, screenH, workW, workH;
        int left, top, right, bottom;
    } cases[] = {
        {1000, 800, 1000, 760, -140, 20, 1140, 740},   // exactly 1000 keeps 1280 by 720
        {1920, 1080, 1920, 1040, 320, 160, 1600, 880},  // two thirds: 1280 by 720
        {2560, 1440, 2560, 1400, 427, 220, 2133, 1180}, // 1706 by 960
        {1001, 800, 1001, 800, 167, 133, 834, 666},    // 667, the product first
        {1600, 1000, 1500, 1000, 217, 167, 1283, 833}, // work area narrower than the screen
        {800, 600, 800, 560, -240, -80, 1040, 640},    // negative left and top are kept
    };
    for (const Case& c : cases) {
        WindowRect rect = ComputeMainWindowRect(c.screenW, c.screenH, c.workW, c.workH);
        EXPECT_EQ(rect.left, c.left) << c.screenW;
        EXPECT_EQ(rect.top, c.top) << c.screenW;
        EXPECT_EQ(rect.right, c.right) << c.screenW;
        EXPECT_EQ(rect.bottom, c.bottom) << c.screenW;
    }
}

TEST(FramePacing, SleepAfterFrame)
{
    // The slow frame limit comes before visibility, so a hidden window after 150 ms still gets 0.
    // In the last row the unsigned difference 5 - 0xFFFFFFF0 wraps to 21 ms, a normal short frame.
    struct Case {
        std::uint32_t start, now;
        bool visible, obscured;
        std::uint32_t sleep;
    } cases[] = {
        {1000, 1005, true, false, 15},
        {1000, 1099, true, false, 15},
        {1000, 1100, true, false, 0},   // a 100 ms frame is followed at once
        {1000, 1150, true, false, 0},   // so is a 150 ms one
        {1000, 1010, false, false, 200},
        {1000, 1010, true, true, 200},
        {1000, 1150, false, false, 0},
        {0xFFFFFFF0u, 5, true, false, 15},  // the tick count wraps
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameSleepMs(c.start, c.now, c.visible, c.obscured), c.sleep) << c.start << " " << c.now;
}

TEST(FramePacing, EveryWindowWithInterfaceCounts)
{
    // One host that is visible and not obscured is enough for the 15 ms pause, wherever it stands
    // in the list.
    const HostShown seen{true, false}, covered{true, true}, hidden{false, false}, hiddenCovered{false, true};
    struct Case {
        const char* what;
        std::vector<HostShown> hosts;
        std::uint32_t sleep;
    } cases[] = {
        {"main window alone, seen", {seen}, 15},
        {"main window alone, covered", {covered}, 200},
        {"main hidden, torn-off window seen", {hidden, seen}, 15},
        {"main covered, torn-off window seen", {covered, seen}, 15},
        {"main seen, torn-off window covered", {seen, covered}, 15},
        {"every window hidden or covered", {hidden, covered, hiddenCovered}, 200},
        {"no window at all", {}, 200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrameSleepMs(1000, 1010, c.hosts), c.sleep) << c.what;
        // The 100 ms limit holds whatever the hosts are, even for an empty list.
        EXPECT_EQ(FrameSleepMs(1000, 1100, c.hosts), 0u) << c.what << ": a slow frame is followed at once";
    }
}

TEST(CommandLine, ChildSwitchAnywhere)
{
    EXPECT_TRUE(HasChildSwitch("proxy.exe -child"));
    // The switch is matched as plain text anywhere, so a longer word containing it counts too.
    EXPECT_TRUE(HasChildSwitch("\"C:\\a b\\proxy.exe\" --x-childish"));
    EXPECT_TRUE(HasChildSwitch("-child"));
    EXPECT_FALSE(HasChildSwitch("proxy.exe -chil d"));
    EXPECT_FALSE(HasChildSwitch(""));
    EXPECT_FALSE(HasChildSwitch(nullptr));
}

TEST(ChannelListReply, FieldAndRecordSeparators)
{
    EXPECT_EQ(BuildChannelListText({}), "");
    std::string text = BuildChannelListText({{"127.0.0.1:2080", "家", "日本", "东京"}, {"127.0.0.1:2081", "", "", ""}});
    // Empty fields keep their separators, and \x08 ends a record, the last one included. The
    // literal is cut after \x08 because a hex escape would swallow the digits of the next address.
    EXPECT_EQ(text, std::string("127.0.0.1:2080\x07家\x07日本\x07东京\x08") + "127.0.0.1:2081\x07\x07\x07\x08");
}

TEST(ShutdownSequence, ProxyAndSettingsBeforeEngine)
{
    std::vector<std::string> order;
    ShutdownSteps steps;
    steps.restoreSystemProxy = [&] { order.push_back("proxy"); };
    steps.saveSettings = [&] { order.push_back("save"); };
    steps.closeMainWindow = [&] { order.push_back("close"); };
    steps.releaseEngine = [&] { order.push_back("engine"); };
    steps.shutDownBackEnds = [&] { order.push_back("backends"); };
    steps.releaseDirect3D = [&] { order.push_back("d3d"); };
    steps.startWatchdog = [&] { order.push_back("watchdog"); };

    // Captured by reference, so changing it later alters the answer of noPaneOpen without setting
    // the step again.
    bool paneOpen = false;
    steps.noPaneOpen = [&] { return !paneOpen; };
    RunShutdownSequence(steps);
    EXPECT_EQ(order, (std::vector<std::string>{"proxy", "save", "close", "engine", "backends", "d3d", "watchdog"}));

    // A pane still open in another window keeps the engine.
    order.clear();
    paneOpen = true;
    RunShutdownSequence(steps);
    EXPECT_EQ(order, (std::vector<std::string>{"proxy", "save", "close", "backends", "d3d", "watchdog"}));
}
