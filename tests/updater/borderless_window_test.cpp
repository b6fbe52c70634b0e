/*
 * Checks the updater's borderless window from its pure helpers up to a real window. Hit testing,
 * styles, margins and the centred rectangle are compared with worked values first; then key
 * messages are sent to a live window, and its flags, style and applied margins are read back. The
 * live tests replace the composition query before they create the window, so the result does not
 * depend on the desktop they run on.
 */
#include "updater/borderless_window.h"

#include <gtest/gtest.h>

#include "updater/updater_main.h"

TEST(BorderlessHitTest, EdgesCornersAndTheDragArea)
{
    // 500 by 24 pixels, with right and bottom exclusive. Bands of 8 cover x 100 to 107 and 592 to
    // 599, y 200 to 207 and 216 to 223, so the rows on either side of a limit, such as 107 and
    // 108, pin its exact place.
    const RECT window = {100, 200, 600, 224};
    const int b = 8;
    struct Case {
        int x, y;
        bool resizable, draggable;
        LRESULT expected;
    };
    const Case cases[] = {
        {300, 212, true, true, HTCAPTION},
        {300, 212, true, false, HTCLIENT},
        {100, 215, true, true, HTLEFT},
        {107, 215, true, true, HTLEFT},
        {108, 215, true, true, HTCAPTION},
        {592, 215, true, true, HTRIGHT},
        {591, 215, true, true, HTCAPTION},
        {300, 200, true, true, HTTOP},
        {300, 216, true, true, HTBOTTOM},
        {100, 200, true, true, HTTOPLEFT},
        {599, 200, true, true, HTTOPRIGHT},
        {100, 223, true, true, HTBOTTOMLEFT},
        {599, 223, true, true, HTBOTTOMRIGHT},
        // Resizing off: the bands move the window (or nothing when not draggable).
        {100, 200, false, true, HTCAPTION},
        {300, 223, false, false, HTCLIENT},
        // A strip lower than its two bands is both top and bottom: no edge at all.
        {300, 215, true, true, HTCAPTION},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BorderlessHitTest(window, c.x, c.y, b, b, c.resizable, c.draggable), c.expected)
            << c.x << "," << c.y;
    // Ten pixels high with bands of 8: y = 5 lies in the top band (0 to 7) and in the bottom one
    // (2 to 9). The answer is HTNOWHERE even though dragging is on.
    const RECT thin = {0, 0, 500, 10};
    EXPECT_EQ(BorderlessHitTest(thin, 250, 5, b, b, true, true), HTNOWHERE);
}

TEST(BorderlessWindow, StylesAndMarginsFollowTheFlags)
{
    EXPECT_EQ(BorderlessStyle(false, true), 0x00CF0000u);
    EXPECT_EQ(BorderlessStyle(true, true), 0x80CF0000u);
    // Differs from the value above by 0x00C00000, the WS_CAPTION bits.
    EXPECT_EQ(BorderlessStyle(true, false), 0x800F0000u);
    // The inner parentheses keep the commas of the braces from splitting the macro's argument.
    EXPECT_TRUE(BorderlessMargins(true) == (FrameMargins{1, 1, 1, 1}));
    EXPECT_TRUE(BorderlessMargins(false) == FrameMargins{});
}

namespace {

// The window's style without the bits that follow its state or clipping, so that it can be
// compared with the style constants.
DWORD LookOf(HWND window)
{
    const DWORD stateBits = WS_VISIBLE | WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    return static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & ~stateBits;
}

// Fixes the answer to the composition query for one test. The destructor runs on a failed ASSERT
// too, so the replacement does not leak into the next test.
struct CompositionScope {
    explicit CompositionScope(bool on) { SetCompositionQuery([on] { return on; }); }
    ~CompositionScope() { SetCompositionQuery(nullptr); }
};

}  // namespace

