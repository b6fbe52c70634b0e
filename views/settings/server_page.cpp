/*
 * Shows the list of speed servers and carries out its adding, editing, sorting, checking and
 * deleting. The list and its records are shared with worker threads and guarded by the settings'
 * list lock, which is held for short copies and writes and released before the engine is called.
 * In a frame the page copies the list of shared pointers, draws rows from it, and applies the
 * chosen menu command after the table has ended. The engine keeps servers by URL, so erasing a
 * record or changing its download URL also tells the engine to forget the old one.
 */
#include "views/settings/server_page.h"

#include <algorithm>
#include <mutex>

#include "common/language_table.h"
#include "common/location_names.h"
#include "common/worker_threads.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "engine/ip_info.h"
#include "engine/job_queue.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "views/settings/list_page_frame.h"

namespace {

// These codes travel from the row menu through the drawing code to ApplyServerMenuChoice. They are
// positive because zero stands for no choice.
constexpr std::int32_t CheckOneCode = 96;
constexpr std::int32_t CheckAllCode = 9;
constexpr std::int32_t DeleteCode = 87;
constexpr std::int32_t ImportCode = 91;
constexpr std::int32_t ExportCode = 90;
constexpr std::int32_t CopyCode = 86;
constexpr std::int32_t ResetCode = 44;
constexpr std::int32_t ClearCode = 92;

constexpr int ColumnCount = 7;
// Shares of the table width, used as stretch weights, so their ratios count and not their sum.
// They add up to 0.96, and column 4 therefore gets 0.4 / 0.96, about 42 percent of the width the
// columns share.
constexpr float ColumnFactors[ColumnCount] = {0.03f, 0.05f, 0.05f, 0.25f, 0.4f, 0.1f, 0.08f};

using ServerPtr = std::shared_ptr<SpeedServer>;

// What one row shows, copied under the list's lock.
struct RowCopy {
    std::string url, url2, distance, code, place;
    std::uint8_t selected = 0;
    std::int32_t stop = 0;
};

// The caller must hold the list lock. It is not taken here because std::mutex is not recursive and
// DrawRow already holds it.
RowCopy CopyRow(const SpeedServer& server)
{
    RowCopy row;
    row.url = server.url;
    row.url2 = server.url2;
    row.distance = server.distance;
    const LocationInfo& place = server.location;
    row.code = place.code;
    // The separating spaces stay even when a part is empty, so a missing region leaves two spaces
    // between country and city.
    row.place = place.country + " " + place.region + " " + place.city + " " + place.ip + " " + place.sponsor;
    row.selected = server.selected;
    row.stop = server.stop;
    return row;
}

// The list's record at `index`; none outside the list.
ServerPtr ServerAt(std::int32_t index)
{
    AppSettings& settings = GetSettings();
    std::lock_guard<std::mutex> lock(settings.listLock);
    // The range test and the access share one lock, since another thread may change the list in
    // between. The returned shared pointer keeps the record alive after the lock is released, even
    // if it leaves the list.
    if (index < 0 || static_cast<std::size_t>(index) >= settings.speedServers.size()) return nullptr;
    return settings.speedServers[static_cast<std::size_t>(index)];
}

// Empties the list and tells the library to forget every server, first entry first.
void ClearServers()
{
    AppSettings& settings = GetSettings();
    std::vector<std::string> urls;
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        // The URLs are copied before the list is emptied, because the engine is told about them
        // after the lock is released.
        for (const ServerPtr& server : settings.speedServers) urls.push_back(server ? server->url : std::string());
        settings.speedServers.clear();
    }
    EngineBinding* engine = GetEngine();
    // Without an engine the visible list is still emptied.
    if (engine == nullptr) return;
    for (const std::string& url : urls) engine->DeleteServer(url);
}

// A server erased while its download URL is being edited: the library also forgets the URL it
// had when the edit began (the field's end, which would tell it, never comes for this record).
void ForgetEditOrigin(ServerPageState& page, const ServerPtr& erased, EngineBinding* engine)
{
    const ServerPtr edited = page.editRecord.lock();
    // A null `erased` means that the whole list went, so it matches whichever record was being
    // edited. When a different single record was erased, the edit goes on untouched.
    if (!edited || (erased && erased != edited)) return;
    if (engine != nullptr && !page.editOrigin.empty()) engine->DeleteServer(page.editOrigin);
    page.editRecord.reset();
    page.editOrigin.clear();
}

