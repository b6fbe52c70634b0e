/*
 * Drives the settings view through a headless ImGui with a simulated mouse and keyboard, then
 * checks the view state and the stored settings. The fixture draws one or two panes a frame and
 * finds most widgets by sweeping the pointer until the hovered item changes, so the tests depend
 * on the order of the widgets more than on exact positions. A derived fixture adds text entry and
 * puts back the settings its tests change most. View state, page states, settings and the channel
 * map are global, so set-up and tear-down reset the parts that would leak from one test into the
 * next.
 */
#include <memory>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "engine/channel_manager.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/pane_services.h"
#include "shell/tab_pane.h"
#include "tests/support/headless_imgui.h"
#include "views/settings/settings_pages.h"

namespace {

constexpr ImGuiWindowFlags HostFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoScrollbar;

// One or two settings panes side by side, each in its own host window of 600 by 700.
class SettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetSettingsViewState() = SettingsViewState{};
        // Font requests are only recorded here, so a test can tell from `fontSizes` how many were
        // made and for which pixel sizes.
        GetGeneralPageState().requestFont = [this](const std::string&, std::int32_t size) { fontSizes.push_back(size); };
        // This probe reports no folder and no file, which keeps the font list independent of the
        // fonts on the machine.
        GetGeneralPageState().probe = &noFonts;
        InstallSettingsView();
    }
    void TearDown() override
    {
        // The map is global, and a channel left in it would add entries to the list and shift the
        // indexes that later tests click. A test may already have erased one of these ids itself.
        for (const ChannelPtr& channel : added) GetChannelMap().Erase(channel->id);
        GetPaneServices().settingsView = nullptr;
        // The callback captures this fixture and the probe is one of its members, so both would
        // dangle in the global page state once the fixture is destroyed.
        GetGeneralPageState().requestFont = nullptr;
        GetGeneralPageState().probe = nullptr;
    }
    void Draw()
    {
        for (int pane = 0; pane < panes; ++pane) {
            ImGui::SetNextWindowPos(ImVec2(paneWidth * pane, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(paneWidth, 700.0f));
            // ImGui derives widget ids from the window name, so two names keep the same widgets in
            // both panes apart.
            ImGui::Begin(pane == 0 ? "pane A" : "pane B", nullptr, HostFlags);
            std::int32_t counter = 0;
            ProxyTableView(nullptr, app, counter, &settingsPane, false, 0);
            ImGui::End();
        }
    }
    void Frame() { ui.Frame([&] { Draw(); }); }
    // The middle of the list entry `index` of a pane: found by moving the pointer down the list
    // column and noting where the hovered item changes, as the entries' height follows the font.
    ImVec2 Entry(int index, int pane = 0) { return ItemOnLine(ImVec2(paneWidth * pane + 60.0f, 0.0f), true, index); }
    // The middle of the `index`-th item met when moving from `from` down (or right) to the
    // window's edge.
    ImVec2 ItemOnLine(ImVec2 from, bool down, int index)
    {
        // `last` is the item under the pointer at the previous step, `found` counts the items
        // entered so far and `start` is where the current one began. An item first hovered at y 40
        // and left at y 60 gives a middle of y 50.
        ImGuiID last = 0;
        ImVec2 start = from;
        int found = -1;
        // A sweep that starts inside an item counts that item as 0, which is why tests starting on
        // a control ask for index 1 to get its neighbour. An item is returned only after the
        // pointer has left it, so it must end before the sweep does.
        for (ImVec2 at = from; at.x < 1200.0f && at.y < 700.0f; at += down ? ImVec2(0.0f, 2.0f) : ImVec2(2.0f, 0.0f)) {
            ui.MoveMouse(at);
            // The hovered id is worked out while drawing, so each step of the pointer needs a
            // frame of its own.
            Frame();
            const ImGuiID hovered = ImGui::GetCurrentContext()->HoveredId;
            if (hovered != last) {
                // This comes before the new item is counted, so that of two items that touch, the
                // first is returned when the second begins.
                if (last != 0 && found == index) return ImVec2((start.x + at.x) / 2.0f, (start.y + at.y) / 2.0f);
                if (hovered != 0) {
                    ++found;
                    start = at;
                }
                last = hovered;
            }
        }
        // The failure is recorded but does not stop the test, which goes on with the point (0, 0).
        ADD_FAILURE() << "no item " << index;
        return ImVec2(0.0f, 0.0f);
    }
    void Click(ImVec2 at) { ui.Click(at, [&] { Draw(); }); }
    ChannelPtr AddChannel(const std::string& name, std::int32_t id)
    {
        auto channel = std::make_shared<Channel>();
        channel->id = id;
        SetChannelName(*channel, name);
        GetChannelMap().Insert(channel);
        // This second owner keeps the channel alive, so its id can still be read at tear-down
        // after a test has erased it from the map.
        added.push_back(channel);
        return channel;
    }

    class NoFonts : public FontFolderProbe {
    public:
        std::string WindowsFolder() override { return ""; }
        bool FileExists(const std::string&) override { return false; }
        // The scan counts as finished at once with nothing found, so no test waits for another
        // thread.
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
    int panes = 1;
    float paneWidth = 600.0f;
    std::vector<ChannelPtr> added;
    std::vector<std::int32_t> fontSizes;
};

}  // namespace

