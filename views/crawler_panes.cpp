/*
 * Draws the two crawler tables and carries out what is picked in their menus. DrawCrawlerPanes
 * works once per frame: it sets the sizes, asks the engine whether the crawl is paused, then draws
 * both tables under the channel's mutex. The tables only return a menu code;
 * ApplyCrawlerMenuChoice acts on it after the lock is gone, because engine calls made with the
 * mutex held could wait on a callback that wants it. The caller's running counter is passed
 * through the cells so that each gets its own ImGui identifier.
 */
#include "views/crawler_panes.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "common/language_table.h"
#include "engine/channel.h"
#include "engine/engine_binding.h"
#include "engine/job_queue.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "shell/shell_clock.h"

std::int32_t LowerPaneHeight = 250;
std::int32_t ProgressPaneWidth = 0;

namespace {

// These four codes come back from the item menu and are switched on in ApplyCrawlerMenuChoice.
// They must stay distinct and differ from 0 and -1, which mean that nothing was picked.
constexpr std::int32_t kExportCode = 90;
constexpr std::int32_t kCloseCode = 92;
constexpr std::int32_t kStopCode = 41;
constexpr std::int32_t kPauseCode = 44;
constexpr std::int32_t kExportCrawledJob = 53;
constexpr std::int32_t kExportFailedJob = 54;
// Context-menu flag of the item menus: open on a right click anywhere in the table.
constexpr std::int32_t kItemMenuFlags = 2048;

// The two scroll flags give the table its own scrolling area, which the frozen header row and
// first column depend on.
constexpr ImGuiTableFlags kTableFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable |
                                        ImGuiTableFlags_Hideable | ImGuiTableFlags_RowBg |
                                        ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollX |
                                        ImGuiTableFlags_ScrollY | ImGuiTableFlags_SortTristate;

// Call it after the last TableSetupColumn, since starting a row fixes the column layout. The index
// is pushed as identifier so that two columns with the same text stay separate headers.
void HeaderRow(const char* const* names, int count)
{
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, ImGui::TableGetHeaderRowHeight());
    for (int i = 0; i < count; ++i) {
        ImGui::TableSetColumnIndex(i);
        ImGui::PushID(i);
        ImGui::TableHeader(names[i]);
        ImGui::PopID();
    }
}

// Shows the zero-based row as a number from 1. In a column 50 wide, a text 14 wide moves right by
// 18; a text wider than the column stays at the left edge.
void CentredNumber(std::size_t row)
{
    char text[24];
    snprintf(text, sizeof text, " %u", static_cast<unsigned>(row + 1));
    float room = ImGui::GetColumnWidth() - ImGui::CalcTextSize(text).x;
    if (room > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room / 2.0f);
    ImGui::TextUnformatted(text);
}

// A text cell with the text as a tooltip when the column cuts it.
void WideTextCell(AppWindow& app, std::int32_t& counter, const std::string& text, bool fitWidth)
{
    ImGui::PushID(counter++);
    float width = ImGui::GetColumnWidth();
    if (fitWidth) ImGui::SetNextItemWidth(width);
    ImGui::TextUnformatted(text.c_str());
    // The hover test comes first, so only the cell under the mouse has its text measured.
    if (ImGui::IsItemHovered() && ImGui::CalcTextSize(text.c_str()).x > width) {
        app.ShowDelayedTooltip(text.c_str(), false, ImGui::GetItemID(), nullptr);
    }
    ImGui::PopID();
}

// Must run between BeginTable and EndTable: the identifier is made from the current window, which
// for a scrolling table is the table's own inner window.
std::int32_t ShowPaneMenu(AppWindow& app, const char* name, bool paused)
{
    CrawlerMenu menu = CrawlerMenuItems(paused);
    return app.ShowItemMenu(ImGui::GetCurrentWindow()->GetID(name), kItemMenuFlags, menu.items, menu.codes, 4);
}

