/*
 * Draws the tool bar's icons as vector shapes and names the pictures that can stand in for some of
 * them. Coordinates are pixel offsets from the icon's top-left corner with y growing downwards;
 * the small helpers add that corner, and direct draw-list calls add it themselves. Nothing is kept
 * between calls, so an icon depends only on its button, place, colour and, for the question mark,
 * the current font.
 */
#include "views/toolbar_icons.h"

#include "imgui_internal.h"

namespace {

constexpr float kThin = 1.3f;
constexpr float kThick = 1.8f;

void Line(ImDrawList* draw, ImVec2 at, float x1, float y1, float x2, float y2, ImU32 colour, float width = kThin)
{
    draw->AddLine(at + ImVec2(x1, y1), at + ImVec2(x2, y2), colour, width);
}

void Box(ImDrawList* draw, ImVec2 at, float x1, float y1, float x2, float y2, ImU32 colour)
{
    draw->AddRect(at + ImVec2(x1, y1), at + ImVec2(x2, y2), colour, 1.0f, 0, kThin);
}

// An arrow down (into a tray) for import, up (out of it) for export.
void TrayArrow(ImDrawList* draw, ImVec2 at, bool down, ImU32 colour)
{
    // Three strokes make a tray open at the top; the shaft after them is the same for both
    // directions.
    Line(draw, at, 2, 10, 2, 14, colour);
    Line(draw, at, 2, 14, 14, 14, colour);
    Line(draw, at, 14, 14, 14, 10, colour);
    Line(draw, at, 8, 1.5f, 8, 10.5f, colour, kThick);
    // Only the head differs: down puts its tip at 11, just below the shaft's end at 10.5, and up
    // puts it at 1, just above the shaft's start at 1.5.
    const float tip = down ? 11.0f : 1.0f;
    const float back = down ? 7.0f : 5.0f;
    draw->AddTriangleFilled(at + ImVec2(8, tip), at + ImVec2(4.5f, back), at + ImVec2(11.5f, back), colour);
}

}  // namespace

const char* ToolbarImageName(ToolbarButton button)
{
    switch (button) {
    case ToolbarButton::About: return "infoIco";
    case ToolbarButton::Contact: return "emailIco";
    case ToolbarButton::Help: return "helpIco";
    case ToolbarButton::AddRecord: return "addtolistIco";
    case ToolbarButton::EditRecord: return "EditIco";
    case ToolbarButton::ClearTable: return "deletedataIco";
    case ToolbarButton::UpdateSubscriptions: return "datarefresh";
    case ToolbarButton::ChannelSettings: return "ChannelIco";
    case ToolbarButton::Settings: return "settingIco2";
    // Buttons such as Filter and Import land here, so a caller must test for null before using the
    // name.
    default: return nullptr;
    }
}