TEST_F(SettingsViewTest, EachListEntryChoosesItsPage)
{
    // A channel left over from another test would put entries below the subscription entry and
    // shift entries 5 and 6.
    ASSERT_TRUE(GetChannelMap().Empty());
    Frame();
    EXPECT_EQ(GetSettingsViewState().page, 0);
    // Page 0 is already shown at the start, so entry 0 comes last, where choosing it is a real
    // change. Entry 4 is left out because it also opens the channel list.
    const struct {
        int entry, page;
    } cases[] = {{2, 2}, {1, 1}, {3, 3}, {5, 5}, {6, 6}, {0, 0}};
    for (const auto& c : cases) {
        Click(Entry(c.entry));
        EXPECT_EQ(GetSettingsViewState().page, c.page) << "entry " << c.entry;
    }
    // The subscription entry also opens the channel list; with no channel it adds no entries.
    Click(Entry(4));
    EXPECT_EQ(GetSettingsViewState().page, 4);
    EXPECT_TRUE(GetSettingsViewState().channelList);
    Click(Entry(5));
    EXPECT_EQ(GetSettingsViewState().page, 5);
}

TEST_F(SettingsViewTest, ChannelEntriesRememberAChannelUntilItCloses)
{
    AddChannel("first", 101);
    AddChannel("", 102);  // an empty name still gives an entry that can be clicked
    Frame();
    Click(Entry(4));
    ASSERT_TRUE(GetSettingsViewState().channelList);
    // With the list open, entry 4 is the subscriptions, 5 is channel 101, 6 is channel 102 and 7
    // the speed-test servers, which are entry 5 while the list is closed.
    Click(Entry(6));
    EXPECT_EQ(GetSettingsViewState().page, 4);
    EXPECT_EQ(GetSettingsViewState().rememberedChannelId, 102);
    EXPECT_TRUE(GetSettingsViewState().channelList);  // a channel entry keeps the list open
    Click(Entry(5));
    EXPECT_EQ(GetSettingsViewState().rememberedChannelId, 101);
    Click(Entry(7));  // below the two channels: the speed-test server entry
    EXPECT_EQ(GetSettingsViewState().page, 5);

    GetChannelMap().Erase(101);
    // The view drops the id of an erased channel while drawing, so the check needs a frame first.
    Frame();
    EXPECT_EQ(GetSettingsViewState().rememberedChannelId, 0);

    Click(Entry(4));  // closes the list: entry 5 is the speed-test servers again
    EXPECT_FALSE(GetSettingsViewState().channelList);
    Click(Entry(5));
    EXPECT_EQ(GetSettingsViewState().page, 5);
}

