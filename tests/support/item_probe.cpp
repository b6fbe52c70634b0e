/*
 * Joins two streams of hook calls by item identifier: one gives rectangle, frame and window, the
 * other the label. ProbedItems returns identifiers that have both and were seen recently. The
 * tables are shared by the whole process, hold no lock and are never emptied.
 */
#include "tests/support/item_probe.h"

#include <algorithm>
#include <cstdarg>
#include <unordered_map>

namespace {

struct Seen {
    ImRect rect;
    int frame = -1;
    std::size_t order = 0;
    std::string window;
};

std::unordered_map<ImGuiID, Seen> seen;
std::unordered_map<ImGuiID, std::string> labels;
std::vector<std::string> customLabels;
std::size_t order = 0;

}  // namespace

void StartItemProbe()
{
    if (ImGuiContext* context = ImGui::GetCurrentContext()) context->TestEngineHookItems = true;
}

void ProbeCustomLabel(const std::string& label)
{
    for (const std::string& known : customLabels)
        if (known == label) return;
    customLabels.push_back(label);
}

std::vector<ProbedItem> ProbedItems()
{
    const int frame = ImGui::GetFrameCount();
    std::vector<std::pair<std::size_t, ProbedItem>> found;
    for (const auto& item : seen) {
        // At frame 10, items seen in frame 9 or 10 pass and those from frame 8 drop out.
        if (item.second.frame < frame - 1) continue;
        auto label = labels.find(item.first);
        if (label == labels.end()) continue;
        found.push_back({item.second.order, ProbedItem{label->second, item.second.rect, item.second.window}});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ProbedItem> items;
    for (auto& item : found) items.push_back(std::move(item.second));
    return items;
}

// The library's item hooks.
void ImGuiTestEngineHook_ItemAdd(ImGuiContext* context, ImGuiID id, const ImRect& bb, const ImGuiLastItemData*)
{
    if (id == 0) return;
    ImGuiWindow* window = context->CurrentWindow;
    Seen& item = seen[id];
    item.rect = bb;
    item.frame = context->FrameCount;
    // The count runs on across frames, so a redrawn item moves behind those not yet redrawn.
    item.order = ++order;
    item.window = window != nullptr ? window->Name : "";
    if (window == nullptr || labels.count(id) != 0) return;
    // Identifiers are hashes seeded by the enclosing scope, so a custom label matches only if the
    // scope that made the identifier is still on top of the stack here.
    const ImGuiID seed = window->IDStack.back();
    for (const std::string& label : customLabels) {
        if (ImHashStr(label.c_str(), 0, seed) == id) {
            labels[id] = label;
            break;
        }
    }
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext*, ImGuiID id, const char* label, ImGuiItemStatusFlags)
{
    if (id != 0 && label != nullptr) labels[id] = label;
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID id)
{
    auto label = labels.find(id);
    return label != labels.end() ? label->second.c_str() : nullptr;
}
