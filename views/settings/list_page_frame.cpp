/*
 * Draws the common parts of a list page with ImGui and turns one frame's input into plain answers:
 * add or not, a header column, a selected row, a menu code. ListPageRows leads a table's frame:
 * RowPicker::Begin clears the selection on a click, the rows in view are drawn and may set it
 * again, and the row menu comes last. Selection, menu request and bar watches belong to the caller
 * and last from frame to frame. The popup ID comes from one string in the current window, so
 * picker and menu ask about the same popup.
 */
#include "views/settings/list_page_frame.h"

#include "common/language_table.h"
#include "imgui_internal.h"
#include "imgui_stdlib.h"
#include "shell/app_window.h"
#include "shell/shell_clock.h"

bool ListPageAddRow(AppWindow& app, std::int32_t& counter, const char* label, const char* boxId,
                    char (&text)[TextFieldSize], float boxWidth, float buttonX)
{
    ImGui::SetCursorPosY(5.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(boxWidth);
    const bool entered = ImGui::InputTextWithHint(boxId, GetText(13), text, TextFieldSize,
                                                  ImGuiInputTextFlags_EnterReturnsTrue);
    // GetItemID names the last item only, so the box's ID is read before the edit menu and the
    // button follow.
    const ImGuiID boxItem = ImGui::GetItemID();
    app.ShowEditMenu(nullptr, 0, nullptr, nullptr, 0);

    const std::string buttonLabel = std::string(GetText(31)) + "(N)";
    const float fontSize = ImGui::GetFontSize();
    ImVec2 size(3.0f * fontSize + ImGui::CalcTextSize(buttonLabel.c_str()).x, fontSize + 5.0f);
    float x = boxWidth + buttonX;
    ImGui::SameLine();
    const bool clicked = app.RoundedButton(counter, x, 0, size, 0, buttonLabel.c_str(), 0);
    if (ImGui::IsItemHovered()) app.ShowDelayedTooltip(GetText(36), false, ImGui::GetItemID(), nullptr);

    const ImGuiIO& io = ImGui::GetIO();
    // With repeat on, holding N asks again and again; the ChildWindows flag lets focus in a child
    // window, such as a scrolling table, count as the page's.
    const bool keys = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows) && (io.KeyCtrl || io.KeyAlt) &&
                      ImGui::IsKeyPressed(ImGuiKey_N, true);
    const bool add = clicked || entered || keys;
    // The page empties the text after adding; a box still being edited (Ctrl+N) keeps its own
    // copy, which would show the added text again and add it once more on Enter.
    if (add)
        if (ImGuiInputTextState* state = ImGui::GetInputTextState(boxItem)) state->ClearText();
    return add;
}

int ListPageHeaderRow(AppWindow& app, std::int32_t& counter, const char* const* names, int count, int checkColumn,
                      bool& selectAll, bool& selectAllChanged)
{
    selectAllChanged = false;
    int clickedColumn = -1;
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, ImGui::TableGetHeaderRowHeight());
    for (int column = 0; column < count; ++column) {
        // False for a column that is hidden or scrolled out of view; its cell is skipped and the
        // counter does not advance for it.
        if (!ImGui::TableSetColumnIndex(column)) continue;
        ImGui::PushID(counter++);
        if (column == checkColumn) {
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
            const std::string label = std::string(GetText(selectAll ? 155 : 132)) + "##selectall";
            selectAllChanged = ImGui::Checkbox(label.c_str(), &selectAll);
            ImGui::PopStyleVar();
            if (ImGui::IsItemHovered()) app.ShowDelayedTooltip(GetText(138), false, ImGui::GetItemID(), nullptr);
        } else {
            ImGui::TableHeader(names[column]);
            if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) clickedColumn = column;
        }
        ImGui::PopID();
    }
    return clickedColumn;
}

void RowPicker::Begin(ImGuiID menuId, std::int32_t& selected)
{
    ImGuiContext& g = *GImGui;
    const bool click = ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
                       ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    clicked = click && g.HoveredWindow == g.CurrentWindow && !ImGui::IsPopupOpen(menuId, ImGuiPopupFlags_None);
    // Cleared before any row is tested, so a click on the empty space below the rows leaves -1.
    if (clicked) selected = -1;
    mouse = g.IO.MousePos;
    rowHeight = ImGui::TableGetHeaderRowHeight();
    const ImGuiTable* table = ImGui::GetCurrentTable();
    left = table != nullptr ? table->WorkRect.Min.x : 0.0f;
    right = table != nullptr ? table->WorkRect.Max.x : 0.0f;
}

