/*
 * Draws a channel's mode button with its pop-up and the browser-proxy button beside it, and
 * applies a click in the same frame. A mode picked in the pop-up and the switch out of direct mode
 * made by the browser toggle both go through SetChannelMode, which writes the channel's field and
 * then tells the engine. The button states are read before clicks are applied, so a change shows
 * from the next frame on.
 */
#include "views/channel_mode_controls.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "views/toolbar_actions.h"

namespace {

const char* const kModePopup = "proxymodelpopup";

// The library knows a running channel by the key its last start passed.
std::string EngineKey(const Channel& channel)
{
    return GetChannelEngineKey(channel);
}

// Measured over all three names in the current font and language, so the button keeps its width
// when the mode changes.
float WidestModeLabel()
{
    return std::max({ImGui::CalcTextSize(GetText(136)).x, ImGui::CalcTextSize(GetText(141)).x,
                     ImGui::CalcTextSize(GetText(139)).x});
}

// The mode pop-up's three items; the middle one is padded to the pop-up's width, so the whole
// row of every item takes the click.
std::int32_t ModeMenu(float popupWidth)
{
    // Stays -1 when nothing is clicked this frame, since 0 is itself a mode.
    std::int32_t chosen = -1;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10.0f, 2.0f));
    const std::string direct = std::string("  ") + GetText(136) + "  ";
    std::string split = std::string("  ") + GetText(141);
    // Stops after 100 blanks, so a pop-up width that the text never reaches cannot hang the frame.
    for (int blanks = 0; blanks < 100 && ImGui::CalcTextSize(split.c_str()).x < popupWidth; ++blanks) split += ' ';
    const std::string global = std::string("  ") + GetText(139) + "  ";
    if (ImGui::Selectable(direct.c_str(), false)) chosen = 0;
    if (ImGui::Selectable(split.c_str(), false)) chosen = 1;
    if (ImGui::Selectable(global.c_str(), false)) chosen = 2;
    ImGui::PopStyleVar();
    return chosen;
}

}  // namespace

std::int32_t ProxyModeText(std::int32_t mode)
{
    if (mode == 0) return 136;
    if (mode == 2) return 139;
    return 141;
}

void SetChannelMode(Channel& channel, std::int32_t mode)
{
    channel.proxyMode = mode;
    // Without an engine only the channel's field changes.
    if (EngineBinding* engine = GetEngine()) engine->SetChannelProxyMode(EngineKey(channel), mode);
}

void ToggleBrowserProxy(const ChannelPtr& channel)
{
    if (!channel) return;
    const bool on = channel->systemProxy.load() == 0;
    channel->systemProxy = on ? 1 : 0;
    // Runs before the system proxy is updated, so the channel has already left direct mode by
    // then. Turning the toggle off leaves the mode as it is.
    if (on && channel->proxyMode == 0) SetChannelMode(*channel, 1);
    GetChannelManager().UpdateSystemProxy(channel);
}

void ChannelToggles(ToolbarFrame& frame)
{
    NoteToolbarControl("ChannelToggles", false, frame.place);
    Channel& channel = *frame.channel;
    const float modeWidth = std::trunc(WidestModeLabel());
    const ImVec2 place = frame.place;

    ++frame.counter;
    ImGui::SetCursorScreenPos(place);
    ImGui::PushID(frame.counter);
    const char* label = GetText(ProxyModeText(channel.proxyMode));
    const bool modeClicked =
        frame.app.IconLabelToggle(frame.app.GetIconTexture("389"), label, ImVec2(16.0f, 16.0f), ImVec2(0.0f, 0.0f),
                                  false, static_cast<std::int32_t>(modeWidth), 18, true, ImVec2(0.0f, 0.0f));
    ImGui::PopID();
    // The pop-up is named in the pane's window alone: the counter's value at this place moves
    // when a control before it draws more, and an open pop-up must keep its identifier.
    if (modeClicked) ImGui::OpenPopup(kModePopup);
    // Acts on the last item drawn, so it has to follow the button with no other item between.
    ImGui::OpenPopupOnItemClick(kModePopup, ImGuiPopupFlags_MouseButtonRight);
    // Hover state and id belong to the last item drawn, so both are taken before the pop-up draws
    // its own; the tooltip further down uses them.
    const bool modeHovered = ImGui::IsItemHovered();
    const ImGuiID modeId = ImGui::GetItemID();

    const float popupWidth = ImGui::GetStyle().ItemInnerSpacing.x + modeWidth + 36.0f;
    ImGui::SetNextWindowPos(ImVec2(place.x, place.y + 18.0f), ImGuiCond_Appearing);
    // Three rows of font size plus 10: a 13-pixel font gives a height of 69.
    ImGui::SetNextWindowSize(ImVec2(popupWidth, (ImGui::GetFontSize() + 10.0f) * 3.0f), ImGuiCond_Appearing);
    std::int32_t chosen = -1;
    // Not the library's self-sizing pop-up: the size above holds, as wide as the widest name.
    if (ImGui::BeginPopupEx(ImGui::GetID(kModePopup), ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings |
                                                          ImGuiWindowFlags_NoScrollbar)) {
        chosen = ModeMenu(popupWidth);
        ImGui::EndPopup();
    }
    if (chosen >= 0) SetChannelMode(channel, chosen);
    if (modeHovered) frame.app.ShowDelayedTooltip(GetText(349), false, modeId, nullptr);

    ImGui::SameLine(0.0f, 5.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(5.0f, 0.0f));
    const char* browserLabel = GetText(365);
    const float browserWidth = std::trunc(ImGui::CalcTextSize(browserLabel).x);
    const bool toggled =
        frame.app.IconLabelButton(frame.app.GetIconTexture("390"), browserLabel, ImVec2(16.0f, 16.0f),
                                  ImVec2(0.0f, 0.0f), channel.systemProxy.load() != 0,
                                  static_cast<std::int32_t>(browserWidth), 18, true, ImVec2(0.0f, 0.0f));
    const bool browserHovered = ImGui::IsItemHovered();
    const ImGuiID browserId = ImGui::GetItemID();
    ImGui::PopStyleVar();
    if (toggled) ToggleBrowserProxy(frame.channel);
    if (browserHovered) frame.app.ShowDelayedTooltip(GetText(366), false, browserId, nullptr);
}
