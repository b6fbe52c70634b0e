#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/language_table.h"
#include "common/paths.h"
#include "engine/engine_binding.h"
#include "engine/job_dispatcher.h"
#include "engine/job_hooks.h"
#include "engine/shell_hooks.h"
#include "engine/split_rule_download.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "shell/pane_services.h"
#include "shell/tab_pane.h"
#include "tests/double/engine_double_client.h"
#include "tests/support/headless_imgui.h"
#include "views/settings/rule_page.h"
#include "views/settings/settings_pages.h"

namespace {

constexpr ImGuiWindowFlags HostFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoScrollbar;

// The split-rule page in a settings pane of 1200 by 700, the engine test double as the library.
class RulePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadLanguage(1);
        ASSERT_STRNE(GetText(338), "");
        ASSERT_NE(BindEngine(), nullptr);
        engine = std::make_unique<EngineDoubleClient>(GetEngine()->module);
        ASSERT_TRUE(engine->Ready()) << "the engine test double is not loaded as proxy.dll";
        engine->Reset();
        GetSettingsViewState() = SettingsViewState{};
        GetSettingsViewState().page = 6;
        GetSplitRulePageState() = SplitRulePageState{};
        GetShellJobQueue().TakeQueuedJobs();
        InstallSettingsView();
        savedHooks = GetShellHooks();
        savedJobHooks = GetJobHooks();
        GetShellHooks().showToast = [this](const std::string& text, const std::string&) { jobToasts.push_back(text); };
        GetJobHooks().setProgressValue = [this](int value, const std::string& name, const std::string& message,
                                                int timeoutMs, bool onlyIfLarger) {
            app.SetProgressValue(value, name, message, timeoutMs, onlyIfLarger);
        };
    }
    void TearDown() override
    {
        GetPaneServices().settingsView = nullptr;
        GetShellHooks() = savedHooks;
        GetJobHooks() = savedJobHooks;
        GetShellJobQueue().TakeQueuedJobs();
        engine->Reset();
    }
    void Draw()
    {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(paneWidth, 700.0f));
        ImGui::Begin("pane", nullptr, HostFlags);
        std::int32_t counter = 0;
        ProxyTableView(nullptr, app, counter, &settingsPane, false, 0);
        ImGui::End();
    }
    void Frame() { ui.Frame([&] { Draw(); }); }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) Frame();
    }
    void Click(ImVec2 at) { ui.Click(at, [&] { Draw(); }); }
    // The middle of the `index`-th item met when moving from `from` down (or right).
    ImVec2 ItemOnLine(ImVec2 from, bool down, int index)
    {
        ImGuiID last = 0;
        ImVec2 start = from;
        int found = -1;
        for (ImVec2 at = from; at.x < 1200.0f && at.y < 700.0f; at += down ? ImVec2(0.0f, 1.0f) : ImVec2(2.0f, 0.0f)) {
            ui.MoveMouse(at);
            Frame();
            const ImGuiID hovered = ImGui::GetCurrentContext()->HoveredId;
            if (hovered != last) {
                if (last != 0 && found == index) return ImVec2((start.x + at.x) / 2.0f, (start.y + at.y) / 2.0f);
                if (hovered != 0) {
                    ++found;
                    start = at;
                }
                last = hovered;
            }
        }
        ADD_FAILURE() << "no item " << index;
        return ImVec2(0.0f, 0.0f);
    }
    float PageX() const { return 1200.0f * GetSettingsViewState().listShare; }
    // The rule input; the buttons follow it on its line.
    ImVec2 Input() { return ItemOnLine(ImVec2(PageX() + 250.0f, 0.0f), true, 0); }
    ImVec2 Button(int index)
    {
        const ImVec2 input = Input();
        return ItemOnLine(ImVec2(input.x, input.y), false, index + 1);
    }
    // A row's edit field: below the input, the column's header comes first.
    ImVec2 RowField(int row)
    {
        const ImVec2 input = Input();
        return ItemOnLine(ImVec2(PageX() + 150.0f, input.y + 12.0f), true, row + 1);
    }
    // The save (0) or delete (1) button of a row, shown while the pointer is over the row: in the
    // middle of its column (the columns' borders are items of their own on the way there).
    ImVec2 RowButton(int row, int button)
    {
        const ImVec2 field = RowField(row);
        const ImGuiTableColumn& column = RuleTable()->Columns[2 + button];
        return ImVec2((column.MinX + column.MaxX) / 2.0f, field.y);
    }
    void Chord(ImGuiKey modifier, ImGuiKey key)
    {
        ui.Key(modifier, true);
        Frame();
        ui.Key(key, true);
        Frame();
        ui.Key(key, false);
        Frame();
        ui.Key(modifier, false);
        Frame();
    }
    void Type(const std::string& text)
    {
        for (char c : text) {
            ui.Char(static_cast<unsigned char>(c));
            Frame();
        }
    }
    std::vector<std::string> Rows() const
    {
        const RuleListCopy& list = GetSplitRulePageState().list;
        std::vector<std::string> rows;
        for (std::size_t row = 0; row < list.Size(); ++row) rows.push_back(list.Rule(row));
        return rows;
    }
    std::vector<DoubleCall> RuleCalls()
    {
        std::vector<DoubleCall> calls;
        for (DoubleCall& call : engine->Calls())
            if (call.name == "GoAddRule" || call.name == "GoEditRule" || call.name == "GoDelRule") calls.push_back(call);
        return calls;
    }
    // The rule table: the one of four columns.
    static ImGuiTable* RuleTable()
    {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
            ImGuiTable* table = g.Tables.TryGetMapData(i);
            if (table != nullptr && table->ColumnsCount == 4) return table;
        }
        return nullptr;
    }
    std::size_t ListReads() { return engine->CallsNamed("GoGetRulelist").size(); }
    std::string Toast() const { return app.ToastText; }
    void ClearToast() { app.ToastText[0] = '\0'; }

    HeadlessImGui ui{ImVec2(1200.0f, 720.0f)};
    float paneWidth = 1200.0f;
    AppWindow app;
    TabPane settingsPane = [] {
        TabPane pane;
        pane.Kind = 4;
        pane.Title = "settings";
        return pane;
    }();
    std::unique_ptr<EngineDoubleClient> engine;
    ShellHooks savedHooks;
    JobHooks savedJobHooks;
    std::vector<std::string> jobToasts;
};

}  // namespace

