#pragma once
// The proxy table's context menu. It does no work itself: it returns the table command code of
// the chosen item (a click, or Ctrl/Alt with the item's key while the menu has the focus) for the
// table view to execute, or -1. Two submenus: the sites of the site test (the chosen address goes
// to the settings' command word with code 105) and the speed-test servers, whose check marks edit
// the servers' `selected` flags. The menu closes by itself 5 s after the last right click or
// pointer visit. The rules that decide (which items show, which are enabled, which key gives
// which code, site addresses, server flags) are plain functions below.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"

class AppWindowBase;
struct Channel;
struct ImGuiTable;
struct SpeedServer;

// What the table view passes: 512 when the table drew at least one row this frame, else 8.
constexpr std::int32_t TableListEmpty = 8;
constexpr std::int32_t TableListRows = 512;

enum class TableMenuRow { Item, Separator, Sites, Servers };

struct TableMenuEntry {
    TableMenuRow kind = TableMenuRow::Item;
    int text = 0;             // number in the text table ("label|shortcut"; submenus: the label)
    char key = '\0';          // chooses the item with Ctrl or Alt held
    std::int32_t code = -1;   // table command
    int tooltip = 0;          // text number shown after the pointer rests 1 s on the item
    bool listOnly = false;    // shown only with rows
    bool needsRow = false;    // enabled only with a selected row
    bool needsTwoNodes = false;  // shown only while the channel holds at least two nodes
};

// The menu in display order.
const std::vector<TableMenuEntry>& TableMenuEntries();
bool IsTableMenuEntryShown(const TableMenuEntry& entry, std::int32_t listState, std::size_t nodeCount);
bool IsTableMenuEntryEnabled(const TableMenuEntry& entry, bool rowSelected);
// The code that Ctrl/Alt + `key` chooses while the menu is open (items shown disabled count too);
// -1 when no shown item has that key.
std::int32_t TableMenuKeyCode(char key, std::int32_t listState, std::size_t nodeCount);

// The entries of the sites submenu: "specificsites" split at ',' without its first entry.
std::vector<std::string> TableMenuSites(const std::string& specificSites);
// The address tested for a site entry: lower case, "https://" before it unless it starts with
// "http://" or "https://"; any entry naming "chatgpt" becomes `chatAddress`.
std::string TableMenuSiteAddress(const std::string& entry, const std::string& chatAddress);
// The servers submenu lists every server but the first, which stands for "none chosen".
// Before an entry is drawn: while "none chosen" is set, the entry's flag is cleared.
void ClearServerUnlessChosen(std::vector<std::shared_ptr<SpeedServer>>& servers, std::size_t index);
// A click on entry `index` flips its flag; "none chosen" then tells whether none is left.
void ToggleSpeedServer(std::vector<std::shared_ptr<SpeedServer>>& servers, std::size_t index);

// Where the menu stands: opened at `pointer` with its full size `size`, inside `room` (the
// window that shows the table, interface coordinates). It opens right of the pointer, or left of
// it when the room on the right is short, and moves up when the room below the pointer is short;
// a menu taller than the room stands at its top and scrolls, `maxHeight` high.
struct TableMenuPlace {
    ImVec2 pos;
    float maxHeight = 0.0f;
    bool scrolls = false;
};
TableMenuPlace PlaceTableMenu(ImVec2 pointer, ImVec2 size, const ImVec2& roomMin, const ImVec2& roomMax);

// Called every frame while the proxy table is drawn, inside its BeginTable/EndTable. Takes the
// channel's mutex briefly to count its nodes: call it without holding that mutex.
std::int32_t DrawProxyTableMenu(AppWindowBase& window, Channel* channel, std::int32_t listState, ImGuiTable* table,
                                bool rowSelected);
// Tests only: the menu's program-wide state back to its start.
void ResetProxyTableMenuState();
