/*
 * Draws the node table of one channel tab in each frame and turns clicks, menu choices and
 * shortcuts into table commands. ProxyTableView runs the tool bar first, then the header row, the
 * rows and the command they lead to, and the channel footer last. The rows are read under the
 * channel's mutex, which is released before the menu and the command run. A header click goes
 * through SortByHeader, which stores the sort key in the settings, sorts the live list and inverts
 * the direction flag that the header arrow is then read from.
 */
#include "views/proxy_table.h"

#include <mutex>
#include <unordered_map>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/job_queue.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/tab_view.h"
#include "views/channel_footer.h"
#include "views/crawler_panes.h"
#include "views/job_progress.h"
#include "views/main_toolbar.h"
#include "views/node_sort.h"
#include "views/status_bar.h"
#include "views/table_cells.h"
#include "views/table_commands.h"
#include "views/table_rows.h"
#include "views/time_ago.h"

namespace {

struct ColumnSpec {
    std::int32_t text;  // header text number, 0 for a fixed or empty name
    const char* name;
    // For a fixed column the share times the window width is its first width; for a stretch column
    // the same product is a weight against the other stretch columns.
    float share;        // of the window width
    ImGuiTableColumnFlags flags;
};

// The position in this array is the column index that DrawHeaderRow and DrawRow use, so a column
// inserted here shifts the numbers in both. The text numbers of the sortable columns are also
// those in kSortKeys, which is how a clicked header finds its key.
const ColumnSpec kColumns[15] = {
    {0, "ID", 0.02f, ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoHide | ImGuiTableColumnFlags_NoSort},
    {0, "", 0.015f, ImGuiTableColumnFlags_WidthFixed},
    {0, "", 0.015f, ImGuiTableColumnFlags_WidthFixed},
    {0, "", 0.015f, ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoHide | ImGuiTableColumnFlags_NoSort},
    {24, nullptr, 0.05f, ImGuiTableColumnFlags_WidthFixed},
    {25, nullptr, 0.17f, ImGuiTableColumnFlags_WidthStretch},
    {30, nullptr, 0.04f, ImGuiTableColumnFlags_WidthFixed},
    {26, nullptr, 0.18f, ImGuiTableColumnFlags_WidthStretch},
    {28, nullptr, 0.1f, ImGuiTableColumnFlags_WidthFixed},
    {29, nullptr, 0.03f, ImGuiTableColumnFlags_WidthFixed},
    {121, nullptr, 0.04f, ImGuiTableColumnFlags_WidthFixed},
    {122, nullptr, 0.04f, ImGuiTableColumnFlags_WidthFixed},
    {116, nullptr, 0.05f, ImGuiTableColumnFlags_WidthFixed},
    {117, nullptr, 0.05f, ImGuiTableColumnFlags_WidthFixed},
    {128, nullptr, 0.05f, ImGuiTableColumnFlags_WidthStretch},
};

// What the rows of one frame leave for the command that follows them.
struct RowsResult {
    // Only a row whose selectable is hovered sets this, and DrawRow compares it with its own row
    // to decide which marks to show.
    std::int32_t hoveredRow = -1;
    std::int32_t doubleClickedRow = -1;
    // Counts the rows the clipper handed out, null nodes included, not the length of the list.
    std::int32_t laidOut = 0;
};

std::string EngineKey(const Channel& channel)
{
    return GetChannelEngineKey(channel);
}

void Indent() { ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 3.0f); }

// Works on the item drawn just before, so it must directly follow the text it belongs to.
void WideTextTooltip(AppWindow& app, const std::string& text)
{
    if (ImGui::IsItemHovered() && ImGui::CalcTextSize(text.c_str()).x > ImGui::GetColumnWidth())
        app.ShowDelayedTooltip(text.c_str(), false, ImGui::GetItemID(), nullptr);
}

// The identifier MarkButton gives the mark it draws with this counter value.
ImGuiID MarkId(std::int32_t counter)
{
    // Must push the same number and hash the same label as MarkButton, under the same identifier
    // stack; otherwise MarkShown would never recognise a held mark.
    ImGui::PushID(counter);
    const ImGuiID id = ImGui::GetID("##mark");
    ImGui::PopID();
    return id;
}

