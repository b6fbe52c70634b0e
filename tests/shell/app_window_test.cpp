/*
 * These tests run the main window object, tab views and shell services without a native window or
 * a live browser. The objects share process-wide state: the installed settings, the current app,
 * the pane list and the shell hooks. Each test that installs local objects there has to take them
 * out again before it ends, or the next test would start with dangling pointers.
 */
#include <gtest/gtest.h>

#include "engine/shell_hooks.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/shell_services.h"
#include "shell/tab_view.h"
#include "tests/support/headless_imgui.h"

TEST(AppWindowObject, OnlyTheMainWindowSetsTheGrid)
{
    EXPECT_EQ(GetApp(), nullptr);
    AppSettings settings;
    settings.Row = 1;
    settings.Col = 1;
    {
        // Building the main window installs the settings and raises the 1 by 1 grid to 2 by 2. The
        // tab views made below must leave both alone, or a grid read from the file would be lost.
        AppWindow main(&settings, true);
        EXPECT_EQ(&GetSettings(), &settings);
        EXPECT_EQ(settings.Row, 2);
        EXPECT_EQ(settings.Col, 2);

        // The settings file is read afterwards; channel tabs made later keep what it said.
        settings.Row = 3;
        settings.Col = 4;
        TabView tab;
        TabView another;
        EXPECT_EQ(&GetSettings(), &settings);
        EXPECT_EQ(settings.Row, 3);
        EXPECT_EQ(settings.Col, 4);
        EXPECT_TRUE(main.GetChildProcessWindows().empty());
        EXPECT_EQ(GetApp(), nullptr);  // no native window yet
    }
    // The settings are a local of this test, so the global pointer has to go before they do.
    InstallSettings(nullptr);
}

TEST(AppWindowObject, NullBrowserAnswersEmpty)
{
    TabView view;
    EmbeddedBrowser& browser = view.Browser;
    EXPECT_EQ(browser.GetWindowHandle(), nullptr);
    EXPECT_EQ(browser.GetParentWindow(), nullptr);
    EXPECT_FALSE(browser.CanGoBack());
    EXPECT_EQ(browser.GetUrl(), "");
    EXPECT_EQ(browser.GetTitle(), "");
    // With no browser behind the object, these calls just have to return.
    browser.LoadUrl("https://example.com/", "", "", 0);
    browser.Close();
    EXPECT_FALSE(view.NavigationStateA());
    view.OnNavigationFlags(1, 0, 1);
    EXPECT_TRUE(view.NavigationStateA());
    EXPECT_FALSE(view.NavigationStateB());
    EXPECT_TRUE(view.NavigationStateC());
}

TEST(ShellServices, WorkerNotificationsReachTheirPane)
{
    AppSettings settings;
    AppWindow main(&settings, true);
    SetAppIfNone(&main);
    InstallShellServices();
    PaneList& panes = GetPaneList();
    panes.Clear();
    TabPane& first = panes.Add();
    first.WindowName = "###corvo_tab1";
    first.ChannelId = 11;
    TabPane& second = panes.Add();
    second.WindowName = "###corvo_tab2";
    main.SetDefaultToastPane(&first);

    ShowToast("to the default pane");
    EXPECT_EQ(main.ToastPane, &first);
    EXPECT_STREQ(main.ToastText, "to the default pane");

    // A named pane is looked up on the UI thread, at the next frame.
    ShowToast("to the second pane", "###corvo_tab2");
    // The named toast is still queued here, so the old text stays until the drain.
    EXPECT_STREQ(main.ToastText, "to the default pane");
    DrainShellRequests();
    EXPECT_EQ(main.ToastPane, &second);
    EXPECT_STREQ(main.ToastText, "to the second pane");

    main.RenamePaneByChannel(11, "127.0.0.1:3000");
    EXPECT_EQ(first.Title, "127.0.0.1:3000");
    // No pane has channel 99, and the call must cope with that.
    main.RenamePaneByChannel(99, "nothing");

    // A batch whose channel has gone is retired at the next frame.
    main.StartProgress(5, "mainprogress", "Test", 0, 12345, 30000);
    EXPECT_TRUE(main.IsProgressRunning());
    DrainShellRequests();
    EXPECT_FALSE(main.IsProgressRunning());

    // The hooks, panes and app pointer outlive the test, while the window and settings they refer
    // to do not.
    GetShellHooks() = ShellHooks();
    panes.Clear();
    ResetAppForTests();
    InstallSettings(nullptr);
}
