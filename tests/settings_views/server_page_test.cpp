/*
 * Drives the speed server page with scripted mouse and keyboard input against an engine double,
 * then compares three things: the shared server list, the page state and the recorded library
 * calls. A test fills the list in the global settings, draws frames or applies a menu choice
 * directly, and reads the list back through the same pointers the page works on. Answers and
 * events have to be scripted before the action that needs them. Lookups run on workers and reports
 * arrive as events, so a test waits for them before it reads server fields.
 */
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "engine/engine_events.h"
#include "tests/settings_views/list_page_fixture.h"
#include "views/settings/server_page.h"

namespace {

using ServerPtr = std::shared_ptr<SpeedServer>;

// The servers, the settings and the page state are global, so the fixture puts them back around
// each test. The list itself is touched only under listLock.
class ServerPageTest : public ListPageFixture {
protected:
    void SetUp() override
    {
        ListPageFixture::SetUp();
        // The page state outlives a test. Without this, a selection or a typed URL from an earlier
        // test would still be there in the first frame.
        GetServerPageState() = ServerPageState();
        SetServers({});
        // Hands the page to the base fixture as its draw callback, so that the inherited input
        // helpers work on this page.
        draw = [this](std::int32_t& counter) { SpeedServerListPage(app, 0.0f, 0.0f, counter, &pane, 1); };
    }
    void TearDown() override
    {
        ListPageFixture::TearDown();
        SetServers({});
    }
    static void SetServers(std::vector<ServerPtr> servers)
    {
        std::lock_guard<std::mutex> lock(GetSettings().listLock);
        GetSettings().speedServers = std::move(servers);
    }
    // Returns a copy of the vector but not of the servers. A caller can loop without the lock, and
    // a write such as Servers()[1]->selected = 1 reaches the listed server. The lock does not
    // cover such field accesses, so workers have to be done by then.
    static std::vector<ServerPtr> Servers()
    {
        std::lock_guard<std::mutex> lock(GetSettings().listLock);
        return GetSettings().speedServers;
    }
    static ServerPtr Server(const std::string& down, const std::string& up = "", const std::string& distance = "")
    {
        auto server = std::make_shared<SpeedServer>();
        server->url = down;
        server->url2 = up;
        server->distance = distance;
        return server;
    }
    // Keeps the list's order, so one comparison covers count, content and sorting.
    static std::vector<std::string> Downloads()
    {
        std::vector<std::string> urls;
        for (const ServerPtr& server : Servers()) urls.push_back(server->url);
        return urls;
    }
    // The add box: the first edit field of the page's top line.
    void FocusAddBox() { Click(ImVec2(150.0f, 20.0f)); }
};

}  // namespace

TEST_F(ServerPageTest, AddingLooksTheServerUpOnAWorker)
{
    // Scripted before the URL is entered, because the worker may call as soon as Enter is pressed.
    client.ScriptAnswer("GoGetHostIPInfo",
                        R"({"ip":"203.0.113.9","code":"DE","country":"Germany","region":"Hesse","city":"Frankfurt"})");
    client.ScriptAnswer("GoGetIPDistance", "812");
    Frame();
    FocusAddBox();
    Type("http://speed.example/down");
    Press(ImGuiKey_Enter);
    // The lookup fills in the location and distance off this thread; reading them earlier would
    // race with it.
    ASSERT_TRUE(WaitForWorkers(5000));
    std::vector<ServerPtr> servers = Servers();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0]->url, "http://speed.example/down");
    // One typed URL serves as both the download and the upload address.
    EXPECT_EQ(servers[0]->url2, "http://speed.example/down");
    EXPECT_EQ(servers[0]->distance, "812");
    EXPECT_EQ(servers[0]->location.ip, "203.0.113.9");
    // Only the presence of a country is checked, not its wording.
    EXPECT_FALSE(servers[0]->location.country.empty());
    EXPECT_STREQ(GetServerPageState().addText, "");
    auto infos = client.CallsNamed("GoGetHostIPInfo");
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].args[0], "http://speed.example/down");
    auto distances = client.CallsNamed("GoGetIPDistance");
    ASSERT_EQ(distances.size(), 1u);
    // The address comes from the first answer, which shows that the distance is asked for after
    // the host lookup has returned.
    EXPECT_EQ(distances[0].args, (std::vector<std::string>{"203.0.113.9", ""}));

    // Ctrl+N and Alt+N add too while the page has the focus; an empty box only stays empty.
    FocusAddBox();
    Type("http://two");
    Press(ImGuiKey_N, ImGuiMod_Ctrl);
    FocusAddBox();
    Type("http://three");
    Press(ImGuiKey_N, ImGuiMod_Alt);
    // The Alt+N add has just emptied the box, so this press must not create a fourth entry.
    Press(ImGuiKey_N, ImGuiMod_Ctrl);
    ASSERT_TRUE(WaitForWorkers(5000));
    EXPECT_EQ(Downloads(), (std::vector<std::string>{"http://speed.example/down", "http://two", "http://three"}));
    // The library hears of new servers only at the next save.
    EXPECT_TRUE(client.CallsNamed("GoReplaceServer").empty());
}

