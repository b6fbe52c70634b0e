#include "views/proxy_groups_view.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/pane_services.h"
#include "shell/tab_open.h"
#include "views/group_operations.h"

namespace {

// The new-group name, shared by the groups modals of every channel for the program's lifetime.
// Interface thread only.
char newGroupName[2600] = {};

// A row's name box, kept per group (channel id and group name) across frames. The box's
// identity moves with its group when the group is renamed: rows follow the map's name order, so
// a box named by its row would hand the text being typed to whichever group takes that row
// next. What the box holds while it differs from the group's name (empty, or a name another
// group holds) stays as typed so the user can type on past it; the group keeps its name
// meanwhile, and the text is dropped when the box is left. Interface thread.
struct NameBox {
    int identity = 0;
    bool typedPending = false;
    std::string typed;
};
using NameBoxKey = std::pair<std::int32_t, std::string>;
std::map<NameBoxKey, NameBox> nameBoxes;
int nextNameBox = 1;

NameBox& NameBoxOf(const NameBoxKey& key)
{
    NameBox& box = nameBoxes[key];
    if (box.identity == 0) box.identity = nextNameBox++;
    return box;
}

void ShowBusy(AppWindow& app)
{
    app.ShowToast(GetText(158), GetActivePane(app));
}

bool TextBoxEditing()
{
    const ImGuiContext& g = *GImGui;
    return g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId;
}

}  // namespace

