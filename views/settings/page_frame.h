#pragma once
// The frame and rows every settings page shares: the child area "BeginPos" with its heading,
// cards behind the rows, labels at x 30 and controls at x 250.
#include <cstdint>

#include "imgui.h"
#include "views/settings/settings_rules.h"

class AppWindow;

void BeginSettingsPage(float x, float width, const char* heading);
void EndSettingsPage();
// A heading inside the page: cursor x 20, a separator with the text, a 15-pixel spacer.
void SettingsHeading(const char* heading);
// The card behind the row that starts at the cursor, then the label at x 30; the cursor ends
// on the same line at x 250.
void SettingsRowLabel(AppWindow& app, float width, const char* label);
// A drag field and a number field on one value; the number field's change is limited to
// `limits`, the drag to `dragMinimum` and up. True when the value changed.
bool SettingsNumberRow(AppWindow& app, const char* id, std::int32_t& value, float dragWidth, std::int32_t dragMinimum,
                       std::int32_t step, std::int32_t stepFast, NumberLimits limits, const char* tooltip);
// The time-out row (seconds) and the thread-count row that the verification and speed-test
// pages share, each under a fresh ID, 25 pixels apart.
void SettingsTimeOutAndThreadRows(AppWindow& app, float width, std::int32_t& counter, std::int32_t& timeOut,
                                  NumberLimits timeOutLimits, std::int32_t& threads, NumberLimits threadLimits);
// A check box 2 pixels lower than the label, without frame padding, under a fresh ID.
bool SettingsCheckBox(std::int32_t& counter, const char* label, std::uint8_t& flag);
// A 260-byte text field bound to a stored text: filled while empty, and the stored text written
// through `store` only when the user edited the field and the rule accepts it.
template <class Store>
void SettingsTextField(const char* id, const char* hint, float width, char (&field)[TextFieldSize],
                       const std::string& stored, UrlRule rule, Store store)
{
    FillTextField(field, stored);
    ImGui::SetNextItemWidth(width);
    const bool edited = ImGui::InputTextWithHint(id, hint, field, TextFieldSize);
    if (ShouldStoreText(field, edited, rule)) store(std::string(field));
}
