/*
 * Draws the general settings page anew each frame: language, font and size, then the interval, the
 * proxy switch and the test address. Choices shown in the combo boxes live in one page state that
 * outlasts the frame, while accepted values go straight into the global settings. A picked
 * language is handed to ChangeLanguage, and a picked font or size to the page's requestFont
 * callback, which the page function fills in before it draws any row. The rows share one running
 * counter for their ImGui ids, so their order fixes those ids.
 */
#include "common/language_table.h"
#include "imgui.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/font_worker.h"
#include "views/settings/language_change.h"
#include "views/settings/page_frame.h"
#include "views/settings/settings_pages.h"

namespace {

void LanguageRow(AppWindow& app, float width, GeneralPageState& page)
{
    AppSettings& settings = GetSettings();
    SettingsRowLabel(app, width, GetText(22));
    // A negative choice means not yet seeded; after that the row shows the page's own value and no
    // longer reads the setting.
    if (page.languageChoice < 0) page.languageChoice = LanguageMenuPosition(settings.language);
    ImGui::SetNextItemWidth(static_cast<float>(settings.FontSize) + 250.0f);
    if (ImGui::BeginCombo("##combolang", LanguageMenuName(page.languageChoice), ImGuiComboFlags_HeightLargest)) {
        for (int i = 0; i < LanguageMenuCount; ++i) {
            if (ImGui::Selectable(LanguageMenuNames[i], i == page.languageChoice)) {
                page.languageChoice = i;
                // The row index doubles as the stored language number. Node names follow later,
                // since ChangeLanguage only queues their relocation on a worker.
                ChangeLanguage(i);
            }
        }
        ImGui::EndCombo();
    }
}

void FontRow(AppWindow& app, float width, std::int32_t& counter, GeneralPageState& page)
{
    AppSettings& settings = GetSettings();
    ImGui::Dummy(ImVec2(0.0f, 25.0f));
    SettingsRowLabel(app, width, GetText(23));
    FontFolderProbe& probe = page.probe != nullptr ? *page.probe : SystemFontFolder(app.Hwnd);
    // Must run every frame, because this call is what notices that the font scan has finished. It
    // also has to precede the references below, as it may refill both lists. Once real entries
    // exist it returns early, so a language change does not rebuild them.
    page.fonts.Update(probe, settings.language, settings.FontFile);
    const std::vector<std::string>& items = page.fonts.Items();
    const std::vector<std::string>& paths = page.fonts.Paths();
    const int chosen = page.fonts.Chosen();
    // The list can be empty while the chosen position is 0, for instance in Chinese with no
    // built-in font present; the preview is then blank.
    const char* shown = chosen >= 0 && static_cast<std::size_t>(chosen) < items.size() ? items[chosen].c_str() : "";
    ImGui::SetNextItemWidth(static_cast<float>(settings.FontSize) + 250.0f);
    if (ImGui::BeginCombo("##combofont", shown, ImGuiComboFlags_HeightLarge)) {
        // The placeholder "..." is no font: it cannot be picked.
        const bool scanning = paths.size() == 1 && paths[0] == "...";
        for (std::size_t i = 0; i < paths.size() && i < items.size(); ++i) {
            // Ids come from the position, so two fonts with the same display name remain separate
            // rows.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(items[i].c_str(), static_cast<int>(i) == chosen) && !scanning) {
                page.fonts.Choose(static_cast<int>(i));
                // The path is empty for an entry that did not split into exactly a name and a
                // path. Rebuild treats an empty stored file as a request for the default face.
                settings.FontFile = paths[i];
                if (page.requestFont) page.requestFont(settings.FontFile, settings.FontSize);
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }

    ImGui::SameLine(550.0f);
    ImGui::PushID(counter++);
    ImGui::TextUnformatted(GetText(312));
    ImGui::SameLine();
    if (page.sizeChoice < 0) page.sizeChoice = settings.FontSize;
    // A negative item means the current size is not among those offered, so the preview stays
    // blank.
    const int shownItem = FontSizeItemOf(page.sizeChoice);
    ImGui::SetNextItemWidth(static_cast<float>(settings.FontSize) + 100.0f);
    if (ImGui::BeginCombo("##FontSized", shownItem >= 0 ? FontSizeItems[shownItem] : "")) {
        for (int n = 0; n < FontSizeItemCount; ++n) {
            if (ImGui::Selectable(FontSizeItems[n], n == shownItem)) {
                settings.FontSize = FontSizeOfItem(n);
                page.sizeChoice = settings.FontSize;
                if (page.requestFont) page.requestFont(settings.FontFile, settings.FontSize);
            }
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    ImGui::Spacing();
}

void FailoverRows(AppWindow& app, float width, std::int32_t& counter, GeneralPageState& page)
{
    AppSettings& settings = GetSettings();
    ImGui::Dummy(ImVec2(0.0f, 18.0f));
    SettingsHeading(GetText(143));

    ImGui::PushID(counter++);
    SettingsRowLabel(app, width, GetText(374));
    // The halving is integer division: size 21 gives 10, so with an item spacing of 8 the width is
    // 10 + 250 - 8 = 252.
    const float dragWidth = static_cast<float>(settings.FontSize / 2) + 250.0f - ImGui::GetStyle().ItemSpacing.x;
    SettingsNumberRow(app, "##ChangeIPTime", settings.interval, dragWidth, IntervalDragMinimum, 1, 100, IntervalLimits,
                      nullptr);
    ImGui::PopID();
    ImGui::SameLine();
    ImGui::TextUnformatted(GetText(72));

    ImGui::Dummy(ImVec2(0.0f, 25.0f));
    SettingsRowLabel(app, width, GetText(375));
    SettingsCheckBox(counter, GetText(376), settings.autoChangeProxy);

    ImGui::Dummy(ImVec2(0.0f, 30.0f));
    SettingsRowLabel(app, width, GetText(161));
    SettingsTextField("##testurlinput", GetText(408), 700.0f, page.testUrl, settings.GetSharedText(&AppSettings::invalidtesturl),
                      UrlRule::NonEmptyHttp,
                      [&](const std::string& text) { settings.SetSharedText(&AppSettings::invalidtesturl, text); });
    app.ShowEditMenu(nullptr, 0, nullptr, nullptr, 0);
}

}  // namespace

// Built on the first call and shared by every caller, so choices survive between frames.
GeneralPageState& GetGeneralPageState()
{
    static GeneralPageState state;
    return state;
}

void GeneralSettingsPage(AppWindow& app, float x, float, std::int32_t& counter, TabPane*, float width)
{
    GeneralPageState& page = GetGeneralPageState();
    // Installed only when empty, so a callback set beforehand is kept. The lambda holds the
    // address of the first window drawn and reads the settings afresh at each request.
    if (!page.requestFont) {
        AppWindow* window = &app;
        page.requestFont = [window](const std::string& file, std::int32_t size) {
            RequestFontRebuild(window, &GetSettings(), file, size);
        };
    }
    BeginSettingsPage(x, width, GetText(373));
    LanguageRow(app, width, page);
    FontRow(app, width, counter, page);
    FailoverRows(app, width, counter, page);
    EndSettingsPage();
}