void RowPicker::Row(int index, std::int32_t& selected) const
{
    if (!clicked) return;
    // The cursor must still be at the start of the row's first cell. The range is half open: with
    // top 100 and height 24 the row takes y from 100 up to but not including 124.
    const float top = ImGui::GetCursorScreenPos().y;
    if (mouse.x >= left && mouse.x < right && mouse.y >= top && mouse.y < top + rowHeight) selected = index;
}

bool ListPageRowBar(std::map<const void*, BarWatch>& watches, const void* record, float& shown, float& target,
                    std::uint32_t now)
{
    // Makes an entry for a record not seen before; if no bar runs for it, the entry is erased
    // again below, so idle rows leave nothing in the map.
    BarWatch& watch = watches[record];
    const bool drawn = StepRowBar(shown, target, watch, now);
    if (drawn) {
        // StepRowBar has already set shown to 0 on the finishing frame, so 0 is drawn as a full
        // bar.
        ImGui::ProgressBar(shown > 0.0f ? shown : 1.0f, ImVec2(ImGui::GetColumnWidth(), ImGui::GetFrameHeight()), "");
    }
    // A finished bar's watch is dropped: a later record at the same address starts afresh.
    if (watch.seenTarget < 0.0f) watches.erase(record);
    return drawn;
}

bool ListPageUrlField(std::int32_t& counter, const void* record, const char* which, std::string& copy)
{
    ++counter;
    ImGui::PushID(record);
    ImGui::SetNextItemWidth(ImGui::GetColumnWidth());
    const bool changed = ImGui::InputText(which, &copy);
    ImGui::PopID();
    return changed;
}

bool TableFieldBeingEdited()
{
    const ImGuiContext& g = *GImGui;
    // The active item must be the one that owns ImGui's text state; a pressed button or check box
    // in the same window does not count.
    return g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID && g.ActiveIdWindow == g.CurrentWindow;
}

std::vector<const char*> MenuTextPointers(const std::vector<std::string>& texts)
{
    std::vector<const char*> pointers;
    // Taken by reference: the pointers reach into the caller's strings and are good only while
    // those live unchanged.
    for (const std::string& text : texts) pointers.push_back(text.c_str());
    return pointers;
}

std::int32_t ListPageRowMenu(AppWindow& app, const std::vector<std::string>& texts, const std::int32_t* codes)
{
    ImGuiTable* table = ImGui::GetCurrentTable();
    if (table == nullptr) return 0;
    const ImGuiID menuId = ImGui::GetCurrentWindow()->GetID("menu_select_popup");
    ImRect body = table->InnerRect;
    body.Min.y += ImGui::TableGetHeaderRowHeight();
    // An open menu must still be drawn after the pointer leaves the body, else it would vanish on
    // the way to an item.
    if (!body.Contains(ImGui::GetIO().MousePos) && !ImGui::IsPopupOpen(menuId, ImGuiPopupFlags_None)) return 0;
    const std::vector<const char*> items = MenuTextPointers(texts);
    const std::int32_t code =
        app.ShowItemMenu(menuId, 0, items.data(), codes, static_cast<std::int32_t>(items.size()));
    return code > 0 ? code : 0;
}

std::int32_t ListPageRows(AppWindow& app, int count, std::int32_t& selected, bool& extendedMenu,
                          const std::vector<std::string>& menuTexts, const std::int32_t* codes,
                          const std::function<void(bool)>& fillCodes,
                          const std::function<std::int32_t(int, std::uint32_t)>& drawRow)
{
    const ImGuiID menuId = ImGui::GetCurrentWindow()->GetID("menu_select_popup");
    RowPicker picker;
    picker.Begin(menuId, selected);
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) extendedMenu = true;
    // On the frame of a click the selection is -1 here and Row may set it during the loop; this
    // fill is for the rows, the later one for the menu.
    fillCodes(selected >= 0);
    std::int32_t choice = 0;
    const std::uint32_t now = ShellTicks();
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImGui::GetStyle().Colors[ImGuiCol_ChildBg]);
    ImGuiListClipper clipper;
    clipper.Begin(count);
    bool quitting = false;
    while (!quitting && clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            if (app.IsQuitting()) {
                quitting = true;
                break;
            }
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            picker.Row(i, selected);
            const std::int32_t rowChoice = drawRow(i, now);
            if (rowChoice != 0) choice = rowChoice;
        }
    }
    // Leaving the loop early skips the clipper's last Step, so it is ended by hand.
    if (quitting) clipper.End();
    ImGui::PopStyleColor();
    if (choice != 0) {
        // A row's own choice ends the extended menu request; a choice from the row menu leaves the
        // flag as it is.
        extendedMenu = false;
    } else if (!(extendedMenu && TableFieldBeingEdited())) {
        fillCodes(selected >= 0);
        choice = ListPageRowMenu(app, menuTexts, codes);
    }
    return choice;
}
