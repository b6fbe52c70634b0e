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
    ImGui::PushID(counter++);
    SettingsRowLabel(app, width, GetText(69));
    SettingsNumberRow(app, "##TimeOut", settings.speedtimeout, 100.0f, DragMinimum, 1, 100, SpeedTimeOutLimits,
                      nullptr);
    ImGui::PopID();
    ImGui::SameLine();
    ImGui::TextUnformatted(GetText(72));

    ImGui::Dummy(ImVec2(0.0f, 25.0f));
    ImGui::PushID(counter++);
    SettingsRowLabel(app, width, GetText(44));
    SettingsNumberRow(app, "##Threads", settings.speedthread, 100.0f, DragMinimum, 1, 100, SpeedThreadLimits,
                      nullptr);
    ImGui::PopID();

    ImGui::Dummy(ImVec2(0.0f, 25.0f));
    SettingsRowLabel(app, width, GetText(164));
    SettingsTextField("##testurlinput", GetText(165), 700.0f, page.testUrl,
                      settings.GetSharedText(&AppSettings::speedtesturl), UrlRule::EmptyOrHttp,
                      [&](const std::string& text) { settings.SetSharedText(&AppSettings::speedtesturl, text); });
    app.ShowEditMenu(nullptr, 0, nullptr, nullptr, 0);

    EndSettingsPage();
}