// A mark shown only while its row is hovered is shown as well while it is held: pressing it
// takes the pointer's hover from the row, and a mark gone by the frame of the release would
// lose its click.
bool MarkShown(bool rowHovered, bool on, std::int32_t counter)
{
    return rowHovered || on || ImGui::GetActiveID() == MarkId(counter);
}

// A 16 by 16 mark that answers clicks. The program's images are not part of the views yet, so
// the mark is a plain shape in the given colour.
bool MarkButton(std::int32_t& counter, std::int32_t shape, ImU32 colour)
{
    // The counter advances once per mark, and DrawRow advances it by hand for a mark it leaves
    // out. A mark that appears or vanishes therefore does not shift the identifiers of the items
    // after it, which would break a press begun in an earlier frame.
    ImGui::PushID(counter++);
    Indent();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::InvisibleButton("##mark", ImVec2(16.0f, 16.0f));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 centre = at + ImVec2(8.0f, 8.0f);
    if (shape == 1)
        draw->AddCircle(centre, 6.0f, colour, 0, 1.5f);
    else if (shape == 2)
        draw->AddRect(at + ImVec2(3.0f, 7.0f), at + ImVec2(13.0f, 15.0f), colour, 1.0f, 0, 1.5f);
    else
        draw->AddCircleFilled(centre, 4.5f, colour);
    ImGui::PopID();
    return pressed;
}

void SpeedTooltip(AppWindow& app, TabPane* pane, const ProxyNode& node, float value, std::int32_t& counter)
{
    if (!ImGui::IsItemHovered()) return;
    // A node with a log shows the log rows in place of the speed and location line.
    if (!node.speedServer.log.empty()) {
        app.DrawToastRows(pane, node.speedServer.log.c_str(), counter);
        return;
    }
    char text[512];
    const LocationInfo& where = node.speedServer.location;
    ImFormatString(text, sizeof(text), "%.5f(Mb/s) %s %s %s %s %s", value, GetText(167),
                   FormatTimeAgo(where.resultTick).c_str(), where.country.c_str(), where.region.c_str(),
                   where.city.c_str());
    app.ShowDelayedTooltip(text, false, ImGui::GetItemID(), nullptr);
}

// Serves both the latency and the jitter cell; the caller passes the value to show. As in
// SpeedTooltip, a log replaces the value.
void LatencyTooltip(AppWindow& app, TabPane* pane, const ProxyNode& node, float value, std::int32_t& counter)
{
    if (!ImGui::IsItemHovered()) return;
    if (!node.speedServer.log.empty()) {
        app.DrawToastRows(pane, node.speedServer.log.c_str(), counter);
        return;
    }
    char text[512];
    ImFormatString(text, sizeof(text), "%0.04fms , %s %s", value, GetText(167),
                   FormatTimeAgo(node.location.testTick).c_str());
    app.ShowDelayedTooltip(text, false, ImGui::GetItemID(), nullptr);
}

// The header that shows an arrow: the column whose click last sorted the rows, in the direction
// that sort gave them. The interface library keeps a sort state of its own per table and steps
// it at each click, whereas each key keeps its own direction: coming back to a column can sort
// it descending at its first click. Kept per view; views are never freed.
struct SortArrow {
    // -1 means no header click has sorted this view yet, and ShowSortArrow then clears the arrow
    // from all columns.
    int column = -1;
    bool ascending = true;
};

std::unordered_map<const TabView*, SortArrow>& SortArrows()
{
    // References to the values of an unordered_map survive later insertions, so DrawHeaderRow can
    // hold its arrow for the whole row.
    static std::unordered_map<const TabView*, SortArrow> arrows;
    return arrows;
}

