/*
 * Draws the proxy table's right-click menu anew each frame and hands back the command code of
 * whatever was chosen. DrawProxyTableMenu wraps DrawMenu, which decides whether the menu opens,
 * stays or times out, places it, then walks the entry table and draws the rows that fit the list.
 * A MenuFrame carries one frame's clock, pointer and result through the row drawers, while the
 * static TableMenuState keeps open flags, ticks and rectangles between frames. The rectangles
 * measured in one frame serve the pointer tests of later ones, so the order of measuring and
 * drawing matters.
 */
#include "shell/table_menu.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <mutex>

#include "common/language_table.h"
#include "common/strings.h"
#include "engine/channel.h"
#include "engine/deployment_settings.h"
#include "engine/speed_server.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/edit_menus.h"
#include "shell/shell_clock.h"

namespace {

constexpr std::uint32_t MenuLifeMs = 5000;      // without a right click or a pointer visit
constexpr std::uint32_t SubmenuLingerMs = 3000;  // a submenu the pointer left stays this long
// Not in the entry table: only a click in the sites submenu yields this code, after the address
// has been stored.
constexpr std::int32_t SiteTestCode = 105;

TableMenuEntry Item(int text, char key, std::int32_t code, int tooltip, bool listOnly, bool needsRow,
                    bool needsTwoNodes = false)
{
    TableMenuEntry entry;
    entry.text = text;
    entry.key = key;
    entry.code = code;
    entry.tooltip = tooltip;
    entry.listOnly = listOnly;
    entry.needsRow = needsRow;
    entry.needsTwoNodes = needsTwoNodes;
    return entry;
}

// Builds the rows that are not plain items. Their code stays -1 and their key '\0', so neither can
// choose a command.
TableMenuEntry Row(TableMenuRow kind, int text, bool listOnly)
{
    TableMenuEntry entry;
    entry.kind = kind;
    entry.text = text;
    entry.listOnly = listOnly;
    return entry;
}

// Program-wide, one for all tables (UI thread only).
struct TableMenuState {
    bool started = false;
    bool menuOpen = false;
    // Tick of the last right click, pointer visit or frame with a shown submenu. Ages are taken by
    // unsigned subtraction, which stays right when the tick counter wraps.
    std::uint32_t menuTick = 0;
    ImRect menuRect;
    struct Submenu {
        // Set at the first drawing and kept when the menu closes, so rect and tick carry over to
        // the next opening.
        bool seen = false;
        bool open = true;  // shows its entries
        std::uint32_t tick = 0;
        ImRect rect;
    } sites, servers;
};

TableMenuState& State()
{
    static TableMenuState state;
    return state;
}

// ImGui builds the item's ID from the part starting at "###", so the ID does not depend on the
// translated label. Index 3 gives "###menuitem3". The index counts drawn items, so hiding a row
// shifts the IDs of those below it.
std::string MenuLabel(const std::string& label, int index)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "###menuitem%d", index);
    return "     " + label + buffer;
}

struct MenuFrame {
    AppWindowBase& window;
    std::uint32_t now;
    ImVec2 mouse;
    int index = 0;  // running item index, submenu headers included
    // A later row overwrites an earlier one's choice in the same frame; -1 means nothing was
    // chosen.
    std::int32_t result = -1;
};

