// Hit tests of the borderless windows, the room for the title bar's buttons, and placement
// requests spread over the panes of a host.
#include "shell/pane_placement.h"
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
