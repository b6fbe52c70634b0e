// The export pop-up on the headless context with the engine test double: which conversion a
// template's name chooses and what the library is asked for it, when job 48 is queued, what it
// carries, and the files it writes.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/files.h"
#include "engine/job_dispatcher.h"
#include "engine/job_hooks.h"
#include "imgui_internal.h"
#include "tests/support/test_paths.h"
#include "tests/views/view_fixture.h"
#include "views/export_build.h"
#include "views/export_popup.h"
#include "views/toolbar_actions.h"

namespace {

class ExportPopupTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        savedHooks = GetJobHooks();
        GetExportPopupState() = ExportPopupState();
    }
    void TearDown() override
    {
        GetJobHooks() = savedHooks;
        ViewTest::TearDown();
    }
    // Selects exactly the templates named, in the settings' own list.
    void Select(const std::vector<std::string>& names)
    {
        for (ExportTemplate& entry : settings->exportTemplates) {
            entry.selected = 0;
            for (const std::string& name : names)
                if (entry.name == name) entry.selected = 1;
        }
    }
    ExportTemplate& Template(const std::string& name)
    {
        for (ExportTemplate& entry : settings->exportTemplates)
            if (entry.name == name) return entry;
        ADD_FAILURE() << "no template " << name;
        return settings->exportTemplates[0];
    }
    void AnswerSave(const std::string& path)
    {
        GetJobHooks().chooseSaveFile = [path](const std::string&, std::string& chosen) {
            chosen = path;
            return !path.empty();
        };
    }
    // The pop-up opened in the pane and drawn for one frame with `keys` held (Ctrl or Alt with a
    // letter); true while it stays open.
    bool DrawPopup(bool open, ImGuiKey modifier = ImGuiKey_None, ImGuiKey letter = ImGuiKey_None)
    {
        if (modifier != ImGuiKey_None) imgui->Key(modifier, true);
        if (letter != ImGuiKey_None) imgui->Key(letter, true);
        bool stillOpen = false;
        InPane([&] {
            counter = 0;  // the frame starts the running widget counter afresh, as the shell does
            if (open) ImGui::OpenPopup("export_popup");
            ExportPopup(*app, *channel, ImGui::GetID("export_popup"), counter, 0);
            stillOpen = ImGui::IsPopupOpen("export_popup");
        });
        if (letter != ImGuiKey_None) imgui->Key(letter, false);
        if (modifier != ImGuiKey_None) imgui->Key(modifier, false);
        return stillOpen;
    }
    // Presses the pop-up's shortcut in a fresh pop-up; the jobs it queued.
    std::vector<JobRecord> PressExport(ImGuiKey modifier = ImGuiMod_Ctrl)
    {
        EXPECT_TRUE(DrawPopup(true));
        EXPECT_TRUE(DrawPopup(false));
        EXPECT_FALSE(DrawPopup(false, modifier, ImGuiKey_Y));
        return GetShellJobQueue().TakeQueuedJobs();
    }
    std::string LinkList()
    {
        std::string list;
        for (const NodePtr& node : Live()) list += (list.empty() ? "" : "\n") + node->link;
        return list;
    }

    JobHooks savedHooks;
};