TEST_F(SettingsViewTest, TwoPanesShowOnePage)
{
    panes = 2;
    Frame();
    // The sweep starts at x 660, that is 600 for the first pane plus 60, and so runs down the list
    // column of pane B. The next click is made in pane A, and both change the same state.
    Click(Entry(3, 1));
    EXPECT_EQ(GetSettingsViewState().page, 3);
    Click(Entry(1, 0));
    EXPECT_EQ(GetSettingsViewState().page, 1);
    // The list share stays within its limits whatever the column got.
    EXPECT_GE(GetSettingsViewState().listShare, 0.2f);
    EXPECT_LE(GetSettingsViewState().listShare, 0.8f);
}

TEST_F(SettingsViewTest, SubscriptionPageEditsTheChosenChannelsList)
{
    paneWidth = 1200.0f;
    ChannelPtr channel = AddChannel("first", 103);
    const std::size_t settingsCount = GetSettings().subscriptions.size();
    Frame();
    Click(Entry(4));
    Click(Entry(5));  // the channel's entry under the subscription entry
    ASSERT_EQ(GetSettingsViewState().rememberedChannelId, 103);
    // The page's first item down its cell is the add box.
    const float cellX = 1200.0f * GetSettingsViewState().listShare;
    Click(ItemOnLine(ImVec2(cellX + 120.0f, 0.0f), true, 0));
    for (char c : std::string("https://chosen/sub")) {
        ui.Char(static_cast<unsigned char>(c));
        Frame();
    }
    ui.Key(ImGuiKey_Enter, true);
    Frame();
    ui.Key(ImGuiKey_Enter, false);
    Frame();
    ASSERT_EQ(channel->subscriptions.size(), 1u);
    EXPECT_EQ(channel->subscriptions[0]->url, "https://chosen/sub");
    // The URL went to the channel's own list, so the list in the settings must not have grown.
    EXPECT_EQ(GetSettings().subscriptions.size(), settingsCount);
}

namespace {

class GeneralPageTest : public SettingsViewTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it resets the view state and installs the probe that
        // the page uses.
        SettingsViewTest::SetUp();
        AppSettings& settings = GetSettings();
        saved = {settings.language, settings.FontSize, settings.interval, settings.invalidtesturl};
        GeneralPageState& page = GetGeneralPageState();
        // With -1 the page works out its language choice from the stored setting at the next draw,
        // and an empty `testUrl` lets the stored URL fill the field. Without this, values drawn by
        // an earlier test could still be there.
        page.languageChoice = -1;
        page.sizeChoice = -1;
        page.testUrl[0] = '\0';
    }
    void TearDown() override
    {
        // Only these four settings are put back here. A test that changes others restores them
        // itself.
        AppSettings& settings = GetSettings();
        settings.language = saved.language;
        settings.FontSize = saved.fontSize;
        settings.interval = saved.interval;
        settings.invalidtesturl = saved.url;
        SettingsViewTest::TearDown();
    }
    // Clicks up the page cell from the bottom until the `fromBottom`-th text field (0 the last)
    // takes the keyboard.
    bool FocusTextField(int fromBottom)
    {
        ImGuiID seen = 0;
        int found = -1;
        for (float y = 690.0f; y > 60.0f; y -= 5.0f) {
            Click(ImVec2(440.0f, y));
            ImGuiContext& g = *ImGui::GetCurrentContext();
            // A text field is told from other controls by the active id also being that of ImGui's
            // text input state. A field is several 5-pixel steps high, so `seen` keeps it from
            // being counted twice. The clicks on the way up are real and also reach other controls
            // at x 440.
            if (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID && g.ActiveId != seen) {
                seen = g.ActiveId;
                if (++found == fromBottom) return true;
            }
        }
        return false;
    }
    bool FocusLastTextField() { return FocusTextField(0); }
    void Backspace(int times)
    {
        for (int i = 0; i < times; ++i) {
            // Press and release each get a frame, so every round is a new key press and not one
            // key held down.
            ui.Key(ImGuiKey_Backspace, true);
            Frame();
            ui.Key(ImGuiKey_Backspace, false);
            Frame();
        }
    }
    void Type(const char* text)
    {
        for (const char* c = text; *c != '\0'; ++c) {
            // Each byte is sent as one character, so the text must be plain ASCII.
            ui.Char(static_cast<unsigned char>(*c));
            Frame();
        }
    }
    struct {
        int language, fontSize, interval;
        std::string url;
    } saved;
};

}  // namespace