TEST_F(ServerPageTest, ARefreshKeepsTheCheckThatRanMeanwhile)
{
    ServerPtr server = Server("http://s");
    SetServers({server});
    client.ScriptAnswer("GoGetHostIPInfo", R"({"ip":"198.51.100.1","code":"XX"})");
    client.ScriptAnswer("GoGetIPDistance", "-1");
    // Keeps the second library call from returning, which stops the refresh halfway: the address
    // is known, the distance is not.
    client.Hold("GoGetIPDistance", true);
    std::thread refresh([server] { RefreshSpeedServer(server); });
    // The fields below must change after the refresh has begun. Set any earlier, they would pass
    // even if the refresh wrote back old values.
    ASSERT_TRUE(client.WaitForCalls("GoGetIPDistance", 1));
    {
        // A check report arrives while the lookup runs.
        std::lock_guard<std::mutex> lock(GetSettings().listLock);
        server->stop = 1;
        server->checkProgress = 0.4f;
        server->selected = 1;
    }
    // By now the block above has given up listLock. Holding it until the join could block a
    // refresh that needs the lock to store its result.
    client.Hold("GoGetIPDistance", false);
    refresh.join();
    // The refresh may write only what it looked up. Storing a whole record copied before the
    // lookup would undo these three values.
    EXPECT_EQ(server->stop, 1);
    EXPECT_FLOAT_EQ(server->checkProgress, 0.4f);
    EXPECT_EQ(server->selected, 1);
    EXPECT_EQ(server->location.ip, "198.51.100.1");
    EXPECT_EQ(server->distance, "-1");
}