TEST(ExportBuildTest, TheNameChoosesTheConversionInAnyCase)
{
    const struct {
        const char* name;
        ExportKind kind;
    } cases[] = {
        {"URL", ExportKind::Url},         {"url", ExportKind::Url},         {"base64", ExportKind::Base64},
        {"BaSe64", ExportKind::Base64},   {"BASE64", ExportKind::Base64},   {"JSON", ExportKind::Json},
        {"v2ray", ExportKind::V2ray},     {"V2Ray", ExportKind::V2ray},     {"clash", ExportKind::Clash},
        {"Clash", ExportKind::Clash},     {"SingBox", ExportKind::Singbox}, {"singbox", ExportKind::Singbox},
        {"base 64", ExportKind::Other},   {"base64 ", ExportKind::Other},   {"", ExportKind::Other},
        {"my template", ExportKind::Other}, {"sing-box", ExportKind::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(ExportKindOf(c.name), c.kind) << '"' << c.name << '"';
}

// Every selected template is written; the job follows the last selected one: a template of
// another name without a file stops it, a later one that converts starts it again.
TEST(ExportBuildTest, PlanFollowsTheLastSelectedTemplate)
{
    struct Entry {
        const char* name;
        const char* file;
    };
    const struct {
        std::vector<Entry> selected;
        bool queue;
        bool needsTemplate;
    } cases[] = {
        {{}, false, false},
        {{{"URL", ""}}, true, false},
        {{{"mine", ""}}, false, true},
        {{{"mine", "C:\\t\\mine.txt"}}, true, false},
        {{{"URL", ""}, {"mine", ""}}, false, true},
        {{{"mine", ""}, {"clash", ""}}, true, true},
        {{{"mine", ""}, {"other", "x.tpl"}, {"third", ""}}, false, true},
    };
    for (const auto& c : cases) {
        std::vector<ExportTemplate> templates(1);
        templates[0].name = "unselected";
        for (const Entry& e : c.selected) {
            ExportTemplate entry;
            entry.name = e.name;
            std::strcpy(entry.text, e.file);
            entry.selected = 1;
            templates.push_back(entry);
        }
        const ExportPlan plan = PlanExport(templates);
        EXPECT_EQ(plan.queue, c.queue) << c.selected.size();
        EXPECT_EQ(plan.needsTemplate, c.needsTemplate) << c.selected.size();
        ASSERT_EQ(plan.entries.size(), c.selected.size());
        for (std::size_t i = 0; i < plan.entries.size(); ++i) {
            EXPECT_EQ(plan.entries[i].name, c.selected[i].name);
            EXPECT_EQ(plan.entries[i].templateFile, c.selected[i].file);
        }
    }
}

// The library receives the link list and, per template, the channel's key or port unless a
// template file takes their place; base64 is the program's own.
TEST_F(ExportPopupTest, EachTemplateAsksTheLibraryWithItsOwnArguments)
{
    Fill(2);
    const std::string list = LinkList();
    ExportSource source;
    source.channelKey = "127.0.0.1:2080";
    source.portText = "2080";
    EngineBinding* binding = GetEngine();
    const struct {
        const char* name;
        const char* file;
        const char* call;  // null: no library call
        std::vector<std::string> args;
    } cases[] = {
        {"URL", "", "GoProxyToUrl", {list}},
        {"JSON", "", "GoProxyToJson", {list}},
        {"v2ray", "", "GoCreateConfigFile", {list, "127.0.0.1:2080", "0", ""}},
        {"v2ray", "C:\\t\\v.json", "GoCreateConfigFile", {list, "", "0", "C:\\t\\v.json"}},
        {"clash", "", "GoToClash", {list, "", "", "", "", "2080"}},
        {"clash", "C:\\t\\c.yaml", "GoToClash", {list, "", "", "C:\\t\\c.yaml", "", ""}},
        {"SingBox", "", "GoToSingbox", {list, "", "", "", "", "2080"}},
        {"SingBox", "C:\\t\\s.json", "GoToSingbox", {list, "", "", "C:\\t\\s.json", "", ""}},
        {"BaSe64", "", nullptr, {}},
        {"mine", "C:\\t\\mine.txt", nullptr, {}},
    };
    for (const auto& c : cases) {
        engine->Reset();
        engine->SetDefaultAnswer("GoProxyToUrl", "answer");
        engine->SetDefaultAnswer("GoProxyToJson", "answer");
        engine->SetDefaultAnswer("GoCreateConfigFile", "answer");
        engine->SetDefaultAnswer("GoToClash", "answer");
        engine->SetDefaultAnswer("GoToSingbox", "answer");
        const std::string content = BuildExportContent(binding, ExportEntry{c.name, c.file}, list, source);
        const std::vector<DoubleCall> calls = engine->Calls();
        if (c.call == nullptr) {
            EXPECT_TRUE(calls.empty()) << c.name;
            EXPECT_EQ(content, ExportKindOf(c.name) == ExportKind::Base64 ? Base64Encode(list) : "") << c.name;
            continue;
        }
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0].name, c.call);
        EXPECT_EQ(calls[0].args, c.args) << c.name << " " << c.file;
        EXPECT_EQ(content, "answer") << c.name;
    }
    // With no library every conversion is empty, base64 still the program's own.
    EXPECT_EQ(BuildExportContent(nullptr, ExportEntry{"clash", ""}, list, source), "");
    EXPECT_EQ(BuildExportContent(nullptr, ExportEntry{"base64", ""}, list, source), Base64Encode(list));
}

