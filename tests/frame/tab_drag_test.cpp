// Tab drags seen from the panes: reordering, the end of a drag two frames after the release,
// tearing a tab off into a window of its own, and a window that cannot be made.
#include "shell/pane_placement.h"
#include "shell/shell_clock.h"
#include "shell/title_bar.h"
#include "tests/frame/frame_fixture.h"

namespace {

// Stands in for the provider of native windows, so a test can refuse a tear-off, look at the
// windows made and see which host ids were given back. The windows are real Win32 ones, because
// the panes are compared with their handles.
class FakeHosts : public DockHostProvider {
public:
    bool refuse = false;
    std::vector<HWND> made;
    std::vector<DockHostId> destroyed;
    DockHostId CreateHost(const ImRect& rect) override
    {
        // An id of 0 is how a refusal is told; it comes before any window is made, so made stays
        // empty.
        if (refuse) return 0;
        HWND window = CreateWindowExA(0, "STATIC", "torn off", WS_POPUP, static_cast<int>(rect.Min.x),
                                      static_cast<int>(rect.Min.y), static_cast<int>(rect.GetWidth()),
                                      static_cast<int>(rect.GetHeight()), nullptr, nullptr, GetModuleHandleA(nullptr),
                                      nullptr);
        made.push_back(window);
        return HostIdOf(window);
    }
    // Only records the id. The window itself lives until the destructor, so handles in made can
    // still be compared after a host was given up.
    void DestroyHost(DockHostId host) override { destroyed.push_back(host); }
    ~FakeHosts() override
    {
        for (HWND window : made) DestroyWindow(window);
    }
};

class TabDragTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // Set before the first frame, so that every frame of the test runs with the fake.
        Dock::SetHostProvider(&hosts);
        StoreChannels(3);
        Frame(3);
    }
    void TearDown() override
    {
        // The provider is a member of this fixture, so Dock must let go of it before the fixture
        // is destroyed.
        Dock::SetHostProvider(nullptr);
        FrameTest::TearDown();
    }
    FakeHosts hosts;
};

TEST_F(TabDragTest, DraggedTabTakesItsNewPlaceAndTheFocus)
{
    const ImVec2 from = TabCentre(Pane(0));
    // Both centres are read before the drag, since the tabs change places during it.
    const ImVec2 to = TabCentre(Pane(2));
    MoveMouse(from);
    Frame();
    Button(ImGuiMouseButton_Left, true);
    Frame();
    // One frame per eighth of the way, so the drag passes through the places between; at i = 8 the
    // mouse is exactly on the target.
    for (int i = 1; i <= 8; ++i) {
        MoveMouse(from + (to - from) * (static_cast<float>(i) / 8.0f));
        Frame();
    }
    EXPECT_TRUE(app->TabDragActive);
    EXPECT_EQ(app->DragWindow, Pane(0).Window);
    EXPECT_EQ(app->GetCurrentPaneName(), Pane(0).WindowName);
    Button(ImGuiMouseButton_Left, false);
    Frame();
    // Landed in the same window: the drag ends two frames after the release.
    EXPECT_TRUE(app->TabDragActive);
    Frame();
    EXPECT_TRUE(app->TabDragActive);
    Frame();
    EXPECT_FALSE(app->TabDragActive);
    EXPECT_EQ(app->DragWindow, nullptr);
    EXPECT_EQ(Pane(0).StepCounter, 0);
    // The first tab went to the third place and the other two each moved up by one.
    EXPECT_EQ(StripTitles(Pane(0)), (std::vector<std::string>{"127.0.0.1:2081", "127.0.0.1:2082", "127.0.0.1:2080"}));
    EXPECT_TRUE(IsPaneSelectedTab(&Pane(0)));
    EXPECT_EQ(Dock::GetTabUiState().DragSlot, -1.0f);
    EXPECT_TRUE(hosts.made.empty());
}

