/*
 * Checks the proxy table's context menu in two ways: its rules as plain function calls, and the
 * drawn menu through simulated mouse and keyboard frames. The fixture draws a small table, hands
 * the current table to DrawProxyTableMenu and keeps the returned code in result, which later
 * frames overwrite. The shell's clock moves only by input.Advance, so the closing delay can be
 * tested to the millisecond. Settings and the menu's own state outlive a single test, so the
 * fixture sets what it relies on and puts the server list back.
 */
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/channel.h"
#include "engine/deployment_settings.h"
#include "engine/speed_server.h"
#include "settings/app_settings.h"
#include "shell/table_menu.h"
#include "tests/shell/menu_test_support.h"
#include "tests/shell/shell_test_support.h"

namespace {

// What the menu shows for a table: codes in order, "(code)" for an item shown disabled, "|" for
// a separator, "sites" and "servers" for the submenus.
std::string Layout(std::int32_t listState, std::size_t nodes, bool row)
{
    std::string out;
    for (const TableMenuEntry& entry : TableMenuEntries()) {
        if (!IsTableMenuEntryShown(entry, listState, nodes)) continue;
        if (!out.empty()) out += ' ';
        switch (entry.kind) {
        case TableMenuRow::Separator: out += '|'; break;
        case TableMenuRow::Sites: out += "sites"; break;
        case TableMenuRow::Servers: out += "servers"; break;
        case TableMenuRow::Item:
            out += IsTableMenuEntryEnabled(entry, row) ? std::to_string(entry.code)
                                                       : "(" + std::to_string(entry.code) + ")";
            break;
        }
    }
    return out;
}

TEST(TableMenuRules, ItemsShownEnabledAndKeys)
{
    // The order of the codes and the separators are part of each expectation. Going from one node
    // to two adds only 100; without a selected row 86, 87, 100, 96, 23, 45 and 4 turn disabled,
    // but nothing is hidden.
    const struct {
        std::int32_t listState;
        std::size_t nodes;
        bool row;
        const char* layout;
    } layouts[] = {
        {TableListEmpty, 0, false, "84 71 104 | 91 servers"},
        {TableListEmpty, 5, true, "84 71 104 | 91 servers"},  // no rows drawn: nothing of a row
        {TableListRows, 1, true, "86 87 84 71 104 | 91 90 92 85 95 102 | 96 75 23 45 70 101 sites | 22 4 72 servers"},
        {TableListRows, 2, true,
         "86 87 84 71 104 100 | 91 90 92 85 95 102 | 96 75 23 45 70 101 sites | 22 4 72 servers"},
        {TableListRows, 2, false,
         "(86) (87) 84 71 104 (100) | 91 90 92 85 95 102 | (96) 75 (23) (45) 70 101 sites | 22 (4) 72 servers"},
    };
    for (const auto& l : layouts)
        EXPECT_EQ(Layout(l.listState, l.nodes, l.row), l.layout) << l.listState << " " << l.nodes << " " << l.row;

    // A key gives a code only if its item is shown for that list state and node count, otherwise
    // -1. The row selection is not even passed, which is why W still gives 4.
    const struct {
        char key;
        std::int32_t listState;
        std::size_t nodes;
        std::int32_t code;
    } keys[] = {
        {'W', TableListRows, 0, 4},  // a disabled item's key still chooses it
        {'C', TableListRows, 0, 86},
        {'J', TableListRows, 0, 22},
        {'Z', TableListRows, 1, -1},  // the chain item is not shown with one node
        {'Z', TableListRows, 2, 100},
        {'W', TableListEmpty, 2, -1},  // not shown without rows
        {'R', TableListEmpty, 0, 84},
        {'V', TableListEmpty, 0, 71},
        {'B', TableListRows, 2, -1},
    };
    for (const auto& k : keys)
        EXPECT_EQ(TableMenuKeyCode(k.key, k.listState, k.nodes), k.code) << k.key << " " << k.listState << " " << k.nodes;
}

TEST(TableMenuRules, SiteAddresses)
{
    const std::string chat = "https://chat.example/m";
    const struct {
        const char* entry;
        const char* address;
    } cases[] = {
        {"Google.COM", "https://google.com"},
        {"HTTP://Example.org/Path", "http://example.org/path"},
        {"https://a.example", "https://a.example"},
        {"httpbin.org", "https://httpbin.org"},  // a host that merely begins with "http"
        {"ChatGPT.com", "https://chat.example/m"},
        {"https://chatgpt.com/x", "https://chat.example/m"},
        {"", "https://"},
    };
    for (const auto& c : cases) EXPECT_EQ(TableMenuSiteAddress(c.entry, chat), c.address) << c.entry;

    // The first field is dropped and empty ones are kept, so "first,b,,c," gives b, an empty
    // entry, c and another empty entry after the last comma; a lone field leaves nothing.
    EXPECT_EQ(TableMenuSites("first,b,,c,"), (std::vector<std::string>{"b", "", "c", ""}));
    EXPECT_TRUE(TableMenuSites("only").empty());
    EXPECT_TRUE(TableMenuSites("").empty());

    DeploymentSettings deployment = DefaultDeploymentSettings();
    EXPECT_FALSE(deployment.chatServiceUrl.empty());
    // The blanks around the equals sign do not become part of the value, and the second line,
    // which has no value, leaves the first one's address standing.
    ApplyDeploymentOverrides("ChatServiceUrl = https://chat.test/\nChatServiceUrl=\n", deployment);
    EXPECT_EQ(deployment.chatServiceUrl, "https://chat.test/");
}

std::vector<std::shared_ptr<SpeedServer>> MakeServers(std::size_t count)
{
    std::vector<std::shared_ptr<SpeedServer>> servers;
    for (std::size_t i = 0; i < count; ++i) {
        auto server = std::make_shared<SpeedServer>();
        server->location.country = "Country" + std::to_string(i);
        server->location.city = "City";
        server->location.ip = "10.0.0." + std::to_string(i);
        // Odd positions get the two-letter code: of four servers these are 1 and 3, the two flags
        // the submenu test counts.
        server->location.code = i % 2 == 1 ? "CN" : "USA";
        servers.push_back(server);
    }
    return servers;
}

TEST(TableMenuRules, TheFirstServerStandsForNoneChosen)
{
    auto servers = MakeServers(3);
    servers[0]->selected = 1;
    servers[2]->selected = 1;  // left over from before "none" was set
    ClearServerUnlessChosen(servers, 2);
    EXPECT_EQ(servers[2]->selected, 0);

    // The steps run in order on one list, each from the state the last one left: 1 on, 2 on, 1
    // off, 2 off. Entry 0 comes back only once no other is checked.
    const struct {
        std::size_t clicked;
        int none, first, second;
    } steps[] = {
        {1, 0, 1, 0},  // checking one clears "none"
        {2, 0, 1, 1},
        {1, 0, 0, 1},
        {2, 1, 0, 0},  // unchecking the last sets it again
    };
    for (const auto& s : steps) {
        ToggleSpeedServer(servers, s.clicked);
        EXPECT_EQ(servers[0]->selected, s.none) << s.clicked;
        EXPECT_EQ(servers[1]->selected, s.first) << s.clicked;
        EXPECT_EQ(servers[2]->selected, s.second) << s.clicked;
    }
    // Entry 0 cannot be switched off by clicking it, and 9 lies past the three servers, so both
    // calls must leave the list as it is.
    ToggleSpeedServer(servers, 0);
    ToggleSpeedServer(servers, 9);
    EXPECT_EQ(servers[0]->selected, 1) << "the first entry and unknown ones are not toggled";
    servers[1].reset();
    ToggleSpeedServer(servers, 2);
    EXPECT_EQ(servers[0]->selected, 0) << "an empty slot counts as not chosen";
}

// A table of rows in a pane with its context menu; the clock is the test's.
class TableMenuTest : public ::testing::Test {
protected:
    TableMenuTest()
    {
        LoadLanguage(1);
        // This state lives outside the fixture; without the reset, what an earlier test left in it
        // could carry over.
        ResetProxyTableMenuState();
        AppSettings& settings = GetSettings();
        settings.specificsites = "skip,Google.com,ChatGPT.com";
        settings.SetCommandWord("");
        // Held to the end of the constructor, so the list is saved and replaced as one step for
        // other threads that take this lock.
        std::lock_guard<std::mutex> lock(settings.listLock);
        savedServers = settings.speedServers;
        settings.speedServers = MakeServers(4);
        settings.speedServers[0]->selected = 1;
    }
    ~TableMenuTest() override
    {
        AppSettings& settings = GetSettings();
        std::lock_guard<std::mutex> lock(settings.listLock);
        settings.speedServers = savedServers;
    }
    void Draw()
    {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(700.0f, 500.0f));
        ImGui::Begin("pane", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_NoSavedSettings);
        if (ImGui::BeginTable("proxytable", 2, ImGuiTableFlags_ScrollY | ImGuiTableFlags_Borders, ImVec2(0.0f, 400.0f))) {
            ImGui::TableSetupColumn("name");
            ImGui::TableSetupColumn("latency");
            ImGui::TableHeadersRow();
            for (int r = 0; r < rows; ++r) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::Text("node %d", r);
                ImGui::TableNextColumn();
                ImGui::Text("%d ms", 100 + r);
            }
            // Called before EndTable, since ImGui has this table as its current one only up to
            // there. If BeginTable returns false, result keeps the value of an earlier frame.
            result = DrawProxyTableMenu(window, &channel, rows > 0 ? TableListRows : TableListEmpty,
                                        ImGui::GetCurrentTable(), rowSelected);
            ImGui::EndTable();
        }
        ImGui::End();
    }
    std::function<void()> Drawer()
    {
        return [this] { Draw(); };
    }
    void Frame() { ui.Frame(Drawer()); }
    void RightClick(ImVec2 at)
    {
        ui.MoveMouse(at);
        // ImGui works out the hovered window at the start of a frame, so the move gets a frame of
        // its own before the press.
        Frame();
        ui.MouseButton(ImGuiMouseButton_Right, true);
        Frame();
        ui.MouseButton(ImGuiMouseButton_Right, false);
        Frame();
        Frame();
    }
    std::int32_t Press(ImGuiKey key)
    {
        ui.Key(ImGuiMod_Ctrl, true);
        ui.Key(key, true);
        Frame();
        // Read before the key is released: the next frame draws again and sets result anew, to -1
        // when nothing is chosen.
        const std::int32_t chosen = result;
        ui.Key(key, false);
        ui.Key(ImGuiMod_Ctrl, false);
        Frame();
        return chosen;
    }
    ImGuiWindow* Menu()
    {
        ImGuiContext& g = *GImGui;
        // Popup 0 is the outermost one; its Window stays null until the popup has been begun.
        return g.OpenPopupStack.Size > 0 ? g.OpenPopupStack[0].Window : nullptr;
    }
    bool MenuShown()
    {
        ImGuiWindow* menu = Menu();
        // A popup can still be in the stack in a frame that does not draw it, so Active is asked
        // too.
        return menu != nullptr && menu->Active;
    }
    // Opens the submenu with the header `index` and returns its window.
    ImGuiWindow* OpenSubmenu(int index)
    {
        ImGuiWindow* menu = Menu();
        if (!PointAtItem(ui, menu, MenuItemId(menu, index), Drawer())) return nullptr;
        // A submenu opens on hover, perhaps only after some frames, so this waits up to 30 of them
        // until the stack holds both the menu and the submenu.
        for (int i = 0; i < 30 && GImGui->OpenPopupStack.Size < 2; ++i) Frame();
        Frame();
        return GImGui->OpenPopupStack.Size >= 2 ? GImGui->OpenPopupStack[1].Window : nullptr;
    }
    // Clicks the entry of the submenu that `PushID(entry)` and `label` name.
    bool ClickEntry(ImGuiWindow* submenu, int entry, const std::string& label)
    {
        // Repeats ImGui's own chain of IDs: PushID hashes the int with the window's ID as seed,
        // and the label is hashed with that result. The label must therefore match to the last
        // character, leading blanks included.
        const ImGuiID seed = ImHashData(&entry, sizeof(entry), submenu->ID);
        if (!PointAtItem(ui, submenu, ImHashStr(label.c_str(), 0, seed), Drawer())) return false;
        ui.MouseButton(ImGuiMouseButton_Left, true);
        Frame();
        ui.MouseButton(ImGuiMouseButton_Left, false);
        Frame();
        return true;
    }

    // Declared first, so the fake clock is installed before the other members are built and
    // removed after they are destroyed.
    FakeShellInput input;
    HeadlessImGui ui;
    MenuTestWindow window;
    Channel channel;
    std::vector<std::shared_ptr<SpeedServer>> savedServers;
    int rows = 5;
    bool rowSelected = true;
    // No check expects -2, so a Draw that never reached the menu cannot pass for -1, which means
    // no choice.
    std::int32_t result = -2;
    const ImVec2 inRows = ImVec2(200.0f, 120.0f);
};

