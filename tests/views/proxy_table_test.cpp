#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "imgui_internal.h"
#include "shell/pane_services.h"
#include "shell/table_menu.h"
#include "tests/views/view_fixture.h"
#include "views/job_progress.h"
#include "views/node_sort.h"
#include "views/proxy_table.h"
#include "views/table_commands.h"
#include "views/table_rows.h"

class ProxyTableTest : public ViewTest {
protected:
    void DrawView()
    {
        InPane([&] { ProxyTableView(view, *app, counter, &pane, false); });
    }
    // The centre of row `row` (0 is the first under the header), from the table as laid out.
    ImVec2 RowCentre(int row)
    {
        return ImVec2(400.0f, rowTop + rowHeight * (static_cast<float>(row) + 0.5f));
    }
    void MeasureRows()
    {
        InPane([&] {
            ProxyTableView(view, *app, counter, &pane, false);
        });
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ImGuiTable* table = g.Tables.GetByIndex(0);
        ASSERT_NE(table, nullptr);
        rowHeight = table->RowPosY2 - table->RowPosY1;
        // The table ends on its last row; every row is as high as that one.
        rowTop = table->RowPosY1 - rowHeight * static_cast<float>(Live().size() - 1);
    }
    float rowTop = 0.0f;
    float rowHeight = 0.0f;
};

// Only the rows the clipper yields are drawn: the widget counter grows by the drawn cells, not
// by the list, so a frame of 100,000 nodes costs what a frame of a screenful does.
TEST_F(ProxyTableTest, OnlyVisibleRowsAreDrawn)
{
    Fill(100000);
    DrawView();
    const std::int32_t before = counter;
    DrawView();
    const std::int32_t perFrame = counter - before;
    EXPECT_GT(perFrame, 20);
    EXPECT_LT(perFrame, 2000);
}

TEST_F(ProxyTableTest, APaneOfNoChannelDrawsNothing)
{
    pane.ChannelId = 99999;
    DrawView();
    EXPECT_EQ(counter, 0);
}

TEST_F(ProxyTableTest, ClicksSelectRowsAndAMissOutsideClearsTheSelection)
{
    Fill(3);
    DrawView();
    DrawView();
    MeasureRows();
    ASSERT_GT(rowHeight, 0.0f);
    imgui->Click(RowCentre(1), [&] { PaneWindow([&] { ProxyTableView(view, *app, counter, &pane, false); }); });
    EXPECT_EQ(view->selectedRow, 1);
    // A right click below the last row, inside the pane, with no pop-up open.
    imgui->MoveMouse(ImVec2(400.0f, 600.0f));
    DrawView();
    imgui->MouseButton(ImGuiMouseButton_Right, true);
    DrawView();
    imgui->MouseButton(ImGuiMouseButton_Right, false);
    DrawView();
    EXPECT_EQ(view->selectedRow, -1);
}

// A command chosen from the context menu acts on the right-clicked row, whatever lies under the
// chosen item: a row (which the press on the item made the selected one) or no row (whose miss
// cleared the selection, so that an item needing a row ran nothing). The menu is a pop-up of
// the pane, not the pane.
TEST_F(ProxyTableTest, AMenuItemActsOnTheRightClickedRowWhateverLiesUnderIt)
{
    const struct {
        const char* what;
        int item;  // its running index in the menu
        std::function<bool()> done;
    } cases[] = {
        {"copy", 0, [this] { return Clipboard() == RowCopyText(*Live()[17]); }},
        {"latency test", 15,
         [this] {
             const auto calls = engine->CallsNamed("GoTestlatency");
             return calls.size() == 1 && std::find(calls[0].args.begin(), calls[0].args.end(), Live()[17]->link) !=
                                             calls[0].args.end();
         }},
    };
    auto frame = [&] {
        counter = 0;
        PaneWindow([&] { ProxyTableView(view, *app, counter, &pane, false); });
    };
    // A right click low in the pane: the menu, too tall to open downwards, is moved up over
    // the rows.
    Fill(20);
    DrawView();
    DrawView();
    MeasureRows();
    ASSERT_GT(rowHeight, 0.0f);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine->Reset();
        Clipboard().clear();
        ResetProxyTableMenuState();
        imgui->MoveMouse(RowCentre(17));
        imgui->Frame(frame);
        imgui->MouseButton(ImGuiMouseButton_Right, true);
        imgui->Frame(frame);
        imgui->MouseButton(ImGuiMouseButton_Right, false);
        imgui->Frame(frame);
        ASSERT_EQ(view->selectedRow, 17);
        ASSERT_GT(g.OpenPopupStack.Size, 0);
        ImGuiWindow* menu = g.OpenPopupStack.back().Window;
        ASSERT_NE(menu, nullptr);
        // The pointer goes down the menu until it rests on the item.
        const ImGuiID id = ImHashStr(("###menuitem" + std::to_string(c.item)).c_str(), 0, menu->ID);
        ImVec2 at(menu->Pos.x + menu->Size.x / 2.0f, menu->Pos.y);
        for (; at.y < menu->Pos.y + menu->Size.y && g.HoveredId != id; at.y += 2.0f) {
            imgui->MoveMouse(at);
            imgui->Frame(frame);
        }
        ASSERT_EQ(g.HoveredId, id) << "the pointer rests on the item";
        const int under = static_cast<int>((at.y - rowTop) / rowHeight);
        SCOPED_TRACE("the item lies over row " + std::to_string(under));
        ASSERT_NE(under, 17);
        imgui->MouseButton(ImGuiMouseButton_Left, true);
        imgui->Frame(frame);
        EXPECT_EQ(view->selectedRow, 17) << "the press on the item";
        imgui->MouseButton(ImGuiMouseButton_Left, false);
        imgui->Frame(frame);
        EXPECT_TRUE(c.done());
        EXPECT_EQ(Live().size(), 20u);
    }
}

