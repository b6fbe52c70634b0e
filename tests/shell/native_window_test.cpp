#include <windows.h>

#include <gtest/gtest.h>

#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/native_window.h"
#include "tests/shell/shell_test_support.h"

// Hiding to the notification area: the window goes only when the icon is there, since a
// hidden window without an icon could never be brought back. Under Wine there may be no
// notification area; either way the window and the icon must agree.
TEST(TrayIcon, WindowHiddenOnlyWithItsIcon)
{
    AppSettings settings;
    AppWindow main(&settings, true);
    RECT rect = {100, 100, 500, 400};
    main.CreateNativeWindow(rect, "tray test");
    ASSERT_NE(main.Hwnd, nullptr);
    ASSERT_EQ(GetApp(), &main);
    EXPECT_EQ(GetAppWindowFromHandle(main.Hwnd), &main);

    // A normal minimise (hide flag clear) leaves no icon and the window where it is.
    ShowWindow(main.Hwnd, SW_MINIMIZE);
    EXPECT_FALSE(main.TrayIconShown);
    EXPECT_TRUE(IsWindowVisible(main.Hwnd));
    ShowWindow(main.Hwnd, SW_RESTORE);

    // The title bar's hide button: the flag, then a minimise.
    main.SetHideToTray();
    ShowWindow(main.Hwnd, SW_MINIMIZE);
    bool iconAdded = main.TrayIconShown;
    RecordProperty("tray_icon_added", iconAdded ? "yes" : "no");
    EXPECT_EQ(IsWindowVisible(main.Hwnd) == FALSE, iconAdded);
    // Without an icon the request is dropped, so the next minimise is a normal one.
    EXPECT_EQ(main.IsHideToTray(), iconAdded);

    // Message 3145 (or a click on the icon) brings it back and removes the icon.
    SendMessageA(main.Hwnd, RestoreFromTrayMessage, 0, 0);
    EXPECT_TRUE(IsWindowVisible(main.Hwnd));
    EXPECT_FALSE(IsIconic(main.Hwnd));
    EXPECT_FALSE(main.TrayIconShown);
    EXPECT_FALSE(main.IsHideToTray());

    // Where there is a notification area, make the add fail: an icon of the same id is there
    // already. The window must stay (minimised) and the request be dropped.
    if (iconAdded && AddTrayIcon(main.Hwnd)) {
        main.SetHideToTray();
        ShowWindow(main.Hwnd, SW_MINIMIZE);
        EXPECT_FALSE(main.TrayIconShown);
        EXPECT_TRUE(IsWindowVisible(main.Hwnd));
        EXPECT_FALSE(main.IsHideToTray());
        RemoveTrayIcon(main.Hwnd);
    }

    DestroyWindow(main.Hwnd);
    main.Hwnd = nullptr;
    ResetAppForTests();
    InstallSettings(nullptr);
}

// The loop sleeps longer while the main window is fully covered; the covering test is costly,
// so its answer is kept for 3000 ms.
TEST(ObscuredWindow, CoveredAndUncoveredWithTheCachedAnswer)
{
    FakeShellInput input;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HWND below = CreateWindowExA(0, "STATIC", "below", WS_POPUP | WS_VISIBLE, 100, 100, 200, 200, nullptr, nullptr,
                                 instance, nullptr);
    HWND above = CreateWindowExA(0, "STATIC", "above", WS_POPUP | WS_VISIBLE, 50, 50, 400, 400, nullptr, nullptr,
                                 instance, nullptr);
    ASSERT_NE(below, nullptr);
    ASSERT_NE(above, nullptr);
    SetWindowPos(above, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    input.Advance(10000);  // whatever an earlier caller left cached has expired
    EXPECT_TRUE(IsWindowObscured(below));

    // Half of it uncovered: the cached answer stands until 3000 ms have passed.
    SetWindowPos(above, nullptr, 200, 50, 400, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    input.Advance(2999);
    EXPECT_TRUE(IsWindowObscured(below));
    input.Advance(1);
    EXPECT_FALSE(IsWindowObscured(below));

    // Two windows that cover it only together.
    HWND left = CreateWindowExA(0, "STATIC", "left", WS_POPUP | WS_VISIBLE, 0, 0, 200, 400, nullptr, nullptr,
                                instance, nullptr);
    input.Advance(3000);
    EXPECT_TRUE(IsWindowObscured(below));

    // A hidden window covers nothing.
    ShowWindow(left, SW_HIDE);
    input.Advance(3000);
    EXPECT_FALSE(IsWindowObscured(below));

    DestroyWindow(left);
    DestroyWindow(above);
    DestroyWindow(below);
}