// Puts the arrow into the current table before its headers draw it.
void ShowSortArrow(const SortArrow& arrow)
{
    ImGuiTable* table = ImGui::GetCurrentTable();
    const ImGuiSortDirection wanted = arrow.ascending ? ImGuiSortDirection_Ascending : ImGuiSortDirection_Descending;
    bool shown = true;
    for (int i = 0; i < table->ColumnsCount; ++i) {
        const ImGuiTableColumn& column = table->Columns[i];
        // The state is right only if the arrow's column is the first and only sort column, in the
        // wanted direction. With no arrow column, each column must be unsorted.
        shown = shown && (i == arrow.column ? column.SortOrder == 0 && column.SortDirection == wanted
                                            : column.SortOrder == -1);
    }
    // Setting a direction marks the table's sort state as changed, so it is done only when
    // something differs.
    if (shown) return;
    if (arrow.column >= 0 && arrow.column < table->ColumnsCount) {
        // The last argument, false, replaces the sort columns instead of adding to them, which
        // also removes the arrow from the column that had it.
        ImGui::TableSetColumnSortDirection(arrow.column, wanted, false);
        return;
    }
    for (int i = 0; i < table->ColumnsCount; ++i) ImGui::TableSetColumnSortDirection(i, ImGuiSortDirection_None, false);
}

void DrawHeaderRow(AppWindow& app, TabView& view, TabPane* pane, std::int32_t channelId)
{
    SortArrow& arrow = SortArrows()[&view];
    ShowSortArrow(arrow);
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, ImGui::TableGetHeaderRowHeight());
    for (int i = 0; i < 15; ++i) {
        // False for a column that is hidden or scrolled out of sight, which then needs no header.
        if (!ImGui::TableSetColumnIndex(i)) continue;
        const std::string name = ImGui::TableGetColumnName(i);
        ImGui::PushID(i);
        ImGui::TableHeader(name.c_str());
        // This acts on the press, whereas the library changes its own sort state on the release.
        // SortByHeader is called only once the other tests hold, because it sorts as a side
        // effect; false from it, for a running operation or a header without a key, leaves the
        // arrow alone.
        if (i >= 2 && ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
            SortByHeader(app, pane, name, channelId)) {
            // The flag is inverted after each sort: set now means the sort was ascending.
            arrow.column = i;
            // The lookup cannot give null here: SortByHeader has just returned true for the same
            // name, and it does so only after finding the key.
            arrow.ascending = SortDirectionFlags[FindSortKeyByHeader(name)->flag];
        }
        // The library steps its own state at the release of a click: put ours back before the
        // next header draws.
        ShowSortArrow(arrow);
        if (ImGui::IsItemHovered()) {
            // Text numbers of the tooltips for columns with a text of their own; 0 selects the
            // common text, which is formatted with the column's name.
            const std::int32_t fixed[15] = {416, 419, 417, 422, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 130};
            char text[512];
            if (fixed[i] != 0) {
                ImFormatString(text, sizeof(text), "%s", GetText(fixed[i]));
            } else {
                std::string format;
                if (i == 10) format = std::string(GetText(123)) + ". ";
                if (i == 11) format = std::string(GetText(124)) + ". ";
                if (i == 13) format = std::string(GetText(120)) + ". ";
                format += GetText(159);
                ImFormatString(text, sizeof(text), format.c_str(), name.c_str());
            }
            app.ShowDelayedTooltip(text, false, ImGui::GetItemID(), nullptr);
        }
        ImGui::PopID();
    }
}

