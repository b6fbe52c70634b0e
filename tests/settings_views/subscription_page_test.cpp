/*
 * Tests the page that edits a list of subscription URLs, partly with simulated clicks and keys and
 * partly by calling its menu handler and the library's event callback directly. The fixture's
 * `draw` function runs in each frame and reads `shownChannel` and `channelList` anew, so a test
 * switches between the settings' list and a channel's own list by changing them and drawing again.
 * Results are read from those lists, the calls the test client recorded, the queued jobs and the
 * toast text. The settings' list is global and guarded by a lock, and it is emptied before and
 * after each test.
 */
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "engine/engine_events.h"
#include "engine/subscription_update.h"
#include "tests/settings_views/list_page_fixture.h"
#include "settings/settings_file.h"
#include "views/settings/server_page.h"
#include "views/settings/subscription_page.h"

namespace {

class SubscriptionPageTest : public ListPageFixture {
protected:
    void SetUp() override
    {
        ListPageFixture::SetUp();
        // The selected row and the text of the add box live in global state and would otherwise
        // carry over from the previous test.
        GetSubscriptionPageState() = SubscriptionPageState();
        SetList({});
        savedProxyFlag = GetSettings().useDownloadProxy;
        // With the flag set and no proxy to use, an import shows a toast, so tests start with it
        // off and switch it on where they want that.
        GetSettings().useDownloadProxy = 0;
        GetSettings().settingsSourcePane = nullptr;
        source.Kind = 2;
        // The lambda captures the fixture, not copies of its values, so a change to `shownChannel`
        // or `channelList` takes effect at the next frame.
        draw = [this](std::int32_t& counter) {
            SubscriptionListPage(app, 0.0f, 0.0f, counter, 1, &pane, shownChannel, channelList);
        };
    }
    void TearDown() override
    {
        ListPageFixture::TearDown();
        SetList({});
        for (const ChannelPtr& channel : added) GetChannelMap().Erase(channel->id);
        GetSettings().useDownloadProxy = savedProxyFlag;
        // The pointer may refer to this fixture's `source`, which does not outlive the test.
        GetSettings().settingsSourcePane = nullptr;
    }
    static void SetList(SubscriptionList items)
    {
        std::lock_guard<std::mutex> lock(GetSettings().listLock);
        GetSettings().subscriptions = std::move(items);
    }
    static std::vector<std::string> Urls(const SubscriptionList& items)
    {
        std::vector<std::string> urls;
        for (const SubscriptionPtr& item : items) urls.push_back(item->url);
        return urls;
    }
    static std::vector<std::string> SettingsUrls()
    {
        // The mutex is not recursive, so this must not be called by code that already holds
        // `listLock`.
        std::lock_guard<std::mutex> lock(GetSettings().listLock);
        return Urls(GetSettings().subscriptions);
    }
    static SubscriptionList Items(const std::vector<std::string>& urls)
    {
        SubscriptionList items;
        // Each call makes new items, so progress left on a row by one case cannot reach the next.
        for (const std::string& url : urls) items.push_back(NewSubscription(url));
        return items;
    }
    ChannelPtr AddChannel(std::int32_t id)
    {
        auto channel = std::make_shared<Channel>();
        channel->id = id;
        SetChannelName(*channel, "channel " + std::to_string(id));
        GetChannelMap().Insert(channel);
        added.push_back(channel);
        return channel;
    }
    // The settings were opened from a channel pane of `channelId`.
    void OpenedFrom(std::int32_t channelId)
    {
        source.ChannelId = channelId;
        // A released pane no longer counts as a channel, so a test that closed it has to open it
        // again here.
        source.Released = false;
        GetSettings().settingsSourcePane = &source;
    }
    std::string Toast() const { return app.ToastText; }
    void FocusAddBox() { Click(ImVec2(150.0f, 20.0f)); }

    std::int32_t shownChannel = 0;
    bool channelList = false;
    TabPane source;
    std::vector<ChannelPtr> added;
    std::uint8_t savedProxyFlag = 1;
};

}  // namespace

