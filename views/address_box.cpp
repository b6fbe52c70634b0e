#include "views/address_box.h"

#include <cstring>

#include "common/language_table.h"
#include "engine/download_proxy.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/edit_menus.h"
#include "shell/shell_clock.h"
#include "shell/tab_view.h"
#include "views/extract_proxies.h"
#include "views/toolbar_actions.h"
#include "views/toolbar_rules.h"

namespace {

// The box edits the channel's 512-byte text within this capacity.
constexpr int kBoxCapacity = 260;

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const std::size_t length = std::strlen(prefix);
    if (text.size() < length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (ImToUpper(text[i]) != ImToUpper(prefix[i])) return false;
    return true;
}

}  // namespace

bool AddressWantsFetch(const char* address, const char* lastHandled)
{
    return std::strlen(address) > 15 && std::strcmp(address, lastHandled) != 0;
}

bool IsWebAddress(const std::string& text)
{
    return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://");
}

bool FetchTypedAddress(Channel& channel, ImportAddressTracker& tracker, bool enterPressed, bool pasted,
                       std::uint32_t now, bool useProxy)
{
    if (enterPressed) channel.lastAddressText[0] = '\0';
    if (!AddressWantsFetch(channel.addressText, channel.lastAddressText)) {
        tracker.resting.clear();
        return false;
    }
    const std::string address(channel.addressText, strnlen(channel.addressText, sizeof(channel.addressText)));
    tracker.lastHandled.assign(channel.lastAddressText,
                               strnlen(channel.lastAddressText, sizeof(channel.lastAddressText)));
    // Keywords are handled at once (seen, never fetched); a web address when it is due.
    if (tracker.Step(address, enterPressed, pasted, now) == ImportAddressAction::None) return false;
    std::memset(channel.lastAddressText, 0, sizeof(channel.lastAddressText));
    ImStrncpy(channel.lastAddressText, channel.addressText, sizeof(channel.lastAddressText));
    if (!IsWebAddress(address)) return false;
    const std::string proxy = useProxy ? GetDownloadProxy(nullptr) : std::string();
    EngineBinding* engine = GetEngine();
    if (engine == nullptr) return false;
    engine->GetSubscribe(OnCoreEvent, 0, std::string(), std::to_string(channel.id), -1, address, proxy,
                         std::string(), 3, 20);
    return true;
}

std::int32_t AddressBoxControls(ToolbarFrame& frame)
{
    NoteToolbarControl("AddressBoxControls", false, frame.place);
    Channel& channel = *frame.channel;
    TabView& view = frame.view;
    // The box stands where the language button does: 8 below the row's top, one above the icons.
    const ImVec2 boxAt(frame.place.x, frame.place.y - 1.0f);
    ImGui::SetCursorScreenPos(boxAt);
    // GO keeps its place inside the window: the box is what gives way in a narrow one.
    const ImVec2 goSize = ImGui::CalcTextSize("GO");
    const ImGuiStyle& style = ImGui::GetStyle();
    const float goRoom = style.ItemSpacing.x + 6.0f + goSize.x + 2.0f * (style.FramePadding.x + style.ItemInnerSpacing.x) + 12.0f;
    ImGui::SetNextItemWidth(AddressBoxWidth(boxAt.x, ImGui::GetCurrentWindow()->InnerRect.Max.x, goRoom));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3.0f, 1.0f));
    const bool enter = ImGui::InputTextWithHint("##urlorkeyword", GetText(445), channel.addressText, kBoxCapacity,
                                                ImGuiInputTextFlags_EnterReturnsTrue);
    if (enter) view.extractRequest = 1;
    const bool editing = ImGui::IsItemActive();
    ImGui::PopStyleVar();
    ImGui::SameLine();
    // A Paste chosen from the box's menu is carried out some frames after the choice, on the
    // frame the menu reports 0.
    const bool menuPasteWaiting = GetPendingEditCommand().command == EditPaste;
    const std::int32_t result = frame.app.ShowEditMenu(nullptr, 16, nullptr, nullptr, 0);
    // A text that changed while the box was not being edited came whole from elsewhere: the
    // table's paste writes it here.
    const bool pasted = !editing || PasteKeyPressed() || (result == 0 && menuPasteWaiting);
    FetchTypedAddress(channel, view.addressTracker, enter, pasted, ShellTicks(),
                      GetSettings().subscriptionUseProxy != 0);

    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, boxAt.y));
    const ImVec2 size = goSize;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool pressed = frame.app.ButtonCard(ImVec2(at.x + 6.0f, at.y + 2.0f), size, "GO", 1);
    const bool hovered = ImGui::IsItemHovered();
    const ImGuiID goId = ImGui::GetItemID();
    if ((pressed || view.extractRequest != 0) && hovered) {
        StartExtraction(frame.app, frame.pane, MakeExtractionRequest(frame.channel, frame.pane, view.extractRequest != 0));
        view.extractRequest = 0;
        view.crawlPanes = 1;
    }
    if (hovered) frame.app.ShowDelayedTooltip(GetText(427), false, goId, nullptr);
    return result;
}