TEST_F(ProxyTableTest, ARowPastTheEndOfTheShownListIsNoSelection)
{
    Fill(2);
    const NodeList live = Live();
    EXPECT_EQ(NodeAtRow(live, 1), live[1]);
    EXPECT_EQ(NodeAtRow(live, 2), nullptr);
    EXPECT_EQ(NodeAtRow(live, -1), nullptr);
    EXPECT_EQ(NodeAtRow(NodeList(), 0), nullptr);
}

// Rows are positions in the shown list and the channel's index a position in the live list:
// with a filter, the two differ, and the marks compare nodes.
TEST_F(ProxyTableTest, MarksAndSwitchesCompareNodesNotNumbers)
{
    Fill(4);
    const NodeList live = Live();
    SetFilter({live[3], live[1]});
    std::lock_guard<std::mutex> lock(channel->mutex);
    SwitchChannelToNode(*channel, ShownList(*view, *channel)[0], false);
    EXPECT_EQ(channel->selectedIndex, 3);
    EXPECT_EQ(channel->pendingActiveNodeId, live[3]->id);
    EXPECT_EQ(channel->activeNodeHold, 15);
    EXPECT_TRUE(IsChannelSelectedNode(*channel, live[3].get()));
    // Row 0 of the filtered list is not live position 0.
    EXPECT_FALSE(IsChannelSelectedNode(*channel, live[0].get()));
    for (std::size_t i = 0; i < live.size(); ++i) EXPECT_EQ(live[i]->active, i == 3 ? 1 : 0) << i;
    EXPECT_EQ(channel->activeNode.id, live[3]->id);
    // A node no longer in the live list changes nothing.
    SwitchChannelToNode(*channel, MakeNode("gone", 1), false);
    EXPECT_EQ(channel->selectedIndex, 3);
    const auto calls = engine->CallsNamed("GoActiveChannelProxy");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args.back(), live[3]->link);
}

TEST(TableHotkeys, CopyAndPasteOnlyInTheFocusedPaneOutsideTextFields)
{
    const struct {
        const char* what;
        bool focused, text, modal, selected, ctrl, copy, paste;
        int expected;
    } cases[] = {
        {"copy", true, false, false, true, true, true, false, 86},
        {"copy with no row", true, false, false, false, true, true, false, -1},
        {"paste", true, false, false, false, true, false, true, 71},
        {"paste under a modal", true, false, true, false, true, false, true, -1},
        {"another pane", false, false, false, true, true, true, false, -1},
        {"inside a text field", true, true, false, true, true, true, false, -1},
        {"paste inside a text field", true, true, false, false, true, false, true, -1},
        {"C without Ctrl or Alt", true, false, false, true, false, true, false, -1},
    };
    for (const auto& c : cases) {
        TableKeys keys;
        keys.paneFocused = c.focused;
        keys.textInputActive = c.text;
        keys.modalOnTop = c.modal;
        keys.rowSelected = c.selected;
        keys.ctrlOrAlt = c.ctrl;
        keys.copyPressed = c.copy;
        keys.pastePressed = c.paste;
        EXPECT_EQ(TableHotkeyCommand(keys, -1), c.expected) << c.what;
    }
    // The menu's command stands unless a later producer gives one.
    EXPECT_EQ(TableHotkeyCommand(TableKeys(), 92), 92);
}

