// Hit tests of the borderless windows, the room for the title bar's buttons, placement requests
// spread over the panes of a host, and maximising and restoring windows from their title strips.
#include "shell/embedded_browser.h"
#include "shell/native_window.h"
#include "shell/pane_placement.h"
#include "shell/pane_services.h"
#include "shell/shell_clock.h"
#include "shell/title_bar.h"
#include "tests/frame/frame_fixture.h"

namespace {

TEST(TitleButtons, RoomDecidesWhichButtonsShow)
{
    const struct {
        int freeWidth;
        bool shown;
        bool minimise, maximise, close;
    } cases[] = {
        {30, true, false, false, false},   // not over 2 x 15
        {31, true, false, false, true},    // close only
        {45, true, false, false, true},
        {46, true, false, true, true},     // close and maximise
        {61, true, true, true, true},      // all three
        {500, false, false, false, true},  // not at the top right: the close button alone
    };
    for (const auto& c : cases) {
        const TitleButtonRoom room = RoomForTitleButtons(c.freeWidth, 15.0f, c.shown);
        EXPECT_EQ(room.minimise, c.minimise) << c.freeWidth;
        EXPECT_EQ(room.maximise, c.maximise) << c.freeWidth;
        EXPECT_EQ(room.close, c.close) << c.freeWidth;
    }
}

class HitTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        ShowWindow(app->Hwnd, SW_SHOWNOACTIVATE);
        StoreChannels(3);
        Frame(3);
        GetWindowRect(app->Hwnd, &rect);
        fx = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
        fy = GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    }
    LRESULT At(int x, int y) { return HitTestBorderless(*app, app->Hwnd, rect.left + x, rect.top + y); }
    RECT rect = {};
    int fx = 0, fy = 0;
};

// The pointer holds a restored window where it held the maximised one, in proportion along the
// width: the window comes back under it. The maximised window stands away from the origin.
TEST(StripDrag, RestoredGrabKeepsTheShareOfTheWidth)
{
    const ImRect filled(ImVec2(100.0f, 50.0f), ImVec2(2020.0f, 1090.0f));
    const struct {
        ImVec2 press;
        ImVec2 grab;
    } cases[] = {
        {ImVec2(1060.0f, 67.0f), ImVec2(640.0f, 17.0f)},   // the middle of the strip
        {ImVec2(100.0f, 50.0f), ImVec2(0.0f, 0.0f)},       // its top-left corner
        {ImVec2(1540.0f, 80.0f), ImVec2(960.0f, 30.0f)},   // three quarters along
        {ImVec2(2500.0f, 20.0f), ImVec2(1280.0f, 0.0f)},   // outside: kept on the window
    };
    for (const auto& c : cases) {
        const ImVec2 grab = RestoredGrab(filled, ImVec2(1280.0f, 720.0f), c.press);
        EXPECT_FLOAT_EQ(grab.x, c.grab.x) << c.press.x;
        EXPECT_FLOAT_EQ(grab.y, c.grab.y) << c.press.y;
    }
    EXPECT_FLOAT_EQ(RestoredGrab(ImRect(), ImVec2(1280.0f, 720.0f), ImVec2(5.0f, 5.0f)).x, 0.0f);
}

TEST(StripDrag, ArmedByAPressRestoredPastTheThresholdFollowedUntilTheRelease)
{
    TitleStripDrag armed;
    armed.window = reinterpret_cast<HWND>(0x10);
    armed.press = ImVec2(700.0f, 300.0f);
    TitleStripDrag restored = armed;
    restored.restored = true;
    const struct {
        const char* what;
        TitleStripDrag drag;
        ImVec2 pointer;
        bool down;
        StripDragStep step;
    } cases[] = {
        {"no press on a strip", TitleStripDrag(), ImVec2(900.0f, 500.0f), true, StripDragStep::None},
        {"pressed, not moved", armed, ImVec2(700.0f, 300.0f), true, StripDragStep::Wait},
        {"moved under the threshold", armed, ImVec2(704.0f, 304.0f), true, StripDragStep::Wait},
        {"moved to the threshold", armed, ImVec2(700.0f, 294.0f), true, StripDragStep::Restore},
        {"let go before the threshold", armed, ImVec2(701.0f, 300.0f), false, StripDragStep::End},
        {"restored, held", restored, ImVec2(700.0f, 300.0f), true, StripDragStep::Follow},
        {"restored, let go", restored, ImVec2(900.0f, 500.0f), false, StripDragStep::End},
    };
    for (const auto& c : cases) EXPECT_EQ(NextStripDragStep(c.drag, c.pointer, c.down, 6.0f), c.step) << c.what;
}

