#include "views/filter_popup.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "common/language_table.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/tab_view.h"
#include "views/node_filter.h"
#include "views/toolbar_actions.h"

namespace {

constexpr std::size_t kSearchCapacity = 260;
char searchText[kSearchCapacity] = {};

// The pop-up's type list, kept between frames: walking 100,000 nodes costs more than a frame
// may take. The whole list is walked when the pop-up appears or shows another channel; after
// that a pass walks a slice of the nodes in each frame and replaces the list when it has seen
// them all, so types that come and go show within a few frames.
// Interface thread only; one pop-up is open at a time.
struct TypeListCache {
    const Channel* channel = nullptr;
    std::vector<std::string> types;
    // The pass under way.
    std::size_t next = 0;
    std::vector<std::string> found;
    std::unordered_set<std::string> seen;
};
TypeListCache typeCache;

constexpr std::size_t kTypeSliceNodes = 10000;

// Called with the channel's mutex held.
const std::vector<std::string>& NodeTypesOf(const Channel& channel, bool appearing)
{
    const NodeList& nodes = channel.nodes;
    TypeListCache& cache = typeCache;
    if (appearing || cache.channel != &channel) {
        cache.types = CollectNodeTypes(nodes);
        cache.channel = &channel;
        cache.next = 0;
        cache.found.clear();
        cache.seen.clear();
        return cache.types;
    }
    const std::size_t end = std::min(nodes.size(), cache.next + kTypeSliceNodes);
    for (std::size_t i = cache.next; i < end; ++i) {
        const NodePtr& node = nodes[i];
        if (node && cache.seen.insert(node->scheme).second) cache.found.push_back(node->scheme);
    }
    cache.next = end;
    if (cache.next >= nodes.size()) {
        cache.types.swap(cache.found);
        cache.found.clear();
        cache.seen.clear();
        cache.next = 0;
    }
    return cache.types;
}

}  // namespace

char* FilterSearchText()
{
    return searchText;
}

std::vector<std::string> CollectNodeTypes(const NodeList& nodes)
{
    std::vector<std::string> types;
    std::unordered_set<std::string> seen;
    const std::string* previous = nullptr;
    for (const NodePtr& node : nodes) {
        if (!node) continue;
        // Nodes of one type mostly come in runs: the set is asked only when the type changes.
        if (previous != nullptr && *previous == node->scheme) continue;
        previous = &node->scheme;
        if (seen.insert(node->scheme).second) types.push_back(node->scheme);
    }
    return types;
}

std::string FilterPopupOutcome(char* filterText, const char* search, const std::string& chosenType)
{
    if (filterText[0] != '\0' && search[0] == '\0') filterText[0] = '\0';
    if (std::strcmp(filterText, search) != 0) return search;
    return chosenType;
}

std::string FilterPopup(AppWindow& app, Channel& channel, ImGuiID popupId, std::int32_t& counter, std::int32_t,
                        TabPane*, char* filterText)
{
    if (!ImGui::IsPopupOpen(popupId, ImGuiPopupFlags_None)) return std::string();
    std::string chosen;
    bool open = false;
    ImGui::SetNextWindowSize(ImVec2(200.0f, 72.0f), ImGuiCond_Once);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
    // The bordered region fills the pop-up; the region keeps the usual padding inside.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    const bool shown = ImGui::BeginPopupEx(popupId, flags);
    ImGui::PopStyleVar();
    if (shown) {
        open = true;
        ImGui::BeginChild("BeginPopup", ImVec2(200.0f, 72.0f), true,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        const bool appearing = ImGui::IsWindowAppearing();
        std::vector<std::string> types;
        {
            std::lock_guard<std::mutex> lock(channel.mutex);
            types = NodeTypesOf(channel, appearing);
        }
        ImGui::Dummy(ImVec2(1.0f, 12.0f));
        ImGui::SetCursorPosX(10.0f);
        // The counter keeps the tool bar's numbering; the pop-up's own items need no number to be
        // told apart, and a number that moved between frames would end an edit in the box.
        ++counter;
        ImGui::SetNextItemWidth(180.0f);
        if (ImGui::BeginCombo("###ProxyType", "")) {
            for (std::size_t i = 0; i < types.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(types[i].c_str(), false)) chosen = types[i];
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }

        ImGui::Dummy(ImVec2(1.0f, 10.0f));
        ImGui::SetCursorPosX(10.0f);
        ++counter;
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3.0f, 1.0f));
        // The pane's filter shows in the box; an empty one leaves the text of another pane.
        if (filterText[0] != '\0') ImStrncpy(searchText, filterText, kSearchCapacity);
        ImGui::SetNextItemWidth(180.0f);
        ImGui::InputTextWithHint("##searchval", GetText(81), searchText, kSearchCapacity);
        const bool hovered = ImGui::IsItemHovered();
        const ImGuiID boxId = ImGui::GetItemID();
        app.ShowEditMenu(nullptr, counter, nullptr, nullptr, 0);
        if (hovered) app.ShowDelayedTooltip(GetText(181), false, boxId, nullptr);
        ImGui::PopStyleVar();
        ImGui::Dummy(ImVec2(1.0f, 10.0f));
        ImGui::EndChild();
        // A double click in the type list or the box's edit menu is theirs.
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) &&
            ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_NoPopupHierarchy |
                                   ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (!open) return std::string();
    return FilterPopupOutcome(filterText, searchText, chosen);
}

void FilterControl(ToolbarFrame& frame, bool clicked)
{
    NoteToolbarControl("FilterControl", clicked, frame.place);
    // Made in the pane's window, so that each pane's button opens its own pop-up over its own
    // channel.
    const ImGuiID popupId = ImGui::GetID("Filter_popup");
    if (clicked) ImGui::OpenPopupEx(popupId, ImGuiPopupFlags_None);
    const std::string result =
        FilterPopup(frame.app, *frame.channel, popupId, frame.counter, 0, frame.pane, frame.view.filterText);
    ApplyFilterResult(frame.view, *frame.channel, result);
}
