// The program's own tooltips: a delay that depends on the item, a fade-out, and line breaks
// written as backslash-n in the text table.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "common/strings.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/pane_placement.h"
#include "shell/shell_clock.h"
#include "shell/tooltip_window.h"

namespace {

// Without mouse inputs the tooltip cannot take the hover from the item under it. TopmostTooltip
// finds the window by the Tooltip flag.
constexpr ImGuiWindowFlags TooltipFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus |
    ImGuiWindowFlags_Tooltip;

// The limit counts bytes, not characters: 511 bytes pass, which is about 170 Chinese characters in
// UTF-8.
bool UsableTooltipText(const char* text)
{
    return text != nullptr && text[0] != '\0' && std::strlen(text) < 512;
}

// The library's name for this frame's tooltip window.
void TooltipName(char* name, std::size_t size)
{
    std::snprintf(name, size, "##Tooltip_%02d", GImGui->TooltipOverrideCount);
}

// Active is cleared when a frame begins, so this is true only when a window of this name was begun
// earlier in this frame. Tooltips begun in this file share the library's names and count as well.
bool LibraryTooltipActive()
{
    char name[32];
    TooltipName(name, sizeof(name));
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    return window != nullptr && window->Active;
}

// A tooltip drawn earlier in this frame is hidden and replaced, as the library does for its
// own tooltips, so only the latest one shows.
void ReplaceEarlierTooltip(char* name, std::size_t size)
{
    TooltipName(name, size);
    ImGuiWindow* earlier = ImGui::FindWindowByName(name);
    if (earlier != nullptr && earlier->Active) {
        earlier->Hidden = true;
        earlier->HiddenFramesCanSkipItems = 1;
        // A second Begin with the same name would append to the hidden window, so the count moves
        // on: after "##Tooltip_00" the new tooltip is "##Tooltip_01".
        ++GImGui->TooltipOverrideCount;
        TooltipName(name, size);
    }
}

bool IsChineseTable(int language)
{
    return language == 1 || language == 2 || language == 10 || language == 11;
}

}  // namespace

// Must be called in each frame the tooltip is to show. The first call for a new owner only starts
// the clock; later calls draw once more than 100 ticks have passed, or 1000 when `slow`. The fade
// starts near tick 4000 and ends at about 4710, where the owner is forgotten.
void AppWindowBase::ShowDelayedTooltip(const char* text, bool slow, ImGuiID itemId, ImRect*)
{
    if (LibraryTooltipActive()) return;
    // A click skips the tooltip for this frame only; the clock runs on.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right)) return;
    ImGuiID owner = itemId != 0 ? itemId : ImGui::GetHoveredID();
    if (!UsableTooltipText(text)) return;
    std::uint32_t now = ShellTicks();
    if (owner != DelayedTooltipOwner) {
        DelayedTooltipStart = now;
        DelayedTooltipOwner = owner;
        return;
    }
    // The unsigned difference stays right when the counter wraps: start 0xFFFFFFF0 and now 0x10
    // give 32.
    std::int32_t elapsed = static_cast<std::int32_t>(now - DelayedTooltipStart);
    if (elapsed >= 9000 || (!slow && elapsed <= 100) || (slow && elapsed <= 1000)) return;

    const float fontSize = ImGui::GetFontSize();
    ImVec2 textSize = ImGui::CalcTextSize(text, nullptr, true);
    ImVec2 pointer = ImGui::GetIO().MousePos;
    ImVec2 pos = pointer + ImVec2(10.0f, 20.0f);
    ImVec2 size = textSize + ImVec2(fontSize / 2.0f, fontSize / 2.0f);

    std::string display = text;
    // The size above was measured with the break still written as two characters, on one line, so
    // it is worked out again below.
    ReplaceFirstN(display, "\\n", "\n", 10000);
    if (display.find('\n') != std::string::npos) {
        std::vector<std::string> lines = SplitByCharStream(display, '\n');
        float extra = static_cast<float>(lines.size() - 1);
        // With font size 16 and two breaks, the height of 16 + 8 = 24 grows by 32 to 56; for the
        // tables chosen here it becomes 24 + 16 - 20 = 20.
        if (IsChineseTable(GetSettings().language)) size.y += extra * (fontSize / 2.0f) - 20.0f;
        else size.y += extra * fontSize;
        float widest = 0.0f;
        for (const std::string& line : lines) widest = std::max(widest, ImGui::CalcTextSize(line.c_str()).x);
        size.x = widest;
        // Makes both sizes equal, so the centring below gives an indent of 0 and broken text
        // starts at the left edge.
        textSize = size;
    }

    // The pointer is in interface coordinates: so must the desktop's edges be.
    const ImRect work = WorkAreaInInterface();
    if (pos.y + size.y + 30.0f > work.Max.y) pos.y = pointer.y - 30.0f;
    // With a right edge of 1920, a width of 300 and the pointer at 1700, x would be 1710; 1710 +
    // 300 + 20 is past the edge, so x becomes 1605.
    if (pos.x + size.x + 20.0f > work.Max.x) pos.x = work.Max.x - size.x - 15.0f;
    ImGui::SetNextWindowPos(pos);
    // An explicit size overrides ImGuiWindowFlags_AlwaysAutoResize.
    ImGui::SetNextWindowSize(size);

    float t = static_cast<float>(elapsed - 4000);
    // The background holds 0.8 up to tick 4000, then loses 0.001 per tick: 0.3 at tick 4500.
    float a = 0.8f - std::max(t, 0.0f) * 0.001f;
    ImGuiStyle& style = ImGui::GetStyle();
    ImVec2 savedSpacing = style.ItemSpacing;
    style.ItemSpacing = ImVec2(1.0f, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0.0f);
    char name[32];
    ReplaceEarlierTooltip(name, sizeof(name));
    if (a >= 0.0f) ImGui::SetNextWindowBgAlpha(a);
    // Below the status bar or past the window's right edge the tooltip is shown whole in a
    // window of its own, which fades with it.
    const TooltipSpace space(ImRect(pos, pos + size));
    SetTooltipWindowAlpha(a);
    ImGui::Begin(name, nullptr, TooltipFlags);
    // Puts the window last in the display order, where TopmostTooltip looks first.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    // Begin has already stored the border size in the window, so the style can go back here.
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0.0f, (size.y - textSize.y) / 2.0f - 3.0f));
    ImGui::SetCursorPosX((size.x - textSize.x) / 2.0f);
    ImVec4 colour = style.Colors[ImGuiCol_Text];
    // Here t is not held at zero, so the factor is above 1 at first and the result is capped.
    // Fully opaque text therefore starts to fade at tick 3800, before the background.
    colour.w = std::min(1.0f, colour.w * (0.8f - t * 0.001f));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(display.c_str());
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0.0f, 5.0f));
    // Faded out: forget the owner, so a pointer still resting on the item starts a new delay.
    if (0.8f - t * 0.001f <= 0.09f) {
        DelayedTooltipOwner = static_cast<ImGuiID>(-1);
        DelayedTooltipStart = static_cast<std::uint32_t>(-10000);
    }
    ImGui::End();
    style.ItemSpacing = savedSpacing;
}