TEST_F(SubscriptionPageTest, AddingGoesToTheShownList)
{
    ChannelPtr channel = AddChannel(4101);
    Frame();
    FocusAddBox();
    Type("https://sub.example/a");
    Press(ImGuiKey_Enter);
    EXPECT_EQ(SettingsUrls(), (std::vector<std::string>{"https://sub.example/a"}));
    EXPECT_EQ(GetSettings().subscriptions[0]->enabled, 1);
    // Adding empties the box, so the next text typed does not follow the old one.
    EXPECT_STREQ(GetSubscriptionPageState().addText, "");

    // The chosen channel's list is shown only while the view's channel list is open.
    shownChannel = channel->id;
    Frame();
    FocusAddBox();
    Type("https://sub.example/b");
    // Ctrl+N adds just as Enter does, and so does Alt+N further down.
    Press(ImGuiKey_N, ImGuiMod_Ctrl);
    EXPECT_EQ(SettingsUrls(), (std::vector<std::string>{"https://sub.example/a", "https://sub.example/b"}));
    channelList = true;
    Frame();
    FocusAddBox();
    Type("https://sub.example/c");
    Press(ImGuiKey_N, ImGuiMod_Alt);
    Press(ImGuiKey_Enter);  // an empty box adds nothing
    EXPECT_EQ(Urls(channel->subscriptions), (std::vector<std::string>{"https://sub.example/c"}));
    EXPECT_EQ(SettingsUrls().size(), 2u);
    EXPECT_TRUE(client.Calls().empty());  // nothing is downloaded on adding
}

