/*
 * Draws an editable table of subscription URLs and carries out its menu commands. Each frame picks
 * one list, a channel's or the settings', then draws the add row, two option boxes and the table
 * from a short-lived copy of the list. A menu choice made in a row travels back as a code and is
 * applied after the table is closed. Single imports go straight to the engine, while whole-list
 * work is queued as jobs. Selection, sort direction and progress watches live in one page state
 * shared by whichever list is shown.
 */
#include "views/settings/subscription_page.h"

#include <algorithm>
#include <mutex>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "engine/download_proxy.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "engine/job_queue.h"
#include "engine/subscription_update.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "shell/tab_pane.h"
#include "views/settings/list_page_frame.h"

namespace {

// These codes go into the row menu and come back to ApplySubscriptionMenuChoice. They must stay
// above 0, because 0 stands for an entry without a command and for no choice. They are not the job
// numbers passed to QueueJob.
constexpr std::int32_t ImportOneCode = 96;
constexpr std::int32_t UpdateAllCode = 9;
constexpr std::int32_t DeleteCode = 87;
constexpr std::int32_t ImportListCode = 91;
constexpr std::int32_t ExportListCode = 90;
constexpr std::int32_t CopyCode = 86;
constexpr std::int32_t ClearCode = 92;

constexpr int ColumnCount = 6;
constexpr float ColumnFactors[ColumnCount] = {0.04f, 0.05f, 0.7f, 0.06f, 0.06f, 0.06f};

// The list the page shows: a channel's (under its mutex) or the settings' (under listLock).
struct ShownList {
    // Empty means the settings' list. Lock and Items both test this pointer, so the mutex always
    // belongs to the list returned. Items hands out the live list, so hold Lock for as long as the
    // reference is used.
    ChannelPtr channel;
    std::mutex& Lock() const { return channel ? channel->mutex : GetSettings().listLock; }
    SubscriptionList& Items() const { return channel ? channel->subscriptions : GetSettings().subscriptions; }
};

ShownList ShownSubscriptions(std::int32_t channelId, bool channelList)
{
    ShownList shown;
    // When FindChannel gives no channel, the pointer stays empty and the page works on the
    // settings' list.
    if (channelList && channelId != 0) shown.channel = FindChannel(channelId);
    return shown;
}

// The pane the settings were opened from, while it is still open.
TabPane* SourcePane()
{
    TabPane* pane = GetSettings().settingsSourcePane;
    return pane != nullptr && !pane->Released ? pane : nullptr;
}

std::int32_t TargetChannel(const ShownList& shown)
{
    TabPane* source = SourcePane();
    // The last argument tells a source pane whose channel is 0 from having no source pane at all.
    // Callers read a result of 0 as no channel to import into.
    return SubscriptionTargetChannel(shown.channel ? shown.channel->id : 0, source != nullptr ? source->ChannelId : 0,
                                     source != nullptr);
}

// The proxy text the downloads go through: the download proxy while the option is on.
std::string DownloadProxyText()
{
    // Empty while the option is off, but possibly also while it is on; ImportOne checks for that
    // second case to tell the user.
    return GetSettings().useDownloadProxy != 0 ? GetDownloadProxy(SourcePane()) : std::string();
}

void SayNoChannel(AppWindow& app, TabPane* pane)
{
    const std::string text = std::string(GetText(202)) + " (" + GetText(187) + ")";
    app.ShowToast(text.c_str(), pane);
}

SubscriptionPtr ItemAt(const ShownList& shown, std::int32_t index)
{
    // The range test and the read share one hold of the lock, so the list cannot shrink between
    // them. An index of -1, meaning no selection, gives null. The record's fields still need the
    // lock afterwards.
    std::lock_guard<std::mutex> lock(shown.Lock());
    const SubscriptionList& items = shown.Items();
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return nullptr;
    return items[static_cast<std::size_t>(index)];
}

void ImportOne(AppWindow& app, TabPane* pane, const ShownList& shown, std::int32_t index)
{
    SubscriptionPtr item = ItemAt(shown, index);
    if (!item) return;
    const std::int32_t channelId = TargetChannel(shown);
    // Without a channel the nodes would have nowhere to go.
    if (channelId == 0) {
        SayNoChannel(app, pane);
        return;
    }
    std::string url;
    {
        // DrawRow reads both progress values under this same lock. The URL is copied in the same
        // hold, so the engine call below needs no lock.
        std::lock_guard<std::mutex> lock(shown.Lock());
        item->targetProgress = 0.01f;
        item->shownProgress = 0.01f;
        url = item->url;
    }
    const std::string proxy = DownloadProxyText();
    // This is only a notice: the download still goes ahead with an empty proxy text.
    if (GetSettings().useDownloadProxy != 0 && proxy.empty()) app.ShowToast(GetText(358), pane);
    const std::string channelText = std::to_string(channelId);
    // Registered by the record itself, so the answer completes this row's bar whichever list
    // it belongs to.
    RegisterSubscriptionFetch(channelId, index, item, url);
    // The fetch is registered before the engine is called, so the record is already in place when
    // an answer comes through OnCoreEvent.
    EngineBinding* engine = GetEngine();
    if (engine != nullptr)
        engine->GetSubscribe(OnCoreEvent, 0, std::string(), channelText, index, url, proxy, std::string(), 3, 15);
}

void QueueJob(std::int32_t code, std::int32_t channelId)
{
    // The proxy text is worked out here, so a job carries the proxy as it was when queued, not
    // when it runs.
    GetShellJobQueue().EnqueueJob(code, "", std::to_string(channelId), -1, 0, 0, DownloadProxyText());
}

void AddSubscription(SubscriptionPageState& page, const ShownList& shown)
{
    // A null result adds nothing, yet the input is emptied below in either case.
    if (SubscriptionPtr item = NewSubscription(page.addText)) {
        std::lock_guard<std::mutex> lock(shown.Lock());
        shown.Items().push_back(item);
    }
    page.addText[0] = '\0';
}

struct RowCopy {
    std::string url;
    std::uint8_t enabled = 0;
};

// Draws one row and returns the menu code picked in it, or 0. The command is not run here: the
// caller applies it once the table is finished. Edits are written to the shared record under the
// lock, so they reach the real list although the row is drawn from copies.
std::int32_t DrawRow(AppWindow& app, std::int32_t& counter, SubscriptionPageState& page, const ShownList& shown,
                     const SubscriptionPtr& item, int index, std::uint32_t now, const std::int32_t* codes)
{
    RowCopy row;
    {
        std::lock_guard<std::mutex> lock(shown.Lock());
        row.url = item->url;
        row.enabled = item->enabled;
    }
    std::int32_t choice = 0;
    // TableSetColumnIndex returns false for a column that is not visible, so its cell is skipped.
    if (ImGui::TableSetColumnIndex(0)) {
        const std::string number = std::to_string(index + 1);
        // Centres the number: in a column 40 wide with text 14 wide, room is 26 and the text moves
        // right by 13. Text wider than the column stays at the left edge.
        const float room = ImGui::GetColumnWidth() - ImGui::CalcTextSize(number.c_str()).x;
        if (room > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room / 2.0f);
        ImGui::TextUnformatted(number.c_str());
    }
    if (ImGui::TableSetColumnIndex(1)) {
        const std::string label = "##QY" + std::to_string(index);
        bool on = row.enabled != 0;
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, ImGui::GetStyle().Colors[ImGuiCol_FrameBg]);
        if (ImGui::Checkbox(label.c_str(), &on)) {
            std::lock_guard<std::mutex> lock(shown.Lock());
            item->enabled = on ? 1 : 0;
        }
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
    }
    if (ImGui::TableSetColumnIndex(2)) {
        std::string copy = row.url;
        // An emptied field leaves a subscription with an empty URL, as typed.
        if (ListPageUrlField(counter, item.get(), "###url", copy)) {
            std::lock_guard<std::mutex> lock(shown.Lock());
            item->url = copy;
        }
        if (page.extendedMenu) {
            const std::vector<const char*> items = MenuTextPointers(page.menuTexts);
            const std::int32_t code = app.ShowEditMenu(nullptr, 0, items.data(), codes, 5);
            if (code > 0) choice = code;
        }
    }
    if (ImGui::TableSetColumnIndex(3)) {
        // The progress values are passed from the record itself, not from the row copy, so the
        // lock covers the whole call.
        std::lock_guard<std::mutex> lock(shown.Lock());
        ListPageRowBar(page.bars, item.get(), item->shownProgress, item->targetProgress, now);
    }
    return choice;
}

}  // namespace

