#include "views/settings/rule_page.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/language_table.h"
#include "engine/engine_binding.h"
#include "engine/split_rule_download.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "shell/edit_menus.h"

namespace {

class EngineRules : public RuleLibrary {
public:
    void AddRule(const std::string& type, const std::string& value) override
    {
        if (EngineBinding* engine = GetEngine()) engine->AddRule(type, value);
    }
    void EditRule(int index, const std::string& type, const std::string& value) override
    {
        if (EngineBinding* engine = GetEngine()) engine->EditRule(index, type, value);
    }
    void DelRule(int index, const std::string& value) override
    {
        if (EngineBinding* engine = GetEngine()) engine->DelRule(index, value);
    }
};

bool TextFieldActive()
{
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
}

// Ctrl or Alt with the letter, pressed this frame while the page has the focus.
bool PageKey(char letter, bool pageFocused)
{
    if (!pageFocused || !ImGui::IsKeyPressed(MenuLetterKey(letter), false)) return false;
    const ImGuiIO& io = ImGui::GetIO();
    return IsPageShortcut(letter, io.KeyCtrl, io.KeyAlt, TextFieldActive());
}

float PageButtonWidth(int text, const char* key)
{
    const std::string label = std::string(GetText(text)) + key;
    return 3.0f * ImGui::GetFontSize() + ImGui::CalcTextSize(label.c_str()).x;
}

// The next item on the line when `width` still fits there, else at the start of the next line.
void NextOnLine(float width)
{
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
}

bool PageButton(std::int32_t& counter, int text, const char* key)
{
    const std::string label = std::string(GetText(text)) + key;
    ImGui::PushID(counter++);
    const bool pressed = ImGui::Button(label.c_str(), ImVec2(PageButtonWidth(text, key), ImGui::GetFontSize() + 5.0f));
    ImGui::PopID();
    return pressed;
}

// While the default list is being downloaded the library's list is about to be replaced: an
// edit made now would be lost with it, or a save would name a position of the new list.
bool RefuseWhileDownloading(AppWindow& app, TabPane* pane)
{
    if (!IsSplitRuleDownloadPending()) return false;
    app.ShowToast(GetText(158), pane);
    return true;
}

void AddTypedRule(AppWindow& app, TabPane* pane, SplitRulePageState& page, ImGuiID inputId)
{
    if (RefuseWhileDownloading(app, pane)) return;
    EngineRules library;
    if (page.list.Add(page.input, library) == RuleEdit::BadFormat) app.ShowToast(GetText(338), pane);
    page.input[0] = '\0';
    // A field being edited keeps its own copy of the text and would write it back.
    if (ImGui::GetActiveID() == inputId) ImGui::ClearActiveID();
}

void FindTypedRule(SplitRulePageState& page)
{
    const int hit = page.list.Find(page.input);
    if (hit < 0) return;
    page.searchHit = hit;
    page.framesSinceSearch = 0;
}

void RestoreDefaults(AppWindow& app, TabPane* pane)
{
    // A running batch owns "mainprogress"; the download's progress would overwrite its bar.
    if (app.IsProgressRunning() || !QueueSplitRuleDownload(GetShellJobQueue())) {
        app.ShowToast(GetText(158), pane);
        return;
    }
    app.SetProgressValue(1, "mainprogress", GetText(50), 10000, false);
}

void TopLine(AppWindow& app, std::int32_t& counter, TabPane* pane, SplitRulePageState& page, bool pageFocused)
{
    ImGui::SetCursorPosY(5.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(GetText(150));
    ImGui::SameLine();
    // The input takes what the three buttons leave of the line, down to a width that still shows
    // a rule; in a narrower page the buttons that no longer fit go below it, never past the edge.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float buttons = PageButtonWidth(31, "(A)") + PageButtonWidth(81, "(R)") + PageButtonWidth(80, "(D)") + 3.0f * spacing;
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - buttons, 8.0f * ImGui::GetFontSize()));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 1.0f);
    ImGui::InputTextWithHint("##domaininput", GetText(407), page.input, TextFieldSize);
    ImGui::PopStyleVar();
    const ImGuiID inputId = ImGui::GetItemID();
    if (ImGui::IsItemHovered()) app.ShowDelayedTooltip(GetText(407), true, inputId, nullptr);
    app.ShowEditMenu(nullptr, 16, nullptr, nullptr, 0);

    NextOnLine(PageButtonWidth(31, "(A)"));
    if (PageButton(counter, 31, "(A)") || PageKey('A', pageFocused)) AddTypedRule(app, pane, page, inputId);
    NextOnLine(PageButtonWidth(81, "(R)"));
    if (PageButton(counter, 81, "(R)") || PageKey('R', pageFocused)) FindTypedRule(page);
    NextOnLine(PageButtonWidth(80, "(D)"));
    if (PageButton(counter, 80, "(D)") || PageKey('D', pageFocused)) RestoreDefaults(app, pane);
}

// The row's rectangle is the table's width by the header row's height from the row's top; the
// part under the frozen header row is not the row's, nor is a pop-up (a field's edit menu)
// lying over it.
bool RowHovered(const ImGuiTable& table, float rowTop, float headerBottom)
{
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    return ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && mouse.y >= headerBottom && mouse.y >= rowTop && mouse.y < rowTop + ImGui::TableGetHeaderRowHeight() &&
           mouse.x >= table.InnerRect.Min.x && mouse.x < table.InnerRect.Max.x && mouse.y < table.InnerRect.Max.y;
}

