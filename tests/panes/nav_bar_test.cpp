// The pane navigation bar drawn by the main frame on a headless context: its buttons and
// address box against the recording browser, and a pending layout carried out through it.
#include "panes/nav_bar.h"
#include "shell/shell_clock.h"
#include "tests/panes/pane_fixture.h"

namespace {

std::uint32_t testNow = 1000;

class NavigationBarTest : public PaneTest {
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        ClearNavigationBarState();
        // Glyph buttons take one click of a window per 100 ms: each click here is a second apart.
        SetShellClock([] { return testNow; });
    }
    void TearDown() override
    {
        SetShellClock(nullptr);
        ClearNavigationBarState();
        GetSettings().paneLayout1 = GetSettings().paneLayout2 = 0;
        PaneTest::TearDown();
    }
    // The one pane, shown with a navigation bar.
    TabPane& BrowserPane(RecordingBrowser* browser)
    {
        TabPane& pane = OnePane();
        pane.Kind = 1;
        pane.Browser = browser;
        Frame(2);
        return pane;
    }
    // Clicks the bar's glyph button `index` (0 back, 1 forward, 2 reload or stop).
    void ClickGlyph(int index)
    {
        testNow += 1000;
        const ImVec2 origin = NavigationBarOrigin();
        Click(ImVec2(origin.x + 15.0f + 28.0f * static_cast<float>(index) + 13.0f, origin.y - 3.0f + 13.0f));
    }
    void Type(const std::string& text)
    {
        for (char c : text) {
            imgui->Char(static_cast<unsigned char>(c));
            Frame();
        }
        imgui->Key(ImGuiKey_Enter, true);
        Frame();
        imgui->Key(ImGuiKey_Enter, false);
        Frame();
    }
};

TEST_F(NavigationBarTest, GlyphButtonsReachTheBrowserOnlyWhenEnabled)
{
    RecordingBrowser browser;
    TabPane& pane = BrowserPane(&browser);
    ASSERT_GT(NavigationBarOrigin().y, pane.Window->Pos.y) << "the bar is drawn inside the pane";
    const struct {
        int button;
        bool canGoBack, canGoForward;
        std::vector<std::string> calls;
    } cases[] = {
        {0, true, false, {"GoBack"}},
        {0, false, true, {}},
        {1, false, true, {"GoForward"}},
        {1, true, false, {}},
        {2, false, false, {"Reload"}},
    };
    for (const auto& c : cases) {
        browser.canGoBack = c.canGoBack;
        browser.canGoForward = c.canGoForward;
        Frame();
        browser.calls.clear();
        ClickGlyph(c.button);
        EXPECT_EQ(browser.calls, c.calls) << "button " << c.button << " back " << c.canGoBack << " forward "
                                          << c.canGoForward;
    }
    // Without a browser every button is drawn, and a click on reload does nothing.
    pane.Browser = nullptr;
    Frame();
    browser.calls.clear();
    ClickGlyph(2);
    EXPECT_TRUE(browser.calls.empty());
    EXPECT_EQ(NavigationBarAddress(), "");
}

// Enter in the address box loads the typed address (activating the box selects what it held),
// through the pane's proxy when it has one.
TEST_F(NavigationBarTest, EnterInTheAddressBoxLoadsTheTypedAddress)
{
    RecordingBrowser browser;
    TabPane& pane = BrowserPane(&browser);
    const ImGuiID box = ImHashStr("##urlTxt", 0, pane.Window->ID);
    const struct {
        std::string trailer, typed, call;
    } cases[] = {
        {"", "https://a.example/", "LoadUrl https://a.example/   0"},
        {"127.0.0.1:1080", "https://b.example/", "LoadUrl https://b.example/ socks5://127.0.0.1:1080  0"},
    };
    for (const auto& c : cases) {
        pane.Trailer = c.trailer;
        browser.calls.clear();
        ImGui::SetCurrentContext(imgui->Context());
        ImGui::ActivateItemByID(box);
        Frame(2);
        Type(c.typed);
        EXPECT_EQ(browser.calls, std::vector<std::string>{c.call}) << c.typed;
    }
}

// A layout the picker left pending: alone it is applied in the next frame; in a grid the grid
// folds at once, its panes close, and the new layout follows 11 frames later.
TEST_F(NavigationBarTest, PendingLayoutIsCarriedOutByTheBar)
{
    RecordingBrowser browser;
    BrowserPane(&browser);
    AppSettings& settings = GetSettings();
    settings.paneLayout1 = 2;
    settings.paneLayout2 = 2;
    Frame();
    ASSERT_EQ(app->DockGridSpecs.size(), 1u);
    EXPECT_EQ(app->DockGridSpecs[0].Rows, 2);
    EXPECT_EQ(app->DockGridSpecs[0].Columns, 2);
    EXPECT_EQ(settings.paneLayout1, 0);
    Frame(4);
    EXPECT_EQ(OpenCount(), 4u);

    settings.paneLayout1 = 3;
    settings.paneLayout2 = 1;
    Frame();
    EXPECT_TRUE(app->DockGridSpecs.empty()) << "the grid folds at once";
    int applied = 0;
    for (int frame = 2; frame <= 20 && applied == 0; ++frame) {
        Frame();
        if (!app->DockGridSpecs.empty()) applied = frame;
    }
    EXPECT_EQ(applied, 12) << "11 frames after the fold";
    ASSERT_EQ(app->DockGridSpecs.size(), 1u);
    EXPECT_EQ(app->DockGridSpecs[0].Rows, 3);
    EXPECT_EQ(app->DockGridSpecs[0].Columns, 1);
    Frame(4);
    EXPECT_EQ(OpenCount(), 3u);
}

}  // namespace