void AddServer(ServerPageState& page)
{
    // Text that gives no record adds nothing, but the input field is emptied either way. A new
    // record appears in the list at once, and its location and distance follow from the worker.
    if (ServerPtr server = NewSpeedServer(page.addText)) {
        AppSettings& settings = GetSettings();
        {
            std::lock_guard<std::mutex> lock(settings.listLock);
            settings.speedServers.push_back(server);
        }
        // The lambda holds its own shared pointer, so the record outlives a deletion made while
        // the lookup is still running.
        StartWorker("server location", [server] { RefreshSpeedServer(server); });
    }
    page.addText[0] = '\0';
}

void SortByColumn(ServerPageState& page, int column)
{
    const std::string key = SpeedServerSortKey(column);
    AppSettings& settings = GetSettings();
    settings.SetCommandWord(key);
    // Points at the remembered direction for this key. The list is sorted with it and then it is
    // flipped, so a second click on the same header reverses the order. A key without a direction
    // leaves the list as it was.
    bool* descending = page.directions.Of(key);
    if (descending == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        SortSpeedServers(settings.speedServers, *descending, key);
    }
    *descending = !*descending;
}

// A URL cell: edited on a copy, written back under the lock when the rule keeps the edit. The
// download URL's first value of an edit is remembered so the library can forget it at the end.
void UrlCell(std::int32_t& counter, ServerPageState& page, const ServerPtr& server, std::string copy, bool download)
{
    const bool changed = ListPageUrlField(counter, server.get(), download ? "###down" : "###up", copy);
    if (changed) {
        AppSettings& settings = GetSettings();
        std::lock_guard<std::mutex> lock(settings.listLock);
        std::string& stored = download ? server->url : server->url2;
        if (ShouldReplaceServerUrl(copy, stored)) {
            // The origin is taken at the first accepted change and kept through later ones: typing
            // from "a" to "ab" to "abc" leaves "a" as the origin. It must be read before the
            // stored URL is overwritten below.
            if (download && page.editRecord.lock() != server) {
                page.editRecord = server;
                page.editOrigin = stored;
            }
            stored = copy;
        }
    }
    if (download && ImGui::IsItemDeactivated() && page.editRecord.lock() == server) {
        std::string now;
        {
            AppSettings& settings = GetSettings();
            std::lock_guard<std::mutex> lock(settings.listLock);
            // The stored URL is read again because the last typed text may have been turned down
            // and so differ from the cell's copy.
            now = server->url;
        }
        EngineBinding* engine = GetEngine();
        // If the user typed the original URL back, it is still in use and the engine keeps it.
        if (engine != nullptr && now != page.editOrigin && !page.editOrigin.empty()) engine->DeleteServer(page.editOrigin);
        page.editRecord.reset();
        page.editOrigin.clear();
    }
}

// `extra` is the width the cell has already used before the text: 18 in the location cell, for the
// 16 wide icon and the 2 added here.
void TextCell(AppWindow& app, std::int32_t& counter, const std::string& text, float extra)
{
    ImGui::PushID(counter++);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 2.0f);
    ImGui::TextUnformatted(text.c_str());
    // The tooltip appears when the text does not fit: with 18 used and a text 190 wide, 208
    // exceeds a column of 200.
    if (ImGui::IsItemHovered() && extra + ImGui::CalcTextSize(text.c_str()).x > ImGui::GetColumnWidth())
        app.ShowDelayedTooltip(text.c_str(), false, ImGui::GetItemID(), nullptr);
    ImGui::PopID();
}