// The rule input takes what its line leaves: in a pane of the window's default width (1066) and
// in one of a window split in two, its three buttons are whole inside the page, with texts as
// wide as the program's Chinese font makes them (the headless font draws a Chinese character as
// a narrow '?', at twice its size about as wide).
TEST_F(RulePageTest, TheRuleLineKeepsItsThreeButtonsInsideThePage)
{
    for (const float width : {1066.0f, 533.0f}) {
        paneWidth = width;
        ImGui::GetIO().FontGlobalScale = 2.0f;
        Frames(3);
        ImGui::GetIO().FontGlobalScale = 1.0f;
        const ImGuiWindow* page = nullptr;
        // The page's own window, not the rule table's inside it.
        for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
            if (page == nullptr && std::strstr(window->Name, "BeginPos") != nullptr) page = window;
        ASSERT_NE(page, nullptr);
        // The buttons are the page's own shapes in the button colour (the table's are drawn in
        // a window of its own, and only over a hovered row).
        const ImU32 button = ImGui::GetColorU32(ImGuiCol_Button);
        float right = 0.0f;
        int vertices = 0;
        for (const ImDrawVert& v : page->DrawList->VtxBuffer) {
            if (v.col != button) continue;
            right = std::max(right, v.pos.x);
            ++vertices;
        }
        EXPECT_GT(vertices, 0) << width;
        // Anti-aliased edges reach half a pixel out.
        EXPECT_LE(right, page->Pos.x + page->Size.x + 1.0f) << "a pane of " << width << ", its page " << page->Size.x
                                                          << " wide";
    }
}

TEST_F(RulePageTest, ReadsTheListOnceAndAddsOnlyAWellFormedRule)
{
    engine->SetDefaultAnswer("GoGetRulelist", "DOMAIN-SUFFIX,a.example\r\nIP-CIDR,10.0.0.0/8\n");
    Frames(5);
    EXPECT_EQ(ListReads(), 1u);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"DOMAIN-SUFFIX,a.example", "IP-CIDR,10.0.0.0/8", ""}));
    EXPECT_STREQ(GetSplitRulePageState().input, "DOMAIN-SUFFIX,");

    // Ctrl+A in the input selects its text: it neither adds the half-typed rule nor refuses it.
    Click(Input());
    Chord(ImGuiMod_Ctrl, ImGuiKey_A);
    EXPECT_TRUE(RuleCalls().empty());
    EXPECT_STREQ(GetSplitRulePageState().input, "DOMAIN-SUFFIX,");
    EXPECT_STREQ(Toast().c_str(), "");
    Type("IP-CIDR,192.168.0.0/16");  // replaces the selection
    EXPECT_STREQ(GetSplitRulePageState().input, "IP-CIDR,192.168.0.0/16");
    Click(Button(0));
    std::vector<DoubleCall> calls = RuleCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "GoAddRule");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"IP-CIDR", "192.168.0.0/16"}));
    EXPECT_EQ(Rows().back(), "IP-CIDR,192.168.0.0/16");
    EXPECT_EQ(GetSplitRulePageState().list.PendingEdit(3), "");
    EXPECT_STREQ(GetSplitRulePageState().input, "");

    // A rule without a value, added with Alt+A while still typing: refused, and the input emptied.
    Click(Input());
    Type("DOMAIN-SUFFIX,");
    Chord(ImGuiMod_Alt, ImGuiKey_A);
    EXPECT_EQ(Toast(), GetText(338));
    EXPECT_EQ(RuleCalls().size(), 1u);
    EXPECT_EQ(Rows().size(), 4u);
    EXPECT_STREQ(GetSplitRulePageState().input, "");
    Frames(2);  // the field let go of its own copy of the text
    EXPECT_STREQ(GetSplitRulePageState().input, "");
    EXPECT_EQ(ListReads(), 1u);  // edits patch the copy; the list is not read again
}

