#include "views/channel_settings_popup.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "views/channel_edit_rules.h"
#include "views/toolbar_actions.h"

const char* const ExposedBindHostMessage =
    u8"此通道绑定到非本机地址，局域网内的其他设备无需验证即可使用此代理。\n"
    u8"This channel binds to an address other than loopback: other machines on the network can use "
    u8"its proxy without a password.";

namespace {

// The channels warned of a bind address other than loopback, by id, since they last bound
// loopback. Interface thread only.
std::set<std::int32_t> exposedWarned;

const int ProxyModeTexts[3] = {136, 141, 139};
const int FailoverTexts[3] = {145, 146, 147};

void Tooltip(AppWindow& app, int text)
{
    if (ImGui::IsItemHovered()) app.ShowDelayedTooltip(GetText(text), false, ImGui::GetItemID(), nullptr);
}

// The shared edit menu of the text box drawn just before, while it is being edited.
void EditMenu(AppWindow& app)
{
    if (ImGui::IsItemActive()) app.ShowEditMenu(nullptr, 16, nullptr, nullptr, 0);
}

void CellDown()
{
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2.0f);
}

// A mode combo box; the chosen value, or -1 when none was chosen this frame.
std::int32_t ModeCombo(const char* id, const int (&texts)[3], std::int32_t current)
{
    std::int32_t chosen = -1;
    const std::int32_t shown = current >= 0 && current <= 2 ? current : 0;
    if (ImGui::BeginCombo(id, GetText(texts[shown]))) {
        for (std::int32_t i = 0; i < 3; ++i) {
            const bool selected = i == shown;
            if (ImGui::Selectable(GetText(texts[i]), selected)) chosen = i;
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    return chosen;
}

// One row; the caller holds the channel-map mutex and the channel's. True when its Restart was
// pressed.
bool DrawChannelRow(AppWindow& app, const ChannelPtr& channelPtr, std::int32_t row, std::int32_t& counter,
                    TabPane* pane, float rowHeight)
{
    Channel& channel = *channelPtr;
    char id[64];
    bool restart = false;

    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    {
        char number[32];
        std::snprintf(number, sizeof(number), "  %d", static_cast<int>(row));
        const float width = ImGui::CalcTextSize(number).x;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (ImGui::GetColumnWidth() - width) * 0.5f);
        ImGui::TextUnformatted(number);
    }

    // Name: written at once; the tab follows.
    ImGui::TableSetColumnIndex(1);
    CellDown();
    ImGui::SetNextItemWidth(-FLT_MIN);
    {
        char name[sizeof(channel.name)];
        std::snprintf(name, sizeof(name), "%s", GetChannelName(channel).c_str());
        const std::string before = name;
        std::snprintf(id, sizeof(id), "###td%d", static_cast<int>(counter++));
        ImGui::InputText(id, name, sizeof(name));
        EditMenu(app);
        Tooltip(app, 189);
        if (before != name) {
            const std::string cleaned = CleanChannelName(name);
            SetChannelName(channel, cleaned);
            app.RenamePaneByChannel(channel.id, cleaned);
        }
    }

    // Modes: sent to the engine at once, under the key the engine runs this row's channel by.
    ImGui::TableSetColumnIndex(2);
    CellDown();
    ImGui::SetNextItemWidth(-FLT_MIN);
    std::snprintf(id, sizeof(id), "###ProxyModel%d", static_cast<int>(counter++));
    const std::int32_t mode = ModeCombo(id, ProxyModeTexts, channel.proxyMode);
    Tooltip(app, 349);
    if (mode >= 0) {
        channel.proxyMode = mode;
        if (EngineBinding* engine = GetEngine()) engine->SetChannelProxyMode(GetChannelEngineKey(channel), mode);
    }
    ImGui::TableSetColumnIndex(3);
    CellDown();
    ImGui::SetNextItemWidth(-FLT_MIN);
    std::snprintf(id, sizeof(id), "###ProxySwitch%d", static_cast<int>(counter++));
    const std::int32_t failover = ModeCombo(id, FailoverTexts, channel.failoverMode);
    Tooltip(app, 350);
    if (failover >= 0) {
        channel.failoverMode = failover;
        if (EngineBinding* engine = GetEngine()) engine->SetAutoMode(GetChannelEngineKey(channel), failover);
    }

    // Bind IP: kept until the typed text is a whole address; used from the next start.
    ImGui::TableSetColumnIndex(4);
    CellDown();
    ImGui::SetNextItemWidth(-FLT_MIN);
    {
        char host[sizeof(channel.listenHost)];
        std::snprintf(host, sizeof(host), "%s", channel.listenHost);
        const std::string kept = host;
        std::snprintf(id, sizeof(id), "###IP%d", static_cast<int>(counter++));
        ImGui::InputText(id, host, sizeof(host));
        EditMenu(app);
        Tooltip(app, 198);
        const std::string accepted = AcceptBindHost(kept, host);
        if (accepted != kept) {
            SetChannelListenHost(channel, accepted);
            bool warned = exposedWarned.count(channel.id) != 0;
            if (BindHostNeedsWarning(warned, accepted)) app.ShowToast(ExposedBindHostMessage, pane);
            if (warned)
                exposedWarned.insert(channel.id);
            else
                exposedWarned.erase(channel.id);
        }
    }

    // Port: the box's own text is the channel's port text; the port follows it.
    ImGui::TableSetColumnIndex(5);
    CellDown();
    ImGui::SetNextItemWidth(-FLT_MIN);
    {
        char text[sizeof(channel.portText)];
        const std::string before = GetChannelPortText(channel);
        std::snprintf(text, sizeof(text), "%s", PortBoxText(before, channel.port.load()).c_str());
        std::snprintf(id, sizeof(id), "###ChannelBindSocksPort%d", static_cast<int>(counter++));
        ImGui::InputTextWithHint(id, GetText(30), text, sizeof(text));
        EditMenu(app);
        Tooltip(app, 201);
        SetChannelPortText(channel, text);
        const PortEdit edit = ApplyPortEdit(before, text, channel.port.load());
        channel.port = edit.port;
        if (edit.formatError) app.ShowToast(GetText(338), pane);
    }

    ImGui::TableSetColumnIndex(6);
    ImGui::SetCursorPos(ImGui::GetCursorPos() + ImVec2(6.0f, 2.0f));
    ImGui::PushID(counter++);
    if (app.ButtonCard(ImVec2(0.0f, 0.0f), ImVec2(ImGui::GetColumnWidth(), rowHeight), "Restart", 1)) restart = true;
    ImGui::PopID();
    return restart;
}

}  // namespace