SubscriptionPageState& GetSubscriptionPageState()
{
    // `selected` is a bare index, not tied to one list, so every use has to check it against the
    // list at hand.
    static SubscriptionPageState state;
    return state;
}

void SubscriptionMenuCodes(bool rowSelected, std::int32_t (&codes)[SubscriptionMenuCount])
{
    // The order must match the texts put into menuTexts by SubscriptionListPage. Entries 0, 2 and
    // 5 act on the selected row, so without one the result is {0, 9, 0, 91, 90, 0, 92}.
    const std::int32_t all[SubscriptionMenuCount] = {ImportOneCode, UpdateAllCode, DeleteCode, ImportListCode,
                                                     ExportListCode, CopyCode, ClearCode};
    for (int i = 0; i < SubscriptionMenuCount; ++i) codes[i] = all[i];
    if (!rowSelected) codes[0] = codes[2] = codes[5] = 0;
}

void ApplySubscriptionMenuChoice(AppWindow& app, TabPane* pane, std::int32_t code, std::int32_t channelId,
                                 bool channelList)
{
    SubscriptionPageState& page = GetSubscriptionPageState();
    // The list is chosen again from the ids, and the row comes from page.selected, so the caller
    // must pass the same pair it drew with.
    const ShownList shown = ShownSubscriptions(channelId, channelList);
    switch (code) {
    case ImportOneCode: ImportOne(app, pane, shown, page.selected); break;
    case UpdateAllCode: {
        const std::int32_t target = TargetChannel(shown);
        if (target == 0) SayNoChannel(app, pane);
        else QueueJob(32, target);
        break;
    }
    // Unlike the update above, list import and export are queued even when the target is 0.
    case ImportListCode: QueueJob(24, TargetChannel(shown)); break;
    case ExportListCode: QueueJob(23, TargetChannel(shown)); break;
    case DeleteCode: {
        std::lock_guard<std::mutex> lock(shown.Lock());
        SubscriptionList& items = shown.Items();
        // Checked again under the lock, since the list may have changed after the row was drawn.
        if (page.selected >= 0 && static_cast<std::size_t>(page.selected) < items.size())
            items.erase(items.begin() + page.selected);
        page.selected = -1;
        // A later record may take an erased one's address: no watch of it may outlive it.
        page.bars.clear();
        break;
    }
    case CopyCode:
        if (SubscriptionPtr item = ItemAt(shown, page.selected)) {
            std::string url;
            {
                std::lock_guard<std::mutex> lock(shown.Lock());
                url = item->url;
            }
            ImGui::SetClipboardText(url.c_str());
        }
        break;
    case ClearCode: {
        std::lock_guard<std::mutex> lock(shown.Lock());
        shown.Items().clear();
        page.selected = -1;
        page.bars.clear();
        break;
    }
    default: break;
    }
}