std::int32_t DrawProxyGroupsView(AppWindow& app, ImVec2, std::int32_t& counter, std::int32_t channelId)
{
    ChannelPtr channel = FindChannel(channelId);
    if (!channel) return -1;

    std::vector<std::string> groups;
    std::string active;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        groups = ListedGroups(*channel);
        if (groups.size() == 1) channel->activeGroup.clear();
        active = channel->activeGroup;
    }

    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 20.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(5.0f, 1.0f));
    ImGui::BeginChild("BeginPos", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_NoScrollbar);
    const bool modalFocused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    const float fontSize = ImGui::GetFontSize();

    // The add line.
    ImGui::SetCursorPos(ImVec2(10.0f, 10.0f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(GetText(43));
    ImGui::SameLine(60.0f);
    char addLabel[128];
    std::snprintf(addLabel, sizeof(addLabel), "%s(A)", GetText(31));
    const ImVec2 addSize(ImGui::CalcTextSize(GetText(31)).x + 3.0f * fontSize, fontSize + 5.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 1.0f);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - addSize.x - 90.0f);
    ImGui::InputTextWithHint("##groupnameinput", "", newGroupName, sizeof(newGroupName));
    const ImGuiID addBox = ImGui::GetItemID();
    if (ImGui::IsItemActive()) app.ShowEditMenu(nullptr, 16, nullptr, nullptr, 0);
    ImGui::PopStyleVar();
    ImGui::SameLine();
    ++counter;
    bool add = ImGui::Button(addLabel, addSize);
    const ImGuiIO& io = ImGui::GetIO();
    add = add || IsGroupAddShortcut(modalFocused, ImGui::IsKeyPressed(ImGuiKey_A, false), io.KeyCtrl, io.KeyAlt,
                                    TextBoxEditing());

    // The table.
    ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1.0f, 1.0f));
    ImGui::Dummy(ImVec2(1.0f, 10.0f));
    const ImVec4 childColour = style.Colors[ImGuiCol_ChildBg];
    ImGui::PushStyleColor(ImGuiCol_Button, childColour);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, childColour);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 1.0f);

    std::string renameFrom, renameTo, deleteName, activate;
    bool activateChecked = false, activateRequested = false;
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable | ImGuiTableFlags_Hideable |
                                  ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY |
                                  ImGuiTableFlags_SortTristate;
    if (ImGui::BeginTable("proxygroups", 3, flags)) {
        const float w = ImGui::GetWindowWidth();
        const ImGuiTableColumnFlags column = ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoSort;
        ImGui::TableSetupScrollFreeze(1, 1);
        ImGui::TableSetupColumn(GetText(458), column | ImGuiTableColumnFlags_NoHide, 0.1f * w);
        ImGui::TableSetupColumn(GetText(454), column, 0.6f * w);
        ImGui::TableSetupColumn("", column, 0.2f * w);
        ImGui::TableHeadersRow();
        const float rowHeight = ImGui::TableGetHeaderRowHeight();
        // A row's pop-up (its name box's edit menu) lying over another row leaves that row alone.
        const bool tableHovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_NoPopupHierarchy);
        const float mouseY = io.MousePos.y;

        for (std::size_t i = 0; i < groups.size(); ++i) {
            const std::string& name = groups[i];
            const bool isDefault = name.empty();
            ImGui::TableNextRow();
            const float top = ImGui::GetCurrentTable()->RowPosY1;
            const bool hovered = tableHovered && mouseY >= top && mouseY < top + rowHeight;

            ImGui::TableSetColumnIndex(0);
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 3.0f);
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
            char checkLabel[64];
            std::snprintf(checkLabel, sizeof(checkLabel), "           ##QY%d", static_cast<int>(i));
            bool checked = name == active;
            ++counter;
            if (ImGui::Checkbox(checkLabel, &checked)) {
                activate = name;
                activateChecked = checked;
                activateRequested = true;
            }
            if (ImGui::IsItemHovered()) app.ShowDelayedTooltip(GetText(134), false, ImGui::GetItemID(), nullptr);
            ImGui::PopStyleVar();

            ImGui::TableSetColumnIndex(1);
            ImGui::SetNextItemWidth(-FLT_MIN);
            ++counter;
            NameBox& state = NameBoxOf(NameBoxKey(channelId, name));
            char box[260];
            std::snprintf(box, sizeof(box), "%s",
                          isDefault ? GetText(457) : state.typedPending ? state.typed.c_str() : name.c_str());
            // A name longer than the box shows cut: only what the user typed renames the group,
            // never the cut copy itself.
            const std::string shown = box;
            ImGui::PushID(state.identity);
            // The default group has no name of its own to change.
            ImGui::InputText("###name", box, sizeof(box), isDefault ? ImGuiInputTextFlags_ReadOnly : 0);
            ImGui::PopID();
            if (ImGui::IsItemActive()) app.ShowEditMenu(nullptr, 16, nullptr, nullptr, 0);
            if (!isDefault) {
                const std::string typed = state.typedPending || shown != box ? std::string(box) : name;
                state.typedPending = !ImGui::IsItemDeactivated() && name != typed;
                state.typed = state.typedPending ? typed : "";
                if (!typed.empty() && name != typed) {
                    renameFrom = name;
                    renameTo = typed;
                }
            }

            ImGui::TableSetColumnIndex(2);
            // Held, the button takes the pointer's hover from the table: it stays until released,
            // so that its click counts.
            ImGui::PushID(static_cast<int>(i));
            const char* deleteLabel = GetText(39);
            const bool held = ImGui::GetActiveID() == ImGui::GetID(deleteLabel);
            if ((hovered || held) && !isDefault) {
                ++counter;
                if (ImGui::Button(deleteLabel, ImVec2(ImGui::GetColumnWidth(), ImGui::GetFrameHeight())))
                    deleteName = name;
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::PopStyleVar(2);

    // The changes, after the rows and with no lock held: each operation takes the channel's
    // mutex and the group switch takes it again itself.
    const bool busy = app.IsProgressRunning();
    if (add) {
        if (AddGroup(*channel, newGroupName, busy) == GroupChange::Busy) {
            ShowBusy(app);
        } else {
            newGroupName[0] = '\0';
            // A box being edited shows its own copy of the text: leave it, so it shows the emptied one.
            if (ImGui::GetActiveID() == addBox) ImGui::ClearActiveID();
        }
    }
    if (!renameFrom.empty()) {
        // A colliding name stays typed in its box and is applied once it is free.
        if (RenameGroup(*channel, renameFrom, renameTo) == GroupChange::Done) {
            auto moved = nameBoxes.find(NameBoxKey(channelId, renameFrom));
            if (moved != nameBoxes.end()) {
                NameBox box = moved->second;
                box.typedPending = false;
                box.typed.clear();
                nameBoxes.erase(moved);
                nameBoxes[NameBoxKey(channelId, renameTo)] = box;
            }
        }
    } else if (!deleteName.empty()) {
        const GroupChange change = DeleteGroup(*channel, deleteName, busy);
        if (change == GroupChange::Busy) ShowBusy(app);
        if (change == GroupChange::Done) nameBoxes.erase(NameBoxKey(channelId, deleteName));
    }
    if (activateRequested) {
        if (SetActiveGroup(*channel, activate, activateChecked, busy) == GroupChange::Busy)
            ShowBusy(app);
        else
            ImGui::CloseCurrentPopup();
    }
    return -1;
}

void InstallProxyGroupsView()
{
    GetPaneServices().proxyGroups = [](AppWindow& app, ImVec2 position, std::int32_t& counter,
                                       std::int32_t channelId) {
        return DrawProxyGroupsView(app, position, counter, channelId);
    };
}