TEST_F(HitTest, BordersFollowTheResizableAndDraggableSwitches)
{
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    const struct {
        int x, y;
        LRESULT resizable;
    } cases[] = {
        {0, 300, HTLEFT}, {w - 1, 300, HTRIGHT}, {500, 0, HTTOP}, {500, h - 1, HTBOTTOM},
        {0, 0, HTTOPLEFT}, {w - 1, 0, HTTOPRIGHT}, {0, h - 1, HTBOTTOMLEFT}, {w - 1, h - 1, HTBOTTOMRIGHT},
    };
    for (const auto& c : cases) {
        app->Resizable = 1;
        EXPECT_EQ(At(c.x, c.y), c.resizable) << c.x << "," << c.y;
        app->Resizable = 0;
        app->Draggable = 1;
        EXPECT_EQ(At(c.x, c.y), HTCAPTION) << c.x << "," << c.y;
        app->Draggable = 0;
        EXPECT_EQ(At(c.x, c.y), HTCLIENT) << c.x << "," << c.y;
    }
}

TEST_F(HitTest, TitleStripOfTheMainWindow)
{
    DockNode* node = PaneNode(&Pane(0));
    ASSERT_NE(node, nullptr);
    const int tabsRight = 35 + static_cast<int>(Dock::GetWidthAllTabs(node));
    const int y = 17;
    EXPECT_EQ(At(35 + 10, y), HTCLIENT) << "on a tab (three tabs share the strip)";
    EXPECT_EQ(At(tabsRight + 15, y), HTCLIENT) << "the add button just after the tabs";
    EXPECT_EQ(At(tabsRight + 60, y), HTCAPTION) << "the free strip moves the window";
    EXPECT_EQ(At(static_cast<int>(node->Size.x) - 40, y), HTCLIENT) << "the window buttons";
    EXPECT_EQ(At(400, 300), HTCLIENT) << "the pane's view";
}

