// The pane tool bar commands and the browser events, against the recording browser.
#include "panes/pane_commands.h"
#include "panes/nav_bar.h"
#include "panes/browser_windows.h"
#include "tests/panes/pane_fixture.h"

namespace {

using PaneCommandTest = PaneTest;

// Each row sets the flags the browser reports, sends one command and compares the whole list of
// recorded calls, so an extra call fails the row just as a missing one does.
TEST_F(PaneCommandTest, BrowserCommandsReachTheBrowser)
{
    TabPane& pane = OnePane();
    RecordingBrowser browser;
    pane.Browser = &browser;
    // For 303 the muted flag picks the argument: set gives -1, clear gives 0. Commands 307 and 308
    // each have a row with only the other direction's flag set, which shows that neither reads the
    // wrong flag. 299 and 311 lie just outside the ids 300 to 310 used below.
    const struct {
        int id;
        bool canGoBack, canGoForward, muted;
        std::vector<std::string> calls;
    } cases[] = {
        {303, false, false, true, {"SetVolume -1"}},
        {303, false, false, false, {"SetVolume 0"}},
        {307, true, false, false, {"GoBack"}},
        {307, false, true, false, {}},
        {308, false, true, false, {"GoForward"}},
        {308, true, false, false, {}},
        {309, false, false, false, {"Reload"}},
        {299, true, true, true, {}},
        {311, true, true, true, {}},
        {0, true, true, true, {}},
    };
    for (const auto& c : cases) {
        // The recorder keeps adding to its list, so calls from the row before must go first.
        browser.calls.clear();
        browser.canGoBack = c.canGoBack;
        browser.canGoForward = c.canGoForward;
        browser.muted = c.muted;
        EXPECT_FALSE(app->OnPaneCommand(&pane, c.id)) << c.id;
        EXPECT_EQ(browser.calls, c.calls) << c.id;
    }
    // Open requests can be queued and carried out by later frames, so the pane count means
    // something only after a few have been drawn.
    Frame(2);
    EXPECT_EQ(GetPaneList().size(), 1u) << "no command opened a pane";
    EXPECT_TRUE(app->DockGridSpecs.empty());
    // Without a pane or a browser nothing happens.
    pane.Browser = nullptr;
    // 306 and 310 are left out because they add a pane, as CloseAndOpenCommands shows; 301 is
    // skipped as well.
    for (int id = 300; id <= 310; ++id) {
        if (id != 301 && id != 306 && id != 310) {
            EXPECT_FALSE(app->OnPaneCommand(nullptr, id)) << id;
        }
    }
    Frame(2);
    EXPECT_EQ(GetPaneList().size(), 1u);
}

TEST_F(PaneCommandTest, LayoutCommandFollowsTheSettingsAndFoldsBack)
{
    TabPane& pane = OnePane();
    // Different values for rows and columns make a swap of the two visible.
    GetSettings().Row = 2;
    GetSettings().Col = 3;
    app->OnPaneCommand(&pane, 300);
    ASSERT_EQ(app->DockGridSpecs.size(), 1u);
    EXPECT_EQ(app->DockGridSpecs[0].Rows, 2);
    EXPECT_EQ(app->DockGridSpecs[0].Columns, 3);
    Frame(4);
    EXPECT_EQ(OpenCount(), 6u);
    // The command comes from the fifth of the six panes, so folding does not depend on using the
    // pane that made the grid. The grid spec goes at once, while the other panes are counted as
    // closed only after the frames below.
    app->OnPaneCommand(&Pane(4), 300);
    EXPECT_TRUE(app->DockGridSpecs.empty());
    Frame(3);
    EXPECT_EQ(OpenCount(), 1u);
}

// WM_COMMAND posted to the main window acts on the pane it shows.
TEST_F(PaneCommandTest, WindowCommandActsOnTheActivePane)
{
    OnePane();
    ASSERT_EQ(ActivePaneOfWindow(*app, app->Hwnd), &Pane(0));
    EXPECT_EQ(ActivePaneOfWindow(*app, nullptr), nullptr);
    // The result is false although the command takes effect; the new grid spec is what proves it
    // arrived.
    EXPECT_FALSE(app->OnPaneCommand(ActivePaneOfWindow(*app, app->Hwnd), 300));
    EXPECT_EQ(app->DockGridSpecs.size(), 1u);
}

// The command is sent through the second tab only, yet the flag must change on both panes, because
// they share one dock node and its tab bar.
TEST_F(PaneCommandTest, TitleBarCommandHidesAndShowsTheBarsOfTheNode)
{
    OnePane();
    QueueAddRequest(Pane(0));
    Frame(4);
    ASSERT_EQ(PaneNode(&Pane(0)), PaneNode(&Pane(1)));
    DockNode* node = PaneNode(&Pane(0));
    app->OnPaneCommand(&Pane(1), 302);
    EXPECT_TRUE(Dock::IsTabBarHidden(node));
    EXPECT_TRUE(Pane(0).TitleBarHidden);
    EXPECT_TRUE(Pane(1).TitleBarHidden);
    Frame(2);
    app->OnPaneCommand(&Pane(1), 302);
    EXPECT_FALSE(Dock::IsTabBarHidden(node));
    EXPECT_FALSE(Pane(0).TitleBarHidden);
    EXPECT_FALSE(Pane(1).TitleBarHidden);
}

TEST_F(PaneCommandTest, CloseAndOpenCommands)
{
    OnePane();
    QueueAddRequest(Pane(0));
    Frame(4);
    app->OnPaneCommand(&Pane(1), 305);
    Frame(3);
    // A closed pane keeps its record in the list: the next command brings the size to three, not
    // two, and the new pane is at index 2.
    EXPECT_FALSE(Pane(1).Open);
    app->OnPaneCommand(&Pane(0), 306);
    ASSERT_EQ(GetPaneList().size(), 3u);
    EXPECT_EQ(Pane(2).Kind, 4);
    app->OnPaneCommand(&Pane(0), 310);
    ASSERT_EQ(GetPaneList().size(), 4u);
    EXPECT_EQ(Pane(3).Kind, 5);
}

TEST_F(PaneCommandTest, EnlargeRequestsWithin300MillisecondsAreIgnored)
{
    OnePane();
    app->SetPaneGridLayout(&Pane(0), 1, 2);
    Frame(4);
    // The pane is looked up by its browser's window, so the recording browser needs a real handle
    // to report.
    HWND window = CreateWindowExA(0, "STATIC", "browser", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    RecordingBrowser browser(window);
    Pane(1).Browser = &browser;
    OnToggleEnlarge(*app, window, 10000);
    EXPECT_TRUE(Pane(1).Enlarged);
    OnToggleEnlarge(*app, window, 10200);
    EXPECT_TRUE(Pane(1).Enlarged) << "200 ms later: ignored";
    // This is 301 ms after the accepted request but only 101 ms after the ignored one, so an
    // ignored request must not restart the interval.
    OnToggleEnlarge(*app, window, 10301);
    EXPECT_FALSE(Pane(1).Enlarged);
    OnToggleEnlarge(*app, reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x7777)), 20000);
    EXPECT_EQ(app->LastEnlargeTick, 20000u) << "counted even when no pane has the window";
    // The browser is a local of this test and is gone before TearDown runs, so the pane must not
    // keep pointing to it.
    Pane(1).Browser = nullptr;
    DestroyWindow(window);
}

