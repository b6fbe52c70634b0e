/*
 * Sizes, places, presses and paints custom buttons on top of ImGui's internal item calls. The
 * label buttons fill a LabelItem with their sizes, LayOutLabelItem turns it into a rectangle at
 * the cursor and runs the press, and the member then paints inside that rectangle.
 * ToolbarIconButton works from a position given by the caller instead, and RoundedButton wraps the
 * stock ImGui button. A LabelItem lives for one call; what must last between frames is kept by
 * ImGui under the item's id, so ids have to be distinct and stable.
 */
#include "shell/image_buttons.h"

#include "shell/app_window.h"
#include "shell/shell_clock.h"

ImVec2 LabelButtonBox(ImVec2 given, bool hasImage, float lineHeight)
{
    ImVec2 box = hasImage ? given : ImVec2(0.0f, 0.0f);
    // Tested before the one-sided rules, which would only copy one empty side into the other. With
    // an image, (0, 24) goes on to become 24 by 24; without one the given size is already dropped,
    // so a 17-pixel line gives 17 by 17.
    if (box.x <= 0.0f && box.y <= 0.0f) return ImVec2(lineHeight, lineHeight);
    if (box.x <= 0.0f) box.x = box.y;
    if (box.y <= 0.0f) box.y = box.x;
    return box;
}

ImVec2 LabelButtonTextSize(ImVec2 measured, int minWidth, int minHeight)
{
    return ImVec2(ImMax(measured.x, static_cast<float>(minWidth)), ImMax(measured.y, static_cast<float>(minHeight)));
}

ImRect ToolbarButtonRect(ImVec2 pos, ImVec2 labelSize, bool hasLabel, float iconWidth)
{
    // Pos (100, 50), a 40-pixel label and a 16-pixel icon give min (95, 45) and max (187, 73): 26
    // + 40 + 26 wide and 26 + 2 high. Without a label the icon width changes nothing.
    const ImVec2 min = pos - ImVec2(5.0f, 5.0f);
    ImVec2 max = min + ImVec2(26.0f + labelSize.x, 26.0f);
    if (hasLabel && iconWidth > 0.0f) max.x += 26.0f;
    if (hasLabel && iconWidth > 12.0f) max.y += 2.0f;
    else if (hasLabel && iconWidth > 0.0f) max.y += 1.0f;
    return ImRect(min, max);
}

ImVec4 CardColour(ImVec4 childBackground)
{
    // A channel of 0.5 becomes 0.6, while 0.9 would reach 1.08 and stops at 1.
    return ImVec4(ImMin(childBackground.x * 1.2f, 1.0f), ImMin(childBackground.y * 1.2f, 1.0f),
                  ImMin(childBackground.z * 1.2f, 1.0f), childBackground.w);
}

namespace {

// One laid-out label button: its rectangle, the cursor it started from and the press state.
struct LabelItem {
    ImVec2 cursor;
    ImVec2 box;
    ImVec2 labelSize;
    ImRect bb;
    bool visible = false;
    bool pressed = false;
    bool hovered = false;
    bool held = false;
    ImVec2 Shift() const { return hovered && held ? ImVec2(1.0f, 1.0f) : ImVec2(0.0f, 0.0f); }
    ImU32 StateColour() const
    {
        // Pressed is tested before plain hover because hovered is set in both. When the pointer is
        // dragged off a held button, hovered drops, so the colour returns to Text and Shift to
        // zero.
        if (hovered && held) return ImGui::GetColorU32(ImGuiCol_Button);
        return ImGui::GetColorU32(hovered ? ImGuiCol_ButtonActive : ImGuiCol_Text);
    }
};

ImVec2 MeasureLabel(const char* label)
{
    // A null label takes no room. The true ends the measuring at "##", so an id suffix adds no
    // width.
    return label != nullptr ? ImGui::CalcTextSize(label, nullptr, true) : ImVec2(0.0f, 0.0f);
}

// Lays the item out at the cursor, registers it and runs its press; `extraWidth` is the room
// after the label, `top` and `bottom` grow the rectangle above and below the line.
void LayOutLabelItem(LabelItem& item, ImGuiID id, float extraWidth, float top, float bottom, bool pressOnClick)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    item.cursor = window->DC.CursorPos;
    // A 16 by 16 box, inner spacing 4, a 50 by 13 label and extraWidth 4 give 74 by 16. With top 8
    // and bottom 10 the rectangle then runs from 8 to 26 below the cursor, 18 high, because a
    // positive top lowers the upper edge.
    const ImVec2 size(item.box.x + style.ItemInnerSpacing.x + item.labelSize.x + extraWidth,
                      ImMax(item.box.y, item.labelSize.y));
    item.bb = ImRect(item.cursor + ImVec2(0.0f, top), item.cursor + ImVec2(size.x, size.y + bottom));
    // Advances the layout by the rectangle's own size; the distance in `top` is not part of it.
    ImGui::ItemSize(item.bb);
    item.visible = ImGui::ItemAdd(item.bb, id);
    if (!item.visible && !pressOnClick) return;  // a card out of sight takes no press
    // Items pressed on click get here even when clipped, which is why their callers return
    // item.pressed, not false, when the item is not visible.
    item.pressed = ImGui::ButtonBehavior(item.bb, id, &item.hovered, &item.held,
                                         pressOnClick ? static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_PressedOnClick) : 0);
}

