/*
 * Works out, from values passed in, how each pop-up fades, where it goes, which button is hit and
 * what its lists hold. Nothing is kept between calls: the fade, tooltip and tool bar steps return
 * the new reference, show start or pressed flag, and the caller must pass it into the next poll
 * for the timing to advance. Channel replies go from text to records, and those records then give
 * the pick names, the per-channel settings and the marked button. Layout rows carry pane indexes
 * that the settings lookup uses on the same pane list.
 */
#include "panes/popup_rules.h"

#include <algorithm>

#include "common/strings.h"

// ---- Pop-up frame -----------------------------------------------------------------------

PopupFadeStep StepPopupFade(bool cursorInside, std::uint32_t now, std::uint32_t reference, std::uint32_t delay)
{
    PopupFadeStep step;
    if (cursorInside) {
        // Leaving starts the fade 1500 ms nearer than an opening does.
        step.reference = now - 1500;
        step.opaque = true;
        return step;
    }
    // A delay of 8000 starts the fade at 7000. A delay of 1000 or less starts it at once, since
    // the unsigned subtraction would otherwise wrap to a huge value.
    const std::uint32_t fadeStart = delay > 1000 ? delay - 1000 : 0;
    float alpha = 0.99f;
    // Unsigned subtraction stays right when the tick count wraps past zero, provided the reference
    // is not later than now.
    const std::uint32_t elapsed = now - reference;
    if (elapsed >= fadeStart) {
        alpha = 1.0f - static_cast<float>(elapsed - fadeStart) / 1000.0f;
        // The second half of the fade runs faster: each later poll sees 100 ms more.
        if (alpha < 0.5f) reference -= 100;
    }
    step.reference = reference;
    if (alpha > 0.0f && alpha <= 1.0f)
        step.alpha = static_cast<std::uint8_t>(255.0f * alpha);
    else
        step.close = true;
    // Uses the reference already moved back above. With a delay of 8000, an elapsed 7900 gives
    // alpha 0.1, but the shift makes it 8000, so this poll closes the pop-up.
    if (now - reference >= delay) step.close = true;
    return step;
}

int ClampPopupTop(int top, int height, const RECT& workArea)
{
    // For example, a bottom of 1040, a top of 700 and a height of 400 need 1105, so the top
    // becomes 635.
    if (workArea.bottom < top + height + 5) return workArea.bottom - height - 5;
    return top;
}

RECT ChannelPickerRect(POINT cursor)
{
    return RECT{cursor.x, cursor.y + 20, cursor.x + 350, cursor.y + 20 + 400};
}

// Lies against the host window's right edge and ends at its bottom, because the 70 pixels skipped
// at the top are also taken off the height.
RECT LayoutPickerRect(const RECT& hostWindow)
{
    const int top = hostWindow.top + 70;
    const int height = hostWindow.bottom - hostWindow.top - 70;
    return RECT{hostWindow.right - 500, top, hostWindow.right, top + height};
}

ChannelReply ParseChannelReply(const std::string& text)
{
    ChannelReply reply;
    std::vector<std::string> pieces;
    SplitString(text, pieces, '\x08');
    // Counts pieces before short ones are dropped, so it can exceed the number of records;
    // ReplyPopupHeight takes this count.
    reply.pieceCount = pieces.size();
    for (const std::string& piece : pieces) {
        std::vector<std::string> fields;
        SplitString(piece, fields, '\x07');
        // The four reads below need four fields; further fields are ignored.
        if (fields.size() < 4) continue;
        reply.records.push_back(ChannelRecord{fields[0], fields[1], fields[2], fields[3]});
    }
    return reply;
}

std::string ChannelDisplayText(const ChannelRecord& record)
{
    return ChannelPickName(record) + " (" + record.country + record.city + ")";
}

std::string ChannelPickName(const ChannelRecord& record)
{
    return record.displayName.empty() ? record.name : record.displayName;
}