// The caller holds the channel's mutex, as rows are both read and changed here. No clipper is
// used: every row passes through AdvanceCrawlerRow, so rows scrolled out of view keep advancing
// too.
std::int32_t DrawProgressTable(AppWindow& app, Channel& channel, std::int32_t& counter, float height, bool paused)
{
    std::int32_t choice = 0;
    // EndTable may only follow a BeginTable that returned true, hence the early return.
    if (!ImGui::BeginTable("##progresstable", 5, kTableFlags, ImVec2(static_cast<float>(ProgressPaneWidth), height))) {
        return choice;
    }
    ImGui::TableSetupScrollFreeze(1, 1);
    const float width = static_cast<float>(ProgressPaneWidth);
    const char* names[5] = {GetText(47), GetText(13), GetText(428), GetText(430), GetText(50)};
    const float factors[5] = {0.05f, 0.6f, 0.08f, 0.08f, 0.08f};
    // Stretch weights count relative to their sum, here 0.89 of the width, so the first column
    // starts at about 5.6 percent and the second at about 67.
    for (int i = 0; i < 5; ++i) ImGui::TableSetupColumn(names[i], ImGuiTableColumnFlags_WidthStretch, factors[i] * width);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(1.0f, 1.0f));
    HeaderRow(names, 5);

    // Time-out and clock are read once, so all rows of a frame are measured against the same
    // moment.
    const std::int32_t timeout = GetSettings().crawler.TimeOut;
    const std::uint32_t now = ShellTicks();
    for (std::size_t i = 0; i < channel.progressRows.size(); ++i) {
        TestResultRecord& row = channel.progressRows[i];
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        CentredNumber(i);
        ImGui::TableSetColumnIndex(1);
        WideTextCell(app, counter, row.s2, false);
        ImGui::TableSetColumnIndex(2);
        WideTextCell(app, counter, row.s3, true);
        ImGui::TableSetColumnIndex(3);
        WideTextCell(app, counter, row.s4, true);
        ImGui::TableSetColumnIndex(4);
        CrawlerCell cell = AdvanceCrawlerRow(row, now, timeout, paused);
        if (cell == CrawlerCell::Bar) {
            // The bar shows the smoothed secondProgress, not progress itself. The empty overlay
            // text suppresses the percentage ImGui would print by default.
            ImGui::ProgressBar(row.secondProgress, ImVec2(ImGui::GetColumnWidth(), ImGui::GetFrameHeight()), "");
        } else if (cell == CrawlerCell::Percent) {
            ImGui::PushID(counter++);
            // A row still at 0 leaves its cell empty; a progress of 1 prints "100%".
            if (row.progress > 0.0f) ImGui::Text("%0.0f%%", row.progress * 100.0f);
            ImGui::PopID();
        }
    }
    ImGui::PopStyleVar();
    choice = ShowPaneMenu(app, "menu_popup_progress", paused);
    ImGui::EndTable();
    return choice;
}

// Takes the width the left pane leaves: a window of 1000 with a left pane of 550 gives 450. Rows
// are only read, so those out of view can be skipped, but the caller must still hold the channel's
// mutex.
std::int32_t DrawErrorTable(AppWindow& app, Channel& channel, std::int32_t& counter, float height, bool paused)
{
    std::int32_t choice = 0;
    const float width = ImGui::GetWindowWidth() - static_cast<float>(ProgressPaneWidth);
    if (!ImGui::BeginTable("##errtable", 3, kTableFlags, ImVec2(width, height))) return choice;
    ImGui::TableSetupScrollFreeze(1, 1);
    const char* names[3] = {" ID", GetText(13), GetText(51)};
    const float factors[3] = {0.06f, 0.44f, 0.5f};
    for (int i = 0; i < 3; ++i) ImGui::TableSetupColumn(names[i], ImGuiTableColumnFlags_WidthStretch, factors[i] * width);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(1.0f, 1.0f));
    HeaderRow(names, 3);

    ImGuiListClipper clipper;
    // The clipper counts in int, so the row count is capped at the largest one.
    clipper.Begin(static_cast<int>(std::min<std::size_t>(channel.errorRows.size(), 0x7fffffff)));
    bool quitting = false;
    while (!quitting && clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            if (app.IsQuitting()) {
                quitting = true;
                break;
            }
            const TestResultRecord& row = channel.errorRows[static_cast<std::size_t>(i)];
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            CentredNumber(static_cast<std::size_t>(i));
            ImGui::TableSetColumnIndex(1);
            WideTextCell(app, counter, row.s2, false);
            ImGui::TableSetColumnIndex(2);
            WideTextCell(app, counter, row.s9, true);
        }
    }
    // After an early break the clipper has not finished. It is ended here because its destructor
    // would run only after EndTable.
    if (quitting) clipper.End();
    ImGui::PopStyleVar();
    choice = ShowPaneMenu(app, "menu_popup_err", paused);
    ImGui::EndTable();
    return choice;
}

}  // namespace

// With progress 0.5, secondProgress 0.1, a time-out of 10 and 6000 ms elapsed, the shown value
// first moves to 0.3, then progress rises to 6000 / 10001.1, about 0.6. The next frame moves the
// shown value to about 0.45.
CrawlerCell AdvanceCrawlerRow(TestResultRecord& row, std::uint32_t now, std::int32_t timeoutSeconds, bool paused)
{
    bool moving = row.progress > 0.0f && row.progress < 1.0f;
    if (moving) {
        // Written as a negated range test so that a NaN also ends up here.
        if (!(row.secondProgress >= 0.0f && row.secondProgress < 1.0f)) return CrawlerCell::Nothing;
        if (!paused) {
            if (row.progress > row.secondProgress) row.secondProgress += (row.progress - row.secondProgress) / 2.0f;
            // A time-out of 0 or below still divides by at least 1 ms.
            double divisor = std::max(1.0, static_cast<double>(timeoutSeconds) * 1000.01 + 1.0);
            double estimate = static_cast<double>(now - row.tick) / divisor;
            // The estimate can raise the progress but not lower it, so a page reported further
            // along keeps its value.
            if (estimate > row.progress) row.progress = static_cast<float>(estimate);
        }
        return CrawlerCell::Bar;
    }
    return CrawlerCell::Percent;
}