TEST(BorderlessWindow, FunctionKeysWithComposition)
{
    CompositionScope composition(true);
    BorderlessWindow window(100, 100, 600, 124);
    ASSERT_NE(window.Handle(), nullptr);
    EXPECT_EQ(LookOf(window.Handle()), BorderlessCompositedStyle);
    EXPECT_TRUE(window.AppliedMargins() == BorderlessMargins(true));

    // SendMessageW returns after the window has handled the key, so the flags can be read at once
    // without a message loop.
    SendMessageW(window.Handle(), WM_KEYDOWN, VK_F8, 0);
    EXPECT_EQ(window.draggable, 0);
    SendMessageW(window.Handle(), WM_KEYDOWN, VK_F9, 0);
    EXPECT_EQ(window.resizable, 0);
    // One pixel inside the top left corner. With resizing and dragging both off it is plain client
    // area; once F8 turns dragging on again, it moves the window.
    POINT corner = {101, 101};
    EXPECT_EQ(SendMessageW(window.Handle(), WM_NCHITTEST, 0, MAKELPARAM(corner.x, corner.y)), HTCLIENT);
    SendMessageW(window.Handle(), WM_KEYDOWN, VK_F8, 0);
    EXPECT_EQ(SendMessageW(window.Handle(), WM_NCHITTEST, 0, MAKELPARAM(corner.x, corner.y)), HTCAPTION);

    // F11 toggles the shadow while borderless.
    SendMessageW(window.Handle(), WM_KEYDOWN, VK_F11, 0);
    EXPECT_EQ(window.shadow, 0);
    EXPECT_TRUE(window.AppliedMargins() == BorderlessMargins(false));

    // F10 twice: framed (no shadow margins), then borderless with margins following `shadow`.
    SendMessageW(window.Handle(), WM_KEYDOWN, VK_F10, 0);
    EXPECT_EQ(window.borderless, 0);
    EXPECT_EQ(LookOf(window.Handle()), FramedStyle);
    SendMessageW(window.Handle(), WM_KEYDOWN, VK_F11, 0);  // framed: nothing changes
    EXPECT_EQ(window.shadow, 0);
    EXPECT_EQ(LookOf(window.Handle()), FramedStyle);
    SendMessageW(window.Handle(), WM_KEYDOWN, VK_F10, 0);
    EXPECT_EQ(window.borderless, 1);
    EXPECT_EQ(LookOf(window.Handle()), BorderlessCompositedStyle);
    EXPECT_TRUE(window.AppliedMargins() == BorderlessMargins(false));
    // A key without a function gets the system's default answer.
    EXPECT_EQ(SendMessageW(window.Handle(), WM_KEYDOWN, 'A', 0), DefWindowProcW(window.Handle(), WM_KEYDOWN, 'A', 0));
}

TEST(BorderlessWindow, WithoutCompositionNoCaptionAndNoFramePaint)
{
    CompositionScope composition(false);
    BorderlessWindow window(100, 100, 600, 124);
    ASSERT_NE(window.Handle(), nullptr);
    EXPECT_EQ(LookOf(window.Handle()), BorderlessPlainStyle);
    // A non-zero answer lets the window become inactive.
    EXPECT_EQ(SendMessageW(window.Handle(), WM_NCACTIVATE, FALSE, 0), 1);
    EXPECT_TRUE(window.AppliedMargins() == FrameMargins{});  // DWM is never called
    SendMessageW(window.Handle(), WM_KEYDOWN, VK_F11, 0);
    EXPECT_TRUE(window.AppliedMargins() == FrameMargins{});

    // The window answers WM_CLOSE by going away; the record then destroys nothing.
    SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(window.Handle(), nullptr);
    MSG message;
    // Closing posts WM_QUIT to this thread. Taking it out of the queue keeps it from ending a
    // message loop in a later test.
    EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST(UpdaterWindowRect, CentredInTheWorkArea)
{
    RECT rect = UpdaterWindowRect(1600, 1000);
    // (1600 - 500) / 2 = 550, and for the top (1000 - 24) / 2 = 488.
    EXPECT_EQ(rect.left, 550);
    EXPECT_EQ(rect.top, 488);
    EXPECT_EQ(rect.right - rect.left, 500);
    EXPECT_EQ(rect.bottom - rect.top, 24);
    EXPECT_EQ(UpdaterWindowRect(499, 23).left, 0);  // truncates toward zero
}
