/*
 * Types a text into the last text field of four settings pages, saves the settings to a file and
 * reads them into a second record, as a restart would. The fixture installs a fresh global record
 * and resets the global page states, then draws the settings pane in a headless window. Fields are
 * found by clicking, not by name, so the window's size and the state's listShare decide where the
 * clicks land. Each text is checked twice: in the edited record, then in the one read back.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/language_table.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/notifier.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "settings/settings_file.h"
#include "shell/app_window.h"
#include "shell/pane_services.h"
#include "shell/tab_pane.h"
#include "tests/support/headless_imgui.h"
#include "tests/support/test_paths.h"
#include "views/settings/settings_pages.h"

namespace {

// Collects messages instead of opening boxes, which would hold up the run. The test expects none
// at its end.
class SilentNotifier : public Notifier {
public:
    void ShowMessageBox(const std::string& caption, const std::string& text) override { shown.push_back(caption + text); }
    std::vector<std::string> shown;
};

// The search for a field clicks all over the window, so it must not move or resize, and no title
// or scroll bar may shift the page.
constexpr ImGuiWindowFlags HostFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoScrollbar;

// A fresh settings record edited through the pages' own fields, written to a settings file and
// read into another fresh record, as a restart does.
class SettingsRestartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(BindEngine(), nullptr);
        // A worker from an earlier test must not be running while the record and the channel map
        // are exchanged.
        ASSERT_TRUE(WaitForWorkers(30000));
        // Records are never freed while the process runs: a worker of an earlier test may read one.
        settings = new AppSettings();
        InstallSettings(settings);
        SetNotifier(&notifier);
        GetChannelMap().Clear();
        GetChannelManager().MarkEngineStarted();
        LoadLanguage(1);
        GetSettingsViewState() = SettingsViewState{};
        GetGeneralPageState().testUrl[0] = '\0';
        GetGeneralPageState().languageChoice = -1;
        GetGeneralPageState().sizeChoice = -1;
        // Font requests go nowhere, so drawing the general page builds no atlas.
        GetGeneralPageState().requestFont = [](const std::string&, std::int32_t) {};
        // Points at a member of this fixture, so TearDown has to clear it before the fixture goes
        // away.
        GetGeneralPageState().probe = &noFonts;
        GetVerifyPageState() = VerifyPageState{};
        GetSpeedTestPageState() = SpeedTestPageState{};
        GetSearchPageState() = SearchPageState{};
        InstallSettingsView();
    }
    void TearDown() override
    {
        // Waits while the record and the notifier are still installed, as a running worker may use
        // both.
        EXPECT_TRUE(WaitForWorkers(30000));
        GetChannelMap().Clear();
        GetPaneServices().settingsView = nullptr;
        GetGeneralPageState().requestFont = nullptr;
        GetGeneralPageState().probe = nullptr;
        SetNotifier(nullptr);
        InstallSettings(nullptr);
    }
    void Draw()
    {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(1200.0f, 700.0f));
        ImGui::Begin("pane", nullptr, HostFlags);
        std::int32_t counter = 0;
        // Reaches the page through the pane's general view with a pane of Kind 4, rather than
        // calling the page directly.
        ProxyTableView(nullptr, app, counter, &settingsPane, false, 0);
        ImGui::End();
    }
    void Frame() { ui.Frame([&] { Draw(); }); }
    // Clicks up the controls' column from the bottom until a text field takes the keyboard.
    bool FocusLastTextField()
    {
        // The page list takes its share of the 1200 pixels and the controls follow: a share of 0.2
        // would give x = 540.
        const float x = 1200.0f * GetSettingsViewState().listShare + 300.0f;
        // Goes from 690 up to 42 in steps of 4 pixels, finer than the height of a text field, so
        // none is jumped over.
        for (float y = 690.0f; y > 40.0f; y -= 4.0f) {
            ui.Click(ImVec2(x, y), [&] { Draw(); });
            const ImGuiContext& g = *ImGui::GetCurrentContext();
            // Buttons become active too; only a text field being edited has the ID of the text
            // input state. The test against 0 rules out a match when nothing is active.
            if (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID) return true;
        }
        return false;
    }
    // Replaces the text of the page's last text field with `text`, as typed.
    void RetypeLastField(std::int32_t page, const std::string& text)
    {
        GetSettingsViewState().page = page;
        Frame();
        ASSERT_TRUE(FocusLastTextField()) << "page " << page;
        // Ctrl goes down one frame before A, so that the field sees them as a combination. With
        // everything selected, the first character typed replaces the old text.
        ui.Key(ImGuiMod_Ctrl, true);
        Frame();
        ui.Key(ImGuiKey_A, true);
        Frame();
        ui.Key(ImGuiKey_A, false);
        ui.Key(ImGuiMod_Ctrl, false);
        Frame();
        for (char c : text) {
            // Sends each byte as one character, which fits ASCII texts only. The cast keeps a byte
            // above 127 from turning negative.
            ui.Char(static_cast<unsigned char>(c));
            Frame();
        }
    }

    class NoFonts : public FontFolderProbe {
    public:
        std::string WindowsFolder() override { return ""; }
        bool FileExists(const std::string&) override { return false; }
        // Reports the scan as finished at once and leaves the list empty, so no page waits for
        // fonts.
        void StartScan(std::vector<std::string>*, std::atomic<bool>* ready) override { ready->store(true); }
        std::string AnsiToUtf8(const std::string& text) override { return text; }
    } noFonts;

    HeadlessImGui ui{ImVec2(1200.0f, 720.0f)};
    AppWindow app;
    TabPane settingsPane = [] {
        TabPane pane;
        pane.Kind = 4;
        pane.Title = "settings";
        return pane;
    }();
    AppSettings* settings = nullptr;
    SilentNotifier notifier;
};

}  // namespace

TEST_F(SettingsRestartTest, TextsTypedOnEveryPageAreReadBackAfterARestart)
{
    // Each row pairs a page with the setting behind its last text field. The getter takes the
    // record as an argument, so the same one reads the edited and the reloaded settings.
    const struct {
        std::int32_t page;
        std::string typed;
        std::string (*stored)(const AppSettings&);
    } cases[] = {
        {0, "http://restart.example/probe", [](const AppSettings& s) { return s.GetSharedText(&AppSettings::invalidtesturl); }},
        {1, "ads;tracker", [](const AppSettings& s) { return std::string(s.crawler.urlExclude); }},
        {2, "https://restart.example/verify", [](const AppSettings& s) { return s.GetSharedText(&AppSettings::verifyurl); }},
        {3, "http://restart.example/up1,http://restart.example/up2",
         [](const AppSettings& s) { return s.GetSharedText(&AppSettings::speedtesturl); }},
    };
    for (const auto& c : cases) {
        RetypeLastField(c.page, c.typed);
        // Tells a text that never reached the record from one lost in the file.
        EXPECT_EQ(c.stored(*settings), c.typed) << "page " << c.page;
    }

    ScratchFolder folder("settings_restart");
    const std::string path = folder.File("settings.txt");
    ASSERT_TRUE(WriteSettingsFile(*settings, path));
    // Never installed as the global record, so the texts found in it can only have come from the
    // file.
    AppSettings* restarted = new AppSettings();
    ReadSettingsFile(*restarted, path);
    // Channel starts have to be over before the test ends, because TearDown clears the channel
    // map.
    ASSERT_TRUE(GetChannelManager().WaitForChannelStarts(10000));
    for (const auto& c : cases) EXPECT_EQ(c.stored(*restarted), c.typed) << "page " << c.page;
    EXPECT_TRUE(notifier.shown.empty());
}