TEST_F(TabDragTest, TabDroppedOutsideTheMainWindowGetsAWindowOfItsOwn)
{
    const HWND mainWindow = app->Hwnd;
    Drag(TabCentre(Pane(1)), ImVec2(1200.0f, 650.0f));
    // Stops the test here on failure, as made[0] is read below.
    ASSERT_EQ(hosts.made.size(), 1u);
    EXPECT_EQ(Dock::GetLastDrop().Kind, DockDropKind::TearOff);
    EXPECT_EQ(Pane(1).HostWindow, hosts.made[0]);
    EXPECT_TRUE(Pane(1).Open);
    EXPECT_FALSE(app->TabDragActive) << "a drag that changed windows ends at once";
    EXPECT_EQ(Pane(0).HostWindow, mainWindow);
    EXPECT_EQ(StripTitles(Pane(0)), (std::vector<std::string>{"127.0.0.1:2080", "127.0.0.1:2082"}));
    EXPECT_TRUE(Dock::IsFloating(PaneNode(&Pane(1))));
}

// The native window of a tear-off cannot be made: the tab stays docked where it was and the
// program goes on.
TEST_F(TabDragTest, FailedWindowCreationKeepsThePaneDocked)
{
    hosts.refuse = true;
    const HWND mainWindow = app->Hwnd;
    // The id is kept, not the node pointer, so the later comparison does not need the old node to
    // exist still.
    const ImGuiID node = PaneNode(&Pane(1))->Id;
    Drag(TabCentre(Pane(1)), ImVec2(1200.0f, 650.0f));
    EXPECT_EQ(Dock::GetLastDrop().Kind, DockDropKind::TearOffRefused);
    ASSERT_NE(PaneNode(&Pane(1)), nullptr);
    EXPECT_EQ(PaneNode(&Pane(1))->Id, node);
    EXPECT_EQ(Pane(1).HostWindow, mainWindow);
    EXPECT_TRUE(Pane(1).Open);
    // The tab changed no window, so its drag may last two frames past the release; three frames
    // cover that.
    Frame(3);
    EXPECT_FALSE(app->TabDragActive);
    EXPECT_EQ(StripTitles(Pane(0)).size(), 3u);
}

TEST_F(TabDragTest, ClosingTheLastTabOfAWindowLeavesTheMainWindowAlone)
{
    Drag(TabCentre(Pane(2)), ImVec2(1200.0f, 650.0f));
    ASSERT_EQ(hosts.made.size(), 1u);
    Frame(2);
    CloseTab(*app, &Pane(2), true);
    Frame(3);
    EXPECT_FALSE(Pane(2).Open);
    EXPECT_TRUE(Pane(0).Open);
    EXPECT_TRUE(Pane(1).Open);
    EXPECT_FALSE(app->IsQuitting());
    // Compares the whole list: the torn-off host was given back exactly once, and no other host
    // was.
    EXPECT_EQ(hosts.destroyed, (std::vector<DockHostId>{HostIdOf(hosts.made[0])}));
}

}  // namespace

TEST(PaneClicks, DoubleClickWithinThreeHundredMilliseconds)
{
    // Static, so the lambda can read it without a capture.
    static std::uint32_t now = 50000;
    SetShellClock([] { return now; });
    AppWindow app;
    const struct {
        std::uint32_t gap;
        bool twice;
    } cases[] = {{299, true}, {300, false}, {0, true}, {5000, false}};
    for (const auto& c : cases) {
        IsDoubleClick(app);
        now += c.gap;
        EXPECT_EQ(IsDoubleClick(app), c.twice) << c.gap << " ms";
        // Parts the cases: the next first click comes 1000 ms later, beyond the 300 ms limit, and
        // cannot pair with this one. The first case clicks at 50000 and 50299, the second at 51299
        // and 51599.
        now += 1000;
    }
    SetShellClock(nullptr);
}