// One row; answers the code chosen in the row's extended edit menu, 0 none.
std::int32_t DrawRow(AppWindow& app, std::int32_t& counter, ServerPageState& page, const ServerPtr& server, int index,
                     std::uint32_t now, const std::int32_t* codes)
{
    AppSettings& settings = GetSettings();
    RowCopy row;
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        // One locked copy gives the row consistent values, and the lock is free again while the
        // widgets are drawn.
        row = CopyRow(*server);
    }
    std::int32_t choice = 0;
    // TableSetColumnIndex answers false for a column that is not visible, which skips the work for
    // its cell.
    if (ImGui::TableSetColumnIndex(0)) {
        const std::string number = std::to_string(index + 1);
        const float room = ImGui::GetColumnWidth() - ImGui::CalcTextSize(number.c_str()).x;
        if (room > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room / 2.0f);
        ImGui::TextUnformatted(number.c_str());
    }
    if (ImGui::TableSetColumnIndex(1)) {
        const std::string label = "##QY" + std::to_string(index);
        bool on = row.selected != 0;
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, ImGui::GetStyle().Colors[ImGuiCol_FrameBg]);
        if (ImGui::Checkbox(label.c_str(), &on)) {
            std::lock_guard<std::mutex> lock(settings.listLock);
            server->selected = on ? 1 : 0;
        }
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        if (ImGui::IsItemHovered()) app.ShowDelayedTooltip(GetText(134), false, ImGui::GetItemID(), nullptr);
    }
    if (ImGui::TableSetColumnIndex(2)) TextCell(app, counter, row.distance, 0.0f);
    if (ImGui::TableSetColumnIndex(3)) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (!row.code.empty()) app.DrawIconImage(ImVec2(at.x, at.y + 2.0f), (row.code + ".png").c_str(), ImVec2(16.0f, 12.0f), ImTextureID(), 1.0f);
        // The indent applies with or without an icon, so that the location texts line up.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 16.0f);
        TextCell(app, counter, row.place, 18.0f);
    }
    // Column 4 edits the download URL and column 5 the other one. Both offer the same menu, and a
    // cell without a choice does not overwrite one made in the other.
    for (int column = 4; column <= 5; ++column) {
        if (!ImGui::TableSetColumnIndex(column)) continue;
        UrlCell(counter, page, server, column == 4 ? row.url : row.url2, column == 4);
        if (page.extendedMenu) {
            const std::vector<const char*> items = MenuTextPointers(page.menuTexts);
            const std::int32_t code = app.ShowEditMenu(nullptr, 0, items.data(), codes, 5);
            if (code > 0) choice = code;
        }
    }
    if (ImGui::TableSetColumnIndex(6)) {
        bool drawn;
        {
            std::lock_guard<std::mutex> lock(settings.listLock);
            drawn = ListPageRowBar(page.bars, server.get(), server->shownProgress, server->checkProgress, now);
        }
        // A bar takes precedence; the stop text fills the cell only when no bar was drawn.
        if (!drawn && (row.stop == 1 || row.stop == 2)) ImGui::TextUnformatted(GetText(row.stop == 1 ? 352 : 353));
    }
    return choice;
}

}  // namespace

ServerPageState& GetServerPageState()
{
    static ServerPageState state;
    return state;
}

void ServerMenuCodes(bool rowSelected, std::int32_t (&codes)[ServerMenuCount])
{
    // The order must match the menu texts set up in SpeedServerListPage, because an item's text
    // and code are paired by position.
    const std::int32_t all[ServerMenuCount] = {CheckOneCode, CheckAllCode, DeleteCode, ImportCode,
                                               ExportCode,   CopyCode,     ResetCode,  ClearCode};
    for (int i = 0; i < ServerMenuCount; ++i) codes[i] = all[i];
    // Checking one server, deleting and copying need a row. Without one the codes become 0, 9, 0,
    // 91, 90, 0, 44, 92.
    if (!rowSelected) codes[0] = codes[2] = codes[5] = 0;
}