TEST_F(TableMenuTest, KeysChooseAndCloseLikeAClick)
{
    Frame();
    RightClick(ImVec2(200.0f, 8.0f));
    EXPECT_FALSE(MenuShown()) << "a right click on the header row";
    rowSelected = false;
    RightClick(inRows);
    ASSERT_TRUE(MenuShown());
    EXPECT_EQ(Press(ImGuiKey_W), 4) << "Ctrl+W: the speed test of a row, shown disabled";
    EXPECT_FALSE(MenuShown());
    EXPECT_EQ(result, -1);

    RightClick(inRows);
    ASSERT_TRUE(MenuShown());
    ImGuiWindow* menu = Menu();
    // Indices count the shown items from 0 and skip separators: 86, 87, 84, so index 2 is code 84,
    // which stays enabled without a selected row.
    ASSERT_TRUE(PointAtItem(ui, menu, MenuItemId(menu, 2), Drawer()));  // the third item shown
    ui.MouseButton(ImGuiMouseButton_Left, true);
    Frame();
    ui.MouseButton(ImGuiMouseButton_Left, false);
    Frame();
    EXPECT_EQ(result, 84);
    Frame();
    EXPECT_FALSE(MenuShown());
}

TEST_F(TableMenuTest, ClosesFiveSecondsAfterTheRightClickUnlessThePointerStays)
{
    Frame();
    RightClick(inRows);
    ASSERT_TRUE(MenuShown());
    ImGuiWindow* menu = Menu();
    // The pointer elsewhere in the table, off the menu.
    ui.MoveMouse(ImVec2(menu->Pos.x + menu->Size.x + 40.0f, menu->Pos.y + 10.0f));
    // The frames drawn by RightClick took no shell time, so this is 4990 ms after the click, and
    // the next step makes it exactly 5000.
    input.Advance(4990);
    Frame();
    EXPECT_TRUE(MenuShown());
    input.Advance(10);
    Frame();
    Frame();
    EXPECT_FALSE(MenuShown());
    EXPECT_TRUE(Menu() == nullptr) << "closed in the library too";

    RightClick(inRows);
    menu = Menu();
    ASSERT_TRUE(MenuShown());
    ui.MoveMouse(menu->Pos + ImVec2(5.0f, 5.0f));
    // Thirty seconds, six times the limit, with a frame after each second so that the menu can
    // notice the pointer on it before the limit passes.
    for (int i = 0; i < 30; ++i) {
        input.Advance(1000);
        Frame();
    }
    EXPECT_TRUE(MenuShown()) << "kept while the pointer rests on it";
}

