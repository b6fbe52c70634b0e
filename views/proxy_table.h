#pragma once
// The proxy manager views: what a channel pane shows inside its interface window. The shell's
// frame calls ProxyTableView once per visible pane through PaneServices (views_install.cpp);
// the views never include Win32 headers and reach the platform only through the shell's
// edges (ShellTicks, the interface library's clipboard, GetEngine, GetShellJobQueue).
//
// One frame of a channel pane: the table's header (a click sorts the live list), the rows the
// clipper yields drawn under the channel's mutex, then at most one table command (the context
// menu, a double click or a shortcut), then Escape. Decisions are plain functions (node_sort,
// table_rows, table_cells, time_ago, table_commands) tested on a headless interface context.
#include <cstdint>
#include <string>

class AppWindow;
class TabView;
struct TabPane;

// The view of a channel pane; a pane of no channel draws nothing. `handedOn` is the tool bar's.
void ProxyTableView(TabView* view, AppWindow& app, std::int32_t& counter, TabPane* pane, bool handedOn);

// A click on the column header reading `header`: refused with text 158 while a "mainprogress"
// operation runs; else the sort key becomes the header's key (the header itself when no
// column sorts by it) and the channel's live list is sorted with the key's direction flag,
// which is then inverted. True when the list was sorted.
bool SortByHeader(AppWindow& app, TabPane* pane, const std::string& header, std::int32_t channelId);

// The table command of a shortcut in the frame, given what produced one before it: Ctrl or Alt
// with C copies the selected row and with V imports the clipboard, only in the focused pane
// and never while a text field takes the keys (a text field has its own copy and paste).
struct TableKeys {
    bool paneFocused = false;
    bool textInputActive = false;
    bool modalOnTop = false;
    bool rowSelected = false;
    bool ctrlOrAlt = false;
    bool copyPressed = false;
    bool pastePressed = false;
};
std::int32_t TableHotkeyCommand(const TableKeys& keys, std::int32_t command);

// Escape, once a frame from the shell's key handling: stops every running test, batch and crawl
// (the finished-test counter, the progress records, the job abort that batch threads poll, the
// library's tests and crawler) unless a text field or pop-up took the key. True when it did.
bool StopTestsOnEscape(AppWindow& app, bool textInputActive, bool popupOpen);

// Fills the shell's PaneServices::proxyTableView; idempotent.
void InstallProxyTableView();