// One row's fifteen cells. The caller holds the channel's mutex.
void DrawRow(AppWindow& app, TabView& view, Channel& channel, TabPane* pane, const NodePtr& node, std::int32_t row,
             bool operationRuns, std::int32_t& counter, RowsResult& result)
{
    // The mutex is not recursive, so nothing called from here, the node switch and the engine
    // calls included, may lock this channel again.
    ProxyNode& n = *node;
    const ImU32 normal = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 dim = ImGui::GetColorU32(ImGuiCol_TextDisabled);

    ImGui::TableSetColumnIndex(0);
    {
        char label[32];
        ImFormatString(label, sizeof(label), "   %d", row + 1);
        const float width = ImGui::CalcTextSize(label).x;
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        // Centres the number in its column. With a column 60 wide, a label of 30, no scrolling and
        // a spacing of 8, the shift is (60 - 30 - 16) / 2 = 7.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                             (ImGui::GetColumnWidth() - width - ImGui::GetScrollX() - 2.0f * spacing) / 2.0f);
        // The selectable covers the whole row, so a click in any cell chooses it. AllowOverlap
        // lets the marks drawn later on top of it take their own clicks.
        const ImGuiSelectableFlags flags = ImGuiSelectableFlags_SpanAllColumns |
                                           ImGuiSelectableFlags_AllowDoubleClick | ImGuiSelectableFlags_AllowOverlap;
        if (ImGui::Selectable(label, view.selectedRow == row, flags,
                              ImVec2(ImGui::GetWindowWidth(), ImGui::TableGetHeaderRowHeight()))) {
            view.selectedRow = row;
            // The selectable also reports a plain click, so the double click is tested separately.
            // It is only recorded here; ProxyTableView acts on it once the rows are done.
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) result.doubleClickedRow = row;
        }
        ImGui::SetItemAllowOverlap();
        // Without AllowWhenOverlapped the row would stop counting as hovered as soon as the
        // pointer reached one of its marks, and the mark would vanish under it.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenOverlapped)) result.hoveredRow = row;
    }
    const bool hovered = result.hoveredRow == row;
    const ImU32 tint = hovered ? dim : normal;
    // Read once, before the marks can switch the channel, so both the lock and the active mark
    // judge the row by its state at the start of the row.
    const bool channelsNode = IsChannelSelectedNode(channel, node.get());

    if (ImGui::TableSetColumnIndex(1)) {
        if (MarkShown(hovered, n.deleteProtected != 0, counter)) {
            if (MarkButton(counter, 1, tint)) n.deleteProtected = n.deleteProtected != 0 ? 0 : 1;
            if (ImGui::IsItemHovered())
                app.ShowDelayedTooltip(GetText(n.deleteProtected != 0 ? 421 : 420), false, ImGui::GetItemID(), nullptr);
        } else {
            // Stands for the increment MarkButton would have made; the same holds in the next two
            // columns.
            ++counter;
        }
    }
    if (ImGui::TableSetColumnIndex(2)) {
        if (MarkShown(hovered, channel.nodeLock != 0 && channelsNode, counter)) {
            if (MarkButton(counter, 2, tint)) {
                // The command word is also the sort key that SortChannel reads, so choosing a node
                // by hand replaces the key of the last header click.
                GetSettings().SetCommandWord("");
                // A click unlocks only on the row that holds the lock, and the engine gets the
                // channel's own autoSelect mode back. On another row it moves the lock there:
                // nodeLock stays 1, automatic mode stays off and the channel switches to that
                // node.
                if (channel.nodeLock != 0 && channelsNode) {
                    channel.nodeLock = 0;
                    GetEngine()->SetAutoMode(EngineKey(channel), channel.autoSelect);
                } else {
                    channel.nodeLock = 1;
                    GetEngine()->SetAutoMode(EngineKey(channel), 0);
                    SwitchChannelToNode(channel, node, true);
                }
            }
            if (ImGui::IsItemHovered()) app.ShowDelayedTooltip(GetText(418), false, ImGui::GetItemID(), nullptr);
        } else {
            ++counter;
        }
    }
    if (ImGui::TableSetColumnIndex(3)) {
        if (MarkShown(hovered, n.active != 0, counter)) {
            if (MarkButton(counter, 3, tint)) {
                GetSettings().SetCommandWord("");
                // A click on the node the channel already uses switches nothing. While the channel
                // is locked, automatic mode is turned off again before the switch, and the lock
                // then goes with the newly chosen node.
                if (!channelsNode) {
                    if (channel.nodeLock != 0) GetEngine()->SetAutoMode(EngineKey(channel), 0);
                    SwitchChannelToNode(channel, node, false);
                }
            }
            if (ImGui::IsItemHovered()) app.ShowDelayedTooltip(GetText(134), false, ImGui::GetItemID(), nullptr);
        } else {
            ++counter;
        }
    }
    if (ImGui::TableSetColumnIndex(4)) {
        Indent();
        ImGui::TextUnformatted(n.scheme.c_str());
        WideTextTooltip(app, n.scheme);
    }
    if (ImGui::TableSetColumnIndex(5)) {
        Indent();
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2.0f);
        const std::string flagName = n.location.code + ".png";
        ImTextureID flag = app.GetIconTexture(flagName);
        // Without a flag image an empty space of the same size is laid out, so the server texts of
        // all rows start at the same place.
        if (flag != ImTextureID()) ImGui::Image(flag, ImVec2(16.0f, 12.0f));
        else ImGui::Dummy(ImVec2(16.0f, 12.0f));
        ImGui::SameLine(0.0f, 3.0f);
        const std::string shown = ServerCellText(n);
        ImGui::TextUnformatted(shown.c_str());
        // The 19 pixels are the image's 16 and the gap of 3, which share the column with the text.
        if (ImGui::IsItemHovered() && 19.0f + ImGui::CalcTextSize(shown.c_str()).x > ImGui::GetColumnWidth())
            app.ShowDelayedTooltip(shown.c_str(), false, ImGui::GetItemID(), nullptr);
    }
    if (ImGui::TableSetColumnIndex(6)) {
        Indent();
        ImGui::Text("%d", n.port);
        char port[16];
        ImFormatString(port, sizeof(port), "%d", n.port);
        if (ImGui::IsItemHovered() && ImGui::CalcTextSize(port).x > ImGui::GetColumnWidth()) {
            // A port too wide for its column brings up the server, the port and the display name
            // together.
            const std::string all = n.server + " , " + port + " , " + n.displayName;
            app.ShowDelayedTooltip(all.c_str(), false, ImGui::GetItemID(), nullptr);
        }
    }
    if (ImGui::TableSetColumnIndex(7)) {
        Indent();
        // The cell shows the remarks, but a click on this header sorts by the uuid field, as
        // TextField maps it.
        ImGui::TextUnformatted(n.remarks.c_str());
        WideTextTooltip(app, n.remarks);
    }
    if (ImGui::TableSetColumnIndex(8)) {
        Indent();
        const std::string text = EncryptionCellText(n);
        ImGui::TextUnformatted(text.c_str());
        WideTextTooltip(app, text);
    }
    if (ImGui::TableSetColumnIndex(9)) {
        Indent();
        ImGui::TextUnformatted(n.network.c_str());
        WideTextTooltip(app, n.network);
    }
    const float barHeight = ImGui::GetFrameHeight();
    if (ImGui::TableSetColumnIndex(10)) {
        ImGui::PushID(counter++);
        // While the node has progress to show for this column, the bar takes the place of the
        // value and its tooltip. The speed cells and the last column make the same choice.
        if (CellShowsProgress(n, 10)) {
            DrawJobProgress(app, n, operationRuns, barHeight, row, true);
        } else {
            Indent();
            ImGui::TextUnformatted(LatencyCellText(n.latency).c_str());
            LatencyTooltip(app, pane, n, n.latency, counter);
        }
        ImGui::PopID();
    }
    if (ImGui::TableSetColumnIndex(11)) {
        ImGui::PushID(counter++);
        Indent();
        ImGui::TextUnformatted(JitterCellText(n.jitter).c_str());
        LatencyTooltip(app, pane, n, n.jitter, counter);
        ImGui::PopID();
    }
    const float speeds[2] = {n.speedServer.downloadSpeed, n.speedServer.uploadSpeed};
    for (int k = 0; k < 2; ++k) {
        // k = 0 is the download speed in column 12 and k = 1 the upload speed in column 13.
        if (!ImGui::TableSetColumnIndex(12 + k)) continue;
        if (CellShowsProgress(n, 12 + k)) {
            DrawJobProgress(app, n, operationRuns, barHeight, row, true);
        } else if (speeds[k] > 0.0f) {
            ImGui::PushID(counter++);
            Indent();
            // Download shows four decimals and upload three: 3.14159 reads 3.1416 in the first and
            // 3.142 in the second.
            ImGui::Text(k == 0 ? "%.4f" : "%.3f", speeds[k]);
            SpeedTooltip(app, pane, n, speeds[k], counter);
            ImGui::PopID();
        }
    }
    if (ImGui::TableSetColumnIndex(14)) {
        if (CellShowsProgress(n, 14)) {
            DrawJobProgress(app, n, operationRuns, barHeight, row, true);
        } else if (n.globalweb != 0) {
            ImGui::SetCursorPos(ImGui::GetCursorPos() + ImVec2(8.0f, 5.0f));
            ImGui::RenderCheckMark(ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(),
                                   ImGui::GetColorU32(ImGuiCol_Text), ImGui::GetFontSize() - 7.0f);
        }
    }
}