TEST_F(PaneCommandTest, BrowserEventsFollowTheBrowserOfAPane)
{
    TabPane& pane = OnePane();
    RecordingBrowser browser;
    app->OnBrowserCreated(pane.WindowName, "", &browser);
    EXPECT_EQ(pane.Browser, &browser);
    // An unknown pane name must leave the browsers of the other panes alone.
    app->OnBrowserCreated("no such pane", "x", nullptr);
    EXPECT_EQ(pane.Browser, &browser);
    app->OnBrowserClosed(pane.WindowName);
    EXPECT_EQ(pane.Browser, nullptr);
    app->OnTitleText("title");
    app->OnAddressText("https://example.com/");
    app->OnNavigationFlags(1, 0, 1);
    EXPECT_EQ(app->ReportedTextA, "title");
    EXPECT_EQ(app->ReportedTextB, "https://example.com/");
    EXPECT_TRUE(app->NavigationStateA());
    EXPECT_FALSE(app->NavigationStateB());
    EXPECT_EQ(app->EchoThirdArgument(1, 2, 3), 3);
    EXPECT_EQ(app->EchoSecondArgument(1, 2), 2);

    // A pane that no browser has asks for the default rectangle.
    const RECT rect = app->OnWindowPlacementRequest("no such pane");
    // The expected values are computed because they depend on the screen. On 1920 by 1080 with a
    // work area 1040 high, an empty rectangle becomes 1280 by 720 at 320, 160.
    const RECT expected = DefaultWindowRect(RECT{0, 0, 0, 0});
    EXPECT_EQ(rect.left, expected.left);
    EXPECT_EQ(rect.right - rect.left, expected.right - expected.left);
    EXPECT_EQ(rect.bottom - rect.top, expected.bottom - expected.top);

    // A new window of a pane is queued as a kind-1 request from that pane.
    const std::int32_t placement[4] = {1, 2, 3, 4};
    app->OnNewWindowRequest(pane.WindowName, "page", "address", placement, 1);
    ASSERT_EQ(QueuedRequests(), 1u);
    // The request is taken out before another frame is drawn, so its fields can be read as they
    // were queued.
    TabOpenRequest request = PopTabOpenRequest(*app);
    EXPECT_EQ(request.Kind, 1);
    EXPECT_EQ(request.SourcePaneName, pane.WindowName);
    EXPECT_EQ(request.Page, "page");
    EXPECT_EQ(request.PlacementRect[3], 4);
}