int ReplyPopupHeight(std::size_t pieceCount)
{
    // A reply is at most MaxChannelReplyBytes: the height stays far inside an int.
    const std::size_t height = pieceCount * 20;
    // 20 pieces make exactly 400 and return 0, while 21 return 420.
    return height > 400 ? static_cast<int>(std::min<std::size_t>(height, 1u << 20)) : 0;
}

bool AcceptChannelReply(bool requestPending, DWORD senderProcess, const std::vector<DWORD>& askedProcesses,
                        std::size_t bytes)
{
    // Process id 0 is refused before the list is searched, so a zero among the asked processes can
    // never match. A reply of exactly the maximum size passes.
    if (!requestPending || senderProcess == 0 || bytes > MaxChannelReplyBytes) return false;
    return std::find(askedProcesses.begin(), askedProcesses.end(), senderProcess) != askedProcesses.end();
}

// ---- Hover tooltip ----------------------------------------------------------------------

TooltipPollStep StepHoverTooltip(const TooltipPollInput& in)
{
    TooltipPollStep step;
    step.showStart = in.showStart;
    if (!in.cursorInside) {
        step.hide = true;
        return step;
    }
    // The rest counted from 100 ms before the pointer came in: 800 ms of rest show nearly
    // nothing, the next 600 ms fade in.
    const std::uint32_t rested = in.now - in.hoverStart + 100;
    // Below 900 this gives a layered alpha of 2. A rest of 1200 gives 0.5, which becomes 127.
    float alpha = 0.01f;
    if (rested > 1500) {
        alpha = 0.99f;
        // A duration of 6000 starts the fade-out 4000 ms after the show start. At 5200 alpha is
        // 0.4, and the show start moves back 100 ms so that later polls fade faster.
        const std::uint32_t fadeOutAt = in.duration > 2000 ? in.duration - 2000 : 0;
        const std::uint32_t shownFor = in.now - step.showStart;
        if (shownFor >= fadeOutAt) {
            alpha = 1.0f - static_cast<float>(shownFor - fadeOutAt) / 2000.0f;
            if (alpha < 0.5f) step.showStart -= 100;
        }
    } else if (rested > 900) {
        alpha = static_cast<float>(rested - 900) / 600.0f;
    }
    // Ends the tooltip for a resting cursor too, which never reaches the duration test below
    // because of the early return.
    if (!(alpha > 0.0f && alpha <= 1.0f)) {
        step.hide = true;
        return step;
    }
    step.alpha = static_cast<std::uint8_t>(255.0f * alpha);
    // The cap on the length keeps the product small enough for an int at ordinary cell sizes. Ten
    // characters at cell 12 give 130.
    const int width = static_cast<int>(std::min<std::size_t>(in.textLength, 4096)) * in.cell + 10;
    const int height = in.cell + 10;
    // With the cursor still and the width unchanged only the alpha is updated, so the window is
    // not placed again on each poll. The width stands in for the text here: a text of another
    // length forces a new placement.
    if (in.cursor.x == in.lastCursor.x && in.cursor.y == in.lastCursor.y && in.windowWidth == width) return step;
    if (in.now - step.showStart < in.duration) {
        step.place = true;
        step.x = in.cursor.x + 8;
        step.y = in.cursor.y + 20;
        step.w = width;
        step.h = height;
    } else {
        step.hide = true;
    }
    return step;
}

std::wstring TooltipDrawnText(const std::wstring& text, int cell)
{
    // A cell of zero or less returns the text whole and keeps the division below from dividing by
    // zero. At cell 12, 48 characters take 576 pixels and stay whole; 49 are cut to 48 plus the
    // dots.
    if (cell <= 0 || static_cast<long long>(text.size()) * cell <= 580) return text;
    return text.substr(0, static_cast<std::size_t>(580 / cell)) + L"...";
}

// ---- Floating pane tool bar -------------------------------------------------------------

const ToolbarButton ToolbarButtons[ToolbarButtonCount] = {
    {307, 8, 136, 311},  {308, 9, 137, 312}, {309, 10, 159, 0},  {300, 174, 198, 0},
    {301, 313, 202, 0},  {302, 314, 185, 0}, {303, 315, 179, 0}, {304, 316, 182, 0},
    {310, 318, 196, 0},  {306, 19, 145, 0},  {305, 317, 148, 0},
};

