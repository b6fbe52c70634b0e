#include <algorithm>
#include <string>
#include <vector>

#include "engine/download_proxy.h"
#include "engine/subscription_item.h"
#include "imgui_internal.h"
#include "shell/pane_services.h"
#include "shell/tab_open.h"
#include "tests/views/view_fixture.h"
#include "views/main_toolbar.h"
#include "views/proxy_table.h"
#include "views/settings/language_change.h"
#include "views/settings/settings_rules.h"
#include "views/toolbar_actions.h"
#include "views/toolbar_rules.h"

class MainToolbarTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        GetPaneList().Clear();
        SetToolbarStandInLog(&standIns);
        GetPaneServices().launchBrowserThroughNode = [this](AppWindow&, const std::string& url,
                                                            const std::string& shareLink,
                                                            TabPane*) { launches.push_back({url, shareLink}); };
        GetPaneServices().launchHelpPages = [this](AppWindow&) { ++helpLaunches; };
        pane.WindowName = "pane";
    }
    void TearDown() override
    {
        SetToolbarStandInLog(nullptr);
        GetPaneServices().launchBrowserThroughNode = nullptr;
        GetPaneServices().launchHelpPages = nullptr;
        EXPECT_TRUE(WaitForNodeRelocation(10000));
        GetPaneList().Clear();
        ViewTest::TearDown();
    }
    void DrawBar()
    {
        pane.Window = ImGui::GetCurrentWindow();
        result = MainToolbar(*view, *app, counter, &pane, channel, false);
        results.push_back(result);
    }
    void Draw()
    {
        InPane([&] { DrawBar(); });
    }
    // The row as the tool bar lays it out in the pane's window.
    ToolbarLayout Layout()
    {
        ToolbarLayout layout;
        InPane([&] {
            const ImVec2 start = ImGui::GetCursorScreenPos() + ImVec2(0.0f, 10.0f);
            const float mode = std::max({ImGui::CalcTextSize(GetText(136)).x, ImGui::CalcTextSize(GetText(141)).x,
                                         ImGui::CalcTextSize(GetText(139)).x});
            layout = LayOutToolbar(start.x, start.y, settings->FontSize, mode, ImGui::CalcTextSize(GetText(365)).x);
        });
        return layout;
    }
    void Click(ImVec2 at)
    {
        imgui->Click(at, [&] { PaneWindow([&] { DrawBar(); }); });
        // Away from the row, so the next click is a fresh one.
        imgui->MoveMouse(ImVec2(600.0f, 600.0f));
        Draw();
    }
    void ClickButton(ToolbarButton button)
    {
        const ToolbarLayout layout = Layout();
        const int i = static_cast<int>(button) - 1;
        Click(ImVec2(layout.iconX[i] + 8.0f, layout.iconY + 8.0f));
    }
    bool PopupOpen(const char* name)
    {
        bool open = false;
        InPane([&] { open = ImGui::IsPopupOpen(name); });
        return open;
    }
    std::vector<ToolbarStandInCall> CallsNamed(const std::string& name) const
    {
        std::vector<ToolbarStandInCall> calls;
        for (const ToolbarStandInCall& call : standIns)
            if (call.name == name) calls.push_back(call);
        return calls;
    }

    std::vector<ToolbarStandInCall> standIns;
    std::vector<std::vector<std::string>> launches;
    int helpLaunches = 0;
    std::int32_t result = 0;
    std::vector<std::int32_t> results;
};