// The hidden-row scan of each view; views are never freed (panes are never erased).
std::unordered_map<const TabView*, HiddenProgressScan>& HiddenScans()
{
    // Handed to AdvanceHiddenProgress by reference, so what a scan stores for a view is still
    // there in the next frame.
    static std::unordered_map<const TabView*, HiddenProgressScan> scans;
    return scans;
}

// The rows the clipper yields, under the channel's mutex: job threads and the engine's event
// callback write node results under it while the cells read them. The rows it passes over
// still advance their download bars while a batch runs.
RowsResult DrawRows(AppWindow& app, TabView& view, Channel& channel, TabPane* pane, std::int32_t& counter,
                    bool paneHovered)
{
    RowsResult result;
    const bool modalOnTop = ImGui::GetTopMostPopupModal() != nullptr;
    const bool pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
                         ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    // A press counts only over this pane and with no modal open, so clicks in other windows leave
    // the selection as it is.
    const bool selecting = pressed && paneHovered && !modalOnTop;
    // Held until the function returns, because ShownList gives the list itself and not a copy.
    std::lock_guard<std::mutex> lock(channel.mutex);
    const NodeList& shown = ShownList(view, channel);
    // Cleared before the rows are drawn; the row under the pointer sets it again below. A press on
    // the empty area under the last row thus leaves nothing selected.
    if (selecting) view.selectedRow = -1;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(shown.size()));
    const float mouseY = ImGui::GetIO().MousePos.y;
    const bool operationRuns = app.IsProgressRunning();
    DrawnRows drawn;
    while (clipper.Step()) {
        // The clipper can yield several ranges in one frame, so all of them are collected for
        // AdvanceHiddenProgress to tell the drawn rows from the others.
        drawn.emplace_back(clipper.DisplayStart, clipper.DisplayEnd);
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            ImGui::TableNextRow(ImGuiTableRowFlags_None, 0.0f);
            ++result.laidOut;
            const float top = ImGui::GetCurrentTable()->RowPosY1;
            // Selects on the press of either button, before the selectable reacts to a release, so
            // a right click has chosen its row by the time the context menu asks for it.
            if (selecting && PointerOnRow(mouseY, top, top + ImGui::TableGetHeaderRowHeight(), TableRowPressSlack))
                view.selectedRow = row;
            const NodePtr& node = shown[static_cast<std::size_t>(row)];
            // A null node still takes up an empty row, which keeps row numbers equal to list
            // positions.
            if (!node) continue;
            DrawRow(app, view, channel, pane, node, row, operationRuns, counter, result);
        }
    }
    AdvanceHiddenProgress(app, shown, drawn, operationRuns, HiddenScans()[&view]);
    return result;
}

}  // namespace

