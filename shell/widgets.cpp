// Small pieces shared by views and shell: the splitter bar, the step buttons, screen geometry
// and the split-layout test.
#include <climits>

#include <windows.h>

#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/dock_hooks.h"
#include "shell/shell_clock.h"

namespace {
constexpr float SplitterMinimum = 25.0f;

// The layout a child window leaves behind in its parent, which the splitter bar must not change:
// its caller lays the areas out around it as if it took no room.
struct ParentLayout {
    explicit ParentLayout(const ImGuiWindow& window)
        : cursor(window.DC.CursorPos), prevLine(window.DC.CursorPosPrevLine), maxPos(window.DC.CursorMaxPos),
          idealMaxPos(window.DC.IdealMaxPos), currLineSize(window.DC.CurrLineSize),
          prevLineSize(window.DC.PrevLineSize), currBaseOffset(window.DC.CurrLineTextBaseOffset),
          prevBaseOffset(window.DC.PrevLineTextBaseOffset), sameLine(window.DC.IsSameLine),
          setPos(window.DC.IsSetPos), lastItem(GImGui->LastItemData)
    {
    }
    void Restore(ImGuiWindow& window) const
    {
        window.DC.CursorPos = cursor;
        window.DC.CursorPosPrevLine = prevLine;
        window.DC.CursorMaxPos = maxPos;
        window.DC.IdealMaxPos = idealMaxPos;
        window.DC.CurrLineSize = currLineSize;
        window.DC.PrevLineSize = prevLineSize;
        window.DC.CurrLineTextBaseOffset = currBaseOffset;
        window.DC.PrevLineTextBaseOffset = prevBaseOffset;
        window.DC.IsSameLine = sameLine;
        window.DC.IsSetPos = setPos;
        GImGui->LastItemData = lastItem;
    }
    ImVec2 cursor, prevLine, maxPos, idealMaxPos, currLineSize, prevLineSize;
    float currBaseOffset, prevBaseOffset;
    bool sameLine, setPos;
    ImGuiLastItemData lastItem;
};

// The bar must lie over the areas it divides (their tables are child windows, drawn after the
// pane's own list) yet under every pop-up over the pane: it is a child window of its own, made
// after those areas, that takes no input. A foreground list would cover the pop-ups too.
void DrawSplitterBar(ImGuiWindow* window, const ImRect& bar, ImU32 colour)
{
    const ParentLayout layout(*window);
    ImGui::PushID(static_cast<int>(window->GetID("##splitterbar")));
    ImGui::SetNextWindowPos(bar.Min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::BeginChild("##bar", ImMax(bar.GetSize(), ImVec2(1.0f, 1.0f)), ImGuiChildFlags_None, flags)) {
        // Within the pane only: a bar given wider than the pane stays out of its neighbours.
        ImRect clip = bar;
        clip.ClipWithFull(window->OuterRectClipped);
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->PushClipRect(clip.Min, clip.Max, false);
        list->AddRectFilled(bar.Min, bar.Max, colour, 0.0f);
        list->PopClipRect();
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopID();
    layout.Restore(*window);
}
}  // namespace

void AppWindowBase::PaneSplitter(const char* id, const ImRect& bar, std::int32_t axis, std::int32_t& size)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiID itemId = window->GetID(id);
    ImGui::ItemAdd(bar, itemId, nullptr, ImGuiItemFlags_NoNav);
    bool hovered = false, held = false;
    bool pressed = ImGui::ButtonBehavior(bar, itemId, &hovered, &held,
                                         ImGuiButtonFlags_PressedOnClick | ImGuiButtonFlags_PressedOnDoubleClick |
                                             ImGuiButtonFlags_FlattenChildren | ImGuiButtonFlags_NoNavFocus);
    if (pressed && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) held = false;

    ImGuiContext& g = *GImGui;
    ImU32 colour = ImGui::GetColorU32(ImGuiCol_Separator);
    if ((hovered && g.HoveredIdTimer > 0.06f) || held) {
        colour = ImGui::GetColorU32(ImGuiCol_SeparatorHovered);
        ImGui::SetMouseCursor(axis == 1 ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
    }
    if (held) {
        ImVec2 delta = g.IO.MousePos - g.ActiveIdClickOffset - bar.Min;
        float d = axis == 1 ? delta.y : delta.x;
        if (d != 0.0f) {
            if (axis == 1) {
                if (size - d > SplitterMinimum) size = static_cast<std::int32_t>(size - d);
            } else if (size + d > SplitterMinimum && size + d < window->Size.x - SplitterMinimum) {
                size = static_cast<std::int32_t>(size + d);
            }
        }
    }
    DrawSplitterBar(window, bar, colour);
}

bool AppWindowBase::NumericInput(const char* label, std::int32_t& value, std::int32_t step, std::int32_t stepFast,
                                 std::int32_t flags)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    if (step <= 0) return false;
    ImGuiStyle& style = ImGui::GetStyle();
    float savedSpacingX = style.ItemSpacing.x;
    style.ItemSpacing.x = 1.0f;

    std::int32_t before = value;
    ImGui::BeginGroup();
    ImGui::PushID(label);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(style.FramePadding.y, style.FramePadding.y));
    ImGui::SameLine();
    float h = ImGui::GetFrameHeight();
    float s = static_cast<float>(static_cast<int>(h / 2.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, h - 2.0f * s));
    ImGui::BeginGroup();
    long long amount = ImGui::GetIO().KeyCtrl && stepFast > 0 ? stepFast : step;
    ImGuiButtonFlags buttonFlags = ImGuiButtonFlags_Repeat | ImGuiButtonFlags_DontClosePopups;
    if (ImGui::ButtonEx("+", ImVec2(s, s), buttonFlags)) {
        long long next = static_cast<long long>(value) + amount;
        value = static_cast<std::int32_t>(next > INT_MAX ? INT_MAX : next);
    }
    if (ImGui::ButtonEx("-", ImVec2(s, s), buttonFlags)) {
        long long next = static_cast<long long>(value) - amount;
        value = static_cast<std::int32_t>(next < INT_MIN ? INT_MIN : next);
    }
    ImGui::EndGroup();
    ImGui::PopStyleVar(2);
    ImGui::PopID();
    ImGui::EndGroup();
    style.ItemSpacing.x = savedSpacingX;
    if (value != before) {
        ImGui::MarkItemEdited(window->GetID(label));
        return true;
    }
    return false;
}

ImVec2 AppWindowBase::GetMouseScreenPos() const
{
    return ShellMousePos();
}

ImVec2 AppWindowBase::GetWorkAreaSize() const
{
    RECT work = {0, 0, 0, 0};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return ImVec2(static_cast<float>(work.right - work.left), static_cast<float>(work.bottom - work.top));
}

bool AppWindowBase::IsPaneInSplitLayout(const TabPane* pane) const
{
    AppWindow* app = GetApp();
    if (pane == nullptr || (app != nullptr && app->IsQuitting())) return false;
    if (pane->Grid.Rows > 1 || pane->Grid.Columns > 1 || pane->Enlarged) return true;
    // Dock nodes are the dock layer's; without it a pane alone in its dock space is not in a
    // split layout.
    const DockHooks& dock = GetDockHooks();
    return dock.paneInSplitDockNode && dock.paneInSplitDockNode(*pane);
}