TEST_F(SubscriptionPageTest, MenuChoicesNeedAChannelWhereTheyDownload)
{
    // Each case gives the menu code and the state before the call, then what must follow from it.
    // Code 96 calls the library directly, while 9, 91 and 90 only queue jobs 32, 24 and 23, so no
    // case expects both a download and a job.
    struct Case {
        const char* name;
        std::int32_t code;
        std::int32_t selected;
        std::int32_t openedFrom;  // 0: no source pane
        bool proxyFlag;
        int downloads;            // GoGetSubscribe calls
        std::int32_t job;         // queued, 0 none
        const char* jobChannel;
        bool noChannelToast;
        bool noProxyToast;
        std::vector<std::string> left;
    };
    const std::vector<std::string> all = {"https://a", "https://b", "https://c"};
    // Importing a row and updating all need the channel the settings were opened from, and without
    // one they only show a toast. Importing a list works without a channel and then carries "0". A
    // selection of -1, or of 3 in a list of three, does nothing.
    const Case cases[] = {
        {"import a row", 96, 1, 77, false, 1, 0, "", false, false, all},
        {"import without a proxy to use", 96, 1, 77, true, 1, 0, "", false, true, all},
        {"import without a row", 96, -1, 77, false, 0, 0, "", false, false, all},
        {"import outside the list", 96, 3, 77, false, 0, 0, "", false, false, all},
        {"import without a channel", 96, 0, 0, false, 0, 0, "", true, false, all},
        {"update all", 9, -1, 77, false, 0, 32, "77", false, false, all},
        {"update all without a channel", 9, -1, 0, false, 0, 0, "", true, false, all},
        {"import a list", 91, -1, 0, false, 0, 24, "0", false, false, all},
        {"export the list", 90, -1, 77, false, 0, 23, "77", false, false, all},
        {"delete", 87, 0, 0, false, 0, 0, "", false, false, {"https://b", "https://c"}},
        {"delete without a row", 87, -1, 0, false, 0, 0, "", false, false, all},
        {"clear", 92, -1, 0, false, 0, 0, "", false, false, {}},
    };
    for (const Case& c : cases) {
        client.Reset();
        // Deleting and clearing change the list, so it is built again for every case.
        SetList(Items(all));
        GetSubscriptionPageState().selected = c.selected;
        GetSettings().settingsSourcePane = nullptr;
        if (c.openedFrom != 0) OpenedFrom(c.openedFrom);
        GetSettings().useDownloadProxy = c.proxyFlag ? 1 : 0;
        // A toast left by the case before would be taken for one of this case.
        std::memset(app.ToastText, 0, sizeof(app.ToastText));
        ApplySubscriptionMenuChoice(app, &pane, c.code, 0, false);
        EXPECT_EQ(client.CallsNamed("GoGetSubscribe").size(), static_cast<std::size_t>(c.downloads)) << c.name;
        const std::vector<JobRecord> jobs = Jobs();
        if (c.job == 0) {
            EXPECT_TRUE(jobs.empty()) << c.name;
        } else {
            ASSERT_EQ(jobs.size(), 1u) << c.name;
            EXPECT_EQ(jobs[0].code, c.job) << c.name;
            EXPECT_EQ(jobs[0].text, "") << c.name;
            EXPECT_EQ(jobs[0].channelId, c.jobChannel) << c.name;
            EXPECT_EQ(jobs[0].number, -1) << c.name;
        }
        // The expected toast is put together from the language table, so the comparison holds in
        // whichever language is loaded.
        const std::string noChannel = std::string(GetText(202)) + " (" + GetText(187) + ")";
        EXPECT_EQ(Toast() == noChannel, c.noChannelToast) << c.name;
        // A missing proxy is only reported: that case expects the toast and the download as well.
        EXPECT_EQ(Toast() == GetText(358), c.noProxyToast) << c.name << ": " << Toast();
        EXPECT_EQ(SettingsUrls(), c.left) << c.name;
    }

    // The import's exact call.
    client.Reset();
    SetList(Items(all));
    OpenedFrom(77);
    GetSettings().useDownloadProxy = 0;
    GetSubscriptionPageState().selected = 2;
    ApplySubscriptionMenuChoice(app, &pane, 96, 0, false);
    auto calls = client.CallsNamed("GoGetSubscribe");
    ASSERT_EQ(calls.size(), 1u);
    // Argument 3 is the channel, 4 the row's index in the list and 5 its URL. The scripted answers
    // in the next test refer to them by the same numbers.
    EXPECT_EQ(calls[0].args,
              (std::vector<std::string>{"callback", "0", "", "77", "2", "https://c", "", "", "3", "15"}));
    // The bar starts just above zero as soon as the import is asked for, before any answer has
    // come.
    EXPECT_FLOAT_EQ(GetSettings().subscriptions[2]->targetProgress, 0.01f);

    // A closed source pane is no channel any more.
    source.Released = true;
    client.Reset();
    ApplySubscriptionMenuChoice(app, &pane, 9, 0, false);
    EXPECT_TRUE(Jobs().empty());
}

TEST_F(SubscriptionPageTest, ImportingAChannelRowCompletesThatRowsBar)
{
    ChannelPtr channel = AddChannel(4102);
    // Both lists have a row 1, so progress that went to the wrong list would show up there.
    channel->subscriptions = Items({"https://own/0", "https://own/1"});
    SetList(Items({"https://settings/0", "https://settings/1"}));
    shownChannel = channel->id;
    channelList = true;
    // The download fails: the library's final report names the channel and URL, with no rows.
    client.ScriptEvent("GoGetSubscribe", 20, SubscriptionResult, "{arg4}", "{arg3}\n{arg5}", "");
    GetSubscriptionPageState().selected = 1;
    ApplySubscriptionMenuChoice(app, &pane, 96, shownChannel, channelList);
    auto calls = client.CallsNamed("GoGetSubscribe");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[3], std::to_string(channel->id));  // the shown channel
    // The scripted answer arrives after the call has returned, so the progress may be read only
    // once it has been delivered.
    ASSERT_TRUE(client.WaitForEvents());
    // A failed download completes the bar too; otherwise the row would look busy for good.
    EXPECT_FLOAT_EQ(channel->subscriptions[1]->targetProgress, 1.0f);
    EXPECT_FLOAT_EQ(GetSettings().subscriptions[1]->targetProgress, 0.0f);  // not the settings' row
    // The full bar is cleared by drawing, not by the event, so a number of frames must pass before
    // both values are back at 0.
    Frames(10);
    EXPECT_FLOAT_EQ(channel->subscriptions[1]->targetProgress, 0.0f);
    EXPECT_FLOAT_EQ(channel->subscriptions[1]->shownProgress, 0.0f);

    // A row whose library never answers ends its bar 30 s after its last report.
    client.Reset();
    GetSubscriptionPageState().selected = 0;
    ApplySubscriptionMenuChoice(app, &pane, 96, shownChannel, channelList);
    Frame();
    // Moves the page's clock on by 30000 ms instead of waiting, and the next frame then ends the
    // bar.
    ListPageNow() += 30000;
    Frame();
    EXPECT_FLOAT_EQ(channel->subscriptions[0]->targetProgress, 0.0f);
}