// Returns true only when a key was found and the sort was requested. The direction flags are
// shared between channels: after a first ascending sort by host in one channel, the first click on
// host in another sorts descending.
bool SortByHeader(AppWindow& app, TabPane* pane, const std::string& header, std::int32_t channelId)
{
    // Sorting moves nodes to other rows, so it is refused with a notification while an operation
    // runs.
    if (app.IsProgressRunning()) {
        app.ShowToast(GetText(158), pane);
        return false;
    }
    AppSettings& settings = GetSettings();
    const SortKeyInfo* key = FindSortKeyByHeader(header);
    if (key == nullptr) {
        // A header without a sort key is still stored as the command word, but nothing is sorted.
        settings.SetCommandWord(header);
        return false;
    }
    // Must come before the sort, since SortChannel takes its key from the command word and not
    // from an argument.
    settings.SetCommandWord(key->key);
    // A reference, so that the inversion below reaches the shared array. The sort gets the old
    // value: false sorts ascending and leaves true behind.
    bool& flag = SortDirectionFlags[key->flag];
    if (key->kind == SortKind::Numeric) SortNodesNumeric(flag, channelId);
    else SortNodesText(flag, channelId);
    flag = !flag;
    return true;
}

// Depends on its arguments alone. A shortcut replaces the command passed in, and paste wins if
// both keys are down. Copy needs a selected row, while paste needs only that no modal is open.
std::int32_t TableHotkeyCommand(const TableKeys& keys, std::int32_t command)
{
    if (!keys.paneFocused || keys.textInputActive || !keys.ctrlOrAlt) return command;
    if (keys.copyPressed && keys.rowSelected) command = 86;
    if (keys.pastePressed && !keys.modalOnTop) command = 71;
    return command;
}