TEST_F(HitTest, NarrowWindowsOfferNoCaption)
{
    // A window narrower than both borders answers 0 in its middle row.
    SetWindowPos(app->Hwnd, nullptr, 0, 0, fx, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(app->Hwnd, &rect);
    if (fx > 0) {
        EXPECT_EQ(At(fx / 2, 200), 0);
    }
    // A dock node under 180 pixels wide is all client area.
    SetWindowPos(app->Hwnd, nullptr, 0, 0, 1280, 720, SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(app->Hwnd, &rect);
    ImGuiID left = 0, right = 0;
    Dock::BuilderSplitNode(PaneNode(&Pane(0))->Id, ImGuiDir_Left, 0.1f, &left, &right);
    Dock::BuilderDockPane(0, left);
    Frame(3);
    ASSERT_LT(PaneNode(&Pane(0))->Size.x, 180.0f);
    EXPECT_EQ(At(100, 17), HTCLIENT);
}

TEST_F(HitTest, PlacementRequestsSpreadOverTheHostUnlessSkipped)
{
    SetPanePlacementRequest(Pane(0).Window, 3, true);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(Pane(i).PlacementRequest, 1);
    // The panes fill their host: the request goes to the window and every pane in a split.
    SetPanePlacementRequest(Pane(0).Window, 9, false);
    EXPECT_EQ(Pane(0).PlacementRequest, 9);
    EXPECT_EQ(Pane(1).PlacementRequest, 1);
}

}  // namespace

namespace {

// Torn-off windows as plain native windows over their floating window, in screen coordinates
// measured from the main window's client area.
class PlacedHosts : public DockHostProvider {
public:
    HWND main = nullptr;
    std::vector<HWND> made;
    DockHostId CreateHost(const ImRect& rect) override
    {
        POINT origin = {0, 0};
        ClientToScreen(main, &origin);
        HWND window = CreateWindowExA(0, "STATIC", "torn off", WS_POPUP, origin.x + static_cast<int>(rect.Min.x),
                                      origin.y + static_cast<int>(rect.Min.y), static_cast<int>(rect.GetWidth()),
                                      static_cast<int>(rect.GetHeight()), nullptr, nullptr, GetModuleHandleA(nullptr),
                                      nullptr);
        ShowWindow(window, SW_SHOWNOACTIVATE);
        made.push_back(window);
        return HostIdOf(window);
    }
    void DestroyHost(DockHostId) override {}
    ~PlacedHosts() override
    {
        for (HWND window : made) DestroyWindow(window);
    }
};

ImVec2 fakePointer;
std::uint32_t fakeNow = 100000;

// The main window away from the screen's origin, at (300, 200), 1280 by 720, with three channel
// tabs; the pointer and the clock are the test's.
class PlacedWindowTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        SetWindowPos(app->Hwnd, nullptr, 300, 200, 1280, 720, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(app->Hwnd, SW_SHOWNOACTIVATE);
        app->WorkAreaSize = app->GetWorkAreaSize();
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        hosts.main = app->Hwnd;
        Dock::SetHostProvider(&hosts);
        SetShellMouseSource([] { return fakePointer; });
        SetShellClock([] { return fakeNow; });
        StoreChannels(3);
        SizedFrame(3);
    }
    void TearDown() override
    {
        SetShellMouseSource(nullptr);
        SetShellClock(nullptr);
        Dock::SetHostProvider(nullptr);
        FrameTest::TearDown();
    }
    // Frames with the interface as large as the main window's client area, as the back end
    // makes it.
    void SizedFrame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            RECT client;
            GetClientRect(app->Hwnd, &client);
            ImGui::GetIO().DisplaySize = ImVec2(static_cast<float>(client.right), static_cast<float>(client.bottom));
            Frame();
        }
    }
    POINT Origin() const
    {
        POINT origin = {0, 0};
        ClientToScreen(app->Hwnd, &origin);
        return origin;
    }
    POINT ToScreen(ImVec2 point) const
    {
        const POINT origin = Origin();
        return POINT{origin.x + static_cast<LONG>(point.x), origin.y + static_cast<LONG>(point.y)};
    }
    // A message of the window procedure's pane handling at an interface point; the pointer is
    // put there first, as a click leaves it.
    void Send(HWND window, UINT message, ImVec2 point)
    {
        POINT at = ToScreen(point);
        fakePointer = ImVec2(static_cast<float>(at.x), static_cast<float>(at.y));
        if (message != WM_NCLBUTTONDBLCLK && message != WM_NCHITTEST) ScreenToClient(window, &at);
        LRESULT result = 0;
        HandlePaneMessage(window, message, 0, MAKELPARAM(at.x, at.y), result);
    }
    LRESULT HitAt(HWND window, ImVec2 point)
    {
        const POINT at = ToScreen(point);
        return HitTestBorderless(*app, window, at.x, at.y);
    }
    RECT WindowRect(HWND window)
    {
        RECT rect = {};
        GetWindowRect(window, &rect);
        return rect;
    }
    // The free part of a pane's title strip: past its tabs and the add button.
    ImVec2 FreeStrip(const TabPane& pane)
    {
        DockNode* node = PaneNode(&pane);
        return ImVec2(Dock::GetTabBarRect(node).Min.x + Dock::GetWidthAllTabs(node) + 60.0f, node->Pos.y + 17.0f);
    }
    // Panes 1 and 2 torn off together into a window of their own.
    HWND TearOffTwo()
    {
        // Partly outside the main window: a window of its own.
        const ImGuiID root = Dock::MakeFloatingRoot(2, ImRect(ImVec2(900.0f, 150.0f), ImVec2(1600.0f, 550.0f)));
        Dock::BuilderDockPane(1, root);
        SizedFrame(3);
        EXPECT_EQ(hosts.made.size(), 1u);
        return hosts.made.empty() ? nullptr : hosts.made[0];
    }

    PlacedHosts hosts;
    RECT work = {};
};

