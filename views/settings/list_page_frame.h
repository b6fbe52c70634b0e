#pragma once
// What the speed-test server page and the subscription page draw alike: the add row, the table's
// header row with its select-all box, the row selection by click, the row bars and the row menu.
// Both tables are drawn from the list's records, each row's texts copied under the list's lock,
// so a worker or an engine report never changes a text while the table reads it.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "imgui.h"
#include "views/settings/list_page_rules.h"
#include "views/settings/settings_rules.h"

class AppWindow;

// The add box, its edit menu and the add button "new (N)" on the line of the label `label`;
// true when adding was asked for (a click, Enter in the box, or Ctrl/Alt+N while the page has
// the focus). `buttonX` is the button's x relative to the box width.
bool ListPageAddRow(AppWindow& app, std::int32_t& counter, const char* label, const char* boxId,
                    char (&text)[TextFieldSize], float boxWidth, float buttonX);

// The header row: each name as a header cell, except `checkColumn`, which holds the select-all
// box. `selectAllChanged` is set when the box was ticked or unticked this frame; answers the
// column whose header was left-clicked, -1 none.
int ListPageHeaderRow(AppWindow& app, std::int32_t& counter, const char* const* names, int count, int checkColumn,
                      bool& selectAll, bool& selectAllChanged);

// Row selection: a left or right click, or a right release, over the table's window while its
// row menu is closed clears the selection; the row under the pointer at such a click becomes the
// selected one. Call Begin before the rows, Row at each row's start, both inside the table.
struct RowPicker {
    bool clicked = false;
    ImVec2 mouse;
    float rowHeight = 0.0f;
    float left = 0.0f, right = 0.0f;
    void Begin(ImGuiID menuId, std::int32_t& selected);
    void Row(int index, std::int32_t& selected) const;
};

// The row bar of `record` in the current cell: steps it (StepRowBar with the page's watch of the
// record) and draws it as wide as the column. True while a bar is shown.
bool ListPageRowBar(std::map<const void*, BarWatch>& watches, const void* record, float& shown, float& target,
                    std::uint32_t now);

// A growable text field over a copy of a record's text, as wide as the column; true when the
// user changed it this frame (the copy then holds the new text). The field is known by its
// record and `which`, not by its row: an edit under way stays with its record when rows are
// sorted, and ends when its record is erased, instead of passing to the row that takes its place.
bool ListPageUrlField(std::int32_t& counter, const void* record, const char* which, std::string& copy);

// The table's rows and its row menu: the rows in view, each drawn by `drawRow(index, now)` after
// the selection by click (none once the program is quitting); a double click asks for the
// extended menu. Unless a row chose already or an edited field owns the window's menu, the row
// menu follows with `codes`, which `fillCodes(rowSelected)` fills before the rows and again
// before the menu. Answers the chosen code, 0 none.
std::int32_t ListPageRows(AppWindow& app, int count, std::int32_t& selected, bool& extendedMenu,
                          const std::vector<std::string>& menuTexts, const std::int32_t* codes,
                          const std::function<void(bool)>& fillCodes,
                          const std::function<std::int32_t(int, std::uint32_t)>& drawRow);

// The row menu of the table's window, offered while the pointer is in the table body or the menu
// is open; answers the chosen code, 0 none.
std::int32_t ListPageRowMenu(AppWindow& app, const std::vector<std::string>& texts, const std::int32_t* codes);

// Whether an edit field of the table's window is being edited: its edit menu then owns the
// window's "menu_select_popup", and the row menu stays away from it.
bool TableFieldBeingEdited();

// The menu's text pointers for the interface library.
std::vector<const char*> MenuTextPointers(const std::vector<std::string>& texts);