// Steps shared by both submenus: keeps the menu alive while the pointer is on it, flips the
// shown entries on a click outside the submenu, and closes a submenu left alone. True when the
// entries are to be drawn.
bool SubmenuShowsEntries(TableMenuState& state, TableMenuState::Submenu& submenu, const MenuFrame& frame)
{
    // The submenu's own rectangle is not known before it has been drawn once. The parent menu's
    // stands in for it, so that the click on the header that opens the submenu does not count as a
    // click outside and hide the entries.
    if (!submenu.seen) {
        submenu.seen = true;
        submenu.tick = frame.now;
        submenu.rect = state.menuRect;
    }
    const bool leftClick = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    if (leftClick && !submenu.rect.Contains(frame.mouse)) {
        submenu.open = !submenu.open;
        submenu.tick = frame.now;
    }
    const bool visited = submenu.rect.Contains(frame.mouse) || state.menuRect.Contains(frame.mouse);
    // Only a pointer inside the submenu renews its tick; resting on the parent menu keeps the
    // entries shown without renewing it. If the pointer left at tick 1000 and touches neither,
    // they are drawn up to tick 3999.
    if (submenu.open && (leftClick || visited || frame.now - submenu.tick < SubmenuLingerMs)) {
        if (submenu.rect.Contains(frame.mouse)) submenu.tick = frame.now;
        // A shown submenu also holds off the parent's 5 s limit, which would otherwise run out
        // while the pointer is in the submenu's window.
        state.menuTick = frame.now;
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        return true;
    }
    if (frame.now - submenu.tick >= SubmenuLingerMs) ImGui::CloseCurrentPopup();
    return false;
}

// Must run before BeginMenu, since inside a submenu the current window is the submenu's. Only the
// two submenu rows call this, and the servers row is the one shown in every list state: without
// it, resting the pointer on an empty list's menu would not extend its life.
void RefreshMenuRect(TableMenuState& state, const MenuFrame& frame)
{
    state.menuRect = ImGui::GetCurrentWindow()->Rect();
    if (state.menuRect.Contains(frame.mouse)) state.menuTick = frame.now;
}

void DrawSitesMenu(TableMenuState& state, MenuFrame& frame)
{
    RefreshMenuRect(state, frame);
    if (ImGui::BeginMenu(MenuLabel(GetText(452), frame.index++).c_str(), true)) {
        if (SubmenuShowsEntries(state, state.sites, frame)) {
            const std::vector<std::string> sites = TableMenuSites(GetSettings().specificsites);
            for (std::size_t i = 0; i < sites.size(); ++i) {
                // Separate ID scopes keep two identical site entries from sharing one ImGui ID.
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::MenuItem(("  " + sites[i]).c_str())) {
                    // The address is stored before the code is returned, so it is in place when
                    // the table view acts on the code.
                    GetSettings().SetCommandWord(
                        TableMenuSiteAddress(sites[i], GetDeploymentSettings().chatServiceUrl));
                    frame.result = SiteTestCode;
                }
                ImGui::PopID();
            }
            // Measured while the submenu is still the current window; the next frame's pointer and
            // click tests use it.
            state.sites.rect = ImGui::GetCurrentWindow()->Rect();
        }
        ImGui::EndMenu();
    }
}

void DrawServersMenu(TableMenuState& state, MenuFrame& frame)
{
    RefreshMenuRect(state, frame);
    if (ImGui::BeginMenu(MenuLabel(GetText(219), frame.index++).c_str(), true)) {
        if (SubmenuShowsEntries(state, state.servers, frame)) {
            // The start-up loader may replace the list meanwhile: the shared pointers keep this
            // frame's servers alive.
            std::vector<std::shared_ptr<SpeedServer>> servers;
            {
                // The lock covers only the copying of the pointers. The flags changed below belong
                // to the shared servers, so the edits reach the settings' list as well.
                AppSettings& settings = GetSettings();
                std::lock_guard<std::mutex> lock(settings.listLock);
                servers = settings.speedServers;
            }
            // A check mark toggles a server; the menu stays for the next one.
            ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true);
            for (std::size_t i = 1; i < servers.size(); ++i) {
                if (!servers[i]) continue;
                ClearServerUnlessChosen(servers, i);
                SpeedServer& server = *servers[i];
                // Taken before the item is drawn, because drawing moves the cursor on. The icon
                // goes over the blanks at the start of the label, from 8 to 24 units right of this
                // position.
                const ImVec2 pos = ImGui::GetCursorScreenPos();
                const std::string label = "        " + server.location.country + " " + server.location.city + " " +
                                          server.location.ip;
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::MenuItem(label.c_str(), nullptr, server.selected != 0)) ToggleSpeedServer(servers, i);
                ImGui::PopID();
                if (server.location.code.size() == 2)
                    frame.window.DrawIconImage(ImVec2(pos.x + 8.0f, pos.y), (server.location.code + ".png").c_str(),
                                               ImVec2(16.0f, 12.0f), ImTextureID(), 1.0f);
            }
            ImGui::PopItemFlag();
            state.servers.rect = ImGui::GetCurrentWindow()->Rect();
        }
        ImGui::EndMenu();
    }
    // A click outside may have hidden the entries; once the header is no longer hovered they are
    // set to show again for the next visit.
    if (!ImGui::IsItemHovered()) state.servers.open = true;
}

