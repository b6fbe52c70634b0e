/*
 * Draws the export pop-up and turns its export button into one queued job. Each frame ExportPopup
 * lays out the template table and the two buttons; the rows edit the settings' templates in place,
 * so nothing has to be applied when the pop-up closes. A press is only noted while the buttons are
 * drawn and carried out afterwards, when ExportSelectedTemplates plans the run, copies the
 * channel's texts under its mutex and hands them to the job queue. Highlighted row, hovered row
 * and icon live in one shared ExportPopupState, while the caller's counter supplies widget ids and
 * must advance equally from frame to frame.
 */
#include "views/export_popup.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "common/language_table.h"
#include "engine/job_dispatcher.h"
#include "engine/job_hooks.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "shell/tab_open.h"
#include "views/export_build.h"
#include "views/table_rows.h"
#include "views/toolbar_actions.h"

namespace {

constexpr float kPopupWidth = 750.0f;
constexpr float kPopupHeight = 470.0f;
constexpr float kButtonRoom = 70.0f;  // below the table: the spacer and the two buttons
constexpr float kButtonGap = 15.0f;   // each button's distance from the pop-up's centre
// The template file's text takes 259 characters and its terminator; a longer path cannot be
// kept whole, and a cut one would name another file.
constexpr std::size_t kTemplateFileCapacity = sizeof(ExportTemplate::text) - 1;

// The length is bounded by the array, so a text that fills it without a terminator is not read
// past its end.
std::string TemplateFile(const ExportTemplate& entry)
{
    return std::string(entry.text, strnlen(entry.text, sizeof(entry.text)));
}

void SetTemplateFile(ExportTemplate& entry, const std::string& path)
{
    // Clearing the whole array first leaves no tail of a longer old path and keeps the last byte
    // zero as terminator. An empty path therefore removes the file, which is how the delete icon
    // uses it.
    std::memset(entry.text, 0, sizeof(entry.text));
    std::memcpy(entry.text, path.data(), std::min(path.size(), kTemplateFileCapacity));
}

// The default menu of a resizable table would offer column operations that this pop-up does
// not want; the header opens it on a right click, and it is closed at once.
void SuppressTableContextMenu()
{
    // Works on the table being built, so it belongs between BeginTable and EndTable and after the
    // header row, which is what opens the menu.
    ImGuiTable* table = ImGui::GetCurrentTable();
    if (table == nullptr || !table->IsContextPopupOpen) return;
    table->IsContextPopupOpen = false;
    // Trims the open pop-ups to those now being drawn. With only the export pop-up begun the size
    // is 1, so entry 0 stays and the menu above it goes.
    ImGui::ClosePopupToLevel(GImGui->BeginPopupStack.Size, true);
}

// Draws one template across the four columns. The two counter steps lie outside the hover tests,
// so moving the pointer does not shift the ids of later widgets.
void TemplateRow(AppWindow& app, ExportTemplate& entry, int index, std::int32_t& counter)
{
    ExportPopupState& state = GetExportPopupState();
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // Taken before the selectable moves the cursor; the number is later drawn back at this place.
    const ImVec2 cellStart = ImGui::GetCursorScreenPos();
    const float rowTop = cellStart.y;
    const float cellWidth = ImGui::GetContentRegionAvail().x;
    const std::string number = " " + std::to_string(index + 1);
    const float numberWidth = ImGui::CalcTextSize(number.c_str()).x;
    ImGui::PushID(index);
    // The selectable spans the row and is drawn first; the number is centred in the cell.
    const ImGuiSelectableFlags rowFlags =
        ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick | ImGuiSelectableFlags_AllowOverlap;
    if (ImGui::Selectable("##row", state.selectedRow == index, rowFlags)) state.selectedRow = index;
    const float rowBottom = ImGui::GetItemRectMax().y;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The hover stays true while a pressed item is active. Only the vertical position is compared,
    // so the full width of the row counts.
    const bool rowHovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                            PointerOnRow(mouse.y, rowTop, rowBottom, 0.0f);
    if (rowHovered) state.hoveredRow = index;
    // The row takes a press by position, as the proxy table's rows do, also in the frame the
    // pointer arrives in.
    if (rowHovered && (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right)))
        state.selectedRow = index;
    // A number 16 wide in a cell of 40 starts 12 in; the lower bound of 0 keeps a wide number from
    // starting left of its cell.
    ImGui::SetCursorScreenPos(ImVec2(cellStart.x + std::max(0.0f, (cellWidth - numberWidth) * 0.5f), cellStart.y));
    ImGui::TextUnformatted(number.c_str());
    ImGui::PopID();