void LabelInto(const LabelItem& item, const char* label, ImVec2 min, ImVec2 max, const ImVec2& align)
{
    // min and max only position the text; the clipping is done against the whole item rectangle.
    ImGui::RenderTextClipped(min, max, label, nullptr, nullptr, align, &item.bb);
}

}  // namespace

bool AppWindowBase::ToolbarIconButton(ImGuiID id, const ImVec2& pos, const char* iconName, const ImVec2& iconSize,
                                      bool onClick, const char* label, ImTextureID texture)
{
    ImTextureID tex = texture;
    // A texture passed in wins; the name is looked up only when there is none.
    if (tex == ImTextureID() && iconName != nullptr) tex = GetIconTexture(iconName);
    const bool hasLabel = label != nullptr;
    const ImVec2 labelSize = MeasureLabel(label);
    const ImRect bb = ToolbarButtonRect(pos, labelSize, hasLabel, iconSize.x);
    const ImVec2 c = bb.GetCenter();

    // There is no ItemSize call, so the button takes part in hit testing but leaves the layout
    // cursor where it was.
    const bool visible = ImGui::ItemAdd(bb, id);
    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held,
                                               onClick ? ImGuiButtonFlags_PressedOnClick : ImGuiButtonFlags_Repeat);
    if (!visible) return pressed;

    // The content also sinks when the shell reports the left button down over the button, even if
    // ImGui does not count this item as held.
    const float shift = hovered && (held || ShellLeftButtonDown()) ? 1.0f : 0.0f;
    const ImVec2 p(shift, shift);
    const ImU32 background = ImGui::GetColorU32(held ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered);
    ImRect icon(c - iconSize * 0.5f + p, c + iconSize * 0.5f + p);
    // Beside a label the icon starts 13 pixels in and is stretched over the 26-pixel height,
    // whatever iconSize.y says. A 16-pixel wide icon covers 13 to 29 and the text below starts at
    // 32, leaving a gap of 3.
    if (hasLabel)
        icon = ImRect(ImVec2(bb.Min.x + 13.0f, bb.Min.y) + p, ImVec2(bb.Min.x + 13.0f + iconSize.x, bb.Min.y + 26.0f) + p);
    ImRect text(ImVec2(c.x - labelSize.x * 0.5f, c.y - 13.0f) + p, ImVec2(c.x + labelSize.x * 0.5f, c.y + 13.0f) + p);
    if (iconSize.x > 0.0f)
        text = ImRect(ImVec2(bb.Min.x + 16.0f + iconSize.x, bb.Min.y) + p,
                      ImVec2(bb.Min.x + 16.0f + iconSize.x + labelSize.x, bb.Min.y + 26.0f) + p);

    ImDrawList* drawList = ImGui::GetWindowDrawList();
    if (hovered && bb.GetWidth() <= 26.0f) {
        if (labelSize.x > iconSize.x) {
            drawList->AddRectFilled(bb.Min + p, bb.Max + p, background, 30.0f);
        } else {
            // An icon wider than 12 pixels gets a disc of radius 6.5 + 5 = 11.5, a smaller one 6.5
            // + 2 = 8.5.
            const float radius = ImMax(2.0f, 26.0f * 0.25f + (iconSize.x > 12.0f ? 5.0f : 2.0f));
            drawList->AddCircleFilled(c + p, radius, background, 30);
        }
    }
    // A labelled button is a pill at rest; under the pointer it drops its background.
    if (!hovered && hasLabel) drawList->AddRectFilled(bb.Min + p, bb.Max + p, ImGui::GetColorU32(ImGuiCol_Button), 30.0f);
    if (tex != ImTextureID()) drawList->AddImage(tex, icon.Min, icon.Max);
    if (hasLabel) {
        // Passing a size stops ImGui from measuring the label again. Being 2 narrower and 2 taller
        // than the real one, it moves centred text one pixel right and one up.
        const ImVec2 known(labelSize.x - 2.0f, labelSize.y + 2.0f);
        ImGui::RenderTextClipped(text.Min, text.Max, label, nullptr, &known, ImGui::GetStyle().ButtonTextAlign, &text);
    }
    return pressed;
}