bool Same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(PlacedWindowTest, EveryHostAnswersItsOwnStripEdgesAndButtons)
{
    const HWND torn = TearOffTwo();
    ASSERT_NE(torn, nullptr);
    ASSERT_EQ(PaneHostWindow(&Pane(1)), torn);
    const ImRect tornRect = PaneNode(&Pane(2))->Rect();
    const ImRect mainRect = PaneNode(&Pane(0))->Rect();
    const struct {
        const char* what;
        HWND window;
        ImVec2 point;
        LRESULT code;
    } cases[] = {
        {"main: left edge", app->Hwnd, ImVec2(0.0f, 300.0f), HTLEFT},
        {"main: bottom-right corner", app->Hwnd, ImVec2(1279.0f, 719.0f), HTBOTTOMRIGHT},
        {"main: its only tab moves it", app->Hwnd, TabCentre(Pane(0)), HTCAPTION},
        {"main: free strip", app->Hwnd, FreeStrip(Pane(0)), HTCAPTION},
        {"main: window buttons", app->Hwnd, ImVec2(mainRect.Max.x - 40.0f, 17.0f), HTCLIENT},
        {"main: view", app->Hwnd, ImVec2(400.0f, 400.0f), HTCLIENT},
        {"torn off: left edge", torn, ImVec2(tornRect.Min.x, tornRect.Min.y + 200.0f), HTLEFT},
        {"torn off: bottom-right corner", torn, tornRect.Max - ImVec2(1.0f, 1.0f), HTBOTTOMRIGHT},
        {"torn off: top edge", torn, ImVec2(tornRect.Min.x + 300.0f, tornRect.Min.y), HTTOP},
        {"torn off: a tab", torn, TabCentre(Pane(1)), HTCLIENT},
        {"torn off: the other tab", torn, TabCentre(Pane(2)), HTCLIENT},
        {"torn off: the add button", torn, ImVec2(Dock::GetTabRect(2).Max.x + 15.0f, tornRect.Min.y + 17.0f), HTCLIENT},
        {"torn off: free strip moves it", torn, FreeStrip(Pane(2)), HTCAPTION},
        {"torn off: window buttons", torn, ImVec2(tornRect.Max.x - 40.0f, tornRect.Min.y + 17.0f), HTCLIENT},
        {"torn off: view", torn, tornRect.GetCenter(), HTCLIENT},
    };
    for (const auto& c : cases) EXPECT_EQ(HitAt(c.window, c.point), c.code) << c.what;
    // F8 takes the caption away, F9 the edges.
    app->Draggable = 0;
    app->Resizable = 0;
    EXPECT_EQ(HitAt(torn, FreeStrip(Pane(2))), HTCLIENT);
    EXPECT_EQ(HitAt(torn, ImVec2(tornRect.Min.x, tornRect.Min.y + 200.0f)), HTCLIENT);
}

TEST_F(PlacedWindowTest, MainWindowMaximisesAndRestoresByDoubleClicks)
{
    const RECT before = WindowRect(app->Hwnd);
    // Not maximised: the free strip is a caption, whose double click maximises.
    ASSERT_EQ(HitAt(app->Hwnd, FreeStrip(Pane(0))), HTCAPTION);
    Send(app->Hwnd, WM_NCLBUTTONDBLCLK, FreeStrip(Pane(0)));
    SizedFrame(2);
    EXPECT_TRUE(Same(WindowRect(app->Hwnd), work)) << "the work area";
    EXPECT_TRUE(Same(app->RestoreRect, before));
    EXPECT_EQ(Pane(0).PlacementRequest, 1) << "the request was served";

    // Maximised, the strip is client area: a double click there restores.
    ASSERT_EQ(HitAt(app->Hwnd, FreeStrip(Pane(0))), HTCLIENT);
    fakeNow += 1000;
    Send(app->Hwnd, WM_LBUTTONDBLCLK, FreeStrip(Pane(0)));
    SizedFrame(2);
    EXPECT_TRUE(Same(WindowRect(app->Hwnd), before)) << "the rectangle from before";

    // Not maximised and not inside its host, a client double click on the strip is the docking
    // toggle's; one below the strip too. Neither moves the window.
    fakeNow += 1000;
    Send(app->Hwnd, WM_LBUTTONDBLCLK, FreeStrip(Pane(0)));
    fakeNow += 1000;
    Send(app->Hwnd, WM_LBUTTONDBLCLK, ImVec2(400.0f, 400.0f));
    SizedFrame(2);
    EXPECT_TRUE(Same(WindowRect(app->Hwnd), before));
}