    ImGui::TableSetColumnIndex(1);
    bool selected = entry.selected != 0;
    // What follows "##" is not shown but is part of the id, so two templates of the same name keep
    // separate check boxes.
    const std::string label = " " + entry.name + " ##QY" + std::to_string(index);
    if (ImGui::Checkbox(label.c_str(), &selected)) entry.selected = selected ? 1 : 0;
    if (ImGui::IsItemHovered()) app.ShowDelayedTooltip(GetText(346), false, ImGui::GetItemID(), nullptr);

    // Only the client configurations read a user template.
    ImGui::TableSetColumnIndex(2);
    ImGui::PushID(++counter);
    // The test goes by list position, not by name: indices 0 to 2 get no button, so reordering the
    // templates would change which of them can take a file.
    if (rowHovered && index >= 3) {
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2.0f);
        if (ImGui::Button(GetText(343), ImVec2(ImGui::GetContentRegionAvail().x, ImGui::GetFrameHeight()))) {
            const std::string path = ChooseOpenFilePath("*.*");
            // A cancelled choice gives an empty path and leaves the earlier file, as does a path
            // over the capacity: 259 bytes are stored, 260 are not.
            if (!path.empty() && path.size() <= kTemplateFileCapacity) SetTemplateFile(entry, path);
        }
        if (ImGui::IsItemHovered()) app.ShowDelayedTooltip(GetText(347), false, ImGui::GetItemID(), nullptr);
    }
    ImGui::PopID();

    ImGui::TableSetColumnIndex(3);
    ImGui::PushID(++counter);
    const std::string file = TemplateFile(entry);
    const float columnWidth = ImGui::GetContentRegionAvail().x;
    ImGui::TextUnformatted(file.c_str());
    if (rowHovered && index >= 1) {
        // The item is as wide as the whole text even where the column clips it, so only a path
        // that is cut off gets a tooltip.
        if (ImGui::IsItemHovered() && ImGui::GetItemRectSize().x > columnWidth)
            app.ShowDelayedTooltip(file.c_str(), false, ImGui::GetItemID(), nullptr);
        if (!file.empty()) {
            // Read from the text's rectangle before the icon becomes the last item; the icon
            // follows 5 pixels after the path.
            const ImVec2 at(ImGui::GetItemRectMax().x + 5.0f, ImGui::GetItemRectMin().y + 3.0f);
            const ImGuiID id = ImGui::GetID("delete");
            if (app.ToolbarIconButton(id, at, nullptr, ImVec2(16.0f, 16.0f), true, nullptr, state.deleteIcon))
                SetTemplateFile(entry, std::string());
            if (ImGui::IsItemHovered()) app.ShowDelayedTooltip(GetText(348), false, id, nullptr);
        }
    }
    ImGui::PopID();
}

void TemplateTable(AppWindow& app, std::int32_t& counter, const ImVec2& popupPos, const ImVec2& popupSize)
{
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable | ImGuiTableFlags_Hideable |
                                  ImGuiTableFlags_Sortable | ImGuiTableFlags_SortTristate | ImGuiTableFlags_RowBg |
                                  ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY;
    // The space down to the buttons: a pop-up at y 100, 470 high, with the cursor at 108 gives 100
    // + 470 - 70 - 108 - 2 = 390. The minimum of 1 matters because ImGui reads zero or negative
    // sizes as "fill the rest".
    const float height = popupPos.y + popupSize.y - kButtonRoom - ImGui::GetCursorScreenPos().y - 2.0f;
    const ImVec2 size(ImGui::GetContentRegionAvail().x, std::max(height, 1.0f));
    if (!ImGui::BeginTable("slectexporttype", 4, flags, size)) return;
    const float w = ImGui::GetWindowWidth();
    const ImGuiTableColumnFlags fixed = ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoSort;
    ImGui::TableSetupScrollFreeze(1, 1);
    ImGui::TableSetupColumn("ID", fixed | ImGuiTableColumnFlags_NoHide, 0.03f * w);
    ImGui::TableSetupColumn(GetText(345), fixed, 0.15f * w);
    ImGui::TableSetupColumn(GetText(342), fixed, 0.15f * w);
    ImGui::TableSetupColumn(GetText(344), fixed, 0.6f * w);
    ImGui::TableHeadersRow();
    SuppressTableContextMenu();
    // Reset before the rows run; the row under the pointer sets it again, so it stays -1 when none
    // is.
    GetExportPopupState().hoveredRow = -1;
    std::vector<ExportTemplate>& templates = GetSettings().exportTemplates;
    for (std::size_t i = 0; i < templates.size(); ++i) TemplateRow(app, templates[i], static_cast<int>(i), counter);
    ImGui::EndTable();
}

bool RoundButton(const char* label, float x, const ImVec2& size)
{
    ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
    return ImGui::Button(label, size);
}

}  // namespace

