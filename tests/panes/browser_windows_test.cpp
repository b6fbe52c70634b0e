// Embedded-browser windows under Wine: real windows made children of the pane's host and kept
// on the pane's browser area; the browser of the tab in front shown, the others hidden.
#include "panes/browser_windows.h"
#include "tests/panes/pane_fixture.h"

namespace {

// A browser whose window is a real top-level window until it is attached.
class WindowBrowserTest : public PaneTest {
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        ShowWindow(app->Hwnd, SW_SHOWNA);
    }
    void TearDown() override
    {
        for (TabPane& pane : GetPaneList()) pane.Browser = nullptr;
        for (HWND window : windows)
            if (IsWindow(window)) DestroyWindow(window);
        PaneTest::TearDown();
    }
    HWND MakeWindow()
    {
        HWND window = CreateWindowExA(0, "STATIC", "browser", WS_POPUP | WS_VISIBLE, 50, 50, 200, 100, nullptr, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
        windows.push_back(window);
        return window;
    }
    // The window's rectangle in its parent's client coordinates.
    static RECT InParent(HWND window)
    {
        RECT rect;
        GetWindowRect(window, &rect);
        MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    std::vector<HWND> windows;
};

TEST_F(WindowBrowserTest, AttachMakesAChildOnTheBrowserArea)
{
    TabPane& pane = OnePane();
    ASSERT_NE(pane.Window, nullptr);
    HWND window = MakeWindow();
    RecordingBrowser browser(window);
    pane.Browser = &browser;
    AttachBrowserWindow(&pane);
    EXPECT_EQ(browser.host, app->Hwnd);
    EXPECT_EQ(GetParent(window), app->Hwnd);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    EXPECT_NE(style & WS_CHILD, 0u);
    EXPECT_EQ(style & WS_POPUP, 0u);

    // The pane fills the host: one pixel in from the left, right and bottom, below the bars.
    const ImVec2 size = pane.Window->Size;
    RECT rect = InParent(window);
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.top, 71);
    EXPECT_EQ(rect.right - rect.left, static_cast<LONG>(size.x) - 2);
    EXPECT_EQ(rect.bottom - rect.top, static_cast<LONG>(size.y) - 72);

    // Without the tab bar the browser starts one pixel down.
    pane.TitleBarHidden = true;
    Dock::SetTabBarHidden(PaneNode(&pane), true);
    EXPECT_EQ(GetPaneTopInset(*app, &pane), 1);
    MovePaneBrowserWindow(&pane, RECT{0, 0, 0, 0});
    rect = InParent(window);
    EXPECT_EQ(rect.top, 1);
    EXPECT_EQ(rect.bottom - rect.top, static_cast<LONG>(size.y) - 1);

    // A rectangle left of the screen on both sides moves nothing.
    MoveWindow(window, 5, 6, 70, 80, FALSE);
    MovePaneBrowserWindow(&pane, RECT{-300, 0, -100, 50});
    rect = InParent(window);
    EXPECT_EQ(rect.left, 5);
    EXPECT_EQ(rect.top, 6);
}

TEST_F(WindowBrowserTest, TheTabInFrontShowsItsBrowserAndHidesTheOther)
{
    OnePane();
    QueueAddRequest(Pane(0));
    Frame(4);
    ASSERT_EQ(PaneNode(&Pane(0)), PaneNode(&Pane(1)));
    HWND first = MakeWindow(), second = MakeWindow();
    RecordingBrowser firstBrowser(first), secondBrowser(second);
    Pane(0).Browser = &firstBrowser;
    Pane(1).Browser = &secondBrowser;
    AttachBrowserWindow(&Pane(0));
    AttachBrowserWindow(&Pane(1));
    Pane(1).BrowserShown = true;
    ShowWindow(first, SW_HIDE);
    ShowWindow(second, SW_SHOWNA);
    EXPECT_TRUE(ShowPaneWindow(*app, &Pane(0)));
    EXPECT_TRUE(IsWindowVisible(first));
    EXPECT_FALSE(IsWindowVisible(second));
    EXPECT_TRUE(Pane(0).BrowserShown);
    EXPECT_FALSE(Pane(1).BrowserShown);
    EXPECT_EQ(app->GetCurrentPaneName(), Pane(0).WindowName);
    Frame(2);
    EXPECT_TRUE(IsPaneSelectedTab(&Pane(0)));

    // While a window is moved every browser of the pane's window is hidden, then shown again.
    UpdatePaneWindowVisibility(Pane(0).Window, true);
    EXPECT_FALSE(IsWindowVisible(first));
    UpdatePaneWindowVisibility(Pane(0).Window, false);
    EXPECT_TRUE(IsWindowVisible(first));
}

TEST(DefaultWindowRect, TwoThirdsOfAWideScreenCentredInTheWorkArea)
{
    const struct {
        RECT rect;
        int screenWidth, screenHeight, workWidth, workHeight;
        RECT expected;
    } cases[] = {
        {{0, 0, 0, 0}, 1920, 1080, 1920, 1040, {320, 160, 1600, 880}},
        {{0, 0, 400, 300}, 1920, 1080, 1920, 1040, {320, 160, 1600, 880}},
        {{0, 0, 0, 0}, 1000, 800, 1000, 760, {-140, 20, 1140, 740}},
        {{10, 10, 410, 310}, 800, 600, 800, 560, {200, 130, 600, 430}},
    };
    for (const auto& c : cases) {
        const RECT r = DefaultWindowRect(c.rect, c.screenWidth, c.screenHeight, c.workWidth, c.workHeight);
        EXPECT_EQ(r.left, c.expected.left) << c.screenWidth;
        EXPECT_EQ(r.top, c.expected.top) << c.screenWidth;
        EXPECT_EQ(r.right, c.expected.right) << c.screenWidth;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.screenWidth;
    }
}

}  // namespace