TEST_F(TableMenuTest, ASiteGoesToTheCommandWordWithCode105)
{
    Frame();
    RightClick(inRows);
    ASSERT_TRUE(MenuShown());
    // Items 0 to 16 come before the sites header (the chain item is missing with no nodes).
    ImGuiWindow* sites = OpenSubmenu(17);
    ASSERT_NE(sites, nullptr);
    ASSERT_TRUE(ClickEntry(sites, 1, "  ChatGPT.com"));  // the first entry, "skip", is not listed
    // No item in the layouts has the code 105; it tells the caller that a site was chosen and its
    // address is in the command word.
    EXPECT_EQ(result, 105);
    EXPECT_EQ(GetSettings().GetCommandWord(), GetDeploymentSettings().chatServiceUrl);
    Frame();
    EXPECT_FALSE(MenuShown());
}

TEST_F(TableMenuTest, ServersSubmenuChecksServersAndDrawsTheirFlags)
{
    const ImTextureID flag = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(77));
    window.icons["CN.png"] = flag;
    rows = 0;  // an empty table still offers the servers
    Frame();
    RightClick(ImVec2(200.0f, 120.0f));
    ASSERT_TRUE(MenuShown());
    // An empty table shows 84, 71, 104 and 91 before the servers header, hence index 4.
    ImGuiWindow* servers = OpenSubmenu(4);
    ASSERT_NE(servers, nullptr);

    // Servers 1 and 3 carry "CN": two flags; "USA" is no two-letter code.
    int flags = 0;
    // An image is two triangles, six indices. ImGui can join neighbouring images of one texture in
    // a single command, so indices are counted and not commands: 12 / 6 gives 2.
    for (const ImDrawCmd& command : servers->DrawList->CmdBuffer)
        if (command.TextureId == flag) flags += static_cast<int>(command.ElemCount / 6);
    EXPECT_EQ(flags, 2);

    auto& list = GetSettings().speedServers;
    const std::string label = "        Country2 City 10.0.0.2";
    ASSERT_TRUE(ClickEntry(servers, 2, label));
    EXPECT_EQ(list[2]->selected, 1);
    EXPECT_EQ(list[0]->selected, 0) << "a checked server clears 'none chosen'";
    ASSERT_TRUE(MenuShown()) << "the menu stays for the next check";
    servers = GImGui->OpenPopupStack.Size >= 2 ? GImGui->OpenPopupStack[1].Window : nullptr;
    ASSERT_NE(servers, nullptr);
    ASSERT_TRUE(ClickEntry(servers, 2, label));
    EXPECT_EQ(list[2]->selected, 0);
    EXPECT_EQ(list[0]->selected, 1);
    EXPECT_EQ(result, -1) << "checking a server is no table command";
}

