/*
 * Implements the editor's row widgets and the plain functions that decide what they store. A
 * widget copies the record's value into a temporary, lets ImGui edit that, and writes back only
 * what the deciding function or comparison accepts, so drawing alone leaves the record as it was.
 * The caller's counter is pushed around each widget, which lets rows reuse the same label.
 */
#include "views/editor_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/strings.h"
#include "shell/app_window.h"

// With 80 stored and a range of 1 to 65535, "0443" gives 443. "080" returns false although value
// has been set to 80, so callers must use value only on true. Signs are refused, so a negative
// number cannot be entered.
bool NumberBoxValue(const char* text, std::int32_t stored, std::int32_t minimum, std::int32_t maximum,
                    std::int32_t& value)
{
    if (text == nullptr || *text == '\0') return false;
    std::int64_t number = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        number = number * 10 + (*c - '0');
        // Checked after each digit, which keeps the 64-bit sum from overflowing on a long text.
        if (number > maximum) return false;
    }
    if (number < minimum || std::to_string(stored) == text) return false;
    value = static_cast<std::int32_t>(number);
    return value != stored;
}

std::size_t ChoiceIndexOf(const ChoiceList& list, const std::string& text)
{
    // Starts at 1 because item 0 is the answer for a text that is not in the list.
    for (std::size_t i = 1; i < list.count; ++i) {
        if (text == list.items[i]) return i;
    }
    return 0;
}

std::string ChoiceValue(const ChoiceList& list, std::size_t index)
{
    if (index == 0 || index >= list.count) return std::string();
    return list.items[index];
}

namespace {

// Trims spaces around each piece, so "h2 , h3" gives "h2" and "h3". A piece of spaces alone
// becomes empty, and AlpnAfterToggle drops it.
std::vector<std::string> Tokens(const std::string& alpn)
{
    std::vector<std::string> pieces;
    SplitString(alpn, pieces, ',');
    for (std::string& piece : pieces) {
        const std::size_t first = piece.find_first_not_of(' ');
        const std::size_t last = piece.find_last_not_of(' ');
        piece = first == std::string::npos ? std::string() : piece.substr(first, last - first + 1);
    }
    return pieces;
}

// Returning 1 tells ImGui to discard the character.
int RefuseBlanks(ImGuiInputTextCallbackData* data)
{
    return data->EventChar == ' ' || data->EventChar == '\t' ? 1 : 0;
}

}  // namespace

AlpnBoxes AlpnBoxesOf(const std::string& alpn)
{
    AlpnBoxes boxes;
    for (const std::string& token : Tokens(alpn)) {
        if (token == "h2") boxes.h2 = true;
        if (token == "http/1.1") boxes.http11 = true;
    }
    return boxes;
}

// With both boxes ticked, "h3, http/1.1" becomes "h2,http/1.1,h3". Repeated "h2" or "http/1.1"
// tokens collapse into one.
std::string AlpnAfterToggle(const std::string& alpn, const AlpnBoxes& boxes)
{
    std::string text;
    auto add = [&text](const std::string& token) {
        if (token.empty()) return;
        if (!text.empty()) text += ',';
        text += token;
    };
    if (boxes.h2) add("h2");
    if (boxes.http11) add("http/1.1");
    for (const std::string& token : Tokens(alpn)) {
        if (token != "h2" && token != "http/1.1") add(token);
    }
    return text;
}

bool TextFitsBox(const std::string& value, std::size_t capacity)
{
    // Strictly less, to leave a byte for the terminator: 259 bytes fit a capacity of 260.
    return value.size() < capacity;
}

bool EditorTextBox(AppWindow& app, std::int32_t& counter, const char* id, std::string& value, float width,
                   std::size_t capacity, bool noBlanks)
{
    ImGui::PushID(counter++);
    char buffer[EditorTextCapacity] = {};
    // The capacity must be at least 1, since capacity - 1 is used as a copy length below.
    capacity = std::min(capacity, sizeof(buffer));
    const bool fits = TextFitsBox(value, capacity);
    // A value longer than the box holds is shown cut: editing it would replace what the box
    // cannot show, so it stays read-only and is never written back.
    std::memcpy(buffer, value.data(), std::min(value.size(), capacity - 1));
    ImGuiInputTextFlags flags = fits ? ImGuiInputTextFlags_None : ImGuiInputTextFlags_ReadOnly;
    if (noBlanks) flags |= ImGuiInputTextFlags_CallbackCharFilter;
    ImGui::SetNextItemWidth(width);
    const bool edited = ImGui::InputText(id, buffer, capacity, flags, noBlanks ? RefuseBlanks : nullptr);
    if (ImGui::IsItemActive()) app.ShowEditMenu(id, 16, nullptr, nullptr, 0);
    bool changed = false;
    if (fits && edited && value != buffer) {
        value = buffer;
        changed = true;
    }
    ImGui::PopID();
    return changed;
}