// A loaded machine hands the frame a whole double click at once; its presses and releases reach
// the interface over the next frames, at the place they had in the maximised window. Restored at
// once, the window would take the last press and release on whatever lies there in its restored
// layout: its close button, here.
TEST_F(PlacedWindowTest, ARestoreWaitsForTheDoubleClicksLastRelease)
{
    const RECT before = WindowRect(app->Hwnd);
    Send(app->Hwnd, WM_NCLBUTTONDBLCLK, FreeStrip(Pane(0)));
    SizedFrame(2);
    ASSERT_TRUE(Same(WindowRect(app->Hwnd), work));
    const ImVec2 closeButton(static_cast<float>(before.right - before.left) - 12.0f, 17.0f);
    ASSERT_GT(closeButton.x, FreeStrip(Pane(0)).x) << "the free strip while maximised";

    fakeNow += 1000;
    MoveMouse(closeButton);
    for (const bool down : {true, false, true, false}) Button(ImGuiMouseButton_Left, down);
    Send(app->Hwnd, WM_LBUTTONDOWN, closeButton);
    fakeNow += 80;
    Send(app->Hwnd, WM_LBUTTONDBLCLK, closeButton);
    SizedFrame(8);
    EXPECT_TRUE(Same(WindowRect(app->Hwnd), before)) << "restored";
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(Pane(i).Open) << "pane " << i;
}

TEST_F(PlacedWindowTest, TwoPressesOnTheStripAreADoubleClickWithinThreeHundredMilliseconds)
{
    const RECT before = WindowRect(app->Hwnd);
    Send(app->Hwnd, WM_NCLBUTTONDBLCLK, FreeStrip(Pane(0)));
    SizedFrame(2);
    ASSERT_TRUE(Same(WindowRect(app->Hwnd), work));
    const struct {
        std::uint32_t gap;
        bool restores;
    } cases[] = {{300, false}, {299, true}};
    for (const auto& c : cases) {
        fakeNow += 1000;
        Send(app->Hwnd, WM_LBUTTONDOWN, FreeStrip(Pane(0)));
        fakeNow += c.gap;
        Send(app->Hwnd, WM_LBUTTONDOWN, FreeStrip(Pane(0)));
        SizedFrame(2);
        EXPECT_EQ(Same(WindowRect(app->Hwnd), before), c.restores) << c.gap << " ms";
    }
}

TEST_F(PlacedWindowTest, TornOffWindowMaximisesToTheWorkAreaAndBack)
{
    const HWND torn = TearOffTwo();
    ASSERT_NE(torn, nullptr);
    const RECT before = WindowRect(torn);
    const RECT mainBefore = WindowRect(app->Hwnd);
    Send(torn, WM_NCLBUTTONDBLCLK, FreeStrip(Pane(2)));
    SizedFrame(2);
    EXPECT_TRUE(Same(WindowRect(torn), work));
    // Its floating window, in interface coordinates, covers the same place.
    const ImRect root = Dock::GetHostRect(HostIdOf(torn));
    EXPECT_EQ(root.Min.x, static_cast<float>(work.left - 300));
    EXPECT_EQ(root.Min.y, static_cast<float>(work.top - 200));
    EXPECT_EQ(root.GetWidth(), static_cast<float>(work.right - work.left));
    EXPECT_TRUE(Same(WindowRect(app->Hwnd), mainBefore)) << "the main window stays";

    // The maximised window's strip is client area; the title bar's button restores it as well.
    ASSERT_EQ(HitAt(torn, FreeStrip(Pane(2))), HTCLIENT);
    fakeNow += 1000;
    Send(torn, WM_LBUTTONDBLCLK, FreeStrip(Pane(2)));
    SizedFrame(2);
    EXPECT_TRUE(Same(WindowRect(torn), before));
    EXPECT_EQ(Dock::GetHostRect(HostIdOf(torn)).Min.x, static_cast<float>(before.left - 300));
}