bool ShouldAutoCloseCrawlerPanes(const CrawlerPaneFlags& flags, bool progressRunning,
                                 const std::vector<TestResultRecord>& rows)
{
    // The empty test must stay ahead of front(), which is undefined on an empty vector.
    return flags.autoClose && !progressRunning && !rows.empty() && rows.front().progress >= 0.1f;
}

CrawlerMenu CrawlerMenuItems(bool paused)
{
    // Texts and codes are paired by position, so reorder both together. Only the fourth text
    // depends on the pause state; its code is the same either way.
    return CrawlerMenu{{GetText(256), GetText(260), GetText(240), GetText(paused ? 262 : 261)},
                       {kExportCode, kCloseCode, kStopCode, kPauseCode}};
}

void ApplyCrawlerMenuChoice(std::int32_t code, bool errorPane, std::int32_t channelId, CrawlerPaneFlags& flags,
                            JobQueue& jobs)
{
    switch (code) {
    case kStopCode:
        GetEngine()->CrawlerStop();
        break;
    case kPauseCode:
        // The pause state is asked again here, so the toggle acts on the state at the click and
        // not on the one the menu was drawn with.
        GetEngine()->CrawlerPause(!GetEngine()->CrawlerIsPause());
        break;
    case kExportCode:
        if (errorPane) {
            jobs.EnqueueJob(kExportFailedJob, "", std::to_string(channelId), -1, 0, 0, "");
        } else {
            jobs.EnqueueJob(kExportCrawledJob, "", "0", -1, 0, 0, "");
        }
        break;
    case kCloseCode:
        // Only hides the panes; the crawl itself is not stopped.
        flags.shown = false;
        break;
    default:
        break;
    }
}

void DrawCrawlerPanes(AppWindow& app, Channel& channel, CrawlerPaneFlags& flags, std::int32_t& counter)
{
    if (!flags.shown) return;
    const float windowWidth = ImGui::GetWindowWidth();
    // Taken before the separator moves the cursor, so the splitter's strip starts on the same
    // line.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Separator();
    app.PaneSplitter("##splitter", ImRect(origin, ImVec2(origin.x + windowWidth, origin.y + 2.0f)), 1,
                     LowerPaneHeight);
    if (ProgressPaneWidth <= 0) ProgressPaneWidth = static_cast<std::int32_t>(windowWidth * 0.55f);

    const float frameAllowance = static_cast<float>(static_cast<int>(ImGui::GetFrameHeight() + 6.0f));
    // A short area must still give the tables a positive height: a negative one would mean
    // "all but" to the interface library.
    const float height = std::max(1.0f, static_cast<float>(LowerPaneHeight) - frameAllowance - 2.0f);
    // Placed from the bottom edge, whatever was drawn above. With a frame height of 19 the
    // allowance is 25, a LowerPaneHeight of 250 gives tables 223 high, and in a window 600 high
    // they start at 348.
    ImGui::SetCursorPosY(ImGui::GetWindowHeight() - height - frameAllowance - 4.0f);

    // Asked once a frame, outside the channel's mutex: the library's callback takes it.
    const bool paused = GetEngine()->CrawlerIsPause();
    // Declared outside the locked block so that the choices outlive the lock.
    std::int32_t progressChoice = 0, errorChoice = 0;
    bool closeByItself = false;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        // Read before the first table moves the cursor; the middle splitter is positioned from
        // these.
        const float paneLeft = ImGui::GetCursorScreenPos().x;
        const float paneTop = ImGui::GetCursorScreenPos().y;
        progressChoice = DrawProgressTable(app, channel, counter, height, paused);
        ImGui::SameLine();
        const float barX = paneLeft + static_cast<float>(ProgressPaneWidth);
        app.PaneSplitter("##midsplitter", ImRect(barX, paneTop, barX + 2.0f, paneTop + height), 0, ProgressPaneWidth);
        ImGui::SameLine();
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() - 7.0f);
        errorChoice = DrawErrorTable(app, channel, counter, height, paused);
        AppWindow* main = GetApp();
        // Evaluated under the lock because it reads the rows. A missing main window counts as no
        // batch running.
        closeByItself =
            ShouldAutoCloseCrawlerPanes(flags, main != nullptr && main->IsProgressRunning(), channel.progressRows);
    }
    ImGui::Separator();
    ApplyCrawlerMenuChoice(progressChoice, false, channel.id, flags, GetShellJobQueue());
    ApplyCrawlerMenuChoice(errorChoice, true, channel.id, flags, GetShellJobQueue());
    // Clearing autoClose as well keeps the panes from closing at once when they are next shown.
    if (closeByItself) {
        flags.shown = false;
        flags.autoClose = false;
    }
}