TEST_F(SubscriptionPageTest, AnImportAndAnUpdateOfOneChannelKeepTheirOwnEntries)
{
    SubscriptionPtr imported = NewSubscription("https://row/0");
    SubscriptionPtr updated = NewSubscription("https://update/0");
    // Both asked for index 0 of channel 4103.
    RegisterSubscriptionFetch(4103, 0, imported, imported->url);
    RegisterSubscriptionFetch(4103, 0, updated, updated->url);
    // Channel and index are the same for both entries, so only the URL can tell them apart. The
    // one registered last is answered first, which shows that the order of registration does not
    // decide.
    OnCoreEvent(SubscriptionResult, 0, "4103\nhttps://update/0", "", 0, nullptr);
    EXPECT_FLOAT_EQ(updated->targetProgress, 1.0f);
    EXPECT_FLOAT_EQ(imported->targetProgress, 0.0f);
    OnCoreEvent(SubscriptionResult, 0, "4103\nhttps://row/0", "", 0, nullptr);
    EXPECT_FLOAT_EQ(imported->targetProgress, 1.0f);
    // Taken once: a second answer finds nothing left.
    imported->targetProgress = 0.0f;
    OnCoreEvent(SubscriptionResult, 0, "4103\nhttps://row/0", "", 0, nullptr);
    EXPECT_FLOAT_EQ(imported->targetProgress, 0.0f);
    EXPECT_TRUE(TakeSubscriptionFetches(4103, 0).empty());
}

TEST_F(SubscriptionPageTest, HeaderSortsByUrlAndSetsEveryRow)
{
    SetList(Items({"https://b", "https://B", "https://a"}));
    // One row starts off, so that ticking the header box has something to change.
    GetSettings().subscriptions[1]->enabled = 0;
    Frame();
    ImGuiTable* table = Table();
    ASSERT_NE(table, nullptr);
    const float headerY = table->OuterRect.Min.y + 5.0f;
    Click(ImVec2(ColumnX(2), headerY));
    // The order goes by character code: capital B comes before small a, which comes before small
    // b. The second click on the header reverses it.
    EXPECT_EQ(SettingsUrls(), (std::vector<std::string>{"https://B", "https://a", "https://b"}));
    EXPECT_EQ(GetSettings().GetCommandWord(), GetText(109));
    Click(ImVec2(ColumnX(2), headerY));
    EXPECT_EQ(SettingsUrls(), (std::vector<std::string>{"https://b", "https://a", "https://B"}));

    // The header box: ticked, every row enabled; unticked, every row off whatever it showed.
    const ImVec2 box(table->Columns[1].MinX + 6.0f, headerY + 1.0f);
    Click(box);
    for (const SubscriptionPtr& item : GetSettings().subscriptions) EXPECT_EQ(item->enabled, 1);
    Click(box);
    for (const SubscriptionPtr& item : GetSettings().subscriptions) EXPECT_EQ(item->enabled, 0);
    // Sorting left a command word in the global settings, and it is cleared for the tests that
    // follow.
    GetSettings().SetCommandWord("");
}