// A link in JSON form is turned into a share link by itself, on the job thread; the others go
// in unchanged, one a line.
TEST_F(ExportPopupTest, JsonFormLinksGoInAsShareLinks)
{
    engine->ScriptAnswer("GoProxyToUrl", "trojan://pw@j.example:443#J");
    const std::vector<std::string> links = {"vmess://a", "{\"type\":\"trojan\",\"server\":\"j.example\"}", "ss://b"};
    EXPECT_EQ(BuildExportLinkList(GetEngine(), links), "vmess://a\ntrojan://pw@j.example:443#J\nss://b");
    const std::vector<DoubleCall> calls = engine->CallsNamed("GoProxyToUrl");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], links[1]);
    EXPECT_EQ(BuildExportLinkList(GetEngine(), {}), "");
    // The separator goes before each link once the list holds text: an empty first link leaves
    // no line, a later one an empty line.
    EXPECT_EQ(BuildExportLinkList(GetEngine(), {"", "vless://c", "", "ss://d"}), "vless://c\n\nss://d");
}

// Ctrl+Y (or Alt+Y) exports and closes; the pop-up converts nothing itself: job 48 carries the
// selected templates and the links, and the library is first called on the job's thread.
TEST_F(ExportPopupTest, ExportQueuesJob48WithItsOwnCopyAndCloses)
{
    Fill(3);
    Select({"URL", "clash"});
    for (ImGuiKey modifier : {ImGuiMod_Ctrl, ImGuiMod_Alt}) {
        engine->Reset();
        std::vector<JobRecord> jobs = PressExport(modifier);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].code, 48);
        EXPECT_EQ(jobs[0].text, "");
        EXPECT_EQ(jobs[0].number, -1);
        EXPECT_EQ(jobs[0].delayMs, 0);
        EXPECT_EQ(jobs[0].channelId, std::to_string(channel->id));
        auto* work = dynamic_cast<TemplateExportWork*>(jobs[0].exportWork.get());
        ASSERT_NE(work, nullptr);
        ASSERT_EQ(work->TemplateCount(), 2u);
        EXPECT_EQ(work->TemplateName(0), "URL");
        EXPECT_EQ(work->TemplateName(1), "clash");
        ASSERT_EQ(work->Source().links.size(), 3u);
        EXPECT_EQ(work->Source().links[2], Live()[2]->link);
        EXPECT_EQ(work->Source().channelKey, "127.0.0.1:2080");
        EXPECT_EQ(work->Source().portText, "2080");
        EXPECT_TRUE(engine->Calls().empty());
    }
    EXPECT_EQ(Toast(), "");
}

// Ctrl+C closes without exporting; an export with nothing selected closes and queues nothing.
TEST_F(ExportPopupTest, CloseAndAnEmptySelectionQueueNothing)
{
    Fill(2);
    Select({"URL"});
    EXPECT_TRUE(DrawPopup(true));
    EXPECT_TRUE(DrawPopup(false));
    EXPECT_FALSE(DrawPopup(false, ImGuiMod_Ctrl, ImGuiKey_C));
    EXPECT_TRUE(GetShellJobQueue().TakeQueuedJobs().empty());

    Select({});
    EXPECT_TRUE(PressExport().empty());
    EXPECT_EQ(Toast(), "");
    EXPECT_TRUE(engine->Calls().empty());
}