TEST_F(PlacedWindowTest, AFloatingWindowInsideTheMainWindowFillsItAndGoesBack)
{
    Dock::SetExtraHostsEnabled(false);
    const ImRect rect(ImVec2(100.0f, 120.0f), ImVec2(600.0f, 500.0f));
    Dock::MakeFloatingRoot(2, rect);
    SizedFrame(3);
    ASSERT_EQ(Dock::GetPaneHost(2), Dock::GetMainHost());
    ASSERT_TRUE(IsPaneInsideViewport(&Pane(2)));
    EXPECT_EQ(HitAt(app->Hwnd, FreeStrip(Pane(2))), HTCLIENT) << "the interface moves it";
    // Inside its host, a double click on its strip maximises it within the main window.
    Send(app->Hwnd, WM_LBUTTONDOWN, FreeStrip(Pane(2)));
    fakeNow += 100;
    Send(app->Hwnd, WM_LBUTTONDOWN, FreeStrip(Pane(2)));
    SizedFrame(2);
    EXPECT_EQ(PaneNode(&Pane(2))->Pos.x, 0.0f);
    EXPECT_EQ(PaneNode(&Pane(2))->Size.x, 1280.0f);
    EXPECT_EQ(PaneNode(&Pane(2))->Size.y, 720.0f);
    const RECT mainRect = WindowRect(app->Hwnd);
    EXPECT_EQ(mainRect.left, 300) << "the main window itself stays";
    // The title bar's button, on the strip where it now stands, restores it.
    const POINT at = ToScreen(FreeStrip(Pane(2)));
    fakePointer = ImVec2(static_cast<float>(at.x), static_cast<float>(at.y));
    ToggleMaximizeAtCursor(*app, Pane(2).Window);
    SizedFrame(2);
    EXPECT_EQ(PaneNode(&Pane(2))->Rect().Min.x, rect.Min.x);
    EXPECT_EQ(PaneNode(&Pane(2))->Rect().Max.y, rect.Max.y);
    Dock::SetExtraHostsEnabled(true);
}

bool fakeLeftDown = false;
int systemMoves = 0;