TEST_F(RulePageTest, SaveSendsTheRowsPositionAndDeleteRemovesTheClickedRow)
{
    engine->SetDefaultAnswer("GoGetRulelist", "DOMAIN,x.example\nDOMAIN,x.example\nDOMAIN-SUFFIX,b.example");
    Frame();
    // An edit typed into the first row stays pending while another row is deleted.
    Click(RowField(0));
    Chord(ImGuiMod_Ctrl, ImGuiKey_A);
    Type("DOMAIN,y.example");
    ASSERT_EQ(GetSplitRulePageState().list.PendingEdit(0), "DOMAIN,y.example");
    EXPECT_EQ(GetSplitRulePageState().list.Rule(0), "DOMAIN,x.example");

    Click(RowButton(1, 1));
    std::vector<DoubleCall> calls = RuleCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "GoDelRule");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-1", "x.example"}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"DOMAIN,x.example", "DOMAIN-SUFFIX,b.example"}));
    EXPECT_EQ(GetSplitRulePageState().list.PendingEdit(0), "DOMAIN,y.example");

    Click(RowButton(0, 0));
    calls = RuleCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].name, "GoEditRule");
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"0", "DOMAIN", "y.example"}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"DOMAIN,y.example", "DOMAIN-SUFFIX,b.example"}));
    EXPECT_EQ(GetSplitRulePageState().list.PendingEdit(0), "");

    // Saving a row without an edit does nothing; a malformed edit is refused and dropped.
    Click(RowButton(1, 0));
    EXPECT_EQ(RuleCalls().size(), 2u);
    EXPECT_STREQ(Toast().c_str(), "");
    Click(RowField(1));
    Chord(ImGuiMod_Ctrl, ImGuiKey_A);
    Type("DOMAIN-SUFFIX b.example");
    Click(RowButton(1, 0));
    EXPECT_EQ(Toast(), GetText(338));
    EXPECT_EQ(RuleCalls().size(), 2u);
    EXPECT_EQ(GetSplitRulePageState().list.Rule(1), "DOMAIN-SUFFIX,b.example");
    EXPECT_EQ(GetSplitRulePageState().list.PendingEdit(1), "");
}

TEST_F(RulePageTest, TypingInARowKeepsGoingWhileThePointerCrossesOtherRows)
{
    engine->SetDefaultAnswer("GoGetRulelist", "DOMAIN,a.example\nDOMAIN,b.example\nDOMAIN,c.example");
    Frame();
    const ImVec2 first = RowField(0);
    Click(RowField(2));
    ui.Key(ImGuiKey_End, true);
    Frame();
    ui.Key(ImGuiKey_End, false);
    Frame();
    Type("x");
    // Over the first row its buttons appear; the third row's field must stay the one typed in.
    ui.MoveMouse(first);
    Frames(2);
    Type("y");
    EXPECT_EQ(GetSplitRulePageState().list.PendingEdit(2), "DOMAIN,c.examplexy");
    EXPECT_EQ(GetSplitRulePageState().list.PendingEdit(0), "");
}

TEST_F(RulePageTest, FindScrollsToTheFirstHitAndEndsIt)
{
    std::string list;
    for (int i = 0; i < 500; ++i) list += "DOMAIN-SUFFIX,site" + std::to_string(i) + ".example\n";
    engine->SetDefaultAnswer("GoGetRulelist", list);
    Frame();
    SplitRulePageState& page = GetSplitRulePageState();
    const ImVec2 find = Button(1);
    // Ctrl+R finds while the input is still being typed in.
    Click(Input());
    Chord(ImGuiMod_Ctrl, ImGuiKey_A);
    Type("site407.");
    Chord(ImGuiMod_Ctrl, ImGuiKey_R);
    EXPECT_STREQ(page.input, "site407.");
    // The chord's own frames already count; the hit ends once its row is drawn, which only a
    // table scrolled down to it does.
    Frames(4);
    EXPECT_EQ(page.searchHit, -1);
    ImGuiTable* table = RuleTable();
    ASSERT_NE(table, nullptr);
    EXPECT_GT(table->InnerWindow->Scroll.y, 0.0f);

    // No hit leaves the page as it was; an empty text finds the first rule. (A click beside the
    // input first, so that the field lets go of its text.)
    Click(ImVec2(PageX() + 20.0f, find.y));
    ASSERT_EQ(ImGui::GetCurrentContext()->ActiveId, 0u);
    std::strcpy(page.input, "nowhere");
    Click(find);
    EXPECT_EQ(page.searchHit, -1);
    page.input[0] = '\0';
    ui.MoveMouse(find);
    ui.MouseButton(ImGuiMouseButton_Left, true);
    Frame();
    ui.MouseButton(ImGuiMouseButton_Left, false);
    Frame();
    EXPECT_EQ(page.searchHit, 0);
    Frames(4);
    EXPECT_EQ(page.searchHit, -1);
    EXPECT_LT(table->InnerWindow->Scroll.y, 1.0f);
}