// A template of another name needs its file: text 443, and no job unless a later selected
// template converts.
TEST_F(ExportPopupTest, AnotherNameWithoutItsFileIsRefusedWith443)
{
    Fill(1);
    settings->exportTemplates[3].name = "mine";  // in place of v2ray
    Select({"mine"});
    EXPECT_TRUE(PressExport().empty());
    EXPECT_EQ(Toast(), GetText(443));

    ClearToast();
    Select({"URL", "mine", "clash"});
    std::vector<JobRecord> jobs = PressExport();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(Toast(), GetText(443));
    ASSERT_EQ(jobs[0].exportWork->TemplateCount(), 3u);  // its file is written, empty

    ClearToast();
    std::strcpy(settings->exportTemplates[3].text, "C:\\t\\mine.txt");
    Select({"mine"});
    EXPECT_EQ(PressExport().size(), 1u);
    EXPECT_EQ(Toast(), "");
}

// One export of "URL" and "clash": the URL list and a clash configuration with the channel's
// port, named after the chosen path with or without an extension; a folder's '.' is no
// extension.
TEST_F(ExportPopupTest, Job48WritesOneFilePerTemplateNamedFromTheChosenPath)
{
    Fill(2);
    Select({"URL", "clash"});
    engine->SetDefaultAnswer("GoProxyToUrl", "URL-LIST");
    engine->SetDefaultAnswer("GoToClash", "CLASH-YAML");
    ScratchFolder folder("export48");
    ASSERT_TRUE(CreateDirectoryA(folder.File("my.dir").c_str(), nullptr));
    const struct {
        std::string chosen;
        std::string urlFile;
        std::string clashFile;
    } cases[] = {
        {folder.File("nodes.txt"), folder.File("nodes_URL.txt"), folder.File("nodes_clash.txt")},
        {folder.File("nodes"), folder.File("nodes_URL.txt"), folder.File("nodes.yaml")},
        {folder.File("my.dir\\nodes"), folder.File("my.dir\\nodes_URL.txt"), folder.File("my.dir\\nodes.yaml")},
    };
    for (const auto& c : cases) {
        std::vector<JobRecord> jobs = PressExport();
        ASSERT_EQ(jobs.size(), 1u);
        AnswerSave(c.chosen);
        RunJob(jobs[0]);
        EXPECT_EQ(ReadWholeFile(c.urlFile), "URL-LIST") << c.chosen;
        EXPECT_EQ(ReadWholeFile(c.clashFile), "CLASH-YAML") << c.chosen;
    }
    EXPECT_FALSE(FileOrFolderExists(folder.File("my_URL.dir")));
    const std::vector<DoubleCall> clash = engine->CallsNamed("GoToClash");
    ASSERT_EQ(clash.size(), 3u);
    EXPECT_EQ(clash[0].args, (std::vector<std::string>{LinkList(), "", "", "", "", "2080"}));
}

// A later export, a changed selection or list, and a template file chosen meanwhile do not
// change what an earlier job writes.
TEST_F(ExportPopupTest, ALaterExportDoesNotChangeAnEarlierJob)
{
    Fill(2);
    const std::string firstList = LinkList();
    Select({"base64"});
    std::vector<JobRecord> first = PressExport();
    ASSERT_EQ(first.size(), 1u);

    Fill(3);
    Template("base64").name = "JSON";
    std::vector<JobRecord> second = PressExport();
    ASSERT_EQ(second.size(), 1u);

    ScratchFolder folder("export48later");
    AnswerSave(folder.File("b"));
    RunJob(first[0]);
    EXPECT_EQ(Base64Decode(ReadWholeFile(folder.File("b_base64.txt"))), firstList);
    EXPECT_FALSE(FileOrFolderExists(folder.File("b_JSON.txt")));
    EXPECT_TRUE(engine->CallsNamed("GoProxyToJson").empty());
}