TEST_F(ServerPageTest, MenuChoicesCallTheLibraryAndQueueJobs)
{
    // One menu choice on a fresh list of three servers, with everything it may change.
    struct Case {
        std::int32_t code;
        // Row index, -1 for no selection. The 5 lies past the three rows, and the deletion must
        // then do nothing.
        std::int32_t selected;
        std::vector<std::string> calls;  // names, in order
        std::int32_t job;                // queued, 0 none
        std::vector<std::string> left;   // download URLs after
        const char* clipboard;           // null: not checked
    };
    const Case cases[] = {
        {96, 1, {"GoCheckSpeedsite"}, 0, {"http://a", "http://b", "http://c"}, nullptr},
        {96, -1, {}, 0, {"http://a", "http://b", "http://c"}, nullptr},
        {9, -1, {}, 28, {"http://a", "http://b", "http://c"}, nullptr},
        {87, 2, {"GoDeleteServer"}, 0, {"http://a", "http://b"}, nullptr},
        {87, 5, {}, 0, {"http://a", "http://b", "http://c"}, nullptr},
        {91, -1, {}, 26, {"http://a", "http://b", "http://c"}, nullptr},
        {90, -1, {}, 25, {"http://a", "http://b", "http://c"}, nullptr},
        {86, 0, {}, 0, {"http://a", "http://b", "http://c"}, "http://a,http://up"},
        {86, 1, {}, 0, {"http://a", "http://b", "http://c"}, "http://b"},
        {44, -1, {"GoDeleteServer", "GoDeleteServer", "GoDeleteServer", "GoRedownload"}, 0, {}, nullptr},
        {92, 0, {"GoDeleteServer", "GoDeleteServer", "GoDeleteServer"}, 0, {}, nullptr},
    };
    for (const Case& c : cases) {
        client.Reset();
        // Refilled for each case, since some choices shorten or empty the list.
        SetServers({Server("http://a", "http://up"), Server("http://b"), Server("http://c")});
        GetServerPageState().selected = c.selected;
        // The clipboard calls work on the current context, and no frame is being drawn here to set
        // it.
        ImGui::SetCurrentContext(ui.Context());
        // A known text beforehand, so that one copied by an earlier case cannot pass for this
        // one's.
        ImGui::SetClipboardText("before");
        ApplyServerMenuChoice(app, c.code);
        std::vector<std::string> names;
        for (const DoubleCall& call : client.Calls()) names.push_back(call.name);
        EXPECT_EQ(names, c.calls) << c.code;
        // Must hold this case's jobs alone: codes 91 and 90 follow each other and each expects
        // exactly one.
        const std::vector<JobRecord> jobs = Jobs();
        if (c.job == 0) {
            EXPECT_TRUE(jobs.empty()) << c.code;
        } else {
            ASSERT_EQ(jobs.size(), 1u) << c.code;
            EXPECT_EQ(jobs[0].code, c.job);
            // Only the code tells the queued jobs apart; the other fields are the same for each.
            EXPECT_EQ(jobs[0].text, "");
            EXPECT_EQ(jobs[0].channelId, "0");
            EXPECT_EQ(jobs[0].number, -1);
            EXPECT_EQ(jobs[0].delayMs, 0);
            EXPECT_EQ(jobs[0].text2, "");
        }
        EXPECT_EQ(Downloads(), c.left) << c.code;
        if (c.clipboard != nullptr) {
            EXPECT_STREQ(ImGui::GetClipboardText(), c.clipboard) << c.code;
        }
    }

    // The exact arguments: the check of row 1, the deletion by URL, the reset's download.
    client.Reset();
    SetServers({Server("http://a"), Server("http://b")});
    GetServerPageState().selected = 1;
    ApplyServerMenuChoice(app, 96);
    auto check = client.CallsNamed("GoCheckSpeedsite");
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(check[0].args, (std::vector<std::string>{"callback", "0", "", "1", "http://b", ""}));
    EXPECT_EQ(Servers()[1]->stop, 0);
    // A started check stands slightly above 0, which sets it apart from the 0 of a finished one
    // before any report has come.
    EXPECT_FLOAT_EQ(Servers()[1]->checkProgress, 0.01f);
    // Applying a choice uses up the selection, so the next choice starts without a row.
    EXPECT_EQ(GetServerPageState().selected, -1);
    ApplyServerMenuChoice(app, 44);
    auto deleted = client.CallsNamed("GoDeleteServer");
    ASSERT_EQ(deleted.size(), 2u);
    EXPECT_EQ(deleted[0].args[0], "http://a");
    EXPECT_EQ(deleted[1].args[0], "http://b");
    auto redownload = client.CallsNamed("GoRedownload");
    ASSERT_EQ(redownload.size(), 1u);
    EXPECT_EQ(redownload[0].args, (std::vector<std::string>{"callback", "0", ""}));
    // The reset of an empty list only asks for the download.
    client.Reset();
    ApplyServerMenuChoice(app, 44);
    // Compares the complete call list, so a stray deletion would show up too.
    EXPECT_EQ(client.CallNames(), (std::vector<std::string>{"GoRedownload"}));
}