bool EditorNumberBox(std::int32_t& counter, const char* id, const char* hint, std::int32_t& value, float width,
                     std::int32_t minimum, std::int32_t maximum)
{
    ImGui::PushID(counter++);
    char buffer[16] = {};
    std::snprintf(buffer, sizeof(buffer), "%d", value);
    ImGui::SetNextItemWidth(width);
    bool changed = false;
    // With this flag the box returns true only on Enter; IsItemEdited adds every keystroke, so
    // typing 443 stores 4, 44 and 443 in turn when all are in range. A refused text leaves the
    // last accepted number in the record.
    if (ImGui::InputTextWithHint(id, hint, buffer, sizeof(buffer), ImGuiInputTextFlags_EnterReturnsTrue) ||
        ImGui::IsItemEdited()) {
        std::int32_t number = 0;
        if (NumberBoxValue(buffer, value, minimum, maximum, number)) {
            value = number;
            changed = true;
        }
    }
    ImGui::PopID();
    return changed;
}

bool EditorChoiceBox(std::int32_t& counter, const char* id, const ChoiceList& list, std::string& value, float width,
                     bool large)
{
    ImGui::PushID(counter++);
    // A value missing from the list shows as the blank item but stays in the record until the user
    // picks something. The list needs at least item 0, which is read even when nothing matches.
    const std::size_t shown = ChoiceIndexOf(list, value);
    bool changed = false;
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo(id, list.items[shown], large ? ImGuiComboFlags_HeightLarge : ImGuiComboFlags_None)) {
        for (std::size_t i = 0; i < list.count; ++i) {
            const bool selected = i == shown;
            if (ImGui::Selectable(list.items[i], selected)) {
                const std::string chosen = ChoiceValue(list, i);
                // Compared before the assignment, so picking the current item again reports no
                // change.
                changed = chosen != value;
                value = chosen;
            }
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    return changed;
}

bool EditorAlpnPair(std::int32_t& counter, const char* h2Label, const char* http11Label, std::string& alpn,
                    ImRect* firstBox)
{
    ImGui::PushID(counter++);
    AlpnBoxes boxes = AlpnBoxesOf(alpn);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
    bool toggled = ImGui::Checkbox(h2Label, &boxes.h2);
    // ImGui reports the rectangle of the last item, so this must directly follow the first box.
    if (firstBox != nullptr) *firstBox = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::SameLine(0.0f, 0.0f);
    // Starts the second box 100 pixels after the first: a first box 40 wide adds 60, and one wider
    // than 100 adds nothing.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, 100.0f - ImGui::GetItemRectSize().x));
    // The operator does not short-circuit, so the second box is drawn even in the frame the first
    // is toggled.
    toggled |= ImGui::Checkbox(http11Label, &boxes.http11);
    ImGui::PopStyleVar();
    // Only a toggle rewrites the list: drawing a list the boxes cannot show ("h3") leaves it.
    bool changed = false;
    if (toggled) {
        const std::string next = AlpnAfterToggle(alpn, boxes);
        changed = next != alpn;
        alpn = next;
    }
    ImGui::PopID();
    return changed;
}

bool EditorFlagBox(std::int32_t& counter, const char* label, std::uint8_t& flag)
{
    ImGui::PushID(counter++);
    bool checked = flag != 0;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
    const bool changed = ImGui::Checkbox(label, &checked);
    ImGui::PopStyleVar();
    // Any non-zero flag shows as ticked and is normalised to 1 or 0 only by a click.
    if (changed) flag = checked ? 1 : 0;
    ImGui::PopID();
    return changed;
}
