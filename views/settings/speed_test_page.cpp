/*
 * Draws the settings page for speed tests: a switch for each direction, the shared time-out and
 * thread rows, and a test address. Changes go into the application settings, while the address
 * being typed sits in a page state that outlives the frame.
 */
#include "common/language_table.h"
#include "imgui.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "views/settings/page_frame.h"
#include "views/settings/settings_pages.h"

SpeedTestPageState& GetSpeedTestPageState()
{
    static SpeedTestPageState state;
    return state;
}

void SpeedTestSettingsPage(AppWindow& app, float x, float, std::int32_t& counter, TabPane*, float width)
{
    AppSettings& settings = GetSettings();
    SpeedTestPageState& page = GetSpeedTestPageState();
    BeginSettingsPage(x, width, GetText(381));

    SettingsRowLabel(app, width, GetText(163));
    SettingsCheckBox(counter, GetText(116), settings.speedtestdown);
    ImGui::SameLine(450.0f);
    SettingsCheckBox(counter, GetText(117), settings.speedtestup);

    ImGui::Dummy(ImVec2(0.0f, 30.0f));
    SettingsTimeOutAndThreadRows(app, width, counter, settings.speedtimeout, SpeedTimeOutLimits,
                                 settings.speedthread, SpeedThreadLimits);

    ImGui::Dummy(ImVec2(0.0f, 25.0f));
    SettingsRowLabel(app, width, GetText(164));
    // The typing buffer belongs to the page, and the stored address is reached only through the
    // shared-text accessors, unlike the switches above, which are bound directly to their settings
    // fields.
    SettingsTextField("##testurlinput", GetText(165), 700.0f, page.testUrl,
                      settings.GetSharedText(&AppSettings::speedtesturl), UrlRule::EmptyOrHttp,
                      [&](const std::string& text) { settings.SetSharedText(&AppSettings::speedtesturl, text); });
    app.ShowEditMenu(nullptr, 0, nullptr, nullptr, 0);

    EndSettingsPage();
}
