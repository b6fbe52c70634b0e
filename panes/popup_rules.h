#pragma once
// The rules of the native pop-ups (floating pane tool bar, hover tooltip, layout picker, channel
// picker) as plain functions of plain values: ticks and the cursor are given, nothing here calls
// a window. The windows (popup_host, pane_toolbar, hover_tooltip, layout_picker,
// channel_picker) read the system once and hand the values in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "settings/app_settings.h"

// ---- Pop-up frame -----------------------------------------------------------------------

// One fade poll of a pop-up: inside, the pop-up is opaque and its fade clock stands 1500 ms
// back; outside it shows at alpha 252 until `delay` - 1000 after the reference, then fades over
// a second (faster in its second half) and closes at `delay`.
struct PopupFadeStep {
    std::uint32_t reference = 0;  // the fade reference after this poll
    bool opaque = false;          // the cursor is inside: no layered alpha
    std::uint8_t alpha = 0;       // the layered alpha otherwise
    bool close = false;
};
PopupFadeStep StepPopupFade(bool cursorInside, std::uint32_t now, std::uint32_t reference, std::uint32_t delay);

// The top of a pop-up of `height` so that it ends at least 5 pixels above the work area's
// bottom.
int ClampPopupTop(int top, int height, const RECT& workArea);

// Where each pop-up opens (screen pixels), before the clamp.
RECT ChannelPickerRect(POINT cursor);
RECT LayoutPickerRect(const RECT& hostWindow);

// One channel of the second instance's reply.
struct ChannelRecord {
    std::string name;
    std::string displayName;
    std::string country;
    std::string city;
};
struct ChannelReply {
    std::vector<ChannelRecord> records;  // the records with at least 4 fields, in reply order
    std::size_t pieceCount = 0;          // pieces of the reply, the empty last one included
};
ChannelReply ParseChannelReply(const std::string& text);
// "display name (country city)", the name standing in for an empty display name.
std::string ChannelDisplayText(const ChannelRecord& record);
// What a pick stores: the display name, else the name, whole.
std::string ChannelPickName(const ChannelRecord& record);
// The pop-up's new height for a reply, 0 when it keeps its own (20 pixels a piece above 400).
int ReplyPopupHeight(std::size_t pieceCount);

// A WM_COPYDATA is a reply only while this pop-up's request waits, from a window of the process
// asked, and of at most MaxChannelReplyBytes.
constexpr std::size_t MaxChannelReplyBytes = 1024 * 1024;
bool AcceptChannelReply(bool requestPending, DWORD senderProcess, const std::vector<DWORD>& askedProcesses,
                        std::size_t bytes);

// ---- Hover tooltip ----------------------------------------------------------------------

// One poll of a shown tooltip. `width` is the window's width now.
struct TooltipPollStep {
    bool hide = false;
    std::uint8_t alpha = 0;
    bool place = false;  // move the window to (x, y), w x h and show it
    int x = 0, y = 0, w = 0, h = 0;
    std::uint32_t showStart = 0;  // after this poll
};
struct TooltipPollInput {
    bool cursorInside = false;
    POINT cursor = {0, 0};
    POINT lastCursor = {-1, -1};
    std::uint32_t now = 0, hoverStart = 0, showStart = 0, duration = 6000;
    std::size_t textLength = 0;
    int cell = 12;
    int windowWidth = 0;
};
TooltipPollStep StepHoverTooltip(const TooltipPollInput& in);
// The text drawn: texts wider than 580 pixels keep their first 580 / cell characters and "...".
std::wstring TooltipDrawnText(const std::wstring& text, int cell);

// ---- Floating pane tool bar -------------------------------------------------------------

constexpr int ToolbarWidth = 350;
constexpr int ToolbarHeight = 35;
constexpr int ToolbarButtonCount = 11;
struct ToolbarButton {
    int id;
    int tooltipText;
    int icon;          // enabled look
    int disabledIcon;  // 0: none of its own
};
// Left to right.
extern const ToolbarButton ToolbarButtons[ToolbarButtonCount];
// The order in which the cursor is tested against the buttons.
extern const int ToolbarHoverOrder[ToolbarButtonCount];
// The table entry of an id, null for another id.
const ToolbarButton* FindToolbarButton(int id);
// Button i's rectangle in tool bar client coordinates.
RECT ToolbarButtonRect(int index);
// The tool bar's rectangle for a pane window at (x, y), `width` wide (screen pixels).
RECT ToolbarRectFor(float x, float y, float width);
// Where the first showing puts the window: 5 left and 71 below that rectangle.
POINT FirstToolbarPlacement(const RECT& toolbarRect);
// Where a moved pane's browser window takes the tool bar.
POINT ToolbarPlacementOnBrowser(const RECT& browserWindow);

// The button under the cursor: the first of the hover order whose rectangle (screen) holds it;
// back and forward only while the browser can go that way. 0 for none. `rects` by table index.
int HoveredToolbarButton(POINT cursor, const RECT (&rects)[ToolbarButtonCount], bool canGoBack, bool canGoForward);

// One 10 ms tick of the hover timer.
struct ToolbarTick {
    int hoveredId = 0;           // the button under the cursor, 0 none
    int previousHoveredId = 0;   // at the tick before
    bool pressed = false;
    bool leftDown = false;
    bool cursorInside = false;   // inside the tool bar window
};
struct ToolbarTickStep {
    int tooltipId = 0;       // the button whose tooltip is asked for; 0 hides the tooltip
    bool repaint = false;    // invalidate and update the tool bar
    bool pressed = false;    // the pressed flag after the tick
    bool stopTimer = false;
};
ToolbarTickStep StepToolbarTimer(const ToolbarTick& tick);

// ---- Layout picker ----------------------------------------------------------------------

constexpr int LayoutCount = 30;
struct GridLayout {
    const char* label;
    int rows;
    int columns;
};
extern const GridLayout Layouts[LayoutCount];
// Layout button i's place in the picker.
POINT LayoutButtonPos(int index);

// One pane as the picker's table sees it.
struct PickerPane {
    std::string name;
    bool open = true;
    bool released = false;
};
struct PickerRow {
    std::size_t paneIndex;
    int y;
};
// The table's rows: one per open pane, at 201 + 20 x (panes not released before it), so a pane
// closed but not released keeps its gap; when the last row would pass the table's bottom
// (`tableBottom`), the rows close up. Only the first pane's row when it is not in a grid.
std::vector<PickerRow> LayoutPickerRows(const std::vector<PickerPane>& panes, bool firstPaneInGrid, int tableBottom);
// The records of the table's rows: a pane's own record of `previous`, else previous[j mod
// size], else a default one; named after the pane.
std::vector<ScreenInfo> ScreenInfosForRows(const std::vector<ScreenInfo>& previous,
                                           const std::vector<PickerPane>& panes, const std::vector<PickerRow>& rows);
// After a reply: one record per channel in reply order, a channel's earlier record kept.
std::vector<ScreenInfo> ScreenInfosForChannels(const std::vector<ScreenInfo>& previous,
                                               const std::vector<ChannelRecord>& channels);
// A play-time cell's text: digits give their value, anything else 60, an empty text `current`.
std::int32_t ParsePlaySeconds(const std::string& text, std::int32_t current);

// ---- Channel picker ---------------------------------------------------------------------

// The button to mark: the last kept record whose name or display name is `assigned`, else
// `previous`. Counted in kept records, as the buttons are.
int ChannelPickerSelection(const std::vector<ChannelRecord>& records, const std::string& assigned, int previous);