void DrawMenuItem(const TableMenuEntry& entry, bool rowSelected, bool keysLive, MenuFrame& frame)
{
    std::string label, shortcut;
    // A text that cannot be split leaves the item out, its key included, and uses up no index.
    if (!SplitMenuText(GetText(entry.text), label, shortcut)) return;
    const bool enabled = IsTableMenuEntryEnabled(entry, rowSelected);
    if (ImGui::MenuItem(MenuLabel(label, frame.index++).c_str(), shortcut.c_str(), false, enabled))
        frame.result = entry.code;
    // The key works for an item shown disabled too: the view refuses what it cannot do.
    if (keysLive && ImGui::IsKeyPressed(MenuLetterKey(entry.key), true)) frame.result = entry.code;
    // ImGui reports a disabled item as not hovered unless asked this way, and the tooltip is
    // wanted there too.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        frame.window.ShowDelayedTooltip(GetText(entry.tooltip), true, 0, nullptr);
}

std::size_t NodeCount(Channel* channel)
{
    if (channel == nullptr) return 0;
    std::lock_guard<std::mutex> lock(channel->mutex);
    return channel->nodes.size();
}

// Closes the popup together with any submenu stacked above it and gives the focus back to the
// window beneath. The stack has changed after that, so the loop must not go on.
void ClosePopupById(ImGuiID id)
{
    ImGuiContext& g = *GImGui;
    for (int i = 0; i < g.OpenPopupStack.Size; ++i) {
        if (g.OpenPopupStack[i].PopupId == id) {
            ImGui::ClosePopupToLevel(i, true);
            return;
        }
    }
}

// Opening: the table's window has the focus, or is under the pointer on the main window (a
// torn-off window's pointer position means nothing to the main one's menus).
bool TableWindowTakesClick(ImGuiWindow* current)
{
    ImGuiContext& g = *GImGui;
    if (g.NavWindow != nullptr && (g.NavWindow == current || g.NavWindow == current->RootWindow)) return true;
    if (g.HoveredWindow != current) return false;
    return Dock::GetCurrentContext() == nullptr || Dock::GetWindowHost(current) == Dock::GetMainHost();
}

// The room of the window that shows `window`: its host's rectangle with the dock layer, else the
// main viewport's; less the padding the interface library keeps pop-ups off a display's edges.
ImRect MenuRoom(const ImGuiWindow* window)
{
    ImRect room;
    if (Dock::GetCurrentContext() != nullptr) room = Dock::GetHostRect(Dock::GetWindowHost(window));
    // Also reached without a dock context, when room is still the empty default.
    if (room.GetWidth() <= 0.0f || room.GetHeight() <= 0.0f) {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        room = ImRect(viewport->Pos, viewport->Pos + viewport->Size);
    }
    const ImVec2 padding = ImGui::GetStyle().DisplaySafeAreaPadding;
    // A negative expansion shrinks: with a padding of 3, a room from 0 to 800 becomes 3 to 797.
    room.Expand(ImVec2(-padding.x, -padding.y));
    return room;
}