TEST_F(ServerPageTest, RowMenuActsOnTheClickedRow)
{
    SetServers({Server("http://a"), Server("http://b"), Server("http://c")});
    Frame();
    // A right click on row 1 selects it and opens the menu; the third entry deletes.
    const ImVec2 row = RowCentre(1, 4);
    // The height comes from row 1, but the x from column 2, away from the URL's edit field in
    // column 4. Entries count from 0, so 2 is the third.
    ChooseFromRowMenu(ImVec2(ColumnX(2), row.y), 2);
    EXPECT_EQ(Downloads(), (std::vector<std::string>{"http://a", "http://c"}));
    auto deleted = client.CallsNamed("GoDeleteServer");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].args[0], "http://b");
    EXPECT_EQ(GetServerPageState().selected, -1);

    // A left click beside the rows clears the selection: the menu then offers no deletion.
    Click(ImVec2(ColumnX(2), row.y));
    EXPECT_EQ(GetServerPageState().selected, 1);
    Click(ImVec2(ColumnX(2), 600.0f));
    EXPECT_EQ(GetServerPageState().selected, -1);
}

TEST_F(ServerPageTest, HeaderClicksSortEachColumnAscendingFirst)
{
    // The rows start in no column's order, so each sort has to move something. Distances are
    // chosen so that text order and number order differ.
    SetServers({Server("http://b", "http://2", "20"), Server("http://c", "http://1", "100"),
                Server("http://a", "http://3", "3")});
    Frame();
    ImGuiTable* table = Table();
    ASSERT_NE(table, nullptr);
    // Five pixels below the table's top edge, inside the header row.
    const float headerY = table->OuterRect.Min.y + 5.0f;
    Click(ImVec2(ColumnX(2), headerY));
    EXPECT_EQ(Downloads(), (std::vector<std::string>{"http://c", "http://b", "http://a"}));  // "100" < "20" < "3"
    EXPECT_EQ(GetSettings().GetCommandWord(), "distance");
    // A second click on the same header turns the order round: "3", "20", "100".
    Click(ImVec2(ColumnX(2), headerY));
    EXPECT_EQ(Downloads(), (std::vector<std::string>{"http://a", "http://b", "http://c"}));
    // The distance column now stands on descending, and the list reads a, b, c. Ascending by
    // upload URL gives 1, 2, 3, which is c, b, a, so a direction shared between columns would fail
    // here.
    Click(ImVec2(ColumnX(5), headerY));  // its own flag: ascending
    EXPECT_EQ(Downloads(), (std::vector<std::string>{"http://c", "http://b", "http://a"}));
    EXPECT_EQ(GetSettings().GetCommandWord(), "upurl");
    Click(ImVec2(ColumnX(6), headerY));  // the unnamed column sorts nothing
    EXPECT_EQ(Downloads(), (std::vector<std::string>{"http://c", "http://b", "http://a"}));
    EXPECT_EQ(GetSettings().GetCommandWord(), "");
    // The word lives in the shared settings, so it is emptied even when the expectation above has
    // failed.
    GetSettings().SetCommandWord("");
}

TEST_F(ServerPageTest, HeaderBoxSetsEveryRowToItsNewState)
{
    SetServers({Server("http://a"), Server("http://b"), Server("http://c")});
    // One row starts selected. Flipping each row separately would clear it, whereas the header box
    // has to leave all three at 1.
    Servers()[1]->selected = 1;
    Frame();
    ImGuiTable* table = Table();
    ASSERT_NE(table, nullptr);
    const ImVec2 box(table->Columns[1].MinX + 6.0f, table->OuterRect.Min.y + 6.0f);
    Click(box);
    EXPECT_TRUE(GetServerPageState().selectAll);
    for (const ServerPtr& server : Servers()) EXPECT_EQ(server->selected, 1);
    Click(box);
    for (const ServerPtr& server : Servers()) EXPECT_EQ(server->selected, 0);
}