TEST_F(TableMenuTest, ChainItemNeedsTwoNodesOfTheChannel)
{
    Frame();
    RightClick(inRows);
    // The channel has no nodes although five rows are drawn. The node count comes from the
    // channel, so Z finds no item, and the menu stays open for the second try.
    EXPECT_EQ(Press(ImGuiKey_Z), -1);
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        channel.nodes.push_back(std::make_shared<ProxyNode>());
        channel.nodes.push_back(std::make_shared<ProxyNode>());
    }
    Frame();
    EXPECT_EQ(Press(ImGuiKey_Z), 100);
}

TEST_F(TableMenuTest, AModalSuppressesTheMenu)
{
    Frame();
    auto withModal = [this] {
        Draw();
        if (!ImGui::IsPopupOpen("form")) ImGui::OpenPopup("form");
        if (ImGui::BeginPopupModal("form", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::Text("a form");
            ImGui::EndPopup();
        }
    };
    ui.Frame(withModal);
    ui.MoveMouse(inRows);
    ui.MouseButton(ImGuiMouseButton_Right, true);
    ui.Frame(withModal);
    ui.MouseButton(ImGuiMouseButton_Right, false);
    ui.Frame(withModal);
    ui.Frame(withModal);
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 1) << "only the modal";
}

// The start-up loader replaces the server list while the submenu shows it: the frame works on
// its own copy of the shared pointers, taken under the list's lock.
TEST_F(TableMenuTest, ServerListReplacedWhileShown)
{
    rows = 0;
    Frame();
    RightClick(ImVec2(200.0f, 120.0f));
    ASSERT_NE(OpenSubmenu(4), nullptr);
    std::atomic<bool> stop{false};
    std::thread loader([&stop] {
        // An exception that leaves a thread's function would end the whole test program.
        try {
            AppSettings& settings = GetSettings();
            for (int i = 0; i < 2000 && !stop.load(); ++i) {
                auto fresh = MakeServers(static_cast<std::size_t>(2 + i % 5));
                // Taken after fresh is built, so the lock covers only the swap. Declared later, it
                // is also released first: the old list, now in fresh, is destroyed outside the
                // lock. The list sizes run from 2 to 6.
                std::lock_guard<std::mutex> lock(settings.listLock);
                settings.speedServers.swap(fresh);
            }
        } catch (...) {
        }
    });
    // 300 frames of 10 ms make 3 seconds, less than the five after which the menu could close by
    // itself.
    for (int i = 0; i < 300; ++i) {
        input.Advance(10);
        Frame();
    }
    stop.store(true);
    loader.join();
    Frame();
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 2) << "the submenu stays open through the replacements";
}

