/*
 * Draws the settings page for verification: time-out and thread limits, a free-text field for
 * sites and a test address. Both texts are typed into buffers in a lasting page state and stored
 * through the shared-text accessors.
 */
#include "common/language_table.h"
#include "imgui.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "views/settings/page_frame.h"
#include "views/settings/settings_pages.h"

VerifyPageState& GetVerifyPageState()
{
    static VerifyPageState state;
    return state;
}

void VerifySettingsPage(AppWindow& app, float x, float, std::int32_t& counter, TabPane*, float width)
{
    AppSettings& settings = GetSettings();
    VerifyPageState& page = GetVerifyPageState();
    BeginSettingsPage(x, width, GetText(379));

    SettingsTimeOutAndThreadRows(app, width, counter, settings.verifytimeout, VerifyTimeOutLimits,
                                 settings.verifythread, VerifyThreadLimits);

    ImGui::Dummy(ImVec2(0.0f, 25.0f));
    // The counter gives the sites row an ID scope of its own; it must be popped after the item ID
    // is read.
    ImGui::PushID(counter++);
    SettingsRowLabel(app, width, GetText(452));
    SettingsTextField("##specificsites", GetText(453), 700.0f, page.sites,
                      settings.GetSharedText(&AppSettings::specificsites), UrlRule::AnyText,
                      [&](const std::string& text) { settings.SetSharedText(&AppSettings::specificsites, text); });
    // Hover state and ID are taken straight after the field, because ImGui answers for the last
    // item submitted and the edit menu call comes before the tooltip.
    const bool sitesHovered = ImGui::IsItemHovered();
    const ImGuiID sitesItem = ImGui::GetItemID();
    ImGui::PopID();
    app.ShowEditMenu(nullptr, 0, nullptr, nullptr, 0);
    if (sitesHovered) app.ShowDelayedTooltip(GetText(453), true, sitesItem, nullptr);

    ImGui::Dummy(ImVec2(0.0f, 25.0f));
    SettingsRowLabel(app, width, GetText(161));
    SettingsTextField("##testurlinput", GetText(162), 700.0f, page.testUrl,
                      settings.GetSharedText(&AppSettings::verifyurl), UrlRule::EmptyOrHttp,
                      [&](const std::string& text) { settings.SetSharedText(&AppSettings::verifyurl, text); });
    app.ShowEditMenu(nullptr, 0, nullptr, nullptr, 0);

    EndSettingsPage();
}