TEST_F(ProxyTableTest, EscapeStopsTestsOnlyWhenNothingElseTakesTheKey)
{
    const struct {
        bool text, popup;
        bool stops;
    } cases[] = {
        {false, false, true},
        {true, false, false},
        {false, true, false},
        {true, true, false},
    };
    for (const auto& c : cases) {
        engine->Reset();
        GetJobQueue().ClearJobAbort();
        settings->FinishedTestCount.store(3);
        RunBatch();
        EXPECT_EQ(StopTestsOnEscape(*app, c.text, c.popup), c.stops);
        EXPECT_EQ(settings->FinishedTestCount.load(), c.stops ? 9999999 : 3);
        EXPECT_EQ(GetJobQueue().IsJobAbortRequested(), c.stops);
        EXPECT_EQ(app->IsProgressRunning(), !c.stops);
        EXPECT_EQ(engine->CallsNamed("GoTestStop").size(), c.stops ? 1u : 0u);
        EXPECT_EQ(engine->CallsNamed("GoCrawlerStop").size(), c.stops ? 1u : 0u);
        app->FinishAllProgress();
    }
    GetJobQueue().ClearJobAbort();
}

// The rows are drawn under the channel's mutex while another thread writes results.
TEST_F(ProxyTableTest, DrawingWhileResultsArrive)
{
    Fill(500);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        try {
            float value = 1.0f;
            while (!stop.load()) {
                std::lock_guard<std::mutex> lock(channel->mutex);
                for (const NodePtr& node : channel->nodes) {
                    node->latency = value;
                    node->displayName = std::to_string(value);
                }
                value += 1.0f;
            }
        } catch (...) {
        }
    });
    for (int i = 0; i < 30; ++i) DrawView();
    stop.store(true);
    writer.join();
    EXPECT_GT(counter, 0);
}

// The shell reaches the view through its pane services; without them it draws the summary.
TEST_F(ProxyTableTest, TheShellDrawsChannelPanesThroughTheInstalledView)
{
    Fill(5);
    GetPaneServices().proxyTableView = nullptr;
    InPane([&] { ::ProxyTableView(view, *app, counter, &pane, false, 0); });
    EXPECT_EQ(counter, 0);
    InstallProxyTableView();
    InPane([&] { ::ProxyTableView(view, *app, counter, &pane, false, 0); });
    InPane([&] { ::ProxyTableView(view, *app, counter, &pane, false, 0); });
    EXPECT_GT(counter, 0);
    GetPaneServices().proxyTableView = nullptr;
}

// The bars in the cells step by the test-progress rule, once a frame: a download bar takes its
// estimate from the clock, a bar that is all but full ends its display in the frame, and a
// latency or verification bar eases toward its target. A row stepped twice in a frame (by its
// cell and again by the pass over hidden rows) would land past the wanted values.
TEST_F(ProxyTableTest, ProgressCellsStepOnceAFrameByTheProgressRule)
{
    const struct {
        const char* what;
        std::uint8_t phase;
        float target, shown;
        std::uint32_t elapsedMs;
        float wantTarget, wantShown;
        std::uint8_t wantPhase;
    } cases[] = {
        // 20 + 2000 * 40 / 4000 = 40 %, then a tenth of the gap.
        {"download estimate", 1, 0.01f, 0.001f, 2000, 0.40f, 0.0409f, 1},
        {"upload estimate", 2, 0.01f, 0.001f, 1000, 0.70f, 0.0709f, 2},
        {"download all but full", 1, 0.5f, 0.995f, 0, 0.0f, 0.0f, 255},
        // Outside the speed phases only the easing runs: a gap above 0.1 closes by a tenth.
        {"latency eases", 5, 0.5f, 0.1f, 0, 0.5f, 0.14f, 5},
        {"verification reaches its target", 6, 1.0f, 0.975f, 0, 0.0f, 0.0f, 255},
    };
    Fill(3);
    DrawView();
    settings->speedtimeout = 10;
    RunBatch();
    const NodeList live = Live();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            ProxyNode& node = *live[1];
            node.testPhase = c.phase;
            node.progress = c.target;
            node.peak = c.shown;
            node.testDone = 0;
            node.phaseTick = static_cast<std::int32_t>(FakeTicks() - c.elapsedMs);
        }
        DrawView();
        std::lock_guard<std::mutex> lock(channel->mutex);
        EXPECT_NEAR(live[1]->progress, c.wantTarget, 1e-4);
        EXPECT_NEAR(live[1]->peak, c.wantShown, 1e-4);
        EXPECT_EQ(live[1]->testPhase, c.wantPhase);
        EXPECT_EQ(live[1]->testDone, c.wantPhase == 255 ? 1 : 0);
    }
    app->FinishAllProgress();
}