void DrawToolbarGlyph(ImDrawList* draw, ToolbarButton button, ImVec2 at, ImU32 colour)
{
    const ImVec2 centre = at + ImVec2(8.0f, 8.0f);
    ImFont* font = ImGui::GetFont();
    // Each of the eighteen buttons has a case; any other value draws nothing.
    switch (button) {
    case ToolbarButton::About:
        // A segment count of 0 lets the library choose one from the radius.
        draw->AddCircle(centre, 7.0f, colour, 0, kThin);
        draw->AddCircleFilled(at + ImVec2(8, 4.5f), 1.2f, colour);
        Line(draw, at, 8, 7, 8, 12.5f, colour, kThick);
        break;
    case ToolbarButton::Contact:
        Box(draw, at, 1, 3, 15, 13, colour);
        Line(draw, at, 1.5f, 3.5f, 8, 9, colour);
        Line(draw, at, 8, 9, 14.5f, 3.5f, colour);
        break;
    case ToolbarButton::Help:
        draw->AddCircle(centre, 7.0f, colour, 0, kThin);
        // The fixed size of 12 keeps the mark inside its circle whatever the current font size is.
        draw->AddText(font, 12.0f, at + ImVec2(5.0f, 2.0f), colour, "?");
        break;
    case ToolbarButton::AddRecord:
        Line(draw, at, 8, 2, 8, 14, colour, kThick);
        Line(draw, at, 2, 8, 14, 8, colour, kThick);
        break;
    case ToolbarButton::EditRecord:
        Line(draw, at, 4, 12, 13, 3, colour, 2.5f);
        draw->AddTriangleFilled(at + ImVec2(1.5f, 14.5f), at + ImVec2(2.5f, 10.5f), at + ImVec2(5.5f, 13.5f), colour);
        break;
    case ToolbarButton::DeleteRecord:
        Line(draw, at, 3, 3, 13, 13, colour, kThick);
        Line(draw, at, 13, 3, 3, 13, colour, kThick);
        break;
    case ToolbarButton::Filter:
        // The funnel's outline; its lower corner at (8, 9.5) is where the spout starts.
        draw->AddTriangle(at + ImVec2(1.5f, 2.5f), at + ImVec2(14.5f, 2.5f), at + ImVec2(8, 9.5f), colour, kThin);
        Line(draw, at, 8, 9.5f, 8, 14.5f, colour, kThick);
        break;
    case ToolbarButton::ClearTable:
        Line(draw, at, 2, 3.5f, 14, 3.5f, colour);
        Line(draw, at, 6, 1.5f, 10, 1.5f, colour);
        Box(draw, at, 3.5f, 5, 12.5f, 14.5f, colour);
        Line(draw, at, 6.5f, 7, 6.5f, 12.5f, colour);
        Line(draw, at, 9.5f, 7, 9.5f, 12.5f, colour);
        break;
    case ToolbarButton::UpdateSubscriptions:
        // Angles run clockwise on screen because y grows downwards: the arc goes from the lower
        // right round the left side to just above the right, leaving a gap there for the
        // arrowhead.
        draw->PathArcTo(centre, 6.0f, 0.3f * IM_PI, 1.9f * IM_PI, 16);
        // Stroking also empties the draw list's path, so the next shape starts clean; flags of 0
        // leave the arc open.
        draw->PathStroke(colour, 0, kThick);
        draw->AddTriangleFilled(at + ImVec2(11.5f, 1.0f), at + ImVec2(15.5f, 5.5f), at + ImVec2(10.0f, 6.5f), colour);
        break;
    case ToolbarButton::Import: TrayArrow(draw, at, true, colour); break;
    case ToolbarButton::Export: TrayArrow(draw, at, false, colour); break;
    case ToolbarButton::ProxyGroups:
        Box(draw, at, 1, 1, 7, 7, colour);
        Box(draw, at, 9, 1, 15, 7, colour);
        Box(draw, at, 1, 9, 7, 15, colour);
        Box(draw, at, 9, 9, 15, 15, colour);
        break;
    case ToolbarButton::ChannelSettings:
        for (int i = 0; i < 3; ++i) {
            // Gives rows at 3, 8 and 13; the middle knob sits at 10 and the outer two at 5, like
            // sliders.
            const float y = 3.0f + 5.0f * static_cast<float>(i);
            Line(draw, at, 1, y, 15, y, colour);
            draw->AddCircleFilled(at + ImVec2(i == 1 ? 10.0f : 5.0f, y), 2.2f, colour);
        }
        break;
    case ToolbarButton::ProxyChain:
        // Centres 5 apart with a radius of 4 make the rings overlap by 3 pixels, as linked chain
        // rings.
        draw->AddCircle(at + ImVec2(5.5f, 8), 4.0f, colour, 0, kThin);
        draw->AddCircle(at + ImVec2(10.5f, 8), 4.0f, colour, 0, kThin);
        break;
    case ToolbarButton::VerifyAll:
        draw->AddCircle(centre, 7.0f, colour, 0, kThin);
        ImGui::RenderCheckMark(draw, at + ImVec2(3.5f, 4.0f), colour, 9.0f);
        break;
    case ToolbarButton::SpeedTestAll:
        // From pi to 2 pi is the upper half with y downwards: a dial from (1, 11) over (8, 4) to
        // (15, 11).
        draw->PathArcTo(at + ImVec2(8, 11), 7.0f, IM_PI, 2.0f * IM_PI, 16);
        draw->PathStroke(colour, 0, kThin);
        Line(draw, at, 8, 11, 12, 5.5f, colour, kThick);
        // Drawn after the needle so that the hub covers its base.
        draw->AddCircleFilled(at + ImVec2(8, 11), 1.8f, colour);
        break;
    case ToolbarButton::PublicIp:
        draw->AddCircle(centre, 7.0f, colour, 0, kThin);
        // As tall as the circle but narrower, so it reads as a globe's meridians.
        draw->AddEllipse(centre, 3.0f, 7.0f, colour, 0.0f, 0, kThin);
        Line(draw, at, 1, 8, 15, 8, colour);
        break;
    case ToolbarButton::Settings:
        for (int i = 0; i < 8; ++i) {
            // Eight teeth, 45 degrees apart; for i = 1 the tooth runs from about (11.5, 11.5) to
            // (13.3, 13.3).
            const float angle = static_cast<float>(i) * IM_PI / 4.0f;
            const ImVec2 out(ImCos(angle), ImSin(angle));
            draw->AddLine(centre + out * 5.0f, centre + out * 7.5f, colour, 2.2f);
        }
        // The ring's stroke reaches from 3.6 to 5.4, which covers the teeth's inner ends at 5 and
        // joins them to it.
        draw->AddCircle(centre, 4.5f, colour, 0, kThick);
        break;
    }
}