// Before the menu begins: its place and height for this frame from where it was opened and its
// full size as last drawn (unknown, hence at the pointer, in the hidden frame it first sizes
// itself in). True when it scrolls.
bool PlaceMenuInItsWindow(ImGuiID menuId, const ImGuiWindow* tableWindow)
{
    ImGuiContext& g = *GImGui;
    // The place of opening replaces this below, so the menu does not follow the pointer from frame
    // to frame.
    ImVec2 opened = g.IO.MousePos;
    for (const ImGuiPopupData& popup : g.OpenPopupStack)
        if (popup.PopupId == menuId) opened = popup.OpenMousePos;
    char name[32];
    // Has to match the name BeginPopupEx gives its window. If the two differed, the menu would not
    // be found and its size would stay zero, so it would not be kept inside the room.
    ImFormatString(name, IM_ARRAYSIZE(name), "##Popup_%08x", menuId);
    ImGuiWindow* menu = ImGui::FindWindowByName(name);
    // The full size of what the last frame drew in it (the hidden frame it first sizes itself in
    // included), not the library's fit, which it keeps inside the main viewport's work area
    // however the window is shown.
    ImVec2 size(0.0f, 0.0f);
    if (menu != nullptr && menu->WasActive)
        size = ImMax(menu->DC.CursorMaxPos, menu->DC.IdealMaxPos) - menu->DC.CursorStartPos + menu->WindowPadding * 2.0f;
    const ImRect room = MenuRoom(tableWindow);
    if (size.y > room.GetHeight()) size.x += ImGui::GetStyle().ScrollbarSize;  // it scrolls
    const TableMenuPlace place = PlaceTableMenu(opened, size, room.Min, room.Max);
    // Both settings apply to the next window begun, so no other window may be begun between this
    // call and BeginPopupEx.
    ImGui::SetNextWindowPos(place.pos, ImGuiCond_Always);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, place.maxHeight));
    return place.scrolls;
}

std::int32_t DrawMenu(AppWindowBase& window, Channel* channel, std::int32_t listState, ImGuiTable* table,
                      bool rowSelected)
{
    ImGuiContext& g = *GImGui;
    TableMenuState& state = State();
    MenuFrame frame{window, ShellTicks(), g.IO.MousePos};
    if (!state.started) {
        state.started = true;
        state.menuTick = frame.now;
    }
    ImRect area = table->OuterRect;
    // Leaves the header row out, so a right click there does not open this menu.
    area.Min.y += ImGui::TableGetInstanceData(table, table->InstanceCurrent)->LastTopHeadersRowHeight;
    // The popup belongs to one table, although the open flag and the clock are shared by all
    // tables.
    const ImGuiID menuId = ImHashStr("##TableMenu", 0, table->ID);

    if (ImGui::GetTopMostPopupModal() != nullptr) return -1;
    if (!state.menuOpen && !area.Contains(frame.mouse) && !ImGui::IsPopupOpen(menuId, ImGuiPopupFlags_None)) return -1;

    // The release gives a second chance when the press was not accepted; after an accepted press,
    // menuOpen skips this block.
    if (!state.menuOpen && (ImGui::IsMouseClicked(ImGuiMouseButton_Right) || ImGui::IsMouseReleased(ImGuiMouseButton_Right))) {
        if (TableWindowTakesClick(g.CurrentWindow)) {
            state.menuOpen = true;
            ImGui::OpenPopupEx(menuId, ImGuiPopupFlags_None);
        }
        state.menuTick = frame.now;
    }

    // The popup may have been closed by ImGui, as after a click elsewhere, or its time is up.
    // Either way menuOpen is cleared so that the next right click can open it. With the last visit
    // at tick 10000, an open menu closes at 15000.
    if (!ImGui::IsPopupOpen(menuId, ImGuiPopupFlags_None) || frame.now - state.menuTick >= MenuLifeMs) {
        state.menuOpen = false;
        if (frame.now - state.menuTick > SubmenuLingerMs) ClosePopupById(menuId);
        return -1;
    }

    const std::size_t nodes = NodeCount(channel);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10.0f, 5.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10.0f, 5.0f));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar |
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (PlaceMenuInItsWindow(menuId, g.CurrentWindow)) flags &= ~ImGuiWindowFlags_NoScrollbar;
    if (ImGui::BeginPopupEx(menuId, flags)) {
        ImGui::SetCursorPosY(3.0f);
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        // While a submenu has the focus this is false, so letter keys choose nothing in the parent
        // menu.
        const bool keysLive = ImGui::IsWindowFocused() && (g.IO.KeyCtrl || g.IO.KeyAlt);
        for (const TableMenuEntry& entry : TableMenuEntries()) {
            if (!IsTableMenuEntryShown(entry, listState, nodes)) continue;
            switch (entry.kind) {
            case TableMenuRow::Item: DrawMenuItem(entry, rowSelected, keysLive, frame); break;
            case TableMenuRow::Separator: ImGui::Separator(); break;
            case TableMenuRow::Sites: DrawSitesMenu(state, frame); break;
            case TableMenuRow::Servers: DrawServersMenu(state, frame); break;
            }
        }
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 2.0f);
        // Toggling a server leaves the result at -1 and the menu open; a command code, the site
        // test's 105 included, closes it.
        if (frame.result > 0) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(2);
    return frame.result;
}

}  // namespace