// A download bar scrolled out of view keeps moving while a batch runs, and ends unseen once
// full; other tests wait for their rows to come back, and nothing moves once the batch ended.
TEST_F(ProxyTableTest, HiddenDownloadBarsKeepMovingDuringABatch)
{
    Fill(1000);
    DrawView();
    settings->speedtimeout = 10;
    const NodeList live = Live();
    auto prime = [&](std::size_t row, std::uint8_t phase, float shown) {
        std::lock_guard<std::mutex> lock(channel->mutex);
        live[row]->testPhase = phase;
        live[row]->progress = 0.5f;
        live[row]->peak = shown;
        live[row]->testDone = 0;
        live[row]->phaseTick = static_cast<std::int32_t>(FakeTicks());
    };
    auto peak = [&](std::size_t row) {
        std::lock_guard<std::mutex> lock(channel->mutex);
        return live[row]->peak;
    };
    prime(900, 1, 0.1f);
    prime(901, 5, 0.1f);
    prime(902, 2, 0.1f);
    DrawView();
    EXPECT_FLOAT_EQ(peak(900), 0.1f) << "no batch runs";

    RunBatch();
    DrawView();
    EXPECT_NEAR(peak(900), 0.14f, 1e-4);
    EXPECT_FLOAT_EQ(peak(901), 0.1f);
    EXPECT_FLOAT_EQ(peak(902), 0.1f);
    DrawView();
    EXPECT_NEAR(peak(900), 0.176f, 1e-4);

    prime(900, 1, 0.995f);
    DrawView();
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        EXPECT_EQ(live[900]->testPhase, 255);
        EXPECT_EQ(live[900]->testDone, 1);
    }
    // The filtered list is the one walked: its row 0 is drawn, so its node steps once.
    prime(950, 1, 0.1f);
    SetFilter({live[950], live[951]});
    DrawView();
    EXPECT_NEAR(peak(950), 0.14f, 1e-4);
    app->FinishAllProgress();
}

// A long list is scanned a slice a frame: a hidden download bar is found within the frames it
// takes to cover the list, and from then on it steps exactly once a frame.
TEST_F(ProxyTableTest, HiddenBarsOfALongListAreFoundSliceBySlice)
{
    Fill(20000);
    DrawView();  // no batch: the scan starts again from the top
    settings->speedtimeout = 10;
    const NodeList live = Live();
    auto peak = [&] {
        std::lock_guard<std::mutex> lock(channel->mutex);
        return live[19000]->peak;
    };
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        live[19000]->testPhase = 1;
        live[19000]->progress = 0.5f;
        live[19000]->peak = 0.1f;
        live[19000]->phaseTick = static_cast<std::int32_t>(FakeTicks());
    }
    RunBatch();
    const std::size_t slices = (live.size() + HiddenScanSlice - 1) / HiddenScanSlice;
    for (std::size_t i = 0; i < slices; ++i) DrawView();
    EXPECT_NEAR(peak(), 0.14f, 1e-4);
    DrawView();
    EXPECT_NEAR(peak(), 0.176f, 1e-4);
    app->FinishAllProgress();
}

