// The outline of a tab: the library's rounded tab, or one slanted at one or both ends.
#include "shell/dock/tab_look.h"

// The path runs from the bottom left over the two top corners to the bottom right; the bottom edge
// stays open. Arc steps are twelfths of a circle: 6 points left, 9 up and 12 right.
bool BuildTabShapePath(ImDrawList* drawList, const ImRect& rect, ImGuiTabItemFlags flags, int mode) {
    if (mode < TabShape_Rounded || mode > TabShape_SlantBoth) return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = rect.GetWidth();
    // Two corners must fit side by side: a tab 10 pixels wide gets a radius of 4 at most.
    const float rounding = ImMax(0.0f, ImMin((flags & ImGuiTabItemFlags_Button) ? style.FrameRounding : style.TabRounding,
                                             width * 0.5f - 1.0f));
    // A narrow tab would fold over itself with the full slant; it takes a short one.
    int arcMid = 9, slant = 12;
    if (width < 20.0f) {
        arcMid = 6;
        slant = 4;
    }
    const float left = rect.Min.x, right = rect.Max.x, top = rect.Min.y, bottom = rect.Max.y;
    const float leftCentre = mode == TabShape_SlantBoth ? left + static_cast<float>(slant) + rounding : left + rounding;
    // The slant is used twice, as the pixels this centre moves inwards and as the last step of the
    // right arc. For a tab from 0 to 100 with radius 4, the centre is at 84, so the edge runs from
    // 88 near the top to 100 at the bottom.
    const float rightCentre = mode == TabShape_Rounded ? right - rounding : right - static_cast<float>(slant) - rounding;
    drawList->PathLineTo(ImVec2(left, bottom));
    drawList->PathArcToFast(ImVec2(leftCentre, top + rounding), rounding, 6, arcMid);
    drawList->PathArcToFast(ImVec2(rightCentre, top + rounding), rounding, arcMid, slant);
    drawList->PathLineTo(ImVec2(right, bottom));
    return true;
}

void DrawTabShape(ImDrawList* drawList, const ImRect& rect, ImGuiTabItemFlags flags, ImU32 colour, int mode) {
    if (!BuildTabShapePath(drawList, rect, flags, mode)) return;
    drawList->PathFillConvex(colour);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Filling used up the path, so the border is traced anew, and for the rounded shape only.
    if (mode != TabShape_Rounded || style.TabBorderSize <= 0.0f) return;
    const float width = rect.GetWidth();
    const float rounding = ImMax(0.0f, ImMin((flags & ImGuiTabItemFlags_Button) ? style.FrameRounding : style.TabRounding,
                                             width * 0.5f - 1.0f));
    const int arcMid = width < 20.0f ? 6 : 9, arcEnd = width < 20.0f ? 4 : 12;
    drawList->PathLineTo(ImVec2(rect.Min.x + 0.5f, rect.Max.y));
    drawList->PathArcToFast(ImVec2(rect.Min.x + rounding + 0.5f, rect.Min.y + rounding + 0.5f), rounding, 6, arcMid);
    drawList->PathArcToFast(ImVec2(rect.Max.x - rounding - 0.5f, rect.Min.y + rounding + 0.5f), rounding, arcMid, arcEnd);
    drawList->PathLineTo(ImVec2(rect.Max.x - 0.5f, rect.Max.y));
    drawList->PathStroke(ImGui::GetColorU32(ImGuiCol_Border), 0, style.TabBorderSize);
}