void RuleRow(AppWindow& app, SplitRulePageState& page, std::size_t row, float headerBottom, int& rowToRemove,
             int& rowToSave)
{
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    const ImGuiTable& table = *ImGui::GetCurrentTable();
    const float rowTop = ImGui::GetCursorScreenPos().y;
    // Identified by position, not by the running counter: the rows drawn change as the table
    // scrolls and the buttons come and go with the pointer, and a field being typed in must keep
    // its identity through both.
    ImGui::PushID(static_cast<int>(row));
    const std::string number = std::to_string(row + 1);
    const float numberWidth = ImGui::CalcTextSize(number.c_str()).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - numberWidth) / 2.0f));
    ImGui::TextUnformatted(number.c_str());
    const bool hovered = RowHovered(table, rowTop, headerBottom) || ImGui::IsItemHovered();

    ImGui::TableSetColumnIndex(1);
    char field[TextFieldSize];
    const std::string shown = page.list.FieldText(row, TextFieldSize);
    std::memcpy(field, shown.c_str(), shown.size() + 1);
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("###rule", field, TextFieldSize);
    app.ShowEditMenu(nullptr, 16, nullptr, nullptr, 0);
    page.list.SetFieldText(row, field);

    if (page.searchHit == static_cast<int>(row) && page.framesSinceSearch >= 3) {
        app.SendEditCommand(nullptr, EditSelectAll);
        page.searchHit = -1;
    }

    if (hovered) {
        // Named apart from their texts: a text table without the two texts must not give both
        // buttons one identity, where neither click would count.
        const ImVec2 buttonSize(-FLT_MIN, ImGui::GetFrameHeight());
        ImGui::TableSetColumnIndex(2);
        if (ImGui::Button((std::string(GetText(41)) + "###save").c_str(), buttonSize)) rowToSave = static_cast<int>(row);
        ImGui::TableSetColumnIndex(3);
        if (ImGui::Button((std::string(GetText(39)) + "###delete").c_str(), buttonSize))
            rowToRemove = static_cast<int>(row);
    }
    ImGui::PopID();
}

void RuleTable(AppWindow& app, std::int32_t& counter, TabPane* pane, SplitRulePageState& page)
{
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 7.0f);
    const ImVec2 size(ImGui::GetWindowWidth() - 4.0f, ImGui::GetWindowHeight() - ImGui::GetCursorPosY());
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable | ImGuiTableFlags_Hideable |
                                  ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY;
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 1.0f);
    ImGui::PushID(counter++);
    if (!ImGui::BeginTable("ProxyDomain", 4, flags, size)) {
        ImGui::PopID();
        ImGui::PopStyleVar();
        return;
    }
    ImGui::TableSetupScrollFreeze(1, 1);
    ImGui::TableSetupColumn("ID", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoHide, 40.0f);
    ImGui::TableSetupColumn(GetText(151), ImGuiTableColumnFlags_WidthFixed, 400.0f);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 100.0f);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 100.0f);
    ImGui::TableHeadersRow();
    const float headerBottom = ImGui::GetCurrentTable()->OuterRect.Min.y + ImGui::TableGetHeaderRowHeight();

    const std::size_t count = page.list.Size();
    if (page.searchHit >= 0 && page.framesSinceSearch == 1 && count > 0) {
        ImGui::SetScrollY(ImGui::GetScrollMaxY() * (static_cast<float>(page.searchHit) + 0.000001f) /
                          static_cast<float>(count));
    }

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1.0f, 1.0f));
    const ImVec4 background = ImGui::GetStyleColorVec4(ImGuiCol_ChildBg);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, background);
    ImGui::PushStyleColor(ImGuiCol_Button, background);
    int rowToRemove = -1, rowToSave = -1;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(count));
    bool quitting = false;
    while (!quitting && clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            if (app.IsQuitting()) {
                quitting = true;
                break;
            }
            RuleRow(app, page, static_cast<std::size_t>(row), headerBottom, rowToRemove, rowToSave);
        }
    }
    clipper.End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
    ImGui::EndTable();
    ImGui::PopID();
    ImGui::PopStyleVar();

    // Edits change the list the rows were drawn from: they wait until every row is drawn.
    if (rowToSave >= 0 && !page.list.PendingEdit(static_cast<std::size_t>(rowToSave)).empty() &&
        !RefuseWhileDownloading(app, pane)) {
        EngineRules library;
        if (page.list.Save(static_cast<std::size_t>(rowToSave), library) == RuleEdit::BadFormat)
            app.ShowToast(GetText(338), pane);
    }
    if (rowToRemove >= 0 && !RefuseWhileDownloading(app, pane)) {
        EngineRules library;
        page.list.Delete(static_cast<std::size_t>(rowToRemove), library);
    }
}

}  // namespace

SplitRulePageState& GetSplitRulePageState()
{
    static SplitRulePageState state;
    return state;
}

void SplitRulePage(AppWindow& app, float x, float, std::int32_t& counter, TabPane* pane, float)
{
    SplitRulePageState& page = GetSplitRulePageState();
    // The version is read before the list: a download ending in between is read next frame.
    const std::uint32_t version = SplitRuleListVersion();
    if (!page.loaded || page.loadedVersion != version) {
        EngineBinding* engine = GetEngine();
        page.list.Load(engine != nullptr ? engine->GetRulelist() : std::string());
        page.loaded = true;
        page.loadedVersion = version;
        page.searchHit = -1;
    }
    if (page.searchHit >= static_cast<int>(page.list.Size())) page.searchHit = -1;
    if (page.searchHit >= 0) ++page.framesSinceSearch;

    ImGui::SetCursorPosX(x);
    ImGui::BeginChild("BeginPos", ImVec2(0.0f, ImGui::GetWindowHeight() - 5.0f), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoScrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 20.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(5.0f, 1.0f));
    const bool pageFocused = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows);
    TopLine(app, counter, pane, page, pageFocused);
    RuleTable(app, counter, pane, page);
    ImGui::PopStyleVar(2);
    ImGui::EndChild();
}