// The three marks of a row answer a real click: the pointer comes to the mark (the row shows
// its marks while hovered), the button goes down in one frame and up in the next. Pressing a
// mark takes the pointer's hover from the row; a mark that then vanished lost its click, so
// only a mark already shown for its own state (protected, locked, current) ever answered.
TEST_F(ProxyTableTest, RowMarksTakeARealClick)
{
    const struct {
        const char* what;
        int column;
        std::function<bool()> done;
    } cases[] = {
        {"protect", 1, [this] { return Live()[1]->deleteProtected == 1; }},
        {"lock", 2,
         [this] {
             const auto autoMode = engine->CallsNamed("GoSetChannelAutoMode");
             return channel->nodeLock == 1 && channel->selectedIndex == 1 && autoMode.size() == 1 &&
                    autoMode[0].args.back() == "0";
         }},
        {"make current", 3,
         [this] {
             const auto activated = engine->CallsNamed("GoActiveChannelProxy");
             return channel->selectedIndex == 1 && Live()[1]->active == 1 && Live()[0]->active == 0 &&
                    activated.size() == 1 && activated[0].args.back() == Live()[1]->link;
         }},
    };
    // The shell starts the counter anew each frame, so that a widget keeps its identifier.
    auto frame = [&] {
        counter = 0;
        PaneWindow([&] { ProxyTableView(view, *app, counter, &pane, false); });
    };
    Fill(3);
    DrawView();
    DrawView();
    MeasureRows();
    ASSERT_GT(rowHeight, 0.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            for (const NodePtr& node : channel->nodes) {
                node->deleteProtected = 0;
                node->active = 0;
            }
            channel->nodes[0]->active = 1;
            channel->selectedIndex = 0;
            channel->nodeLock = 0;
        }
        engine->Reset();
        // Away from the table first: the row is hovered only once the pointer comes.
        imgui->MoveMouse(ImVec2(1250.0f, 710.0f));
        imgui->Frame(frame);
        ImGuiTable* table = ImGui::GetCurrentContext()->Tables.GetByIndex(0);
        ASSERT_NE(table, nullptr);
        const ImVec2 mark(table->Columns[c.column].WorkMinX + 11.0f, rowTop + rowHeight * 1.5f);
        imgui->Click(mark, frame);
        EXPECT_TRUE(c.done());
    }
}

// A pasted web address arms the crawler panes' closing once its crawl has begun: the flag the
// table command sets outlives the frame.
TEST_F(ProxyTableTest, APastedAddressArmsTheCrawlPanesAutoClose)
{
    Fill(2);
    DrawView();
    DrawView();
    ImGui::SetClipboardText("https://example.com/list.html");
    imgui->Key(ImGuiMod_Ctrl, true);
    imgui->Key(ImGuiKey_V, true);
    DrawView();
    imgui->Key(ImGuiKey_V, false);
    imgui->Key(ImGuiMod_Ctrl, false);
    // The paste's worker reads and routes the text; the next frame takes the address.
    ASSERT_TRUE(WaitForWorkers(10000));
    DrawView();
    EXPECT_STREQ(channel->addressText, "https://example.com/list.html");
    EXPECT_EQ(view->extractRequest, 1);
    EXPECT_EQ(view->crawlAutoClose, 1);
}

// The status bar asks the library about the channel by the key it runs the channel under,
// whatever the channel is called, and shows that address: after a port change and a restart,
// the port that listens.
TEST_F(ProxyTableTest, TheStatusBarAsksByTheChannelsKey)
{
    const struct {
        const char* what;
        const char* name;
        const char* startedKey;  // "" : never started
        int listening;           // the port the started channel listens on
        int port;
        const char* key;
    } cases[] = {
        {"renamed", "Home", "", 0, 2080, "127.0.0.1:2080"},
        {"renamed and running", "Home", "127.0.0.1:2080", 2080, 2080, "127.0.0.1:2080"},
        {"moved by a restart", "127.0.0.1:2080", "127.0.0.1:3090", 3090, 3090, "127.0.0.1:3090"},
        {"port edited, not yet restarted", "127.0.0.1:2080", "127.0.0.1:2080", 2080, 4000, "127.0.0.1:2080"},
    };
    std::string snapshot;
    const char* fields[15] = {"3.5", "0.4", "812", "96", "true", "128", "24.58", "", "",
                              "10.0.0.1:1000", "", "", "7", "12", "vmess://10.0.0.1:1000"};
    for (int i = 0; i < 15; ++i) snapshot += (i > 0 ? "\x08" : "") + std::string(fields[i]);
    Fill(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine->Reset();
        engine->SetDefaultAnswer("GoTunnelSnapshot", snapshot);
        SetChannelName(*channel, c.name);
        channel->port = c.port;
        if (c.startedKey[0] != '\0') SetChannelStarted(*channel, c.startedKey, "127.0.0.1", c.listening);
        channel->activeHostText.clear();
        FakeTicks() += 400;
        DrawView();
        const auto snapshots = engine->CallsNamed("GoTunnelSnapshot");
        ASSERT_EQ(snapshots.size(), 1u);
        EXPECT_EQ(snapshots[0].args[0], c.key);
        const auto hosts = engine->CallsNamed("GoGetChannelActiveHost");
        ASSERT_EQ(hosts.size(), 1u);
        EXPECT_EQ(hosts[0].args[0], c.key);
        EXPECT_EQ(channel->displayName, c.key);
    }
}