ExportPopupState& GetExportPopupState()
{
    static ExportPopupState state;
    return state;
}

bool ExportSelectedTemplates(AppWindow& app, Channel& channel)
{
    ExportPlan plan = PlanExport(GetSettings().exportTemplates);
    // Message and queueing are independent: one template without a file can show the text while
    // another still gets the job queued.
    if (plan.needsTemplate) app.ShowToast(GetText(443), GetActivePane(app));
    if (!plan.queue) return false;
    ExportSource source;
    {
        // Only the texts are copied under the lock; the library converts nothing here.
        std::lock_guard<std::mutex> lock(channel.mutex);
        source.links.reserve(channel.nodes.size());
        // A null node gives an empty link, so the copied list keeps the length and positions of
        // the live one.
        for (const NodePtr& node : channel.nodes) source.links.push_back(node ? node->link : std::string());
    }
    source.channelKey = GetChannelKey(channel);
    source.portText = std::to_string(channel.port.load());
    JobRecord job;
    job.code = ExportTemplatesJob;
    job.number = -1;
    // The progress bar of the job is drawn in the channel's pane.
    job.channelId = std::to_string(channel.id);
    // The work owns its texts and holds no reference to the channel, so the job does not depend on
    // the channel's later state.
    job.exportWork = std::make_shared<TemplateExportWork>(std::move(plan.entries), std::move(source));
    GetShellJobQueue().EnqueueJob(std::move(job));
    return true;
}

void ExportPopup(AppWindow& app, Channel& channel, ImGuiID popupId, std::int32_t& counter, std::int32_t)
{
    if (!ImGui::IsPopupOpen(popupId, ImGuiPopupFlags_None)) return;
    ImGui::SetNextWindowSize(ImVec2(kPopupWidth, kPopupHeight), ImGuiCond_FirstUseEver);
    const ImGuiWindowFlags popupFlags =
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings;
    if (!ImGui::BeginPopupEx(popupId, popupFlags)) return;
    ExportPopupState& state = GetExportPopupState();
    if (!state.iconFetched) {
        // The flag is set whatever the call returned, so the icon is asked for once and not every
        // frame.
        state.deleteIcon = app.GetIconTexture("deleteIco2");
        state.iconFetched = true;
    }
    // Position, size and focus are read before the child begins; inside it these calls would
    // describe the child.
    const ImVec2 popupPos = ImGui::GetWindowPos();
    const ImVec2 popupSize = ImGui::GetWindowSize();
    const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    bool exportPressed = false;
    bool closePressed = false;
    if (ImGui::BeginChild("BeginPopup", ImGui::GetContentRegionAvail(), true, ImGuiWindowFlags_NoScrollbar)) {
        TemplateTable(app, counter, popupPos, popupSize);
        ImGui::Dummy(ImVec2(0.0f, 20.0f));
        const float fontSize = ImGui::GetFontSize();
        // Both buttons take the close label's width: text 40 wide at font size 16 gives 72 by 23.
        const ImVec2 buttonSize(ImGui::CalcTextSize(GetText(21)).x + 2.0f * fontSize, fontSize + 7.0f);
        const float centre = popupPos.x + popupSize.x * 0.5f;
        // The id comes only from "###export", so changing the language does not change the
        // button's identity.
        const std::string exportLabel = std::string(GetText(34)) + "(Y)###export";
        const std::string closeLabel = std::string(GetText(21)) + "(C)###close";
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 20.0f);
        const float rowY = ImGui::GetCursorScreenPos().y;
        exportPressed = RoundButton(exportLabel.c_str(), centre - kButtonGap - buttonSize.x, buttonSize);
        // The first button moved the cursor to the next line; restoring y puts the second beside
        // it. With the centre at 500 and a width of 72, export spans 413 to 485 and close starts
        // at 515.
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, rowY));
        closePressed = RoundButton(closeLabel.c_str(), centre + kButtonGap, buttonSize);
        ImGui::PopStyleVar();
    }
    ImGui::EndChild();
    if (focused) {
        const ImGuiIO& io = ImGui::GetIO();
        // Ctrl or Alt is required, and the pop-up must have the focus, so plain typing or keys
        // meant for another window do nothing.
        const bool modifier = io.KeyCtrl || io.KeyAlt;
        exportPressed = exportPressed || (modifier && ImGui::IsKeyPressed(ImGuiKey_Y, true));
        closePressed = closePressed || (modifier && ImGui::IsKeyPressed(ImGuiKey_C, true));
    }
    if (exportPressed) ExportSelectedTemplates(app, channel);
    // An export closes the pop-up even when no job was queued. This has to run before EndPopup,
    // while the pop-up is still the current one.
    if (exportPressed || closePressed) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