// Each id here must also be in ToolbarButtons: HoveredToolbarButton uses the position it finds
// there as an index without checking it.
const int ToolbarHoverOrder[ToolbarButtonCount] = {307, 308, 309, 300, 301, 302, 303, 304, 305, 310, 306};

const ToolbarButton* FindToolbarButton(int id)
{
    for (const ToolbarButton& button : ToolbarButtons)
        if (button.id == id) return &button;
    return nullptr;
}

RECT ToolbarButtonRect(int index)
{
    // Buttons are 24 wide with gaps of 6; the last, index 10, spans 306 to 330.
    const int left = 6 + 30 * index;
    return RECT{left, 4, left + 24, 28};
}

RECT ToolbarRectFor(float x, float y, float width)
{
    return RECT{static_cast<LONG>(x + width - ToolbarWidth - 15), static_cast<LONG>(y + 5),
                static_cast<LONG>(x + width - 15), static_cast<LONG>(y + 40)};
}

POINT FirstToolbarPlacement(const RECT& toolbarRect)
{
    return POINT{toolbarRect.right - ToolbarWidth - 5, toolbarRect.top + 71};
}

POINT ToolbarPlacementOnBrowser(const RECT& browserWindow)
{
    return POINT{browserWindow.right - ToolbarWidth - 5, browserWindow.top + 5};
}

int HoveredToolbarButton(POINT cursor, const RECT (&rects)[ToolbarButtonCount], bool canGoBack, bool canGoForward)
{
    for (int id : ToolbarHoverOrder) {
        int index = 0;
        while (index < ToolbarButtonCount && ToolbarButtons[index].id != id) ++index;
        if (PtInRect(&rects[index], cursor) == FALSE) continue;
        // A button that cannot act ends the search with 0, so it gets neither highlight nor
        // tooltip.
        if (id == 307 && !canGoBack) return 0;
        if (id == 308 && !canGoForward) return 0;
        return id;
    }
    return 0;
}

ToolbarTickStep StepToolbarTimer(const ToolbarTick& tick)
{
    ToolbarTickStep step;
    if (tick.hoveredId != 0) {
        step.tooltipId = tick.hoveredId;
        step.repaint = tick.hoveredId != tick.previousHoveredId;
        step.pressed = tick.pressed;
        // A release over a button clears the press and repaints once to remove the pressed look.
        if (tick.pressed && !tick.leftDown) {
            step.pressed = false;
            step.repaint = true;
        } else if (tick.leftDown) {
            // The pressed look is drawn once, when the press begins.
            if (!tick.pressed) step.repaint = true;
            step.pressed = true;
        }
        return step;
    }
    // Sliding off the buttons drops the press. Coming back with the mouse button still held then
    // counts as a new press.
    step.pressed = false;
    // In a gap between buttons the timer keeps running, so the next button is still noticed.
    step.stopTimer = !tick.cursorInside;
    // Only leaving a button or the tool bar needs the highlight taken off.
    step.repaint = !(tick.previousHoveredId == 0 && tick.cursorInside);
    return step;
}

// ---- Layout picker ----------------------------------------------------------------------

const GridLayout Layouts[LayoutCount] = {
    {"1X1", 1, 1}, {"1X2", 1, 2}, {"2X1", 2, 1}, {"1X3", 1, 3}, {"3X1", 3, 1}, {"1X4", 1, 4},
    {"4X1", 4, 1}, {"2X2", 2, 2}, {"2X3", 2, 3}, {"3X2", 3, 2}, {"2X4", 2, 4}, {"4X2", 4, 2},
    {"2X5", 2, 5}, {"5X2", 5, 2}, {"3X3", 3, 3}, {"3X4", 3, 4}, {"4X3", 4, 3}, {"3X5", 3, 5},
    {"5X3", 5, 3}, {"3X6", 3, 6}, {"6X3", 6, 3}, {"4X4", 4, 4}, {"4X5", 4, 5}, {"5X5", 5, 5},
    {"2X6", 2, 6}, {"3X6", 3, 6}, {"4X6", 4, 6}, {"3X7", 3, 7}, {"3X8", 3, 8}, {"3X9", 3, 9},
};