// The arrow of a header shows the order the rows hold. A column keeps its own direction while
// another is sorted, so coming back to it may sort it descending at its first click; a click on
// a header that sorts nothing leaves the arrow where the order came from.
TEST_F(ProxyTableTest, TheSortArrowShowsTheOrderTheRowsHold)
{
    for (bool& flag : SortDirectionFlags) flag = false;
    const float latencies[4] = {30.0f, 10.0f, 40.0f, 20.0f};
    const int ports[4] = {1002, 1004, 1001, 1003};
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        for (int i = 0; i < 4; ++i) {
            channel->nodes.push_back(MakeNode("a" + std::to_string(i), ports[i]));
            channel->nodes.back()->latency = latencies[i];
        }
    }
    DrawView();
    DrawView();
    ImGuiTable* table = ImGui::GetCurrentContext()->Tables.GetByIndex(0);
    ASSERT_NE(table, nullptr);
    auto header = [&](int column) {
        return ImVec2((table->Columns[column].MinX + table->Columns[column].MaxX) / 2.0f, table->OuterRect.Min.y + 6.0f);
    };
    // The direction the rows hold by a column: +1 ascending, -1 descending, 0 neither.
    auto order = [&](int column) {
        bool up = true, down = true;
        const NodeList live = Live();
        for (std::size_t i = 1; i < live.size(); ++i) {
            const float a = column == 10 ? live[i - 1]->latency : static_cast<float>(live[i - 1]->port);
            const float b = column == 10 ? live[i]->latency : static_cast<float>(live[i]->port);
            up = up && a <= b;
            down = down && a >= b;
        }
        return up ? 1 : down ? -1 : 0;
    };
    const struct {
        int clicked;   // the header clicked
        int sortedBy;  // the column whose order the rows hold afterwards
        int rows;      // its direction
    } steps[] = {
        {10, 10, 1}, {6, 6, 1}, {10, 10, -1}, {1, 10, -1}, {10, 10, 1}, {10, 10, -1},
    };
    for (const auto& step : steps) {
        imgui->Click(header(step.clicked), [&] { PaneWindow([&] { ProxyTableView(view, *app, counter, &pane, false); }); });
        DrawView();
        ASSERT_EQ(order(step.sortedBy), step.rows) << "after a click on header " << step.clicked;
        for (int column = 0; column < 15; ++column) {
            const ImGuiTableColumn& shown = table->Columns[column];
            if (column != step.sortedBy) {
                EXPECT_EQ(shown.SortOrder, -1) << "an arrow on header " << column << " after a click on " << step.clicked;
                continue;
            }
            EXPECT_EQ(shown.SortOrder, 0) << "no arrow on header " << column << " after a click on " << step.clicked;
            EXPECT_EQ(shown.SortDirection, step.rows > 0 ? ImGuiSortDirection_Ascending : ImGuiSortDirection_Descending)
                << "the arrow of header " << column << " after a click on " << step.clicked;
        }
    }
}

// With the program's font size (18 pixels; the headless font is 13) and frame height (35 pixels
// whatever the font) the table ends where the status bar begins: scrolled to its end, the last
// row is whole above the bar.
TEST_F(ProxyTableTest, TheLastRowIsWholeAboveTheStatusBar)
{
    ImGui::GetIO().FontGlobalScale = 18.0f / 13.0f;
    ImGui::GetStyle().FramePadding = ImVec2(1.0f, (35.0f - 18.0f) / 2.0f);
    Fill(200);
    DrawView();
    DrawView();
    ImGuiTable* table = ImGui::GetCurrentContext()->Tables.GetByIndex(0);
    ASSERT_NE(table, nullptr);
    ImGui::SetScrollY(table->InnerWindow, table->InnerWindow->ScrollMax.y);
    DrawView();
    DrawView();
    ImGui::GetIO().FontGlobalScale = 1.0f;
    const ImGuiWindow* bar = nullptr;
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        if (std::strstr(window->Name, "statusbar") != nullptr) bar = window;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(table->InnerWindow->Scroll.y, table->InnerWindow->ScrollMax.y) << "scrolled to the end";
    EXPECT_LE(table->RowPosY2, bar->Pos.y) << "the last row's bottom";
    EXPECT_LE(table->OuterRect.Max.y, bar->Pos.y) << "the table's bottom";
    EXPECT_GT(table->OuterRect.Max.y, bar->Pos.y - 3.0f) << "the table reaches down to the bar";
}