// The row under the pointer offers its own controls: the template chooser from the fourth row
// on, the file's delete icon from the second row on. A chosen path longer than the field holds
// is not kept (a cut path would name another file).
TEST_F(ExportPopupTest, HoveredRowsOfferTheChooserAndTheDeleteIcon)
{
    Fill(1);
    std::vector<std::string> chooserCalls;
    std::string answer;
    GetJobHooks().chooseOpenFile = [&](const std::string& proposed, std::string& path) {
        chooserCalls.push_back(proposed);
        path = answer;
        return !answer.empty();
    };
    ASSERT_TRUE(DrawPopup(true));
    ASSERT_TRUE(DrawPopup(false));
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_FALSE(g.OpenPopupStack.empty());
    const ImGuiWindow* window = g.OpenPopupStack.back().Window;
    ASSERT_NE(window, nullptr);
    const ImRect popup(window->Pos, window->Pos + window->Size);
    EXPECT_FLOAT_EQ(window->Size.x, 750.0f);
    EXPECT_FLOAT_EQ(window->Size.y, 470.0f);
    auto draw = [&] {
        PaneWindow([&] {
            counter = 0;
            ExportPopup(*app, *channel, ImGui::GetID("export_popup"), counter, 0);
        });
    };
    // The pointer's height over each row, found by moving down the pop-up's middle.
    std::map<int, float> rowY;
    for (float y = popup.Min.y; y < popup.Max.y; y += 3.0f) {
        imgui->MoveMouse(ImVec2(popup.GetCenter().x, y));
        imgui->Frame(draw);
        const int hovered = GetExportPopupState().hoveredRow;
        if (hovered >= 0 && rowY.count(hovered) == 0) rowY[hovered] = y + 4.0f;
    }
    ASSERT_EQ(rowY.size(), settings->exportTemplates.size());
    // Clicks along a row, left to right, until `done`.
    auto clickAlong = [&](int row, const std::function<bool()>& done) {
        for (float x = popup.Min.x + 4.0f; x < popup.Max.x && !done(); x += 6.0f) imgui->Click(ImVec2(x, rowY[row]), draw);
    };
    auto never = [] { return false; };
    auto chooserCalled = [&] { return !chooserCalls.empty(); };
    std::strcpy(settings->exportTemplates[0].text, "C:\\kept\\url.tpl");
    answer = "C:\\t\\never.tpl";
    for (int row : {0, 1, 2}) clickAlong(row, never);
    EXPECT_TRUE(chooserCalls.empty()) << "the first three rows have no chooser";
    EXPECT_STREQ(settings->exportTemplates[0].text, "C:\\kept\\url.tpl") << "the first row has no delete icon";

    answer = "C:\\t\\clash.yaml";
    clickAlong(4, chooserCalled);
    ASSERT_EQ(chooserCalls.size(), 1u);
    EXPECT_EQ(chooserCalls[0], "*.*");
    EXPECT_STREQ(settings->exportTemplates[4].text, "C:\\t\\clash.yaml");

    answer = "C:\\" + std::string(300, 'x');
    chooserCalls.clear();
    clickAlong(4, chooserCalled);
    EXPECT_EQ(chooserCalls.size(), 1u);
    EXPECT_STREQ(settings->exportTemplates[4].text, "C:\\t\\clash.yaml");

    // From the second row on, the file's delete icon after the path empties it; a cancelled
    // chooser on the way changes nothing.
    answer.clear();
    for (int row : {4, 1}) {
        std::strcpy(settings->exportTemplates[row].text, "C:\\t\\b.tpl");
        clickAlong(row, [&] { return settings->exportTemplates[row].text[0] == '\0'; });
        EXPECT_STREQ(settings->exportTemplates[row].text, "") << row;
    }
    EXPECT_STREQ(settings->exportTemplates[0].text, "C:\\kept\\url.tpl");
    EXPECT_TRUE(GetShellJobQueue().TakeQueuedJobs().empty());
}

}  // namespace