TEST_F(GeneralPageTest, ValuesTheMenusCannotShowStayStored)
{
    AppSettings& settings = GetSettings();
    const struct {
        int language, shown;
    } cases[] = {{9, 1}, {12, 1}, {10, 2}, {11, 2}, {4, 4}};
    for (const auto& c : cases) {
        GetGeneralPageState().languageChoice = -1;
        settings.language = c.language;
        // The size menu covers 16 to 22 pixels, so it has no item for 30.
        settings.FontSize = 30;
        settings.invalidtesturl = std::string(300, 'h');  // longer than the field holds
        // Several frames are drawn because a page that wrote its menu choice back might do so only
        // after the first one.
        for (int frame = 0; frame < 3; ++frame) Frame();
        EXPECT_EQ(GetGeneralPageState().languageChoice, c.shown) << c.language;
        EXPECT_EQ(settings.language, c.language);
        EXPECT_EQ(settings.FontSize, 30);
        EXPECT_EQ(settings.invalidtesturl, std::string(300, 'h'));
        EXPECT_STREQ(GetGeneralPageState().testUrl, "");
    }
    // Drawing the page must not ask for a font; only a pick by the user does.
    EXPECT_TRUE(fontSizes.empty());
}

TEST_F(GeneralPageTest, TestUrlIsStoredOnlyWithAnHttpScheme)
{
    AppSettings& settings = GetSettings();
    settings.invalidtesturl = "";
    Frame();
    ASSERT_TRUE(FocusLastTextField());
    Type("www.");
    EXPECT_EQ(settings.invalidtesturl, "");
    EXPECT_STREQ(GetGeneralPageState().testUrl, "www.");

    for (int i = 0; i < 4; ++i) {
        ui.Key(ImGuiKey_Backspace, true);
        Frame();
        ui.Key(ImGuiKey_Backspace, false);
        Frame();
    }
    EXPECT_EQ(settings.invalidtesturl, "");  // an emptied field stores nothing
    Type("HTTP://Probe");
    EXPECT_EQ(settings.invalidtesturl, "HTTP://Probe");  // case kept
}

TEST_F(GeneralPageTest, StoredTextsTooLongForTheirFieldsSurviveEveryPage)
{
    AppSettings& settings = GetSettings();
    // The scheme is valid and the text has 307 characters, so only its length keeps it out of the
    // field, which holds 259.
    const std::string longUrl = "http://" + std::string(300, 'u');
    const std::string longSites = std::string(400, 's');
    const std::string savedVerify = settings.verifyurl, savedSpeed = settings.speedtesturl,
                      savedSites = settings.specificsites;
    const struct {
        std::int32_t page;
        std::string AppSettings::*field;
        const std::string* value;
    } cases[] = {
        {0, &AppSettings::invalidtesturl, &longUrl},
        {2, &AppSettings::verifyurl, &longUrl},
        {2, &AppSettings::specificsites, &longSites},
        {3, &AppSettings::speedtesturl, &longUrl},
    };
    for (const auto& c : cases) {
        settings.*c.field = *c.value;
        GetSettingsViewState().page = c.page;
        for (int frame = 0; frame < 3; ++frame) Frame();
        EXPECT_EQ(settings.*c.field, *c.value) << "page " << c.page;
    }
    // The fixture's tear-down puts back `invalidtesturl`, which leaves these three.
    settings.verifyurl = savedVerify;
    settings.speedtesturl = savedSpeed;
    settings.specificsites = savedSites;
}