bool AppWindowBase::IconLabelButton(const void* room, const char* label, const ImVec2& boxSize, const ImVec2&,
                                    bool checked, std::int32_t minWidth, std::int32_t minHeight, bool corner,
                                    const ImVec2&)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    LabelItem item;
    // `room` is only compared with null: it decides whether boxSize is reserved, and nothing is
    // drawn from it.
    item.box = LabelButtonBox(boxSize, room != nullptr, ImGui::GetTextLineHeightWithSpacing());
    item.labelSize = LabelButtonTextSize(MeasureLabel(label), minWidth, minHeight);
    LayOutLabelItem(item, window->GetID(label), 4.0f, 8.0f, 10.0f, true);
    if (!item.visible) return item.pressed;

    ImDrawList* drawList = window->DrawList;
    const ImRect& bb = item.bb;
    // The box and the check mark are independent, so a mark can appear without its box. Both hang
    // from the lower right corner, where the width reserved for the box lies, since the label is
    // drawn from the left edge.
    if (corner)
        drawList->AddRectFilled(ImVec2(bb.Max.x - 18.0f, bb.Max.y - 19.0f), ImVec2(bb.Max.x, bb.Max.y - 1.0f),
                                ImGui::GetColorU32(item.hovered ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg));
    if (checked)
        ImGui::RenderCheckMark(drawList, ImVec2(bb.Max.x - 15.0f, bb.Max.y - 17.0f), ImGui::GetColorU32(ImGuiCol_Text),
                               ImGui::GetFontSize() - 5.0f);
    if (item.labelSize.x > 0.0f)
        LabelInto(item, label, ImVec2(bb.Min.x + 2.0f, bb.Min.y), ImVec2(bb.Min.x + 2.0f + item.labelSize.x, bb.Max.y),
                  ImGui::GetStyle().ButtonTextAlign);
    return item.pressed;
}

bool AppWindowBase::IconLabelToggle(ImTextureID texture, const char* label, const ImVec2& boxSize, const ImVec2& uvMin,
                                    bool, std::int32_t minWidth, std::int32_t minHeight, bool filled, const ImVec2&)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    LabelItem item;
    item.box = LabelButtonBox(boxSize, texture != ImTextureID(), ImGui::GetTextLineHeightWithSpacing());
    item.labelSize = LabelButtonTextSize(MeasureLabel(label), minWidth, minHeight);
    // Leaves 20 pixels after the label, where IconLabelButton leaves 4, which gives more room to
    // the icon at the right edge.
    LayOutLabelItem(item, window->GetID(label), 20.0f, 8.0f, 10.0f, true);
    if (!item.visible) return item.pressed;

    ImDrawList* drawList = window->DrawList;
    const ImRect& bb = item.bb;
    if (filled)
        drawList->AddRectFilled(bb.Min, bb.Max, ImGui::GetColorU32(item.hovered ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg));
    if (item.labelSize.x > 0.0f)
        LabelInto(item, label, ImVec2(bb.Min.x + 2.0f, bb.Min.y), ImVec2(bb.Min.x + 2.0f + item.labelSize.x, bb.Max.y),
                  ImGui::GetStyle().ButtonTextAlign);
    if (texture != ImTextureID()) {
        // A click shows at once, in the frame of the press, before the library reports it held.
        const bool clickedInside = ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsMouseHoveringRect(bb.Min, bb.Max, false);
        const ImVec2 shift = (item.hovered && item.held) || clickedInside ? ImVec2(1.0f, 1.0f) : ImVec2(0.0f, 0.0f);
        // The icon is always drawn 16 by 17 pixels; boxSize affects only the space reserved. uvMin
        // picks the upper left of the part shown, which runs to the texture's far corner.
        drawList->AddImage(texture, ImVec2(bb.Max.x - 17.0f, bb.Max.y - 19.0f) + shift,
                           ImVec2(bb.Max.x - 1.0f, bb.Max.y - 2.0f) + shift, uvMin, ImVec2(1.0f, 1.0f));
    }
    return item.pressed;
}