POINT LayoutButtonPos(int index)
{
    // Ten buttons to a line: index 13 lands at (160, 87).
    return POINT{25 + 45 * (index % 10), 65 + 22 * (index / 10)};
}

std::vector<PickerRow> LayoutPickerRows(const std::vector<PickerPane>& panes, bool firstPaneInGrid, int tableBottom)
{
    std::vector<PickerRow> rows;
    int slot = 0;
    for (std::size_t j = 0; j < panes.size(); ++j) {
        if (panes[j].released) continue;
        if (panes[j].open) {
            rows.push_back(PickerRow{j, 201 + 20 * slot});
            // Stops after the first open pane, which need not be the first in the list.
            if (!firstPaneInGrid) break;
        }
        ++slot;
    }
    // Rows rise in y, so checking the last is enough. Open, closed, open gives 201 and 241; with a
    // table bottom of 250 the last would end at 262, so they become 201 and 221.
    if (!rows.empty() && rows.back().y + 21 > tableBottom) {
        for (std::size_t k = 0; k < rows.size(); ++k) rows[k].y = 201 + 20 * static_cast<int>(k);
    }
    return rows;
}

std::vector<ScreenInfo> ScreenInfosForRows(const std::vector<ScreenInfo>& previous,
                                           const std::vector<PickerPane>& panes, const std::vector<PickerRow>& rows)
{
    std::vector<ScreenInfo> infos;
    for (const PickerRow& row : rows) {
        const std::string& name = panes[row.paneIndex].name;
        auto own = std::find_if(previous.begin(), previous.end(),
                                [&](const ScreenInfo& info) { return info.paneName == name; });
        ScreenInfo info;
        // A pane without its own record borrows one by position: with two previous records, pane 5
        // takes index 1. The empty check avoids a modulo by zero.
        if (own != previous.end())
            info = *own;
        else if (!previous.empty())
            info = previous[row.paneIndex % previous.size()];
        // A borrowed record still carries another pane's name, so it is overwritten.
        info.paneName = name;
        infos.push_back(info);
    }
    return infos;
}

std::vector<ScreenInfo> ScreenInfosForChannels(const std::vector<ScreenInfo>& previous,
                                               const std::vector<ChannelRecord>& channels)
{
    std::vector<ScreenInfo> infos;
    for (const ChannelRecord& channel : channels) {
        const std::string name = ChannelPickName(channel);
        // Matches on the pick name, the same text stored for new records below, so settings
        // survive the next reply. Records of channels absent from the reply are dropped.
        auto earlier = std::find_if(previous.begin(), previous.end(),
                                    [&](const ScreenInfo& info) { return info.channelName == name; });
        ScreenInfo info;
        if (earlier != previous.end())
            info = *earlier;
        else
            info.channelName = name;
        infos.push_back(info);
    }
    return infos;
}

std::int32_t ParsePlaySeconds(const std::string& text, std::int32_t current)
{
    if (text.empty()) return current;
    // Nine digits at most: a longer number would not fit, and no play time is that long.
    if (text.size() > 9) return 60;
    std::int32_t value = 0;
    for (char c : text) {
        // A sign or space also counts as a non-digit, so "-5" gives 60, while "045" gives 45 and
        // "0" gives 0.
        if (c < '0' || c > '9') return 60;
        value = value * 10 + (c - '0');
    }
    return value;
}

// ---- Channel picker ---------------------------------------------------------------------

int ChannelPickerSelection(const std::vector<ChannelRecord>& records, const std::string& assigned, int previous)
{
    int selected = previous;
    if (assigned.empty()) return selected;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // There is no break, so the last match wins. Without a match the previous value comes back
        // unchanged, whether or not it is an index into the records.
        if (records[i].name == assigned || records[i].displayName == assigned) selected = static_cast<int>(i);
    }
    return selected;
}
