/*
 * Checks the rules behind the pop-ups without opening a window: clock ticks, cursor, rectangles
 * and reply text go in as plain values, and the returned alpha, place, height or choice is
 * compared. The fades are polled rules, so those tests play the caller and hand the start time one
 * step returns to the next. Channel replies are parsed first, and the records kept then feed the
 * display text, the marked entry and the screen records. Most other tests walk a table of cases
 * placed on or just beside a limit.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panes/popup_rules.h"

namespace {

// Polls a pop-up every 25 ms from `opened` for `span` ms, the cursor inside while `inside` says
// so; returns the alpha seen at each tick of `probes` (0 once closed) and the close tick.
struct FadeRun {
    // Runs parallel to `probes`: the entry at an index belongs to the probe at the same index.
    std::vector<int> alphaAt;
    // 0 stands for "not closed", so a run must not be set up to close exactly at tick 0, which a
    // wrapping start could reach.
    std::uint32_t closedAt = 0;
};
// `inside` is called once per poll with the absolute tick, not with the time since opening.
template <typename Inside>
FadeRun RunFade(std::uint32_t delay, std::uint32_t opened, std::uint32_t span, Inside inside,
                const std::vector<std::uint32_t>& probes)
{
    FadeRun run;
    // Carried from poll to poll: each step may move the reference, and the next one measures from
    // the moved value. Passing `opened` every time would lose what hovering did.
    std::uint32_t reference = opened;
    std::vector<int> seen(probes.size(), 0);
    // Stops at the first close or once `t` passes `span`, so a pop-up that fails to close ends the
    // test with closedAt 0 instead of looping on.
    for (std::uint32_t t = 0; t <= span && run.closedAt == 0; t += 25) {
        const std::uint32_t now = opened + t;
        const PopupFadeStep step = StepPopupFade(inside(now), now, reference, delay);
        reference = step.reference;
        if (step.close) run.closedAt = now;
        // Probes are matched by equality, so each must lie a multiple of 25 ms after `opened`; one
        // between two polls stays 0 and looks closed. A close outranks opaque, and opaque outranks
        // the alpha.
        for (std::size_t i = 0; i < probes.size(); ++i)
            if (probes[i] == now) seen[i] = step.close ? 0 : step.opaque ? 255 : step.alpha;
    }
    run.alphaAt = seen;
    return run;
}

}  // namespace

TEST(PopupFade, NeverHoveredShows252UntilTheFadeAndClosesByTheDelay)
{
    const struct {
        std::uint32_t delay;
    } kinds[] = {{8000}, {15000}};
    for (const auto& kind : kinds) {
        // The wrap comes 4096 ms after opening, before either fade starts, so the elapsed time
        // must come from unsigned subtraction; comparing ticks directly would fail here.
        const std::uint32_t opened = 0xFFFFF000u;  // the tick count wraps while it is open
        // Without hovering the fade starts 1000 ms before the delay ends: at 7000 for 8000, at
        // 14000 for 15000.
        const std::uint32_t fade = kind.delay - 1000;
        FadeRun run = RunFade(kind.delay, opened, kind.delay + 1000, [](std::uint32_t) { return false; },
                              {opened, opened + fade - 25, opened + fade, opened + fade + 250, opened + fade + 475});
        EXPECT_EQ(run.alphaAt[0], 252) << kind.delay;
        EXPECT_EQ(run.alphaAt[1], 252) << kind.delay;
        // The fade starts from 255, not from the resting 252, so the alpha rises briefly at its
        // first tick.
        EXPECT_EQ(run.alphaAt[2], 255) << kind.delay;
        EXPECT_EQ(run.alphaAt[3], 191) << kind.delay;  // 1 - 250 / 1000
        // 255 * (1 - 475 / 1000) is 133.875, cut to 133. The probe stays below 500 ms, where the
        // faster second half begins.
        EXPECT_EQ(run.alphaAt[4], 133) << kind.delay;
        ASSERT_NE(run.closedAt, 0u) << kind.delay;
        // The second half runs five times faster: closed well before the delay, never after.
        EXPECT_GT(run.closedAt - opened, fade + 500) << kind.delay;
        EXPECT_LE(run.closedAt - opened, kind.delay) << kind.delay;
    }
}

TEST(PopupFade, HoveredThenLeftFadesFromDelayMinus2500AfterLeaving)
{
    // The last poll that sees the cursor inside is at 2975.
    const std::uint32_t delay = 8000, lastInside = 2975;
    auto inside = [&](std::uint32_t now) { return now >= 1000 && now <= lastInside; };
    FadeRun run = RunFade(delay, 0, 20000, inside, {1000, lastInside + 5500 - 25, lastInside + 5500});
    EXPECT_EQ(run.alphaAt[0], 255);  // opaque while inside
    EXPECT_EQ(run.alphaAt[1], 252);
    EXPECT_EQ(run.alphaAt[2], 255);  // the fade begins 5.5 s after leaving
    ASSERT_NE(run.closedAt, 0u);
    // The close has to fall between 500 and 1000 ms after the fade begins: the first half runs at
    // normal speed, the second is shortened.
    EXPECT_LE(run.closedAt, lastInside + 6500);
    EXPECT_GT(run.closedAt, lastInside + 6000);
}

// The lowest top allowed is bottom - 5 - height, here 768 - 5 - 400 = 363; a smaller top is
// returned unchanged. In the 340 case a limit taken from the work area's height would be 728 - 5 -
// 400 = 323 and would wrongly move the pop-up.
TEST(PopupFade, ClampEndsFivePixelsAboveTheWorkAreasBottom)
{
    const struct {
        RECT work;
        int top, height, expected;
    } cases[] = {
        {{0, 0, 1024, 768}, 100, 400, 100},       // fits
        {{0, 0, 1024, 768}, 363, 400, 363},       // ends exactly 5 above
        {{0, 0, 1024, 768}, 468, 400, 363},       // 300 above the bottom: moved up
        {{0, 40, 1024, 768}, 363, 400, 363},      // a work area from 40 keeps a top that fits
        {{0, 40, 1024, 768}, 340, 400, 340},      // compared with the bottom, not the height (728)
        {{0, 40, 1024, 768}, 500, 400, 363},
    };
    for (const auto& c : cases) EXPECT_EQ(ClampPopupTop(c.top, c.height, c.work), c.expected) << c.top;
}

TEST(PopupFade, OpeningRectangles)
{
    // The channel picker opens 20 below the given point with a fixed size of 350 by 400.
    const RECT channel = ChannelPickerRect(POINT{200, 300});
    EXPECT_EQ(channel.left, 200);
    EXPECT_EQ(channel.top, 320);
    EXPECT_EQ(channel.right - channel.left, 350);
    EXPECT_EQ(channel.bottom - channel.top, 400);
    // The layout picker takes the right 500 of this 1000 wide rectangle, from 70 below its top
    // down to its bottom: 750 - 120 = 630.
    const RECT layout = LayoutPickerRect(RECT{100, 50, 1100, 750});
    EXPECT_EQ(layout.left, 600);
    EXPECT_EQ(layout.top, 120);
    EXPECT_EQ(layout.right, 1100);
    EXPECT_EQ(layout.bottom - layout.top, 630);
}

TEST(ChannelReplyRules, RecordsDisplayTextsAndHeight)
{
    // \x07 parts the fields and \x08 ends a record. The literal is split because a hex escape
    // swallows every hex digit after it: "\x07DE" would be read as one escape.
    const std::string a = std::string("A\x07\x07") + "DE\x07" + "Berlin\x08";
    ChannelReply reply = ParseChannelReply(a + "three\x07fields\x07only\x08" + "B\x07Shown B\x07US\x07\x08");
    // pieceCount counts what lies between the \x08 marks, including pieces that give no record and
    // the empty piece after the last mark: three ended pieces and one empty make 4.
    EXPECT_EQ(reply.pieceCount, 4u);
    ASSERT_EQ(reply.records.size(), 2u);
    // An empty second field falls back to the name in the first. The last two fields are joined
    // without a separator inside the brackets.
    EXPECT_EQ(ChannelDisplayText(reply.records[0]), "A (DEBerlin)");
    EXPECT_EQ(ChannelDisplayText(reply.records[1]), "Shown B (US)");
    EXPECT_EQ(ChannelPickName(reply.records[0]), "A");
    EXPECT_EQ(ChannelPickName(reply.records[1]), "Shown B");  // whole, blank and all

    std::string many;
    for (int i = 0; i < 25; ++i) many += "c" + std::to_string(i) + "\x07\x07\x07\x08";
    reply = ParseChannelReply(many);
    EXPECT_EQ(reply.records.size(), 25u);
    EXPECT_EQ(reply.pieceCount, 26u);
    // The height is 20 per piece, not per record: 26 * 20 = 520. A result of 0 means no resize, so
    // callers must not use it as a height.
    EXPECT_EQ(ReplyPopupHeight(reply.pieceCount), 520);
    EXPECT_EQ(ReplyPopupHeight(20), 0);  // 400: the pop-up keeps its height
    EXPECT_EQ(ReplyPopupHeight(21), 420);
    EXPECT_EQ(ParseChannelReply("").records.size(), 0u);
}

TEST(ChannelReplyRules, CopyDataIsTakenOnlyAsTheAskedProcessesPendingReply)
{
    // Process ids, not windows. A reply needs a waiting request, a sender from this list and a
    // size up to and including the limit; failing one of them refuses it.
    const std::vector<DWORD> asked = {400, 404};
    const struct {
        bool pending;
        DWORD sender;
        std::size_t bytes;
        bool accepted;
    } cases[] = {
        {true, 400, 10, true},
        {true, 404, MaxChannelReplyBytes, true},
        {false, 400, 10, false},                    // no request waits
        {true, 999, 10, false},                     // a third process
        {true, 0, 10, false},                       // no window (an older build sends wParam 0)
        {true, 400, MaxChannelReplyBytes + 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AcceptChannelReply(c.pending, c.sender, asked, c.bytes), c.accepted) << c.sender << " " << c.bytes;
    // With nobody asked, even a pending request accepts no sender.
    EXPECT_FALSE(AcceptChannelReply(true, 400, {}, 10));
}

TEST(TooltipRules, RestFadeInFadeOutAndPlacement)
{
    // The pointer came in at 10000 and an immediate start showed the tooltip at once: nearly
    // invisible for 800 ms, fading in to 1400 ms, fading out from 4000 ms after the start.
    TooltipPollInput in;
    // lastCursor and windowWidth are left unset, so they never match the wanted place and each
    // poll below asks for placing.
    in.cursorInside = true;
    in.cursor = POINT{300, 200};
    in.hoverStart = 10000;
    in.showStart = 10000;
    in.textLength = 5;
    // The fade-in covers 600 ms: at 11100 it is half done, about 127. The fade-out falls over 2000
    // ms, so 500 ms in gives 255 * 0.75 = 191. Just after the fade-in the alpha drops from 255 to
    // the resting 252.
    const struct {
        std::uint32_t now;
        int alpha;
    } alphas[] = {
        {10000, 2}, {10800, 2}, {11100, 127}, {11400, 255}, {11401, 252}, {13999, 252}, {14000, 255},
        {14500, 191}, {15000, 127},
    };
    for (const auto& a : alphas) {
        in.now = a.now;
        TooltipPollStep step = StepHoverTooltip(in);
        ASSERT_FALSE(step.hide) << a.now;
        EXPECT_NEAR(step.alpha, a.alpha, 1) << a.now;
        EXPECT_TRUE(step.place);
        EXPECT_EQ(step.x, 308);
        EXPECT_EQ(step.y, 220);
        // 12 per character plus 10, so 70 for five characters; the place is 8 right of and 20
        // below the cursor.
        EXPECT_EQ(step.w, 5 * 12 + 10);
        EXPECT_EQ(step.h, 22);
    }

    // The immediate start of a pointer long at rest: 252 at once.
    in.hoverStart = 0;
    // The pointer has rested 50000 ms, far beyond the 1400 ms at which the fade-in ends, so the
    // showing starts at the resting alpha.
    in.showStart = in.now = 50000;
    EXPECT_EQ(StepHoverTooltip(in).alpha, 252);

    // Polled to the end: the second half of the fade-out speeds up, hidden by 6000 ms.
    std::uint32_t hiddenAt = 0;
    for (std::uint32_t now = 50000; now < 60000 && hiddenAt == 0; now += 50) {
        in.now = now;
        TooltipPollStep step = StepHoverTooltip(in);
        // Handing the moved start back is what lets the speed-up build over the polls; with a
        // fixed start each step would see plain elapsed time.
        in.showStart = step.showStart;
        if (step.hide) hiddenAt = now;
    }
    EXPECT_GT(hiddenAt, 50000u + 4000u + 1000u);
    EXPECT_LE(hiddenAt, 50000u + 6000u);

    in.showStart = in.now = 70000;
    in.cursorInside = false;
    // Leaving hides at once, even at the first tick of a showing, with no fade-out.
    EXPECT_TRUE(StepHoverTooltip(in).hide);
}

TEST(TooltipRules, ResizesAndFollowsOnlyWhenSomethingChanged)
{
    TooltipPollInput in;
    in.cursorInside = true;
    // Equal cursors and a width that already fits, 60 * 12 + 10 = 730, leave nothing to place.
    // Either difference alone is enough to ask for it.
    in.cursor = in.lastCursor = POINT{10, 10};
    in.now = in.showStart = 5000;
    in.textLength = 60;
    in.windowWidth = 730;
    EXPECT_FALSE(StepHoverTooltip(in).place);  // nothing moved
    in.windowWidth = 70;                      // the text changed under it
    TooltipPollStep step = StepHoverTooltip(in);
    EXPECT_TRUE(step.place);
    // The width follows the full text length although the drawn text is cut to 48 characters and
    // three dots.
    EXPECT_EQ(step.w, 730);
    EXPECT_EQ(TooltipDrawnText(std::wstring(60, L'x'), 12), std::wstring(48, L'x') + L"...");
    EXPECT_EQ(TooltipDrawnText(std::wstring(48, L'x'), 12), std::wstring(48, L'x'));
    // The limit is on the source text: 48 characters stay whole, while 49 become 48 plus the dots,
    // longer than what was cut.
    EXPECT_EQ(TooltipDrawnText(std::wstring(49, L'x'), 12), std::wstring(48, L'x') + L"...");
}

TEST(ToolbarRules, Geometry)
{
    // The right edge is 100 + 800 - 15 = 885 and the left lies 350 before it; the top is 5 below
    // the pane's, and the height is 35.
    const RECT rect = ToolbarRectFor(100.0f, 50.0f, 800.0f);
    EXPECT_EQ(rect.left, 535);
    EXPECT_EQ(rect.top, 55);
    EXPECT_EQ(rect.right, 885);
    EXPECT_EQ(rect.bottom, 90);
    const POINT first = FirstToolbarPlacement(rect);
    EXPECT_EQ(first.x, 530);
    EXPECT_EQ(first.y, 126);
    // Fractions are cut, not rounded.
    const RECT cut = ToolbarRectFor(100.7f, 50.9f, 800.6f);
    // The sum is made before the cut: 100.7 + 800.6 - 365 = 536.3 gives 536, whereas cutting each
    // part first would give 535. The top, 55.9, shows that nothing is rounded up.
    EXPECT_EQ(cut.left, 536);
    EXPECT_EQ(cut.top, 55);
    const POINT onBrowser = ToolbarPlacementOnBrowser(RECT{0, 30, 1000, 600});
    // 355 left of the browser's right edge and 5 below its top.
    EXPECT_EQ(onBrowser.x, 645);
    EXPECT_EQ(onBrowser.y, 35);
    EXPECT_EQ(ToolbarButtonRect(10).left, 306);
    EXPECT_EQ(ToolbarButtonRect(10).right, 330);
}

TEST(ToolbarRules, HoveredButtonFollowsTheOrderAndTheBrowser)
{
    RECT rects[ToolbarButtonCount];
    for (int i = 0; i < ToolbarButtonCount; ++i) {
        rects[i] = ToolbarButtonRect(i);
        // The button rectangles are relative to the tool bar, while the cursor is in screen
        // coordinates, so they are moved to a tool bar at 1000, 500 before the hit test.
        OffsetRect(&rects[i], 1000, 500);
    }
    const struct {
        POINT cursor;
        bool back, forward;
        int id;
    } cases[] = {
        {{1010, 510}, false, false, 0},    // back, which cannot go back
        {{1010, 510}, true, false, 307},
        {{1040, 510}, false, false, 0},    // forward
        {{1040, 510}, false, true, 308},
        {{1070, 510}, false, false, 309},
        {{1320, 510}, false, false, 305},  // the last button
        {{1033, 510}, true, true, 0},      // between two buttons
        {{1010, 530}, true, true, 0},      // below
    };
    for (const auto& c : cases)
        EXPECT_EQ(HoveredToolbarButton(c.cursor, rects, c.back, c.forward), c.id) << c.cursor.x << "," << c.cursor.y;
}

TEST(ToolbarRules, TimerTicks)
{
    // A repaint is due when the hovered button changes, when the press begins or ends, and on
    // leaving the tool bar. Leaving also stops the timer; a gap between buttons does not, since
    // the cursor may reach the next one.
    const struct {
        ToolbarTick tick;
        ToolbarTickStep expected;
    } cases[] = {
        // hovered, previous, pressed, leftDown, inside -> tooltip, repaint, pressed, stop
        {{304, 0, false, false, true}, {304, true, false, false}},     // onto a button
        {{304, 304, false, false, true}, {304, false, false, false}},  // resting: nothing to paint
        {{304, 304, false, true, true}, {304, true, true, false}},     // the press begins
        {{304, 304, true, true, true}, {304, false, true, false}},     // held
        {{304, 304, true, false, true}, {304, true, false, false}},    // released
        {{0, 304, true, false, true}, {0, true, false, false}},        // off the button, still inside
        {{0, 0, false, false, true}, {0, false, false, false}},        // between buttons
        {{0, 0, false, false, false}, {0, true, false, true}},         // out of the tool bar
    };
    for (const auto& c : cases) {
        const ToolbarTickStep step = StepToolbarTimer(c.tick);
        EXPECT_EQ(step.tooltipId, c.expected.tooltipId);
        EXPECT_EQ(step.repaint, c.expected.repaint) << c.tick.hoveredId << " " << c.tick.previousHoveredId;
        EXPECT_EQ(step.pressed, c.expected.pressed);
        EXPECT_EQ(step.stopTimer, c.expected.stopTimer);
    }
}

TEST(LayoutPickerRules, LayoutsAndButtons)
{
    EXPECT_STREQ(Layouts[8].label, "2X3");
    EXPECT_EQ(Layouts[8].rows, 2);
    EXPECT_EQ(Layouts[8].columns, 3);
    // Two entries share one size, so rows and columns do not identify an entry; its index does.
    EXPECT_EQ(Layouts[19].rows, Layouts[25].rows);
    EXPECT_EQ(Layouts[19].columns, Layouts[25].columns);
    for (const GridLayout& layout : Layouts) {
        // Ties each label to its numbers, so an edited entry cannot show one grid and apply
        // another.
        const std::string label = std::to_string(layout.rows) + "X" + std::to_string(layout.columns);
        EXPECT_EQ(label, layout.label);
    }
    EXPECT_EQ(LayoutButtonPos(0).x, 25);
    EXPECT_EQ(LayoutButtonPos(29).x, 25 + 45 * 9);
    // Ten buttons to a row, 45 apart, rows 22 apart: index 29 is column 9 of the third row.
    EXPECT_EQ(LayoutButtonPos(29).y, 65 + 44);
}

TEST(LayoutPickerRules, RowsKeepTheGapsOfClosedPanes)
{
    // The pane's index is kept in its name and its place in the list, so a row can be traced back
    // after closed panes are skipped.
    auto panes = [](std::vector<int> states) {  // 1 open, 0 closed, -1 released
        std::vector<PickerPane> list;
        for (std::size_t i = 0; i < states.size(); ++i)
            list.push_back(PickerPane{"p" + std::to_string(i), states[i] == 1, states[i] == -1});
        return list;
    };
    // Rows start at 201 and step by 20, and a closed pane leaves its step empty. In the 260 case
    // the last row would stand at 201 + 4 * 20 = 281, below the table, so the gaps go and it moves
    // to 221. Outside a grid just the first open pane gets a row.
    const struct {
        std::vector<int> states;
        bool inGrid;
        int tableBottom;
        std::vector<std::pair<std::size_t, int>> rows;
    } cases[] = {
        {{1, 0, 1, 1}, true, 400, {{0, 201}, {2, 241}, {3, 261}}},
        {{1, -1, 1, 1}, true, 400, {{0, 201}, {2, 221}, {3, 241}}},  // released: no gap
        {{1, 1, 1}, false, 400, {{0, 201}}},                          // the first pane alone
        {{0, 1, 1}, false, 400, {{1, 221}}},
        {{1, 0, 0, 0, 1}, true, 260, {{0, 201}, {4, 221}}},           // gaps close up to fit
        {{}, true, 400, {}},
    };
    for (const auto& c : cases) {
        const std::vector<PickerRow> rows = LayoutPickerRows(panes(c.states), c.inGrid, c.tableBottom);
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].paneIndex, c.rows[i].first);
            EXPECT_EQ(rows[i].y, c.rows[i].second);
        }
    }
}

TEST(LayoutPickerRules, RecordsFollowPanesAndChannels)
{
    // A pane first takes the record bearing its own name. Without one it borrows previous[index
    // mod size] but keeps its own pane name, so p0 gets X and not p1.
    std::vector<ScreenInfo> previous = {{"p1", "X", "a.txt", 90}, {"", "Y", "", 60}};
    std::vector<PickerPane> panes = {{"p0"}, {"p1"}, {"p2"}};
    std::vector<PickerRow> rows = LayoutPickerRows(panes, true, 400);
    std::vector<ScreenInfo> infos = ScreenInfosForRows(previous, panes, rows);
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].channelName, "X");  // previous[0 mod 2]
    EXPECT_EQ(infos[0].paneName, "p0");
    EXPECT_EQ(infos[1].playlistPath, "a.txt");  // its own
    EXPECT_EQ(infos[1].playSeconds, 90);
    EXPECT_EQ(infos[2].channelName, "X");  // previous[2 mod 2]
    // With no earlier records there is nothing to take a remainder by, so the default of 60
    // seconds applies.
    EXPECT_EQ(ScreenInfosForRows({}, panes, rows)[2].playSeconds, 60);

    ChannelReply reply = ParseChannelReply(std::string("a\x07Shown A\x07\x07\x08") + "b\x07\x07\x07\x08");
    infos = ScreenInfosForChannels(previous, reply.records);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].channelName, "Shown A");
    EXPECT_EQ(infos[1].channelName, "b");
    // Channels are matched by channel name: b finds the earlier record and takes over its pane and
    // playlist.
    previous = {{"p4", "b", "b.txt", 30}};
    infos = ScreenInfosForChannels(previous, reply.records);
    EXPECT_EQ(infos[1].paneName, "p4");
    EXPECT_EQ(infos[1].playlistPath, "b.txt");
}

TEST(LayoutPickerRules, PlaySeconds)
{
    const struct {
        const char* text;
        std::int32_t expected;
    } cases[] = {{"90", 90}, {"9a", 60}, {"", 45}, {"0", 0}, {"-5", 60}, {" 90", 60}, {"999999999", 999999999},
                 {"9999999999", 60}};
    for (const auto& c : cases) EXPECT_EQ(ParsePlaySeconds(c.text, 45), c.expected) << c.text;
}

TEST(ChannelPickerRules, MarksCountKeptRecords)
{
    // The first piece has three fields and is dropped, so the marks count a as 0, b as 1 and c as
    // 2.
    const std::string reply = std::string("skipped\x07only three\x07x\x08") + "a\x07\x07\x07\x08" +
                              "b\x07Shown B\x07\x07\x08" + "c\x07\x07\x07\x08";
    const std::vector<ChannelRecord> records = ParseChannelReply(reply).records;
    const struct {
        const char* assigned;
        int previous;
        int expected;
    } cases[] = {
        {"Shown B", 0, 1},  // the display name; the skipped record does not count
        {"c", 0, 2},        // the name
        {"b", 0, 1},
        {"gone", 2, 2},     // a reply without it keeps the earlier mark
        {"", 1, 1},
    };
    // Both the name and the display name match. An empty or unknown assignment returns `previous`
    // unchanged, and that index is not tied to the assigned channel.
    for (const auto& c : cases) EXPECT_EQ(ChannelPickerSelection(records, c.assigned, c.previous), c.expected) << c.assigned;
}