// Shows at once, without delay or fade, and only in frames where it is called.
void AppWindowBase::ItemTooltip(const char* text, const ImVec2* offset, const ImVec2* size)
{
    if (!UsableTooltipText(text)) return;
    ImVec2 shift = offset != nullptr ? *offset : ImVec2();
    // The offset is subtracted: (10, 0) puts the tooltip 10 units left of the pointer.
    ImGui::SetNextWindowPos(ImGui::GetIO().MousePos - shift);
    if (size != nullptr) ImGui::SetNextWindowSize(*size);
    ImGuiStyle& style = ImGui::GetStyle();
    ImVec2 savedSpacing = style.ItemSpacing;
    style.ItemSpacing = ImVec2(1.0f, 5.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0.0f);
    char name[32];
    ReplaceEarlierTooltip(name, sizeof(name));
    ImGui::SetNextWindowBgAlpha(0.3f);
    const ImVec2 at = ImGui::GetIO().MousePos - shift;
    const TooltipSpace space(ImRect(at, at + (size != nullptr ? *size : ImVec2(0.0f, 0.0f))));
    ImGui::Begin(name, nullptr, TooltipFlags);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::PopStyleVar();
    ImGui::TextUnformatted(text);
    ImGui::End();
    style.ItemSpacing = savedSpacing;
}

void AppWindowBase::ShowHoverTooltipText(const char* text, const RECT& rect, std::int32_t owner)
{
    if (text == nullptr || std::strlen(text) >= 512) return;
    Tooltip.ShowHoverTooltip(text, rect, true);
    // Records the key without waiting for a second call, so ShowHoverTooltipById shows at once for
    // the same owner.
    LastTooltipKey = owner;
}

void AppWindowBase::ShowHoverTooltipById(std::int32_t textNumber, const RECT& rect, std::int32_t owner)
{
    const char* text = GetText(textNumber);
    if (text == nullptr || std::strlen(text) >= 512) return;
    // A new key shows from its second call on.
    if (owner == LastTooltipKey || LastTooltipKey == -1)
        Tooltip.ShowHoverTooltip(text, rect, false);
    else
        LastTooltipKey = owner;
}