TEST(NavigationBar, AddressBoxWidthHasAFloor)
{
    // The box gets the window width less 236: 1000 gives 764. The floor of 10 applies only when
    // nothing is left, so 237 still gives 1 while 236 gives 10.
    const struct {
        float window, box;
    } cases[] = {{1000.0f, 764.0f}, {237.0f, 1.0f}, {236.0f, 10.0f}, {100.0f, 10.0f}, {0.0f, 10.0f}};
    for (const auto& c : cases) EXPECT_EQ(NavAddressBoxWidth(c.window), c.box) << c.window;
}

// Frame by frame: what the layout icon asks for with a layout pending.
TEST(NavigationBar, PendingLayoutTiming)
{
    // In a grid: fold at once, the new grid 11 frames later, the picker told 9 frames after.
    NavLayoutState state;
    state.pendingRows = 3;
    state.pendingColumns = 2;
    // The second argument is a click on the icon, the third tells whether the pane is in a grid.
    // Later steps pass false for the grid, since this one folded it.
    NavLayoutActions first = StepNavLayout(state, false, true);
    EXPECT_TRUE(first.foldToOnePane);
    EXPECT_TRUE(first.closeGridPanes);
    int applyFrame = -1, notifyFrame = -1;
    // Running to 40, well past the last expected event, lets the checks against -1 catch a second
    // apply or notify.
    for (int frame = 1; frame <= 40; ++frame) {
        const NavLayoutActions actions = StepNavLayout(state, false, false);
        EXPECT_FALSE(actions.foldToOnePane);
        if (actions.applyPending) {
            EXPECT_EQ(applyFrame, -1);
            applyFrame = frame;
            EXPECT_EQ(actions.rows, 3);
            EXPECT_EQ(actions.columns, 2);
        }
        if (actions.notifyPicker) {
            EXPECT_EQ(notifyFrame, -1);
            notifyFrame = frame;
        }
    }
    // The fold is frame 0 here. The navigation bar test counts it as frame 1 and so expects 12 for
    // the same delay.
    EXPECT_EQ(applyFrame, 11);
    EXPECT_EQ(notifyFrame, 20);
    // The state must end idle, as the next case reuses it and a leftover delay would hold back its
    // layout.
    EXPECT_EQ(state.delay, 0);
    EXPECT_EQ(state.pendingRows, 0);

    // Alone: applied in the same frame.
    state.pendingRows = 2;
    state.pendingColumns = 2;
    EXPECT_TRUE(StepNavLayout(state, false, false).applyPending);
    // A click with nothing pending: the settings' layout, or back to one pane in a grid.
    NavLayoutState idle;
    EXPECT_TRUE(StepNavLayout(idle, true, false).applySettings);
    const NavLayoutActions fold = StepNavLayout(idle, true, true);
    EXPECT_TRUE(fold.foldToOnePane);
    // A fold by click leaves this flag clear, unlike the fold for a pending layout above.
    EXPECT_FALSE(fold.closeGridPanes);
    EXPECT_FALSE(StepNavLayout(idle, false, false).applySettings);
}

}  // namespace