void SubscriptionListPage(AppWindow& app, float x, float, std::int32_t& counter, std::int32_t, TabPane* pane,
                          std::int32_t channelId, bool channelList)
{
    SubscriptionPageState& page = GetSubscriptionPageState();
    AppSettings& settings = GetSettings();
    const ShownList shown = ShownSubscriptions(channelId, channelList);
    ImGui::SetCursorPosX(x);
    ImGui::BeginChild("BeginPos", ImVec2(0.0f, ImGui::GetWindowHeight() - 5.0f), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoScrollbar);
    const float childWidth = ImGui::GetWindowWidth();
    const float fontSize = ImGui::GetFontSize();
    const std::string buttonLabel = std::string(GetText(31)) + "(N)";
    const float buttonWidth = 3.0f * fontSize + ImGui::CalcTextSize(buttonLabel.c_str()).x;
    // The box takes what the button and 400 pixels leave, but at least 10. A child 1000 wide with
    // an 80 wide button gives 520, which puts the options at 730 and 860.
    const float boxWidth = std::max(10.0f, childWidth - 400.0f - buttonWidth);
    if (ListPageAddRow(app, counter, GetText(109), "##SubItemURLinput", page.addText, boxWidth, 90.0f))
        AddSubscription(page, shown);

    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(5.0f, 0.0f));
    const struct {
        float x;
        int label, tooltip;
        std::uint8_t* flag;
    } options[] = {{boxWidth + 210.0f, 104, 105, &settings.AutoUpdateVPN},
                   {boxWidth + 340.0f, 177, 178, &settings.useDownloadProxy}};
    for (const auto& option : options) {
        ImGui::SameLine(option.x);
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 3.0f);
        ImGui::PushID(counter++);
        bool on = *option.flag != 0;
        if (ImGui::Checkbox(GetText(option.label), &on)) *option.flag = on ? 1 : 0;
        if (ImGui::IsItemHovered()) app.ShowDelayedTooltip(GetText(option.tooltip), false, ImGui::GetItemID(), nullptr);
        ImGui::PopID();
    }
    // Removes the inner spacing only; the zero frame padding stays in force for the table until
    // the last pop before EndChild.
    ImGui::PopStyleVar();

    ImGui::Spacing();
    ImGui::Spacing();
    const ImVec2 areaMin = ImGui::GetWindowPos();
    const ImVec2 areaMax = areaMin + ImGui::GetWindowSize();
    const float tableWidth = childWidth - 4.0f;
    const ImVec2 tableSize(tableWidth, ImGui::GetWindowHeight() - ImGui::GetCursorPosY() - 1.0f);
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_Sortable | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollX |
                                      ImGuiTableFlags_ScrollY;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1.0f, 1.0f));
    if (ImGui::BeginTable("SubItemtable", ColumnCount, flags, tableSize)) {
        // Filled once, while empty. Text i belongs to code i of SubscriptionMenuCodes, so both
        // lists must be changed together.
        if (page.menuTexts.empty())
            for (int text : {231, 232, 222, 228, 229, 246, 223}) page.menuTexts.push_back(GetText(text));
        const char* names[ColumnCount] = {"ID", "", GetText(109), "", "", ""};
        ImGui::TableSetupScrollFreeze(1, 1);
        for (int column = 0; column < ColumnCount - 1; ++column) {
            ImGuiTableColumnFlags columnFlags =
                column == 0 ? ImGuiTableColumnFlags_WidthFixed : ImGuiTableColumnFlags_WidthStretch;
            if (column != 2) columnFlags |= ImGuiTableColumnFlags_NoSort;
            if (column == 0) columnFlags |= ImGuiTableColumnFlags_NoHide;
            // For the fixed first column this is a width in pixels. For the stretch columns ImGui
            // takes it as a weight, so only their ratios count.
            ImGui::TableSetupColumn(names[column], columnFlags, tableWidth * ColumnFactors[column]);
        }
        bool selectAllChanged = false;
        const int clicked = ListPageHeaderRow(app, counter, names, ColumnCount, 1, page.selectAll, selectAllChanged);
        if (selectAllChanged) {
            std::lock_guard<std::mutex> lock(shown.Lock());
            for (const SubscriptionPtr& item : shown.Items())
                if (item) item->enabled = page.selectAll ? 1 : 0;
        }
        // Sorting comes before the list is copied below, so the new order shows in this frame. The
        // direction flips afterwards, making the next click sort the other way.
        if (clicked >= 2) {
            settings.SetCommandWord(names[clicked]);
            if (clicked == 2) {
                {
                    std::lock_guard<std::mutex> lock(shown.Lock());
                    SortSubscriptions(page.directions.url, shown.Items());
                }
                page.directions.url = !page.directions.url;
            }
        }

        // Only the pointers are copied, and the lock is dropped before drawing. DrawRow takes the
        // same std::mutex, which is not recursive, so holding it across the rows would deadlock.
        SubscriptionList items;
        {
            std::lock_guard<std::mutex> lock(shown.Lock());
            items = shown.Items();
        }
        std::int32_t codes[SubscriptionMenuCount];
        const std::int32_t choice = ListPageRows(
            app, static_cast<int>(items.size()), page.selected, page.extendedMenu, page.menuTexts, codes,
            [&codes](bool rowSelected) { SubscriptionMenuCodes(rowSelected, codes); },
            [&](int i, std::uint32_t now) -> std::int32_t {
                const SubscriptionPtr& item = items[static_cast<std::size_t>(i)];
                return item ? DrawRow(app, counter, page, shown, item, i, now, codes) : 0;
            });
        ImGui::EndTable();
        // Applied only after all rows are drawn and no lock is held, because the handlers lock the
        // list themselves and may erase from it.
        if (choice != 0) ApplySubscriptionMenuChoice(app, pane, choice, channelId, channelList);
    }
    ImGui::PopStyleVar();
    if (pane != nullptr) app.DrawProgress(areaMin, areaMax, *pane);
    ImGui::PopStyleVar();
    ImGui::EndChild();
}