void ApplyServerMenuChoice(AppWindow&, std::int32_t code)
{
    ServerPageState& page = GetServerPageState();
    AppSettings& settings = GetSettings();
    EngineBinding* engine = GetEngine();
    switch (code) {
    case CheckOneCode: {
        const std::int32_t index = page.selected;
        ServerPtr server = ServerAt(index);
        if (!server) break;
        std::string url;
        {
            std::lock_guard<std::mutex> lock(settings.listLock);
            // The progress is reset before the check starts, so that this reset cannot overwrite
            // values reported by the running check.
            server->stop = 0;
            server->checkProgress = 0.01f;
            server->shownProgress = 0.01f;
            url = server->url;
        }
        if (engine != nullptr) engine->CheckSpeedsite(OnCoreEvent, url, std::string(), std::string(), index, 0);
        page.selected = -1;
        break;
    }
    // The three list-wide commands are only queued here; the shell's job queue carries them out.
    case CheckAllCode: GetShellJobQueue().EnqueueJob(28, "", "0", -1, 0, 0, ""); break;
    case ImportCode: GetShellJobQueue().EnqueueJob(26, "", "0", -1, 0, 0, ""); break;
    case ExportCode: GetShellJobQueue().EnqueueJob(25, "", "0", -1, 0, 0, ""); break;
    case DeleteCode: {
        std::string url;
        ServerPtr erased;
        {
            std::lock_guard<std::mutex> lock(settings.listLock);
            // The selection is checked against the list under the same lock as the erase, so the
            // position cannot go out of range in between.
            const std::int32_t index = page.selected;
            if (index >= 0 && static_cast<std::size_t>(index) < settings.speedServers.size()) {
                erased = settings.speedServers[static_cast<std::size_t>(index)];
                url = erased ? erased->url : std::string();
                settings.speedServers.erase(settings.speedServers.begin() + index);
            }
        }
        if (erased && engine != nullptr) engine->DeleteServer(url);
        // A null record must not be passed on, because ForgetEditOrigin would take it to mean the
        // whole list.
        if (erased) ForgetEditOrigin(page, erased, engine);
        // The records behind the erased one move up, so the old position would now name another
        // server.
        page.selected = -1;
        // A later record may take an erased one's address: no watch of it may outlive it.
        page.bars.clear();
        break;
    }
    case CopyCode:
        if (ServerPtr server = ServerAt(page.selected)) {
            std::string text;
            {
                std::lock_guard<std::mutex> lock(settings.listLock);
                // The text is built under the lock, and the clipboard is set after it is released.
                text = SpeedServerCopyText(*server);
            }
            ImGui::SetClipboardText(text.c_str());
        }
        break;
    case ResetCode:
        // The old servers are forgotten before the new list is requested, so that these deletions
        // cannot hit entries the download brings in.
        ClearServers();
        ForgetEditOrigin(page, nullptr, engine);
        page.bars.clear();
        if (engine != nullptr) engine->Redownload(OnCoreEvent, 0, std::string());
        break;
    case ClearCode:
        ClearServers();
        ForgetEditOrigin(page, nullptr, engine);
        page.bars.clear();
        page.selected = -1;
        break;
    default: break;
    }
}

// AddServer runs this on a worker thread. It copies what it needs under the lock, does the lookups
// without it, and locks again to store the results, so a slow lookup does not hold up the drawing.
void RefreshSpeedServer(std::shared_ptr<SpeedServer> server)
{
    if (!server) return;
    AppSettings& settings = GetSettings();
    std::string url;
    LocationInfo location;
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        url = server->url;
        location = server->location;
    }
    EngineBinding* engine = GetEngine();
    if (engine == nullptr) return;
    // This has to come before the distance, which is computed from the address held in `location`.
    ParseIpInfo(engine->GetHostIPInfo(url), location);
    const std::string distance = std::to_string(engine->GetIPDistance(location.ip, std::string()));
    if (location.code.size() == 2) TranslateLocationNames(location, settings.language);
    // Location and distance are stored under one lock, so a row does not show the new value of one
    // beside the old value of the other.
    std::lock_guard<std::mutex> lock(settings.listLock);
    server->location = location;
    server->distance = distance;
}

