// A tab's label with its close button, and the tooltip that shows a clipped label in full.
#include <cstdio>

#include "shell/dock/dock_internal.h"
#include "shell/dock/tab_look.h"

namespace {
// Taken off both ends of the text range and kept free to the right of the close button.
constexpr float kLabelInset = 5.0f;
// The drop preview is drawn where the library would put a window being docked, 35 pixels left
// of where the strip starts after the icon.
constexpr float kPreviewLabelShift = 35.0f;
}  // namespace

// Works with two text ranges: the ellipsis range, where the text is laid out, and the pixel range,
// where its pixels are cut. Both start as the inset rect and are narrowed once it is known whether
// a close button or an unsaved bullet is shown.
void TabLabelAndCloseButton(ImDrawList* drawList, const ImRect& rect, ImGuiTabItemFlags flags,
                            ImVec2 framePadding, const char* label, ImGuiID tabId, ImGuiID closeButtonId,
                            bool contentsVisible, bool* outJustClosed, bool* outTextClipped) {
    ImGuiContext& g = *GImGui;
    TabUiState& ui = Dock::GetTabUiState();
    // The last argument leaves out everything from "##" on, so a hidden id suffix adds no width.
    ImVec2 labelSize = ImGui::CalcTextSize(label, nullptr, true);
    // Cleared before the early return, so a caller reads false for a tab too narrow to draw.
    if (outJustClosed) *outJustClosed = false;
    if (outTextClipped) *outTextClipped = false;
    if (rect.GetWidth() <= 1.0f) return;

    ImRect textPixelClip(rect.Min.x + kLabelInset, rect.Min.y + framePadding.y, rect.Max.x - kLabelInset, rect.Max.y);
    ImRect textEllipsisClip = textPixelClip;
    // Measured before the button takes its share, so the answer does not change when the button
    // appears on hover. A 100-pixel rect leaves 90 pixels, and a 95-pixel label counts as clipped.
    if (outTextClipped) *outTextClipped = (textEllipsisClip.Min.x + labelSize.x) > textPixelClip.Max.x;

    const float buttonSize = g.FontSize;
    const ImVec2 buttonPos(ImMax(rect.Min.x, rect.Max.x - kLabelInset - buttonSize), rect.Min.y + framePadding.y);

    bool closePressed = false;
    bool closeVisible = false;
    // The button's own id is tested as well as the tab's: otherwise the button would vanish as
    // soon as the pointer moved onto it.
    if (closeButtonId != 0)
        if (contentsVisible || rect.GetWidth() >= ImMax(buttonSize, g.Style.TabMinWidthForCloseButton))
            if (g.HoveredId == tabId || g.HoveredId == closeButtonId || g.ActiveId == tabId || g.ActiveId == closeButtonId)
                closeVisible = true;
    const bool unsavedVisible = (flags & ImGuiTabItemFlags_UnsavedDocument) != 0 && (buttonPos.x + buttonSize <= rect.Max.x);
    if (closeVisible) {
        // The close button is an item of its own and replaces the last-item data. Restoring it
        // lets the strip's later IsItemHovered ask about the tab.
        ImGuiLastItemData backup = g.LastItemData;
        if (ImGui::CloseButton(closeButtonId, buttonPos)) closePressed = true;
        g.LastItemData = backup;
        if (!(flags & ImGuiTabItemFlags_NoCloseWithMiddleMouseButton) && ImGui::IsMouseClicked(ImGuiMouseButton_Middle))
            closePressed = true;
    } else if (unsavedVisible) {
        const ImRect bullet(buttonPos, buttonPos + ImVec2(buttonSize, buttonSize));
        ImGui::RenderBullet(drawList, bullet.GetCenter(), ImGui::GetColorU32(ImGuiCol_Text));
    }

    float ellipsisMaxX = closeVisible ? textPixelClip.Max.x : rect.Max.x - 1.0f;
    if (closeVisible || unsavedVisible) {
        // With a 13-pixel font the button takes 13 pixels and the bullet 10.4.
        textPixelClip.Max.x -= closeVisible ? buttonSize : buttonSize * 0.80f;
        textEllipsisClip.Max.x -= unsavedVisible ? buttonSize * 0.80f : 0.0f;
        ellipsisMaxX = textPixelClip.Max.x;
    }
    // Tests the pointer, not the value it points to: a real tab, or any label drawn while the left
    // button drags, marks the position as unset.
    if (outJustClosed || ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        ui.LabelPos.x = -1.0f;
    } else {
        // Both ranges and the ellipsis limit move by the same amount, so the shifted label is cut
        // exactly as before.
        textPixelClip.Translate(ImVec2(kPreviewLabelShift, 0.0f));
        textEllipsisClip.Translate(ImVec2(kPreviewLabelShift, 0.0f));
        ellipsisMaxX += kPreviewLabelShift;
        ui.LabelPos = textEllipsisClip.Min;
        ui.LabelSize = labelSize;
    }
    ImGui::RenderTextEllipsis(drawList, textEllipsisClip.Min, textEllipsisClip.Max, textPixelClip.Max.x, ellipsisMaxX,
                              label, nullptr, &labelSize);
    if (outJustClosed) *outJustClosed = closePressed;
}

void ShowTabTooltip(const char* label) {
    const char* end = ImGui::FindRenderedTextEnd(label);
    char text[512];
    // Longer titles are cut at 511 bytes; the result is terminated either way.
    std::snprintf(text, sizeof(text), "%.*s", static_cast<int>(end - label), label);
    if (text[0] == '\0') return;  // a window needs a name
    const ImVec2 textSize = ImGui::CalcTextSize(text, nullptr, true);
    // The height comes out negative for any usual font, which the library takes as "fit the text".
    const ImVec2 size = textSize + ImVec2(20.0f, -20.0f);
    ImVec2 pos = ImGui::GetIO().MousePos + ImVec2(10.0f, 20.0f);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 viewportMax = viewport->Pos + viewport->Size;
    // With the viewport ending at 1000, a 100-pixel tooltip at 950 moves to 845.
    if (pos.x + size.x + 5.0f > viewportMax.x) pos.x -= size.x + 5.0f;
    if (pos.y + size.y + 5.0f > viewportMax.y) {
        pos.x -= size.x + 15.0f;
        pos.y -= size.y + 15.0f;
    }
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::SetNextWindowBgAlpha(0.35f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMouseInputs |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_NoSavedSettings;
    ImGui::Begin(text, nullptr, flags);
    // Needs the window to be current, so it stands between Begin and End.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::SetCursorPos(ImVec2(10.0f, 5.0f));
    ImGui::TextUnformatted(text);
    ImGui::End();
}