TEST(TableMenuForwarder, NoTableGivesZero)
{
    HeadlessImGui ui;
    AppWindow app;
    std::int32_t counter = 0;
    std::int32_t result = -2;
    ui.Frame([&] { result = app.ShowProxyTableMenu(counter, nullptr, TableListRows, nullptr, true); });
    EXPECT_EQ(result, 0);
}

}  // namespace

TEST(TableMenuRules, PlaceMovesUpOrScrollsInItsRoom)
{
    // The room is 894 wide and 474 high. The menu starts one pixel right of the pointer unless its
    // right edge would pass 897: then 800 - 200 - 1 gives 599, and with no room on the left either
    // it starts at 3. Downward, 400 + 300 passes 477, so the menu moves up to 477 - 300 = 177.
    const ImVec2 roomMin(3.0f, 3.0f), roomMax(897.0f, 477.0f);
    const struct {
        ImVec2 pointer, size;
        ImVec2 pos;
        bool scrolls;
    } cases[] = {
        {ImVec2(100, 50), ImVec2(200, 300), ImVec2(101, 50), false},   // room below: at the pointer
        {ImVec2(100, 400), ImVec2(200, 300), ImVec2(101, 177), false},  // moves up to end at the bottom
        {ImVec2(100, 400), ImVec2(200, 700), ImVec2(101, 3), false},    // taller than the room: scrolls
        {ImVec2(800, 50), ImVec2(200, 100), ImVec2(599, 50), false},   // short of room on the right: left of it
        {ImVec2(150, 50), ImVec2(1000, 100), ImVec2(3, 50), false},    // wider than the room: its left edge
        {ImVec2(100, 50), ImVec2(0, 0), ImVec2(101, 50), false},       // not measured yet: at the pointer
    };
    for (const auto& c : cases) {
        const TableMenuPlace place = PlaceTableMenu(c.pointer, c.size, roomMin, roomMax);
        SCOPED_TRACE(std::to_string(c.pointer.y) + " " + std::to_string(c.size.y));
        EXPECT_FLOAT_EQ(place.pos.x, c.pos.x);
        EXPECT_FLOAT_EQ(place.pos.y, c.pos.y);
        EXPECT_EQ(place.scrolls, c.size.y > roomMax.y - roomMin.y);
        EXPECT_FLOAT_EQ(place.maxHeight, roomMax.y - roomMin.y);
    }
}

