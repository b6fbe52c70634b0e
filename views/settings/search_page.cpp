/*
 * Draws the crawler's settings and writes the user's changes straight into the shared settings
 * object, with no separate save step. The number rows come from a table that names the option
 * through a member pointer, so one loop serves them all. The page's own state holds just the
 * position of the chosen search engine, found from the stored name when first needed. Widget
 * identities come from the running counter, so the rows have to be drawn in the same order in each
 * frame.
 */
#include <cstring>

#include "common/language_table.h"
#include "imgui.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "views/settings/page_frame.h"
#include "views/settings/search_engines.h"
#include "views/settings/settings_pages.h"

namespace {

// One number row as data. The member pointer names an option without needing the settings object,
// which lets the table be constant while the object is fetched at drawing time.
struct NumberRow {
    int gapBefore;
    int label;
    const char* id;
    std::int32_t CrawlerOptions::*field;
    std::int32_t step, stepFast;
    NumberLimits limits;
    int tooltip;
};

// The four rows after the time-out share the identifier "##Threads"; each row's own pushed ID
// keeps them apart.
const NumberRow NumberRows[] = {
    {30, 69, "##TimeOut", &CrawlerOptions::TimeOut, 1, 100, CrawlerTimeOutLimits, 71},
    {25, 44, "##Threads", &CrawlerOptions::ThreadCount, 1, 100, CrawlerThreadLimits, 45},
    {25, 428, "##Threads", &CrawlerOptions::Depth, 1, 100, CrawlerDepthLimits, 429},
    {25, 430, "##Threads", &CrawlerOptions::LandscapeDepth, 1, 100, CrawlerDepthLimits, 431},
    {25, 432, "##Threads", &CrawlerOptions::MaxTotal, 1000, 100, CrawlerMaxTotalLimits, 433},
};

// The text is taken as a reference to an array of 260, not as a pointer, so that sizeof gives the
// input widget the whole buffer's size.
void KeywordRow(AppWindow& app, float width, std::int32_t& counter, int label, const char* id, char (&text)[260],
                int hint)
{
    ImGui::Dummy(ImVec2(0.0f, 25.0f));
    ImGui::PushID(counter++);
    SettingsRowLabel(app, width, GetText(label));
    ImGui::SetNextItemWidth(500.0f);
    ImGui::InputTextWithHint(id, GetText(hint), text, sizeof(text));
    // Hover state and identity belong to the last item drawn, so both are kept before the edit
    // menu is called.
    const bool hovered = ImGui::IsItemHovered();
    const ImGuiID item = ImGui::GetItemID();
    ImGui::PopID();
    app.ShowEditMenu(nullptr, 0, nullptr, nullptr, 0);
    if (hovered) app.ShowDelayedTooltip(GetText(hint), true, item, nullptr);
}

}  // namespace

SearchPageState& GetSearchPageState()
{
    // Static, so the engine position survives from frame to frame.
    static SearchPageState state;
    return state;
}

void SearchSettingsPage(AppWindow& app, float x, float, std::int32_t& counter, TabPane*, float width)
{
    CrawlerOptions& options = GetSettings().crawler;
    SearchPageState& page = GetSearchPageState();
    BeginSettingsPage(x, width, GetText(377));

    SettingsRowLabel(app, width, GetText(179));
    SettingsCheckBox(counter, GetText(177), options.UseProxy);
    if (ImGui::IsItemHovered()) app.ShowDelayedTooltip(GetText(180), true, ImGui::GetItemID(), nullptr);

    for (const NumberRow& row : NumberRows) {
        ImGui::Dummy(ImVec2(0.0f, static_cast<float>(row.gapBefore)));
        ImGui::PushID(counter++);
        SettingsRowLabel(app, width, GetText(row.label));
        // The member pointer is applied to the live options here, so the row edits the setting
        // itself.
        SettingsNumberRow(app, row.id, options.*row.field, 150.0f, DragMinimum, row.step, row.stepFast, row.limits,
                          GetText(row.tooltip));
        ImGui::PopID();
        // Text 72 follows the time-out row alone, on the same line.
        if (row.field == &CrawlerOptions::TimeOut) {
            ImGui::SameLine();
            ImGui::TextUnformatted(GetText(72));
        }
    }

    ImGui::Dummy(ImVec2(0.0f, 25.0f));
    ImGui::PushID(counter++);
    SettingsRowLabel(app, width, GetText(40));
    // A negative choice means not looked up yet. A stored name outside the table shows entry 0,
    // but the setting keeps its text until the user picks an entry.
    if (page.engineChoice < 0) page.engineChoice = SearchEngineChoice(options.Search);
    ImGui::SetNextItemWidth(165.0f);
    if (ImGui::BeginCombo("##SearchEng", SearchEngineDomains[page.engineChoice], ImGuiComboFlags_HeightLarge)) {
        for (int i = 0; i < SearchEngineDomainCount; ++i) {
            if (ImGui::Selectable(SearchEngineDomains[i], i == page.engineChoice)) {
                page.engineChoice = i;
                // strncpy adds no terminator when the source fills the given length, so the last
                // byte is left out here and set by the next line.
                std::strncpy(options.Search, SearchEngineDomains[i], sizeof(options.Search) - 1);
                options.Search[sizeof(options.Search) - 1] = '\0';
            }
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();

    KeywordRow(app, width, counter, 434, "##urlInclude", options.urlInclude, 435);
    KeywordRow(app, width, counter, 436, "##urlExclude", options.urlExclude, 437);

    ImGui::Dummy(ImVec2(0.0f, 25.0f));
    SettingsRowLabel(app, width, GetText(438));
    SettingsCheckBox(counter, GetText(15), options.ExtractProxy);
    ImGui::SameLine(400.0f);
    SettingsCheckBox(counter, GetText(67), options.ExtractEmail);
    ImGui::SameLine(550.0f);
    SettingsCheckBox(counter, GetText(68), options.ExtractNumber);

    EndSettingsPage();
}