bool AppWindowBase::IconListItem(ImGuiID id, ImTextureID texture, std::int32_t, const ImVec2& iconSize, ImU32 tint)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    LabelItem item;
    item.box = LabelButtonBox(iconSize, texture != ImTextureID(), ImGui::GetTextLineHeightWithSpacing());
    // labelSize stays zero, so the rectangle is the box plus spacing. An entry without a texture
    // still reserves a text line square and still reports presses.
    LayOutLabelItem(item, id, 4.0f, 0.0f, 3.0f, true);
    if (!item.visible || texture == ImTextureID()) return item.pressed;
    const ImVec2 at = ImVec2(item.cursor.x - 2.0f, item.cursor.y + ImGui::GetStyle().FramePadding.y + 1.0f) + item.Shift();
    // A tint of 0 means none. A tint applies only at rest, so that hover and press still show in
    // the theme's colours.
    const ImU32 colour = tint != 0 && !item.hovered ? tint : item.StateColour();
    window->DrawList->AddImage(texture, at, at + item.box, ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f), colour);
    return item.pressed;
}

bool AppWindowBase::SettingsPageItem(ImTextureID texture, const char* label, const ImVec2& iconSize, const ImVec2& uvMin,
                                     bool selected, std::int32_t minWidth, std::int32_t minHeight, bool showCard,
                                     const ImVec2& offset)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    LabelItem item;
    item.box = LabelButtonBox(iconSize, texture != ImTextureID(), ImGui::GetTextLineHeightWithSpacing());
    item.labelSize = LabelButtonTextSize(MeasureLabel(label), minWidth, minHeight);
    LayOutLabelItem(item, window->GetID(label), 4.0f, 0.0f, 3.0f, true);
    if (!item.visible) return item.pressed;

    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 v = item.Shift();
    const ImVec2 box = item.box;
    const ImVec2 ls = item.labelSize;
    if ((item.hovered || selected) && showCard) {
        // The card is the item rectangle moved 10 left and 8 down, and it sinks along with the
        // content. It is drawn first so that the icon and text lie on top.
        const ImVec2 card = v + ImVec2(-10.0f, 8.0f);
        window->DrawList->AddRectFilled(item.bb.Min + card, item.bb.Max + card,
                                        ImGui::ColorConvertFloat4ToU32(CardColour(style.Colors[ImGuiCol_ChildBg])), 4.0f);
    }
    ImVec2 image(item.cursor.x + 1.0f + offset.x, item.cursor.y + style.FramePadding.y + offset.y);
    // Whichever of icon and label is lower is centred on the other: a 16-pixel icon beside a
    // 30-pixel label moves down 7. At most one of the two height tests can hold.
    if (ls.y > box.y) image.y += (ls.y - box.y) / 2.0f;
    image += ImVec2(1.0f, 1.0f);
    ImVec2 text(item.cursor.x + style.FramePadding.x + 5.0f + offset.x + box.x + style.ItemInnerSpacing.x,
                item.cursor.y + style.FramePadding.y + 4.0f + offset.y);
    if (box.y > ls.y) text.y += (box.y - ls.y) / 2.0f;
    const ImU32 colour = item.StateColour();
    if (texture != ImTextureID()) {
        window->DrawList->AddImage(texture, image + v, image + box + v, uvMin, ImVec2(1.0f, 1.0f), colour);
    } else if (offset.x > 0.0f) {
        // The text position already counts the box, which without a texture is a line square. An
        // indented entry moves right by the icon width as well, while one without indent moves 5
        // pixels back to the left.
        text.x += iconSize.x;
    } else {
        text.x -= 5.0f;
    }
    if (ls.x > 0.0f) {
        // The label takes its colour from the style, so the state colour is pushed around the call
        // to match the icon's tint.
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        LabelInto(item, label, text + v, text + ls + v, ImVec2(0.0f, 0.0f));
        ImGui::PopStyleColor();
    }
    return item.pressed;
}