// Every refusal is a notification and nothing else: no job, no library call, no browser, no
// deletion; the delete button alone always clears the selection.
TEST_F(MainToolbarTest, RefusalsChangeNothingButTheDeleteSelection)
{
    using B = ToolbarButton;
    const struct {
        B button;
        int nodes;
        int selectedRow;
        bool protectedRow, batch, subscription;
        int text;
        int selectionAfter;
    } cases[] = {
        {B::DeleteRecord, 3, -1, false, false, false, 202, -1},
        {B::DeleteRecord, 3, 3, false, false, false, 202, -1},  // past the end of the list
        {B::DeleteRecord, 3, 1, true, false, false, 423, -1},
        {B::PublicIp, 3, -1, false, false, false, 202, -1},
        {B::PublicIp, 3, 5, false, false, false, 202, 5},
        {B::ClearTable, 0, -1, false, false, false, 424, -1},
        {B::Export, 0, -1, false, false, false, 424, -1},
        {B::VerifyAll, 0, -1, false, true, false, 424, -1},
        {B::VerifyAll, 3, 0, false, true, false, 158, 0},
        {B::SpeedTestAll, 0, -1, false, false, false, 424, -1},
        {B::SpeedTestAll, 3, 2, false, true, false, 158, 2},
        {B::UpdateSubscriptions, 3, -1, false, true, false, 108, -1},
        {B::UpdateSubscriptions, 3, -1, false, true, true, 158, -1},
    };
    for (const auto& c : cases) {
        const std::string what = "button " + std::to_string(static_cast<int>(c.button)) + " row " +
                                 std::to_string(c.selectedRow);
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            channel->nodes.clear();
        }
        Fill(c.nodes);
        if (c.protectedRow) Live()[static_cast<std::size_t>(c.selectedRow)]->deleteProtected = 1;
        {
            std::lock_guard<std::mutex> lock(settings->listLock);
            settings->subscriptions.clear();
            if (c.subscription) settings->subscriptions.emplace_back();
        }
        if (c.batch) RunBatch();
        engine->Reset();
        ClearToast();
        view->selectedRow = c.selectedRow;
        ClickButton(c.button);
        EXPECT_EQ(Toast(), GetText(c.text)) << what;
        EXPECT_EQ(view->selectedRow, c.selectionAfter) << what;
        EXPECT_EQ(Live().size(), static_cast<std::size_t>(c.nodes)) << what;
        EXPECT_TRUE(GetShellJobQueue().TakeQueuedJobs().empty()) << what;
        EXPECT_TRUE(engine->Calls().empty()) << what;
        EXPECT_TRUE(launches.empty()) << what;
        EXPECT_FALSE(PopupOpen("deleconfirm_popup")) << what;
        EXPECT_FALSE(PopupOpen("export_popup")) << what;
        app->FinishAllProgress();
    }
}

// The row is a position of the shown list: with a filter, the delete button removes the node the
// row shows, and of two nodes with one address only that very node goes.
TEST_F(MainToolbarTest, DeleteRemovesTheShownRowsNode)
{
    Fill(3);
    const NodePtr twin = MakeNode("a0", 1000);
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->nodes.push_back(twin);
    }
    const NodeList live = Live();
    SetFilter({twin, live[1]});
    view->selectedRow = 0;
    ClickButton(ToolbarButton::DeleteRecord);
    EXPECT_EQ(Live(), (NodeList{live[0], live[1], live[2]}));
    EXPECT_EQ(view->selectedRow, -1);
    EXPECT_EQ(view->filteredNodes, NodeList{live[1]});
}

// Both batches walk exactly the list the table shows, with the sort key emptied and the row
// cleared.
TEST_F(MainToolbarTest, VerifyAndSpeedTestAllQueueTheShownList)
{
    Fill(3);
    const struct {
        ToolbarButton button;
        int job;
    } cases[] = {{ToolbarButton::VerifyAll, 51}, {ToolbarButton::SpeedTestAll, 52}};
    for (bool filtered : {false, true}) {
        if (filtered) SetFilter({Live()[2]});
        for (const auto& c : cases) {
            view->selectedRow = 0;
            settings->SetCommandWord("host");
            ClickButton(c.button);
            const std::vector<JobRecord> jobs = GetShellJobQueue().TakeQueuedJobs();
            ASSERT_EQ(jobs.size(), 1u) << c.job;
            EXPECT_EQ(jobs[0].code, c.job);
            EXPECT_EQ(jobs[0].text, "");
            EXPECT_EQ(jobs[0].channelId, std::to_string(channel->id));
            EXPECT_EQ(jobs[0].number, -1);
            EXPECT_EQ(jobs[0].delayMs, 0);
            EXPECT_EQ(jobs[0].text2, "");
            if (filtered) {
                ASSERT_NE(jobs[0].nodes, nullptr);
                EXPECT_EQ(*jobs[0].nodes, NodeList{Live()[2]});
                EXPECT_EQ(jobs[0].param, 0u);
            } else {
                EXPECT_EQ(jobs[0].nodes, nullptr);
                EXPECT_EQ(jobs[0].param, reinterpret_cast<std::uintptr_t>(&channel->nodes));
            }
            EXPECT_EQ(view->selectedRow, -1);
            EXPECT_EQ(settings->GetCommandWord(), "");
            EXPECT_TRUE(engine->Calls().empty());
        }
    }
}

