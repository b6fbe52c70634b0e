/*
 * Lays out a settings page with ImGui: BeginSettingsPage opens the child area and its heading, the
 * row functions draw into it, and EndSettingsPage closes it. Rows place themselves from the
 * current cursor, so the order of calls is the order on screen. Values are edited in place through
 * references, and SettingsNumberRow and SettingsCheckBox answer whether the user changed them.
 */
#include "views/settings/page_frame.h"

#include <climits>

#include "common/language_table.h"
#include "shell/app_window.h"

void BeginSettingsPage(float x, float width, const char* heading)
{
    // Stays pushed for the whole page; EndSettingsPage pops it, so each begin needs its end.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(5.0f, 0.0f));
    ImGui::SetCursorPosX(x);
    ImGui::BeginChild("BeginPos", ImVec2(width - 25.0f, ImGui::GetWindowHeight() - 5.0f), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoScrollbar);
    ImGui::Dummy(ImVec2(0.0f, 5.0f));
    SettingsHeading(heading);
}

void EndSettingsPage()
{
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

void SettingsHeading(const char* heading)
{
    ImGui::SetCursorPosX(20.0f);
    ImGui::SeparatorText(heading);
    ImGui::Dummy(ImVec2(0.0f, 15.0f));
}

void SettingsRowLabel(AppWindow& app, float width, const char* label)
{
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Drawn before the label so that it lies behind it; with width 500 it spans 20 to 455 pixels
    // right of the row's start and is 48 high.
    app.CardBackground(at + ImVec2(20.0f, -8.0f), at + ImVec2(width - 45.0f, 40.0f));
    ImGui::SetCursorPosX(30.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(250.0f);
}

bool SettingsNumberRow(AppWindow& app, const char* id, std::int32_t& value, float dragWidth, std::int32_t dragMinimum,
                       std::int32_t step, std::int32_t stepFast, NumberLimits limits, const char* tooltip)
{
    ImGui::SetNextItemWidth(dragWidth);
    bool changed = ImGui::DragInt(id, &value, 1.0f, dragMinimum, INT_MAX, "%d");
    // IsItemHovered asks about the last item only, hence one tooltip check after each field.
    if (tooltip != nullptr && ImGui::IsItemHovered()) app.ShowDelayedTooltip(tooltip, true, ImGui::GetItemID(), nullptr);
    ImGui::SameLine();
    if (app.NumericInput("", value, step, stepFast, 0)) {
        value = ApplyNumberLimits(value, limits);
        changed = true;
    }
    if (tooltip != nullptr && ImGui::IsItemHovered()) app.ShowDelayedTooltip(tooltip, true, ImGui::GetItemID(), nullptr);
    return changed;
}

bool SettingsCheckBox(std::int32_t& counter, const char* label, std::uint8_t& flag)
{
    ImGui::PushID(counter++);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
    // Any non-zero byte shows as ticked; a stored 5 stays 5 until the user clicks, then becomes 0.
    bool on = flag != 0;
    const bool changed = ImGui::Checkbox(label, &on);
    if (changed) flag = on ? 1 : 0;
    ImGui::PopStyleVar();
    // Takes back the 2-pixel shift so that it does not push the following rows down.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 2.0f);
    ImGui::PopID();
    return changed;
}

void SettingsTimeOutAndThreadRows(AppWindow& app, float width, std::int32_t& counter, std::int32_t& timeOut,
                                  NumberLimits timeOutLimits, std::int32_t& threads, NumberLimits threadLimits)
{
    ImGui::PushID(counter++);
    SettingsRowLabel(app, width, GetText(69));
    SettingsNumberRow(app, "##TimeOut", timeOut, 100.0f, DragMinimum, 1, 100, timeOutLimits, nullptr);
    ImGui::PopID();
    ImGui::SameLine();
    ImGui::TextUnformatted(GetText(72));

    ImGui::Dummy(ImVec2(0.0f, 25.0f));
    ImGui::PushID(counter++);
    SettingsRowLabel(app, width, GetText(44));
    SettingsNumberRow(app, "##Threads", threads, 100.0f, DragMinimum, 1, 100, threadLimits, nullptr);
    ImGui::PopID();
}