bool RestartChannel(const ChannelPtr& channel)
{
    if (!channel || !IsUsablePort(channel->port.load())) return false;
    ChannelManager& manager = GetChannelManager();
    manager.StopChannel(channel->id);
    manager.RegisterChannel(channel, GroupNodes());
    return true;
}

void ChannelSettingsPopup(AppWindow& app, Channel&, ImGuiID popupId, std::int32_t& counter, std::int32_t,
                          TabPane* pane)
{
    if (!ImGui::IsPopupOpen(popupId, ImGuiPopupFlags_None)) return;
    ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 savedSpacing = style.ItemSpacing;
    const ImVec4 savedButton = style.Colors[ImGuiCol_Button];
    const ImVec4 savedFrame = style.Colors[ImGuiCol_FrameBg];
    const ImVec4 savedChild = style.Colors[ImGuiCol_ChildBg];
    const ImVec4 savedHeader = style.Colors[ImGuiCol_TableHeaderBg];
    ImVec4 child = savedChild;
    child.x *= 1.2f;
    child.y *= 1.2f;
    child.z *= 1.2f;
    style.Colors[ImGuiCol_ChildBg] = child;
    style.Colors[ImGuiCol_TableHeaderBg] = child;

    const float frameHeight = ImGui::GetFrameHeight();
    // The size applies when the interface context first creates the pop-up's window; the user's
    // resizing stays. (A pointer to the context kept for this took a later context allocated at
    // the same address for the same one and left its pop-up unsized.)
    float height = static_cast<float>(GetChannelCount()) * (frameHeight + 2.0f) + 200.0f;
    const float callerHeight = ImGui::GetWindowHeight();
    if (height > callerHeight) height = callerHeight;
    ImGui::SetNextWindowSize(ImVec2(650.0f, height), ImGuiCond_FirstUseEver);

    ChannelPtr restart;
    bool refused = false;
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::BeginPopupEx(popupId, flags)) {
        const ImVec2 size = ImGui::GetContentRegionAvail();
        if (ImGui::BeginChild("BeginPopup", size, true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
            const ImGuiTableFlags tableFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable |
                                               ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollX |
                                               ImGuiTableFlags_ScrollY | ImGuiTableFlags_SortTristate;
            if (ImGui::BeginTable("slectexporttype", 7, tableFlags)) {
                ImGui::GetCurrentTable()->DisableDefaultContextMenu = true;
                const float w = ImGui::GetWindowWidth();
                const ImGuiTableColumnFlags fixed = ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoHide |
                                                    ImGuiTableColumnFlags_NoSort;
                const ImGuiTableColumnFlags stretch = ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoSort;
                ImGui::TableSetupScrollFreeze(1, 1);
                ImGui::TableSetupColumn("ID", fixed, 0.03f * w);
                ImGui::TableSetupColumn(GetText(188), stretch | ImGuiTableColumnFlags_NoHide, 0.25f * w);
                ImGui::TableSetupColumn(GetText(135), stretch, 0.2f * w);
                ImGui::TableSetupColumn(GetText(143), stretch, 0.2f * w);
                ImGui::TableSetupColumn(GetText(197), stretch, 0.2f * w);
                ImGui::TableSetupColumn(GetText(30), stretch, 0.1f * w);
                ImGui::TableSetupColumn("", stretch, 0.1f * w);
                const float headerHeight = ImGui::TableGetHeaderRowHeight();
                ImGui::TableNextRow(ImGuiTableRowFlags_Headers, headerHeight);
                for (int column = 0; column < 7; ++column) {
                    if (!ImGui::TableSetColumnIndex(column)) continue;
                    ImGui::TableHeader(ImGui::TableGetColumnName(column));
                }

                // Manager first, then each channel: the start threads take them in that order.
                ChannelManager& manager = GetChannelManager();
                manager.LockChannels();
                std::int32_t row = 0;
                const std::string settingsName = GetText(19);
                for (const ChannelPtr& channel : GetChannelMap().Snapshot()) {
                    if (!channel || GetChannelName(*channel) == settingsName) continue;
                    ++row;
                    std::lock_guard<std::mutex> lock(channel->mutex);
                    if (DrawChannelRow(app, channel, row, counter, pane, headerHeight)) restart = channel;
                }
                manager.UnlockChannels();
                ImGui::EndTable();
            }
        }
        ImGui::EndChild();
        // The engine cannot listen on port 0: such a restart would fail with nothing shown, so it
        // is refused and the pop-up stays for the correction.
        if (restart && !IsUsablePort(restart->port.load())) {
            refused = true;
            restart.reset();
        }
        // A double click in a combo's list or an edit menu opened from here is theirs.
        const bool inside = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_NoPopupHierarchy |
                                                   ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
        if (restart || (inside && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    style.ItemSpacing = savedSpacing;
    style.Colors[ImGuiCol_Button] = savedButton;
    style.Colors[ImGuiCol_FrameBg] = savedFrame;
    style.Colors[ImGuiCol_ChildBg] = savedChild;
    style.Colors[ImGuiCol_TableHeaderBg] = savedHeader;

    if (refused) app.ShowToast(GetText(338), pane);
    if (restart && RestartChannel(restart)) app.ShowToast(GetText(463), pane);
}