// The channel's own subscriptions are enough; the download proxy goes along only when the
// subscription page asks for one.
TEST_F(MainToolbarTest, UpdateSubscriptionsQueuesTheUpdateOfThePanesChannel)
{
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->subscriptions.emplace_back();
    }
    for (std::uint8_t useProxy : {0, 1}) {
        settings->subscriptionUseProxy = useProxy;
        ClickButton(ToolbarButton::UpdateSubscriptions);
        const std::vector<JobRecord> jobs = GetShellJobQueue().TakeQueuedJobs();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].code, 32);
        EXPECT_EQ(jobs[0].text, "mainprogress");
        EXPECT_EQ(jobs[0].channelId, std::to_string(channel->id));
        EXPECT_EQ(jobs[0].number, -1);
        EXPECT_EQ(jobs[0].delayMs, 0);
        EXPECT_EQ(jobs[0].param, 0u);
        EXPECT_EQ(jobs[0].text2, useProxy != 0 ? GetDownloadProxy(nullptr) : std::string());
        EXPECT_EQ(Toast(), "");
    }
}

// A confirmed clear of a filtered view deletes the unprotected shown nodes once, and says so: a
// second deletion in the same confirmation (the table draws its own below the bar) would find
// the filter gone and empty the whole table.
TEST_F(MainToolbarTest, ConfirmedClearDeletesOnceAndTells)
{
    Fill(4);
    const NodeList live = Live();
    live[1]->deleteProtected = 1;
    SetFilter({live[0], live[1]});
    GetPaneList().Add().WindowName = "first";
    TabPane& shown = GetPaneList().Add();
    shown.WindowName = "shown";
    app->SetCurrentPaneName("shown");
    bool open = false;
    // The pop-up is drawn in every frame, as the frame of the program draws it.
    auto drawAll = [&] {
        PaneWindow([&] {
            shown.Window = ImGui::GetCurrentWindow();
            pane.Window = shown.Window;
            ProxyTableView(view, *app, counter, &pane, false);
            open = ImGui::IsPopupOpen("deleconfirm_popup");
        });
    };
    const ToolbarLayout layout = Layout();
    const int clear = static_cast<int>(ToolbarButton::ClearTable) - 1;
    imgui->Click(ImVec2(layout.iconX[clear] + 8.0f, layout.iconY + 8.0f), drawAll);
    imgui->Frame(drawAll);
    EXPECT_TRUE(open);
    EXPECT_EQ(Live().size(), 4u);
    imgui->Key(ImGuiMod_Alt, true);
    imgui->Key(ImGuiKey_Y, true);
    imgui->Frame(drawAll);
    imgui->Key(ImGuiKey_Y, false);
    imgui->Key(ImGuiMod_Alt, false);
    imgui->Frame(drawAll);
    imgui->Frame(drawAll);
    EXPECT_EQ(Live(), (NodeList{live[1], live[2], live[3]}));
    EXPECT_EQ(view->filterText[0], '\0');
    EXPECT_EQ(Toast(), GetText(203));
    EXPECT_FALSE(open);
}