bool StopTestsOnEscape(AppWindow& app, bool textInputActive, bool popupOpen)
{
    // False tells the caller that nothing was stopped, because a text box or a pop-up has first
    // claim on the key. The key press itself is not tested here.
    if (textInputActive || popupOpen) return false;
    GetSettings().FinishedTestCount.store(kBatchStopValue);
    // Stopping covers the batch count, the queued jobs, the progress display and the engine's
    // tests and crawler; the calls are made whether or not each of them is running.
    GetJobQueue().RequestJobAbort();
    app.FinishAllProgress();
    GetEngine()->TestStop();
    GetEngine()->CrawlerStop();
    return true;
}

void ProxyTableView(TabView* view, AppWindow& app, std::int32_t& counter, TabPane* pane, bool handedOn)
{
    if (pane == nullptr) return;
    // The shared pointer keeps the channel alive for the whole frame, even if it leaves the
    // manager meanwhile.
    ChannelPtr channel = FindChannel(pane->ChannelId);
    if (!channel || pane->Kind == 1) return;
    if (view != nullptr) {
        std::lock_guard<std::mutex> lock(channel->mutex);
        // Done before the tool bar and the rows, so that neither works with nodes the channel no
        // longer has.
        DropNodesTheChannelLeft(*view, *channel);
    }
    // The tool bar's result is its address box's, never a table command: 0 (its edit menu
    // acted) keeps the table's menu and shortcuts out of this frame.
    std::int32_t command = -1;
    if (pane->Kind != 4 && view != nullptr) command = MainToolbar(*view, app, counter, pane, channel, handedOn);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 8.0f);
    if (pane->Kind == 4 || view == nullptr) {
        ImGui::TextUnformatted(pane->Title.c_str());
        return;
    }

    // The status bar is drawn with the pane's own style, once the table's is popped: the table
    // ends at the bar's top, measured with that style.
    const float barTop = StatusBarTop(ImGui::GetWindowHeight(), ImGui::GetFrameHeight(), GetSettings().FontSize);
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 16.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    // Saved here and put back after the table, so a change made to the button colour while the
    // table is drawn does not reach the footer.
    const ImVec4 buttonColour = ImGui::GetStyle().Colors[ImGuiCol_Button];
    ImGui::Dummy(ImVec2(1.0f, 0.0f));
    // The pane's own windows (the table's scrolling region among them), not its pop-ups: a
    // click on the context menu's item belongs to the menu, never to the row under the item.
    const bool paneHovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_NoPopupHierarchy);
    const bool paneFocused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    const float windowWidth = ImGui::GetWindowWidth();
    // The crawler panes and the status bar take the bottom of the pane.
    const bool crawlShown = view->crawlPanes != 0;
    const float lower = crawlShown ? static_cast<float>(LowerPaneHeight) : 0.0f;
    // With a window 800 high, the cursor at 60 and a lower pane of 200, the table gets 800 - (60 +
    // 24 + 200) = 516. Without the crawler panes it reaches down to the status bar: a bar top of
    // 770 gives 710.
    const float height = crawlShown ? ImGui::GetWindowHeight() - (ImGui::GetCursorPosY() + 24.0f + lower)
                                    : barTop - ImGui::GetCursorPosY();
    ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable | ImGuiTableFlags_Hideable |
                            ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_BordersOuterH |
                            ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_BordersOuterV | ImGuiTableFlags_ScrollX |
                            ImGuiTableFlags_ScrollY | ImGuiTableFlags_SortTristate;
    // While an operation runs the library's headers do not sort either, in step with the refusal
    // in SortByHeader.
    if (!app.IsProgressRunning()) flags |= ImGuiTableFlags_Sortable;
    if (ImGui::BeginTable("proxytable", 15, flags, ImVec2(0.0f, height))) {
        ImGui::GetCurrentTable()->DisableDefaultContextMenu = true;
        for (const ColumnSpec& column : kColumns)
            ImGui::TableSetupColumn(column.text != 0 ? GetText(column.text) : column.name, column.flags,
                                    column.share * windowWidth);
        // Keeps the first column and the header row in place while the rest scrolls; it has to be
        // set before the first row begins.
        ImGui::TableSetupScrollFreeze(1, 1);
        DrawHeaderRow(app, *view, pane, channel->id);
        const RowsResult rows = DrawRows(app, *view, *channel, pane, counter, paneHovered);

        // A command from the tool bar, 0 included, skips the menu, the double click and the
        // shortcuts of this frame.
        if (command < 0) {
            bool rowSelected = false;
            {
                // The mutex is held only for this lookup, so the menu below is drawn without it.
                std::lock_guard<std::mutex> lock(channel->mutex);
                rowSelected = NodeAtRow(ShownList(*view, *channel), view->selectedRow) != nullptr;
            }
            command = app.ShowProxyTableMenu(counter, channel.get(), rows.laidOut > 0 ? 512 : 8,
                                             ImGui::GetCurrentTable(), rowSelected);
            // The menu's 0 becomes -1, so a 0 that reaches ExecuteTableCommand can only have come
            // from the tool bar.
            if (command == 0) command = -1;
            if (rows.doubleClickedRow >= 0) {
                std::lock_guard<std::mutex> lock(channel->mutex);
                // DrawRows has released the mutex since it noted the row, so the node is looked up
                // again; the command is set only if there still is one.
                NodePtr node = NodeAtRow(ShownList(*view, *channel), rows.doubleClickedRow);
                if (node && !IsChannelSelectedNode(*channel, node.get())) SwitchChannelToNode(*channel, node, false);
                // Replaces whatever the menu returned, and a shortcut pressed in the same frame
                // can still replace it in turn.
                if (node) command = 96;
            }
            const ImGuiIO& io = ImGui::GetIO();
            TableKeys keys;
            keys.paneFocused = paneFocused;
            keys.textInputActive = io.WantTextInput;
            keys.modalOnTop = ImGui::GetTopMostPopupModal() != nullptr;
            keys.rowSelected = rowSelected;
            keys.ctrlOrAlt = io.KeyCtrl || io.KeyAlt;
            // The true lets a held key repeat, for copy as well as for paste.
            keys.copyPressed = ImGui::IsKeyPressed(ImGuiKey_C, true);
            keys.pastePressed = ImGui::IsKeyPressed(ImGuiKey_V, true);
            command = TableHotkeyCommand(keys, command);
        }
        // Runs inside the table, with the channel's mutex released, and is called even when the
        // command is -1.
        ExecuteTableCommand(app, *view, channel, pane, command, counter);
        ImGui::EndTable();
    }
    ImGui::GetStyle().Colors[ImGuiCol_Button] = buttonColour;
    ImGui::Spacing();
    ImGui::Spacing();
    ImGui::PopStyleVar(3);
    bool shownListEmpty = false;
    {
        // Looked up again after the command, which may have changed the list that was drawn above.
        std::lock_guard<std::mutex> lock(channel->mutex);
        shownListEmpty = ShownList(*view, *channel).empty();
    }
    // Read after the table's command: a pasted web address arms the auto-close there.
    CrawlerPaneFlags crawl{view->crawlPanes != 0, view->crawlAutoClose != 0};
    DrawChannelFooter(app, pane, *channel, crawl, counter, shownListEmpty);
    // The footer works on the local flags, and writing them back makes its changes count from the
    // next frame's table height on.
    view->crawlPanes = crawl.shown ? 1 : 0;
    view->crawlAutoClose = crawl.autoClose ? 1 : 0;
}