void SpeedServerListPage(AppWindow& app, float x, float, std::int32_t& counter, TabPane* pane, std::int32_t)
{
    ServerPageState& page = GetServerPageState();
    AppSettings& settings = GetSettings();
    ImGui::SetCursorPosX(x);
    ImGui::BeginChild("BeginPos", ImVec2(0.0f, ImGui::GetWindowHeight() - 5.0f), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoScrollbar);
    const float childWidth = ImGui::GetWindowWidth();
    // Leaves 400 for the controls beside the field: a width of 1000 gives a box of 600, and a
    // width of 300 falls back to 10.
    const float boxWidth = std::max(10.0f, childWidth - 400.0f);
    if (ListPageAddRow(app, counter, GetText(13), "##SubItemURLinput2", page.addText, boxWidth, 60.0f)) AddServer(page);

    ImGui::SameLine(boxWidth + 180.0f);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 3.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(5.0f, 0.0f));
    ImGui::PushID(counter++);
    bool autoUpdate = settings.AutoUpdateSpeedSite != 0;
    if (ImGui::Checkbox(GetText(104), &autoUpdate)) settings.AutoUpdateSpeedSite = autoUpdate ? 1 : 0;
    if (ImGui::IsItemHovered()) app.ShowDelayedTooltip(GetText(178), false, ImGui::GetItemID(), nullptr);
    ImGui::PopID();
    ImGui::PopStyleVar(2);

    ImGui::Spacing();
    ImGui::Spacing();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(1.0f, 1.0f));
    // Taken while the page's child window is current, because a scrolling table makes its own
    // inner window the current one.
    const ImVec2 areaMin = ImGui::GetWindowPos();
    const ImVec2 areaMax = areaMin + ImGui::GetWindowSize();
    const float tableWidth = childWidth - 4.0f;
    const ImVec2 tableSize(tableWidth, ImGui::GetWindowHeight() - ImGui::GetCursorPosY() - 1.0f);
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_Sortable | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollX |
                                      ImGuiTableFlags_ScrollY;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1.0f, 1.0f));
    if (ImGui::BeginTable("SubItemtable", ColumnCount, flags, tableSize)) {
        // Filled once and kept in the page state, so the menu's text pointers have something
        // lasting to point into.
        if (page.menuTexts.empty())
            for (int text : {208, 209, 222, 228, 229, 246, 233, 223}) page.menuTexts.push_back(GetText(text));
        const char* names[ColumnCount] = {"ID", "", GetText(337), GetText(318), GetText(335), GetText(336), ""};
        ImGui::TableSetupScrollFreeze(1, 1);
        for (int column = 0; column < ColumnCount; ++column) {
            ImGuiTableColumnFlags columnFlags = ImGuiTableColumnFlags_WidthStretch;
            if (column == 0) columnFlags |= ImGuiTableColumnFlags_NoSort | ImGuiTableColumnFlags_NoHide;
            if (column == 1 || column == 6) columnFlags |= ImGuiTableColumnFlags_NoSort;
            ImGui::TableSetupColumn(names[column], columnFlags, tableWidth * ColumnFactors[column]);
        }
        bool selectAllChanged = false;
        const int clicked = ListPageHeaderRow(app, counter, names, ColumnCount, 1, page.selectAll, selectAllChanged);
        if (selectAllChanged) {
            std::lock_guard<std::mutex> lock(settings.listLock);
            for (const ServerPtr& server : settings.speedServers)
                if (server) server->selected = page.selectAll ? 1 : 0;
        }
        // Columns 0 and 1 do not sort. Sorting comes before the list is copied below, so this
        // frame already shows the new order.
        if (clicked >= 2) SortByColumn(page, clicked);

        std::vector<ServerPtr> servers;
        {
            std::lock_guard<std::mutex> lock(settings.listLock);
            // Copying the vector copies shared pointers, not records. Rows can then be drawn
            // without holding the lock throughout, and a record removed meanwhile stays valid
            // until the frame is done.
            servers = settings.speedServers;
        }
        std::int32_t codes[ServerMenuCount];
        const std::int32_t choice = ListPageRows(
            app, static_cast<int>(servers.size()), page.selected, page.extendedMenu, page.menuTexts, codes,
            [&codes](bool rowSelected) { ServerMenuCodes(rowSelected, codes); },
            [&](int i, std::uint32_t now) -> std::int32_t {
                const ServerPtr& server = servers[static_cast<std::size_t>(i)];
                // An empty entry draws no cells but keeps its place, so that row numbers still
                // match positions in the list.
                return server ? DrawRow(app, counter, page, server, i, now, codes) : 0;
            });
        ImGui::EndTable();
        // Applied after the table has ended, because a command may erase records or empty the list
        // the rows were drawn from.
        if (choice != 0) ApplyServerMenuChoice(app, choice);
    }
    ImGui::PopStyleVar();
    if (pane != nullptr) app.DrawProgress(areaMin, areaMax, *pane);
    ImGui::PopStyleVar();
    ImGui::EndChild();
}