TEST_F(RulePageTest, RestoreDownloadsOnAJobAndReloadsOnlyAfterANewList)
{
    engine->SetDefaultAnswer("GoGetRulelist", "DOMAIN,old.example");
    Frame();
    const ImVec2 restore = Button(2);
    const ImVec2 add = Button(0);

    // A running batch owns the progress record: the restore waits.
    app.StartProgress(1, "mainprogress", "", 0, 0, 30000);
    Click(restore);
    EXPECT_EQ(Toast(), GetText(158));
    EXPECT_EQ(GetShellJobQueue().QueuedJobCount(), 0u);
    app.FinishAllProgress();
    ClearToast();

    GetSplitRulePageState().list.SetFieldText(0, "DOMAIN,pending.example");
    Click(restore);
    std::vector<JobRecord> jobs = GetShellJobQueue().TakeQueuedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].code, DownloadSplitRulesJob);
    EXPECT_TRUE(app.IsProgressRunning());
    app.Progress.Inspect([](auto& records) {
        auto found = records.find("mainprogress");
        ASSERT_NE(found, records.end());
        EXPECT_EQ(found->second.Value, 1.0f);
        EXPECT_EQ(found->second.Message, GetText(50));
        EXPECT_EQ(found->second.TimeoutMs, 10000u);
    });
    // While the list is about to be replaced, edits are refused, and so is a second download.
    app.FinishAllProgress();
    std::strcpy(GetSplitRulePageState().input, "DOMAIN,new.example");
    Click(add);
    EXPECT_EQ(Toast(), GetText(158));
    EXPECT_TRUE(RuleCalls().empty());
    ClearToast();
    Click(restore);
    EXPECT_EQ(Toast(), GetText(158));
    EXPECT_EQ(GetShellJobQueue().QueuedJobCount(), 0u);

    // A failed download says so and changes nothing: the copy and its pending edit stay.
    const std::uint32_t version = SplitRuleListVersion();
    RunJob(jobs[0]);
    EXPECT_FALSE(IsSplitRuleDownloadPending());
    EXPECT_EQ(jobToasts, (std::vector<std::string>{GetText(355)}));
    EXPECT_EQ(SplitRuleListVersion(), version);
    app.Progress.Inspect([](auto& records) {
        auto found = records.find("mainprogress");
        ASSERT_NE(found, records.end());
        EXPECT_EQ(found->second.Value, 100.0f);  // the bar completes either way
    });
    Frames(2);
    EXPECT_EQ(ListReads(), 1u);
    EXPECT_EQ(GetSplitRulePageState().list.PendingEdit(0), "DOMAIN,pending.example");
    app.FinishAllProgress();

    // A new list is kept beside the program and read into the page, pending edits gone.
    const std::string copyPath = MakeAbsolutePath("GFW.yaml");
    DeleteFileA(copyPath.c_str());
    const std::string file = "payload:\n  - \"DOMAIN-SUFFIX,new.example\"\n";
    engine->ScriptAnswer("GoDownloadGFW", file);
    engine->SetDefaultAnswer("GoGetRulelist", "DOMAIN-SUFFIX,new.example");
    ClearToast();
    Click(restore);
    jobs = GetShellJobQueue().TakeQueuedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    RunJob(jobs[0]);
    EXPECT_EQ(SplitRuleListVersion(), version + 1);
    std::string written;
    EXPECT_TRUE(ReadFileBytes(copyPath, written));
    EXPECT_EQ(written, file);
    DeleteFileA(copyPath.c_str());
    const std::vector<DoubleCall> downloads = engine->CallsNamed("GoDownloadGFW");
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[1].args, (std::vector<std::string>{"", ""}));
    Frame();
    EXPECT_EQ(ListReads(), 2u);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"DOMAIN-SUFFIX,new.example"}));
    EXPECT_EQ(GetSplitRulePageState().list.PendingEdit(0), "");
    EXPECT_EQ(jobToasts.size(), 1u);
    app.FinishAllProgress();
}