TEST_F(ServerPageTest, CheckBarFollowsReportsAndEndsInAStatus)
{
    SetServers({Server("http://a"), Server("http://b")});
    // The library reports half way, then the result for the server's URL.
    client.ScriptEvent("GoCheckSpeedsite", 5, ServerCheckProgress, "{arg3}", "", "50", nullptr, 1);
    GetServerPageState().selected = 0;
    ApplyServerMenuChoice(app, 96);
    ASSERT_TRUE(client.WaitForEvents());
    EXPECT_FLOAT_EQ(Servers()[0]->checkProgress, 0.5f);
    Frames(3);
    // Drawing moves the shown value, not the report itself. Three frames need only bring it past
    // 0.01, not up to 0.5.
    EXPECT_GT(Servers()[0]->shownProgress, 0.01f);
    client.FireEvent(0, ServerCheckProgress, 0, "", "100");
    // The result names its server by URL, and its "1" ends up in stop.
    client.FireEvent(0, ServerCheckResult, 0, "\nhttp://a", "1");
    ASSERT_TRUE(client.WaitForEvents());
    EXPECT_EQ(Servers()[0]->stop, 1);
    // Enough frames for the bar to run out and both values to fall back to 0.
    Frames(12);
    EXPECT_FLOAT_EQ(Servers()[0]->checkProgress, 0.0f);
    EXPECT_FLOAT_EQ(Servers()[0]->shownProgress, 0.0f);

    // A check without any further report ends after 30 s, both values back to 0.
    GetServerPageState().selected = 1;
    ApplyServerMenuChoice(app, 96);
    Frame();
    // Moves the page's clock instead of sleeping. At 29999 ms the check must still be running; one
    // more millisecond makes 30000 and ends it.
    ListPageNow() += 29999;
    Frame();
    EXPECT_FLOAT_EQ(Servers()[1]->checkProgress, 0.01f);
    ListPageNow() += 1;
    Frame();
    EXPECT_FLOAT_EQ(Servers()[1]->checkProgress, 0.0f);
    EXPECT_FLOAT_EQ(Servers()[1]->shownProgress, 0.0f);
}

TEST_F(ServerPageTest, AnEditedDownloadUrlIsForgottenByTheLibrary)
{
    // 320 characters, so a field that cut the text and wrote it back would change the stored URL.
    const std::string longUrl = "http://long.example/" + std::string(300, 'x');
    SetServers({Server("http://old", "http://up"), Server(longUrl)});
    Frame();
    // The long URL is shown whole and kept as it is until edited.
    const ImVec2 second = RowCentre(1, 4);
    Frames(2);
    EXPECT_EQ(Servers()[1]->url, longUrl);

    const ImVec2 first = RowCentre(0, 4);
    Click(first);
    // The click may put the cursor anywhere in the text; End makes sure "/new" is appended.
    Press(ImGuiKey_End);
    Type("/new");
    EXPECT_EQ(Servers()[0]->url, "http://old/new");  // written back at each change
    EXPECT_TRUE(client.CallsNamed("GoDeleteServer").empty());  // not while typing
    Click(ImVec2(first.x, 600.0f));                             // the edit ends
    // The list already holds the new URL at this point, so the old one must have been remembered
    // from the start of the edit.
    auto deleted = client.CallsNamed("GoDeleteServer");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].args[0], "http://old");

    // Emptying a field keeps the stored URL; the library is not told anything.
    client.Reset();
    Click(second);
    // Selects the whole text, so that a single Delete empties the field.
    Press(ImGuiKey_A, ImGuiMod_Ctrl);
    Press(ImGuiKey_Delete);
    Click(ImVec2(second.x, 600.0f));
    EXPECT_EQ(Servers()[1]->url, longUrl);
    EXPECT_TRUE(client.CallsNamed("GoDeleteServer").empty());

    // A server erased while its URL is being edited: the library forgets both of its URLs.
    SetServers({Server("http://first"), Server("http://other")});
    Frame();
    Click(RowCentre(0, 4));
    Press(ImGuiKey_End);
    Type("2");
    ASSERT_EQ(Servers()[0]->url, "http://first2");
    GetServerPageState().selected = 0;
    ApplyServerMenuChoice(app, 87);
    Frames(2);
    std::vector<std::string> forgotten;
    for (const DoubleCall& call : client.CallsNamed("GoDeleteServer")) forgotten.push_back(call.args[0]);
    EXPECT_EQ(forgotten, (std::vector<std::string>{"http://first2", "http://first"}));
    EXPECT_EQ(Downloads(), (std::vector<std::string>{"http://other"}));
}