TEST_F(GeneralPageTest, SpeedTestUrlTakesAnEmptyTextOrAnHttpScheme)
{
    AppSettings& settings = GetSettings();
    // This local hides the fixture's member `saved`, which tear-down still uses.
    const std::string saved = settings.speedtesturl;
    settings.speedtesturl = "";
    GetSpeedTestPageState().testUrl[0] = '\0';
    GetSettingsViewState().page = 3;
    Frame();
    ASSERT_TRUE(FocusLastTextField());
    Type("ftp://x");
    EXPECT_EQ(settings.speedtesturl, "");
    for (int i = 0; i < 7; ++i) {
        ui.Key(ImGuiKey_Backspace, true);
        Frame();
        ui.Key(ImGuiKey_Backspace, false);
        Frame();
    }
    Type("HTTPS://d,http://u");
    EXPECT_EQ(settings.speedtesturl, "HTTPS://d,http://u");
    // The text has 18 characters. On the way down "HTTPS:/" and shorter pieces are not accepted,
    // so the stored URL changes again only when the field is empty, which this field's rule
    // allows.
    for (int i = 0; i < 18; ++i) {
        ui.Key(ImGuiKey_Backspace, true);
        Frame();
        ui.Key(ImGuiKey_Backspace, false);
        Frame();
    }
    EXPECT_EQ(settings.speedtesturl, "");  // clearing the field clears the stored URL
    settings.speedtesturl = saved;
}

TEST_F(GeneralPageTest, FontAndSizePicksStoreTheChoiceAndAskForOneAtlas)
{
    class TwoFonts : public FontFolderProbe {
    public:
        std::string WindowsFolder() override { return "C:\\Windows"; }
        bool FileExists(const std::string& path) override
        {
            // Exactly two files exist for the page, which makes the list two items long on any
            // machine.
            return path == "C:\\Windows\\Fonts\\simhei.ttf" || path == "C:\\Windows\\Fonts\\msyh.ttc";
        }
        void StartScan(std::vector<std::string>*, std::atomic<bool>* ready) override { ready->store(true); }
        std::string AnsiToUtf8(const std::string& text) override { return text; }
    } twoFonts;
    AppSettings& settings = GetSettings();
    const std::string savedFile = settings.FontFile;
    settings.language = 1;
    settings.FontFile = "";
    settings.FontSize = 18;
    GetGeneralPageState().probe = &twoFonts;
    paneWidth = 1200.0f;
    // The page builds its list once a run; this test starts from a list never drawn.
    GetGeneralPageState().fonts.~FontChoices();
    new (&GetGeneralPageState().fonts) FontChoices();
    Frame();
    ASSERT_EQ(GetGeneralPageState().fonts.Items().size(), 2u);
    EXPECT_EQ(GetGeneralPageState().fonts.Chosen(), 1);  // the default face, with no stored file

    // The controls start at x 250 of the page cell, which begins after the list column.
    const float cellX = 1200.0f * GetSettingsViewState().listShare;
    const ImVec2 fontCombo = ItemOnLine(ImVec2(cellX + 270.0f, 30.0f), true, 1);
    Click(fontCombo);
    // The sweep starts just below the middle of the combo. While its pop-up is open ImGui lets
    // only the pop-up be hovered, so item 0 is the pop-up's first entry and not the combo.
    Click(ItemOnLine(ImVec2(fontCombo.x, fontCombo.y + 8.0f), true, 0));  // the first entry of the pop-up
    EXPECT_EQ(settings.FontFile, "C:\\Windows\\Fonts\\simhei.ttf");
    // Picking a font asks for it at the stored size, 18.
    ASSERT_EQ(fontSizes, (std::vector<std::int32_t>{18}));

    const ImVec2 sizeCombo = ItemOnLine(ImVec2(fontCombo.x + 40.0f, fontCombo.y), false, 1);
    Click(sizeCombo);
    Click(ItemOnLine(ImVec2(sizeCombo.x, sizeCombo.y + 8.0f), true, 6));  // "20"
    // The label is not the pixel size: item 6 reads "20" and stands for 16 + 6 = 22 pixels.
    EXPECT_EQ(settings.FontSize, 22);
    EXPECT_EQ(fontSizes, (std::vector<std::int32_t>{18, 22}));
    settings.FontFile = savedFile;
}