// Example: pointer (700, 500), size (200, 300), room (0, 0) to (800, 600). Opening right would end
// at 901, so x becomes 699 - 200 = 499; y is lowered to 600 - 300 = 300.
TableMenuPlace PlaceTableMenu(ImVec2 pointer, ImVec2 size, const ImVec2& roomMin, const ImVec2& roomMax)
{
    TableMenuPlace place;
    const float roomHeight = std::max(0.0f, roomMax.y - roomMin.y);
    // One pixel off the pointer, as the interface library places a pop-up.
    float x = pointer.x + 1.0f;
    if (x + size.x > roomMax.x) x = pointer.x - 1.0f - size.x;
    // The left edge is applied last, so a menu wider than the room starts at that edge and
    // overruns on the right.
    place.pos.x = std::max(roomMin.x, std::min(x, roomMax.x - size.x));
    if (size.y > roomHeight) {
        place.pos.y = roomMin.y;
        place.scrolls = true;
    } else {
        place.pos.y = std::max(roomMin.y, std::min(pointer.y, roomMax.y - size.y));
    }
    place.maxHeight = roomHeight;
    return place;
}

const std::vector<TableMenuEntry>& TableMenuEntries()
{
    // Each item has its own key; with a repeated one, the later shown item would win. With an
    // empty list there remain the items R, V, Y and I, the first separator and the servers
    // submenu.
    static const std::vector<TableMenuEntry> entries = {
        Item(246, 'C', 86, 274, true, true),
        Item(222, 'D', 87, 276, true, true),
        Item(230, 'R', 84, 284, false, false),
        Item(221, 'V', 71, 275, false, false),
        Item(450, 'Y', 104, 451, false, false),
        Item(259, 'Z', 100, 325, true, true, true),
        Row(TableMenuRow::Separator, 0, false),
        Item(228, 'I', 91, 282, false, false),
        Item(229, 'O', 90, 283, true, false),
        Item(223, 'L', 92, 277, true, false),
        Item(224, 'S', 85, 278, true, false),
        Item(225, 'K', 95, 279, true, false),
        Item(226, 'H', 102, 280, true, false),
        Row(TableMenuRow::Separator, 0, true),
        Item(213, 'Q', 96, 269, true, true),
        Item(214, 'T', 75, 270, true, false),
        Item(257, 'G', 23, 307, true, true),
        Item(211, 'U', 45, 448, true, true),
        Item(212, 'A', 70, 449, true, false),
        Item(215, 'X', 101, 459, true, false),
        Row(TableMenuRow::Sites, 452, true),
        Row(TableMenuRow::Separator, 0, true),
        Item(216, 'J', 22, 268, true, false),
        Item(217, 'W', 4, 271, true, true),
        Item(218, 'M', 72, 272, true, false),
        Row(TableMenuRow::Servers, 219, false),
    };
    return entries;
}