// Buttons that only open their pop-up; the pop-up belongs to the pane whose button opened it.
TEST_F(MainToolbarTest, PopupButtonsOpenTheirPopupInTheirOwnPane)
{
    Fill(1);
    const struct {
        ToolbarButton button;
        const char* popup;
    } cases[] = {
        {ToolbarButton::About, "about_popup"},         {ToolbarButton::Contact, "email_popup"},
        {ToolbarButton::Import, "import_popup"},       {ToolbarButton::ProxyGroups, "popupgroup"},
        {ToolbarButton::Export, "export_popup"},       {ToolbarButton::ChannelSettings, "Channel_popup"},
        {ToolbarButton::ClearTable, "deleconfirm_popup"},
    };
    for (const auto& c : cases) {
        ClickButton(c.button);
        EXPECT_TRUE(PopupOpen(c.popup)) << c.popup;
        bool inOtherPane = true;
        imgui->Frame([&] {
            ImGui::Begin("other pane");
            inOtherPane = ImGui::IsPopupOpen(c.popup);
            ImGui::End();
        });
        EXPECT_FALSE(inOtherPane) << c.popup;
        imgui->Frame([&] {
            PaneWindow([&] {
                ImGui::ClosePopupToLevel(0, false);
                DrawBar();
            });
        });
        EXPECT_FALSE(PopupOpen(c.popup)) << c.popup;
    }
    EXPECT_EQ(Toast(), "");
    EXPECT_TRUE(GetShellJobQueue().TakeQueuedJobs().empty());
}

// The controls that later work builds are called at their places in every frame; the bar's
// result is theirs, never a table command.
TEST_F(MainToolbarTest, LaterControlsAreCalledAtTheirPlacesEveryFrame)
{
    Fill(2);
    const ToolbarLayout layout = Layout();
    for (int kind : {3, 2}) {
        pane.Kind = kind;
        standIns.clear();
        Draw();
        std::vector<std::string> names;
        for (const ToolbarStandInCall& call : standIns) {
            names.push_back(call.name);
            EXPECT_FALSE(call.clicked) << call.name;
        }
        std::vector<std::string> expected = {"AddRecordControl", "EditRecordControl", "FilterControl",
                                             "ChannelToggles", "AddressBoxControls"};
        if (kind != 3) expected.erase(expected.begin() + 3);
        EXPECT_EQ(names, expected) << "kind " << kind;
        // The address box stands at one place whether or not the toggles are drawn.
        const std::vector<ToolbarStandInCall> box = CallsNamed("AddressBoxControls");
        ASSERT_EQ(box.size(), 1u);
        EXPECT_FLOAT_EQ(box[0].place.x, layout.addressX) << "kind " << kind;
        EXPECT_FLOAT_EQ(box[0].place.y, layout.iconY) << "kind " << kind;
    }
    const struct {
        ToolbarButton button;
        const char* control;
    } cases[] = {{ToolbarButton::AddRecord, "AddRecordControl"},
                 {ToolbarButton::EditRecord, "EditRecordControl"},
                 {ToolbarButton::Filter, "FilterControl"}};
    for (const auto& c : cases) {
        // A shown row selected, so that the edit button opens its modal rather than refusing
        // (the add button selects the new record's place, past the shown rows).
        view->selectedRow = 0;
        standIns.clear();
        ClickButton(c.button);
        const std::vector<ToolbarStandInCall> calls = CallsNamed(c.control);
        ASSERT_EQ(calls.size(), 4u) << c.control;  // the click's three frames and one after
        const auto clicks = std::count_if(calls.begin(), calls.end(), [](const auto& call) { return call.clicked; });
        EXPECT_EQ(clicks, 1) << c.control;
        EXPECT_FLOAT_EQ(calls[0].place.x, layout.iconX[static_cast<int>(c.button) - 1]) << c.control;
        // The add, edit and chain buttons open modals, which would take the next click.
        imgui->Frame([&] { PaneWindow([&] { ImGui::ClosePopupToLevel(0, false); }); });
    }
    EXPECT_TRUE(std::all_of(results.begin(), results.end(), [](std::int32_t r) { return r == -1; }));
    EXPECT_EQ(Toast(), "");
}

// The table's chain command reaches the chain builder through the bar once, in the next frame,
// exactly as button 14 does.
TEST_F(MainToolbarTest, TheTablesChainRequestIsTakenOnce)
{
    Fill(1);
    view->chainRequest = 1;
    Draw();
    EXPECT_EQ(Toast(), GetText(424));
    EXPECT_EQ(view->chainRequest, 0);
    ClearToast();
    Draw();
    EXPECT_EQ(Toast(), "");
    EXPECT_FALSE(PopupOpen("Relay_popup"));

    Fill(1);
    view->chainRequest = 1;
    Draw();
    EXPECT_TRUE(PopupOpen("Relay_popup"));
    EXPECT_EQ(view->chainRequest, 0);
    imgui->Frame([&] {
        PaneWindow([&] {
            ImGui::ClosePopupToLevel(0, false);
            DrawBar();
        });
    });
    ClickButton(ToolbarButton::ProxyChain);
    EXPECT_TRUE(PopupOpen("Relay_popup"));
    EXPECT_EQ(Toast(), "");
}