TEST_F(GeneralPageTest, SearchPageStepsByItsRowAndKeepsEveryExtractType)
{
    CrawlerOptions& options = GetSettings().crawler;
    const CrawlerOptions saved = [&] {
        // Only the two numbers stepped below are copied. The extract flags are set to 0 at the
        // end.
        CrawlerOptions copy;
        copy.MaxTotal = options.MaxTotal;
        copy.TimeOut = options.TimeOut;
        return copy;
    }();
    options.MaxTotal = 100000;
    options.TimeOut = 12;
    options.ExtractProxy = options.ExtractEmail = options.ExtractNumber = 0;
    GetSettingsViewState().page = 1;
    paneWidth = 1200.0f;
    Frame();
    const float cellX = 1200.0f * GetSettingsViewState().listShare;
    // Down the controls at x 250: the use-proxy box, five number rows, the engine, two keyword
    // fields, the first extract box.
    const ImVec2 maxTotal = ItemOnLine(ImVec2(cellX + 262.0f, 30.0f), true, 5);
    // Beside the drag field the step buttons: at the row's middle line, the lower one ("-").
    Click(ItemOnLine(ImVec2(maxTotal.x, maxTotal.y), false, 1));
    EXPECT_EQ(options.MaxTotal, 99000);  // this row steps by 1000

    const ImVec2 timeOut = ItemOnLine(ImVec2(cellX + 262.0f, 30.0f), true, 1);
    Click(ItemOnLine(ImVec2(timeOut.x, timeOut.y), false, 1));
    // This row steps by 1, so 12 becomes 11, which is still within its limits.
    EXPECT_EQ(options.TimeOut, 11);

    const ImVec2 extract = ItemOnLine(ImVec2(cellX + 262.0f, 30.0f), true, 9);
    // The sweep starts at cellX + 252, just inside the first box, which begins at 250, so the
    // boxes count 0, 1 and 2 to the right.
    for (int box = 2; box >= 0; --box) Click(ItemOnLine(ImVec2(extract.x - 10.0f, extract.y), false, box));
    EXPECT_EQ(options.ExtractProxy, 1);
    EXPECT_EQ(options.ExtractEmail, 1);
    EXPECT_EQ(options.ExtractNumber, 1);  // none of them clears another
    options.MaxTotal = saved.MaxTotal;
    options.TimeOut = saved.TimeOut;
    options.ExtractProxy = options.ExtractEmail = options.ExtractNumber = 0;
}

TEST_F(GeneralPageTest, ClearingTheSiteListEmptiesTheStoredListAtOnce)
{
    AppSettings& settings = GetSettings();
    const std::string saved = settings.specificsites;
    settings.specificsites = "a.example,b.example";
    // The stored list is copied only into an empty field, so text left by an earlier test would
    // hide it.
    GetVerifyPageState().sites[0] = '\0';
    GetSettingsViewState().page = 2;
    Frame();
    EXPECT_STREQ(GetVerifyPageState().sites, "a.example,b.example");
    ASSERT_TRUE(FocusTextField(1));  // above the test URL
    ui.Key(ImGuiKey_End, true);       // the click left the cursor where it hit the text
    Frame();
    ui.Key(ImGuiKey_End, false);
    Frame();
    // Ten presses remove ",b.example" from the end and leave the nine characters of "a.example".
    Backspace(10);
    EXPECT_EQ(settings.specificsites, "a.example");  // any text is stored as typed
    Backspace(9);
    EXPECT_EQ(settings.specificsites, "");
    Frame();
    EXPECT_STREQ(GetVerifyPageState().sites, "");  // nothing to fill it with again
    settings.specificsites = saved;
}