// The node count is the whole channel's, not that of the rows shown, so a filter leaving one row
// does not hide an entry that needs two nodes.
bool IsTableMenuEntryShown(const TableMenuEntry& entry, std::int32_t listState, std::size_t nodeCount)
{
    if (entry.listOnly && listState != TableListRows) return false;
    return !entry.needsTwoNodes || nodeCount >= 2;
}

bool IsTableMenuEntryEnabled(const TableMenuEntry& entry, bool rowSelected)
{
    return !entry.needsRow || rowSelected;
}

// Applies the same test for shown rows as the drawing does. 'Z' gives 100 with rows and two nodes,
// but -1 with one node. Keys are compared as capitals, so 'z' finds nothing.
std::int32_t TableMenuKeyCode(char key, std::int32_t listState, std::size_t nodeCount)
{
    std::int32_t code = -1;
    for (const TableMenuEntry& entry : TableMenuEntries())
        if (entry.kind == TableMenuRow::Item && entry.key == key && IsTableMenuEntryShown(entry, listState, nodeCount))
            code = entry.code;
    return code;
}

std::vector<std::string> TableMenuSites(const std::string& specificSites)
{
    std::vector<std::string> sites = SplitByCharStream(specificSites, ',');
    // Erasing from an empty vector is undefined, hence the check. "x,a.com,b.org" leaves "a.com"
    // and "b.org".
    if (!sites.empty()) sites.erase(sites.begin());
    return sites;
}

std::string TableMenuSiteAddress(const std::string& entry, const std::string& chatAddress)
{
    std::string address = ToLowerCopy(entry);
    if (address.find("chatgpt") != std::string::npos) return chatAddress;
    // A scheme, not merely a host beginning with "http" ("httpbin.org" needs one too).
    if (!StartsWith(address, "http://") && !StartsWith(address, "https://")) address = "https://" + address;
    return address;
}

void ClearServerUnlessChosen(std::vector<std::shared_ptr<SpeedServer>>& servers, std::size_t index)
{
    if (index == 0 || index >= servers.size() || !servers[index]) return;
    if (servers[0] && servers[0]->selected != 0) servers[index]->selected = 0;
}

// With only "none chosen" set, a click on entry 2 sets its flag and clears entry 0's; a second
// click reverses both. Clearing entry 0 at once matters, because ClearServerUnlessChosen would
// otherwise wipe the new choice at the next drawing.
void ToggleSpeedServer(std::vector<std::shared_ptr<SpeedServer>>& servers, std::size_t index)
{
    if (index == 0 || index >= servers.size() || !servers[index]) return;
    servers[index]->selected = servers[index]->selected != 0 ? 0 : 1;
    if (!servers[0]) return;
    bool anyChosen = false;
    for (std::size_t i = 1; i < servers.size(); ++i)
        if (servers[i] && servers[i]->selected != 0) anyChosen = true;
    servers[0]->selected = anyChosen ? 0 : 1;
}

std::int32_t DrawProxyTableMenu(AppWindowBase& window, Channel* channel, std::int32_t listState, ImGuiTable* table,
                                bool rowSelected)
{
    if (table == nullptr) return -1;
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) window.HideToast();
    // Pushed and popped out here because DrawMenu has several early returns, and the flag stack
    // must balance on each of them.
    ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);
    const std::int32_t result = DrawMenu(window, channel, listState, table, rowSelected);
    ImGui::PopItemFlag();
    return result;
}

void ResetProxyTableMenuState()
{
    // Resets only this state; a popup that ImGui still holds open is not closed.
    State() = TableMenuState();
}

std::int32_t AppWindow::ShowProxyTableMenu(std::int32_t&, Channel* channel, std::int32_t listState, ImGuiTable* table,
                                           bool rowSelected)
{
    // Without a table this gives 0, whereas DrawProxyTableMenu gives -1.
    if (table == nullptr) return 0;
    return DrawProxyTableMenu(*this, channel, listState, table, rowSelected);
}