bool AppWindowBase::ButtonCard(const ImVec2&, const ImVec2& size, const char* label, std::int32_t)
{
    // Drawn even while the window skips its items: the card's caller lays out around it.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiStyle& style = ImGui::GetStyle();
    LabelItem item;
    // A positive size.x makes the whole given size replace the measured one, its height included.
    // The box stays zero, so the rectangle is inner spacing, label and 4 pixels wide.
    item.labelSize = size.x > 0.0f ? size : MeasureLabel(label);
    // The false asks for a press on release instead of on click, and makes a clipped card skip its
    // press handling.
    LayOutLabelItem(item, window->GetID(label), 4.0f, 0.0f, 3.0f, false);
    if (!item.visible) return false;
    if (item.labelSize.x > 0.0f) {
        const ImVec2 at = item.cursor + style.FramePadding + ImVec2(style.ItemInnerSpacing.x, 0.0f) + item.Shift();
        ImGui::PushStyleColor(ImGuiCol_Text, item.StateColour());
        LabelInto(item, label, at, at + item.labelSize, style.ButtonTextAlign);
        ImGui::PopStyleColor();
    }
    return item.pressed;
}

bool AppWindowBase::RoundedButton(std::int32_t& counter, float& x, std::int32_t, ImVec2& size, std::int32_t,
                                  const char* label, std::int32_t)
{
    // One side that is not positive replaces both, so (120, 0) becomes 50 by 25. size is a
    // reference, so the caller sees the default afterwards.
    if (size.x <= 0.0f || size.y <= 0.0f) size = ImVec2(RoundedButtonDefaultWidth, RoundedButtonDefaultHeight);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 20.0f);
    // The caller's running number tells buttons with the same label apart.
    ImGui::PushID(counter);
    // Advanced after the id is pushed, so the caller must restart the number at the same value
    // each frame for a button to keep its id.
    ++counter;
    ImGui::SetCursorPosX(x);
    const bool pressed = ImGui::Button(label, size);
    ImGui::PopID();
    ImGui::PopStyleVar();
    return pressed;
}

void AppWindowBase::CardBackground(const ImVec2& min, const ImVec2& max)
{
    // The same colour and 4-pixel rounding as the card behind a settings page entry, so the two
    // match.
    const ImVec4 colour = CardColour(ImGui::GetStyle().Colors[ImGuiCol_ChildBg]);
    ImGui::GetWindowDrawList()->AddRectFilled(min, max, ImGui::ColorConvertFloat4ToU32(colour), 4.0f);
}

void AppWindowBase::DrawIconImage(const ImVec2& pos, const char* name, const ImVec2& size, ImTextureID texture, float alpha)
{
    ImTextureID tex = texture;
    if (tex == ImTextureID() && name != nullptr) tex = GetIconTexture(name);
    if (tex == ImTextureID()) return;
    // White leaves the image's own colours alone, so only alpha changes the result; an alpha of
    // 1.5 draws as 1.
    const ImU32 colour = ImGui::ColorConvertFloat4ToU32(ImVec4(1.0f, 1.0f, 1.0f, ImClamp(alpha, 0.0f, 1.0f)));
    // Centred in a box 4 pixels taller than the image.
    ImGui::GetWindowDrawList()->AddImage(tex, ImVec2(pos.x, pos.y + 2.0f), ImVec2(pos.x + size.x, pos.y + size.y + 2.0f),
                                         ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f), colour);
}