// At the smallest sizes the window takes, opened near the top or the bottom of the table: the menu
// stays inside the window and the pointer reaches every item, scrolling it when it is taller.
TEST_F(TableMenuTest, EveryItemIsReachableAtTheSmallestWindowSizes)
{
    rows = 14;
    // The program's font: the menu is taller than the smallest window.
    ImGui::GetIO().FontGlobalScale = 1.5f;
    int items = 0;
    // Counted for no nodes, as in the fixture's channel: 22 items. Separators are left out because
    // the indices given to MenuItemId skip them too.
    for (const TableMenuEntry& entry : TableMenuEntries())
        if (entry.kind != TableMenuRow::Separator && IsTableMenuEntryShown(entry, TableListRows, 0)) ++items;
    const struct {
        ImVec2 display;
        float pointerY;
    } cases[] = {
        {ImVec2(910, 512), 60.0f}, {ImVec2(910, 512), 380.0f}, {ImVec2(900, 480), 60.0f}, {ImVec2(900, 480), 380.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.display.x) + "x" + std::to_string(c.display.y) + " at " + std::to_string(c.pointerY));
        ResetProxyTableMenuState();
        ImGui::GetIO().DisplaySize = c.display;
        ImGui::ClosePopupsExceptModals();
        Frame();
        RightClick(ImVec2(200.0f, c.pointerY));
        for (int i = 0; i < 4; ++i) Frame();
        ImGuiWindow* menu = Menu();
        ASSERT_TRUE(MenuShown());
        // With ImGui's default of 3 on each side, a display of 900 by 480 leaves the room from 3
        // to 897 and 3 to 477 that the placement test uses.
        const ImVec2 pad = ImGui::GetStyle().DisplaySafeAreaPadding;
        EXPECT_GE(menu->Pos.y, pad.y);
        EXPECT_LE(menu->Pos.y + menu->Size.y, c.display.y - pad.y);
        EXPECT_LE(menu->Pos.x + menu->Size.x, c.display.x - pad.x);
        // Down the menu with the pointer, then again once the wheel scrolled it to its end.
        std::vector<bool> reached(static_cast<std::size_t>(items), false);
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) {
                // A menu that hides items shows the scroll bar that reaches them.
                if (std::find(reached.begin(), reached.end(), false) == reached.end()) break;
                EXPECT_TRUE(menu->ScrollbarY) << "items out of sight and no scroll bar";
                // The wheel acts on the window under the pointer. ImGui clamps the scroll
                // position, so turning further than the end changes nothing.
                ui.MoveMouse(menu->Pos + ImVec2(20.0f, 20.0f));
                for (int i = 0; i < 20; ++i) {
                    ImGui::GetIO().AddMouseWheelEvent(0.0f, -5.0f);
                    Frame();
                }
            }
            const float x = menu->Pos.x + 60.0f;
            // Steps of 3 pixels are smaller than an item's height, so none is jumped over; each
            // step needs its own frame because HoveredId is set while the items are drawn.
            for (float y = menu->Pos.y + 1.0f; y < menu->Pos.y + menu->Size.y; y += 3.0f) {
                ui.MoveMouse(ImVec2(x, y));
                Frame();
                // Marks add up over both passes, so an item counts if the pointer met it before or
                // after the scroll.
                for (int i = 0; i < items; ++i)
                    if (GImGui->HoveredId == MenuItemId(menu, i)) reached[static_cast<std::size_t>(i)] = true;
            }
        }
        for (int i = 0; i < items; ++i) EXPECT_TRUE(reached[static_cast<std::size_t>(i)]) << "item " << i << " of " << items;
        ui.MoveMouse(ImVec2(-100.0f, -100.0f));
        ImGui::ClosePopupsExceptModals();
        Frame();
    }
    ImGui::GetIO().FontGlobalScale = 1.0f;
}