TEST_F(SubscriptionPageTest, EditedUrlsGrowAndMayBeEmptied)
{
    SetList(Items({"https://s"}));
    Frame();
    const ImVec2 row = RowCentre(0, 2);
    Click(row);
    // The click puts the cursor where it hit the text, so End is needed before typing at the end.
    Press(ImGuiKey_End);
    const std::string tail(300, 'q');  // beyond any fixed field
    Type("/" + tail);
    EXPECT_EQ(SettingsUrls(), (std::vector<std::string>{"https://s/" + tail}));
    Press(ImGuiKey_A, ImGuiMod_Ctrl);
    Press(ImGuiKey_Delete);
    // The row stays in the list with an empty URL; emptying the text does not delete it.
    EXPECT_EQ(SettingsUrls(), (std::vector<std::string>{""}));

    // The row menu, opened on the row, copies the row's URL.
    SetList(Items({"https://one", "https://two"}));
    // Clicking the empty space below the rows ends the edit of the first row before the new list
    // is used.
    Click(ImVec2(row.x, 600.0f));
    Frame();
    const ImVec2 second = RowCentre(1, 2);
    // The menu is opened on the second of two rows, so a copy that took the first row would be
    // noticed.
    ChooseFromRowMenu(ImVec2(ColumnX(0), second.y), 5);
    EXPECT_STREQ(ImGui::GetClipboardText(), "https://two");
}

TEST_F(SubscriptionPageTest, PageChangesSurviveTheSettingsText)
{
    AppSettings& settings = GetSettings();
    const std::uint8_t savedVpn = settings.AutoUpdateVPN, savedSite = settings.AutoUpdateSpeedSite;
    // Both boxes start ticked, so that one click on each has to store a 0.
    settings.AutoUpdateVPN = 1;
    settings.AutoUpdateSpeedSite = 1;
    SetList(Items({"https://keep", "https://off"}));
    Frame();
    // Untick the second row, lengthen the first URL, untick the automatic update.
    const ImVec2 second = RowCentre(1, 2);
    // The tick box sits at the left edge of column 1, as the header's box does, so 6 pixels in
    // from the edge hits it.
    Click(ImVec2(Table()->Columns[1].MinX + 6.0f, second.y));
    Click(RowCentre(0, 2));
    Press(ImGuiKey_End);
    Type("/x");
    Click(ItemRight(ImVec2(790.0f, 20.0f), 0));
    EXPECT_EQ(settings.AutoUpdateVPN, 0);
    // The server page's own automatic update, on its top line.
    draw = [this](std::int32_t& counter) { SpeedServerListPage(app, 0.0f, 0.0f, counter, &pane, 1); };
    // The other page must be drawn once before the pointer looks for its items.
    Frame();
    Click(ItemRight(ImVec2(835.0f, 20.0f), 0));
    EXPECT_EQ(settings.AutoUpdateSpeedSite, 0);

    // The text the settings file enciphers: its records read back into fresh values. (Reading
    // the whole text would also register and start a default channel.)
    const std::string text = BuildSettingsText(settings);
    auto record = [&](const std::string& key) {
        // The key is matched with its "#" and both line breaks, so a key that is only part of a
        // longer one is not found by mistake. The value is the line after it, and "(missing)"
        // cannot pass for a stored "0" or "1".
        const std::string head = "\n#" + key + "\n";
        const std::size_t at = text.find(head);
        if (at == std::string::npos) return std::string("(missing)");
        const std::size_t from = at + head.size();
        return text.substr(from, text.find('\n', from) - from);
    };
    SubscriptionList fresh;
    // The whole list is one Base64 record, so it has to be decoded before its lines can be read.
    ParseSubscriptionLines(Base64Decode(record("subitem")), fresh);
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[0]->url, "https://keep/x");
    EXPECT_EQ(fresh[0]->enabled, 1);
    EXPECT_EQ(fresh[1]->url, "https://off");
    EXPECT_EQ(fresh[1]->enabled, 0);
    EXPECT_EQ(record("AutoUpdateVPN"), "0");
    EXPECT_EQ(record("AutoUpdateSpeedSite"), "0");
    settings.AutoUpdateVPN = savedVpn;
    settings.AutoUpdateSpeedSite = savedSite;
}