TEST_F(MainToolbarTest, PublicIpOpensTheEchoPageThroughTheShownRowsNode)
{
    Fill(3);
    const NodeList live = Live();
    live[0]->link = "";
    SetFilter({live[2], live[0]});
    for (int row : {0, 1}) {
        view->selectedRow = row;
        ClickButton(ToolbarButton::PublicIp);
    }
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_FALSE(launches[0][0].empty());
    EXPECT_EQ(launches[0][1], live[2]->link);
    // A node without a link: the page opens with no proxy.
    EXPECT_EQ(launches[1][1], "");
    EXPECT_EQ(view->selectedRow, 1);
    EXPECT_EQ(Toast(), "");
}

TEST_F(MainToolbarTest, HelpOpensTheHelpPagesOnly)
{
    ClickButton(ToolbarButton::Help);
    EXPECT_EQ(helpLaunches, 1);
    EXPECT_TRUE(launches.empty());
    EXPECT_EQ(Toast(), "");
}

// The settings tab is focused when one exists, else asked for once, next to this pane.
TEST_F(MainToolbarTest, SettingsFocusesTheSettingsTabOrAsksForOne)
{
    GetPaneList().Add().WindowName = "first";
    ClickButton(ToolbarButton::Settings);
    EXPECT_EQ(settings->settingsSourcePane, &pane);
    TabOpenRequest request = PopTabOpenRequest(*app);
    EXPECT_EQ(request.Kind, 4);
    EXPECT_EQ(request.Title, GetText(19));
    EXPECT_EQ(request.TargetWindow, pane.Window);
    EXPECT_EQ(request.SourcePaneName, "pane");
    EXPECT_EQ(PopTabOpenRequest(*app).Kind, 0);

    TabPane& settingsPane = GetPaneList().Add();
    settingsPane.Kind = 4;
    settingsPane.WindowName = "settings";
    settings->settingsSourcePane = nullptr;
    app->PaneToActivate = nullptr;
    ClickButton(ToolbarButton::Settings);
    EXPECT_EQ(app->PaneToActivate, &settingsPane);
    EXPECT_EQ(settings->settingsSourcePane, &pane);
    EXPECT_EQ(PopTabOpenRequest(*app).Kind, 0);
}

// The language menu: the current language changes nothing; another one changes the stored
// language and the nodes' location names. A stored language the menu does not list still has a
// label.
TEST_F(MainToolbarTest, LanguageMenuSwitchesOnlyToAnotherLanguage)
{
    Fill(1);
    const NodePtr node = Live()[0];
    const ToolbarLayout layout = Layout();
    auto choose = [&](int position) {
        Click(ImVec2(layout.languageX + 5.0f, layout.languageY + 5.0f));
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ASSERT_EQ(g.OpenPopupStack.Size, 1);
        ImGuiWindow* menu = g.OpenPopupStack[0].Window;
        ASSERT_NE(menu, nullptr);
        const float step = ImGui::GetFontSize() + 2.0f;
        Click(ImVec2(menu->Pos.x + 20.0f,
                     menu->Pos.y + ImGui::GetStyle().WindowPadding.y + step * static_cast<float>(position) + step / 2.0f));
        ASSERT_TRUE(WaitForNodeRelocation(10000));
    };
    const struct {
        int stored;
        int chosen;
        int after;
        bool relocated;
    } cases[] = {{1, 1, 1, false}, {1, 0, 0, true}, {12, 2, 2, true}, {9, 1, 1, true}};
    for (const auto& c : cases) {
        settings->language = c.stored;
        node->displayName = "before";
        choose(c.chosen);
        EXPECT_EQ(settings->language, c.after) << c.stored << " to " << c.chosen;
        EXPECT_EQ(node->displayName, c.relocated ? "" : "before") << c.stored << " to " << c.chosen;
        EXPECT_FALSE(PopupOpen("Langugepopup"));
    }
    LoadLanguage(1);
}