// Counts the system's moves of a window and keeps them from running: its move loop would wait
// for a button that the test never presses.
LRESULT CALLBACK NoteSystemMove(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_SYSCOMMAND && (wParam & 0xFFF0) == SC_MOVE) {
        ++systemMoves;
        return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Drags from the title strips of a maximised main window, with the shell's left button the
// test's; the pointer moves in screen points, as the interface sees them from wherever the window
// now is.
class StripDragTest : public PlacedWindowTest {
protected:
    void SetUp() override
    {
        PlacedWindowTest::SetUp();
        fakeLeftDown = false;
        SetShellLeftButtonSource([] { return fakeLeftDown; });
    }
    void TearDown() override
    {
        SetShellLeftButtonSource(nullptr);
        PlacedWindowTest::TearDown();
    }
    void MoveTo(POINT screen)
    {
        fakePointer = ImVec2(static_cast<float>(screen.x), static_cast<float>(screen.y));
        const POINT origin = Origin();
        MoveMouse(ImVec2(static_cast<float>(screen.x - origin.x), static_cast<float>(screen.y - origin.y)));
        SizedFrame(1);
    }
    // A press of the client area, or of a caption part of a strip, which the system reports as
    // a non-client press to the window procedure; left to the system, it would start the
    // system's own move (the hook notes such a move and keeps it from running).
    void Press(ImVec2 point, bool caption = false)
    {
        fakeNow += 1000;
        if (caption) {
            const POINT at = ToScreen(point);
            fakePointer = ImVec2(static_cast<float>(at.x), static_cast<float>(at.y));
            systemMoves = 0;
            HHOOK hook = SetWindowsHookExA(WH_CBT, NoteSystemMove, nullptr, GetCurrentThreadId());
            ASSERT_NE(hook, nullptr);
            // The fixture's window is a plain one: the message goes to the program's window
            // procedure as its own windows would receive it.
            AppWndProc(app->Hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
            UnhookWindowsHookEx(hook);
            EXPECT_EQ(systemMoves, 0) << "the system would move the window at its full size";
        } else {
            Send(app->Hwnd, WM_LBUTTONDOWN, point);
            MoveMouse(point);
            Button(ImGuiMouseButton_Left, true);
        }
        fakeLeftDown = true;
        SizedFrame(1);
    }
    void Release()
    {
        fakeLeftDown = false;
        AppWndProc(app->Hwnd, WM_LBUTTONUP, 0, 0);
        Button(ImGuiMouseButton_Left, false);
        SizedFrame(1);
    }
    void Maximise()
    {
        Send(app->Hwnd, WM_NCLBUTTONDBLCLK, FreeStrip(Pane(0)));
        SizedFrame(2);
    }
    // The window restored to the size of `saved` under the pointer at `at`, pressed at `grab`
    // while it filled the work area: the pointer holds it at the same share of its width and the
    // same height in its strip.
    void ExpectRestoredUnder(POINT grab, POINT at, const RECT& saved)
    {
        const float share = static_cast<float>(grab.x - work.left) / static_cast<float>(work.right - work.left);
        const LONG held = static_cast<LONG>(share * static_cast<float>(saved.right - saved.left));
        const RECT now = WindowRect(app->Hwnd);
        EXPECT_EQ(now.right - now.left, saved.right - saved.left) << "the saved width";
        EXPECT_EQ(now.bottom - now.top, saved.bottom - saved.top) << "the saved height";
        EXPECT_NEAR(now.left, at.x - held, 1) << "held at the same share of its width";
        EXPECT_EQ(now.top, at.y - (grab.y - work.top)) << "and the same height in its strip";
    }
};

// A drag from the free strip of a maximised window brings it back to its saved size under the
// pointer; the window then follows the pointer until the button goes up. A drag that starts in
// the view, or a move shorter than the drag threshold, leaves the window maximised.
TEST_F(StripDragTest, ADragFromTheStripOfAMaximisedWindowRestoresItUnderThePointer)
{
    const RECT before = WindowRect(app->Hwnd);
    Maximise();
    ASSERT_TRUE(Same(WindowRect(app->Hwnd), work));

    const ImVec2 inView(400.0f, 400.0f);
    Press(inView);
    MoveTo(POINT{ToScreen(inView).x + 300, ToScreen(inView).y + 200});
    Release();
    EXPECT_TRUE(Same(WindowRect(app->Hwnd), work)) << "a drag in the view";

    const POINT grab = ToScreen(FreeStrip(Pane(0)));
    Press(FreeStrip(Pane(0)));
    MoveTo(POINT{grab.x + 2, grab.y + 2});
    EXPECT_TRUE(Same(WindowRect(app->Hwnd), work)) << "a move under the drag threshold";

    const POINT at = {grab.x + 400, grab.y + 300};
    MoveTo(at);
    ExpectRestoredUnder(grab, at, before);

    const RECT now = WindowRect(app->Hwnd);
    const POINT next = {at.x - 150, at.y + 90};
    MoveTo(next);
    const RECT followed = WindowRect(app->Hwnd);
    EXPECT_EQ(followed.left - now.left, -150) << "it follows the pointer";
    EXPECT_EQ(followed.top - now.top, 90);
    Release();
    MoveTo(POINT{next.x + 200, next.y + 50});
    EXPECT_TRUE(Same(WindowRect(app->Hwnd), followed)) << "and stays once the button is up";
}

// The main window's only tab is a caption: dragged while the window is maximised, it restores
// the window under the pointer as the rest of the strip does.
TEST_F(StripDragTest, TheOnlyTabOfAMaximisedMainWindowRestoresItToo)
{
    ASSERT_NE(TearOffTwo(), nullptr);
    const RECT before = WindowRect(app->Hwnd);
    Maximise();
    ASSERT_TRUE(Same(WindowRect(app->Hwnd), work));
    ASSERT_EQ(HitAt(app->Hwnd, TabCentre(Pane(0))), HTCAPTION);

    const POINT grab = ToScreen(TabCentre(Pane(0)));
    Press(TabCentre(Pane(0)), true);
    const POINT at = {grab.x + 500, grab.y + 250};
    MoveTo(at);
    ExpectRestoredUnder(grab, at, before);
    Release();
}

TEST_F(PlacedWindowTest, AFloatingWindowsMinimiseButtonMinimisesTheWindowItIsIn)
{
    Dock::SetExtraHostsEnabled(false);
    const ImRect rect(ImVec2(100.0f, 120.0f), ImVec2(600.0f, 500.0f));
    Dock::MakeFloatingRoot(2, rect);
    SizedFrame(3);
    ASSERT_TRUE(IsPaneInsideViewport(&Pane(2)));
    // The first of the three window buttons at the strip's right end.
    const ImVec2 button(rect.Max.x - (3.0f * 15.0f + 4.0f * 8.5f) + 13.0f, rect.Min.y + 4.25f + 13.0f);
    Click(button);
    EXPECT_TRUE(IsIconic(app->Hwnd));
    EXPECT_FALSE(app->IsHideToTray()) << "a floating window's button does not hide to the tray";
    ShowWindow(app->Hwnd, SW_RESTORE);
    Dock::SetExtraHostsEnabled(true);
}

TEST_F(PlacedWindowTest, AFloatingWindowInsideTheMainWindowIsSizedAtItsCorner)
{
    Dock::SetExtraHostsEnabled(false);
    const ImRect rect(ImVec2(100.0f, 120.0f), ImVec2(600.0f, 500.0f));
    Dock::MakeFloatingRoot(2, rect);
    // The back end tells the library that it shows sizing cursors, which edge sizing needs.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    ImGui::GetIO().ConfigWindowsResizeFromEdges = true;
    SizedFrame(3);
    Drag(rect.Max - ImVec2(2.0f, 2.0f), rect.Max + ImVec2(80.0f, 50.0f));
    EXPECT_EQ(PaneNode(&Pane(2))->Rect().Min.x, rect.Min.x);
    EXPECT_NEAR(PaneNode(&Pane(2))->Rect().Max.x, rect.Max.x + 80.0f, 3.0f);
    EXPECT_NEAR(PaneNode(&Pane(2))->Rect().Max.y, rect.Max.y + 50.0f, 3.0f);
    // And at its left edge.
    Drag(ImVec2(rect.Min.x + 1.0f, 300.0f), ImVec2(rect.Min.x - 40.0f, 300.0f));
    EXPECT_NEAR(PaneNode(&Pane(2))->Rect().Min.x, rect.Min.x - 40.0f, 3.0f);
    EXPECT_NEAR(PaneNode(&Pane(2))->Rect().Max.x, rect.Max.x + 80.0f, 3.0f);
    Dock::SetExtraHostsEnabled(true);
}

}  // namespace

namespace {

// A browser with a window of its own, for the look-up by browser window.
class WindowedBrowser final : public EmbeddedBrowser {
public:
    explicit WindowedBrowser(std::uintptr_t handle) : window_(reinterpret_cast<HWND__*>(handle)) {}
    HWND__* GetParentWindow() override { return nullptr; }
    void SetHostWindow(HWND__*) override {}
    void SetToolbarWindow(HWND__*) override {}
    HWND__* GetTopWindow() override { return window_; }
    HWND__* GetWindowHandle() override { return window_; }
    bool CanGoBack() override { return false; }
    bool IsLoading() override { return false; }
    bool CanGoForward() override { return false; }
    bool IsMuted() override { return false; }
    std::string GetUrl() override { return std::string(); }
    std::string GetTitle() override { return std::string(); }
    void GoBack() override {}
    void GoForward() override {}
    void Reload() override {}
    void Stop() override {}
    void SetVolume(float) override {}
    void LoadUrl(const std::string&, const std::string&, const std::string&, int) override {}
    void SetPaneName(const std::string&) override {}
    void Close() override {}

private:
    HWND__* window_;
};

TEST(PaneLookUps, FindPaneByBrowserWindow)
{
    GetPaneList().Clear();
    EXPECT_EQ(FindPaneByBrowserWindow(reinterpret_cast<HWND__*>(0x10)), nullptr) << "an empty list";
    NullBrowser none;
    WindowedBrowser first(0x10), second(0x10), other(0x20);
    GetPaneList().Add().Browser = &none;  // no window: never found, not even for a null handle
    GetPaneList().Add();                  // no browser
    GetPaneList().Add().Browser = &other;
    GetPaneList().Add().Browser = &first;
    GetPaneList().Add().Browser = &second;
    const struct {
        std::uintptr_t handle;
        int index;
    } cases[] = {{0x10, 3}, {0x20, 2}, {0x30, -1}, {0, -1}};
    for (const auto& c : cases) {
        TabPane* found = FindPaneByBrowserWindow(reinterpret_cast<HWND__*>(c.handle));
        EXPECT_EQ(found != nullptr ? GetPaneList().IndexOf(found) : -1, c.index) << c.handle;
    }
    GetPaneList().Clear();
}

}  // namespace
