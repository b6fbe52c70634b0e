/*
 * Draws small icon buttons and decides when they count as pressed. DrawGlyphButton gathers ImGui's
 * button state, the system pointer and the dock state into one input, lets DecideGlyphPress turn
 * that into pressed, hovered and sunk, and then paints the hover disc and the shape. The window's
 * last click time and held-press frame are shared by its buttons, so a press on one affects the
 * next. The two arrow functions at the end only draw.
 */
#include "shell/glyph_buttons.h"

#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/pane_placement.h"
#include "shell/shell_clock.h"
#include "shell/tab_open.h"

GlyphPressResult DecideGlyphPress(const GlyphPressInput& in, GlyphPressMemory memory)
{
    GlyphPressResult out;
    out.pressed = in.pressed;
    out.hovered = in.hovered;
    out.sink = in.hovered && (in.held || in.leftDown);
    // A counted press stays counted while some glyph button of the window sees the button held
    // in consecutive frames; a frame with the button up (or none drawn) ends it.
    const bool pressContinues =
        in.leftDown && memory.heldPressFrame >= 0 && in.frame - memory.heldPressFrame <= 1 && in.frame >= memory.heldPressFrame;
    // If a press was last seen in frame 100, frame 101 continues it and moves the mark to 101.
    // With no glyph button drawn in 102, frame 103 is 2 away and no longer continues it. The test
    // above must therefore run before the mark moves.
    if (!in.leftDown) memory.heldPressFrame = -1;
    else if (pressContinues) memory.heldPressFrame = in.frame;

    // A drag cancels the press but leaves the hover and sunk look as they were.
    if (in.dragging) {
        out.pressed = false;
    } else if (in.hovered || in.hoveringRect) {
        // The one case where ImGui reports neither hover nor press although the pointer is on the
        // button and the mouse button is down. The press is then made up here.
        if (!in.hovered && !in.pressed && in.leftDown && in.selectedDockedTab) {
            out.hovered = true;
            out.sink = true;
            // A bright button fires once for each time the mouse button goes down. A dim one asks
            // again in every frame it is held, and the time limit below thins that out to a
            // repeat.
            out.pressed = !in.bright || !pressContinues;
        }
        out.hoverDisc = in.pointerOverRect && in.hoveringRect;
    }
    // Noted before the time limit is applied. A bright press the limit swallows still counts as
    // held, so the made-up press above does not fire late once the limit has run out.
    if (out.pressed && in.bright && in.leftDown) memory.heldPressFrame = in.frame;

    // A swallowed press does not move the last click time, so holding cannot put the next one off
    // for ever. Were the limit 100 ms and the last click at 1000, a press at 1060 is dropped and
    // one at 1100 counts.
    if (out.pressed && in.now - memory.lastClickTick < GlyphDebounceMs) out.pressed = false;
    else if (out.pressed) memory.lastClickTick = in.now;
    return out;
}

// All shape coordinates are pixel offsets from c, with y growing downwards. The shapes have fixed
// sizes and do not scale with the button box.
void DrawGlyphShape(ImDrawList* drawList, ImVec2 c, int kind, const GlyphPaint& paint)
{
    const ImU32 colour = paint.glyph;
    auto line = [&](float x0, float y0, float x1, float y1, float thickness) {
        drawList->AddLine(ImVec2(c.x + x0, c.y + y0), ImVec2(c.x + x1, c.y + y1), colour, thickness);
    };
    auto outline = [&](float x0, float y0, float x1, float y1) {
        drawList->AddRect(ImVec2(c.x + x0, c.y + y0), ImVec2(c.x + x1, c.y + y1), colour, 0.0f, 0, 1.0f);
    };
    auto box = [&](float x0, float y0, float x1, float y1) {
        drawList->AddRectFilled(ImVec2(c.x + x0, c.y + y0), ImVec2(c.x + x1, c.y + y1), colour, 0.0f);
    };
    auto triangle = [&](float x0, float y0, float x1, float y1, float x2, float y2) {
        drawList->AddTriangleFilled(ImVec2(c.x + x0, c.y + y0), ImVec2(c.x + x1, c.y + y1), ImVec2(c.x + x2, c.y + y2),
                                    colour);
    };
    // Two diagonals, each reaching d to every side; kinds 3, 7 and 9 differ only in d and in how
    // often they are drawn.
    auto cross = [&](float d) {
        line(d, d, -d, -d, 1.0f);
        line(d, -d, -d, d, 1.0f);
    };
    auto restingDisc = [&] { drawList->AddCircleFilled(c, paint.discRadius, paint.restingDisc, paint.discSegments); };
    auto settingsIcon = [&] {
        // Without a texture the icon is left out. The image is 16 pixels square and runs from -7
        // to 9, one pixel right of and below the centre.
        if (paint.settingsIcon != ImTextureID())
            drawList->AddImage(paint.settingsIcon, ImVec2(c.x - 7.0f, c.y - 7.0f), ImVec2(c.x + 9.0f, c.y + 9.0f));
    };
    auto dots = [&] {
        line(-5, 0, -3, 0, 0.5f);
        line(-1, 0, 1, 0, 0.5f);
        line(3, 0, 5, 0, 0.5f);
    };
    // Shapes drawn twice darken their anti-aliased edges.
    switch (kind) {
    case 0:
        line(-6, -1, 6, -1, 1.0f);
        line(0, -6, 0, 6, 1.0f);
        break;
    case 1:
        for (int pass = 0; pass < 2; ++pass) line(-5, 0, 5, 0, 1.0f);
        break;
    case 2:
        for (int pass = 0; pass < 2; ++pass) outline(-4, -4, 5, 5);
        break;
    case 3:
        for (int pass = 0; pass < 2; ++pass) cross(4.6568f);
        break;
    case 4:
        // The shaft starts at -7, one pixel beyond the point where the two head strokes meet, so
        // the tip is filled. Kinds 5, 23 and 24 do the same in their directions.
        line(-6, 0, 0, -6, 2.0f);
        line(-7, 0, 6, 0, 2.0f);
        line(-6, 0, 0, 6, 2.0f);
        break;
    case 5:
        line(0, -6, 6, 0, 2.0f);
        line(-6, 0, 7, 0, 2.0f);
        line(0, 6, 6, 0, 2.0f);
        break;
    case 6:
        // A head at the top pointing right, joined to a curve that starts at (0, -5), swings out
        // to the left and below and ends at (7, 1).
        triangle(0, -8, 0, -1, 6, -4);
        drawList->AddBezierCubic(ImVec2(c.x, c.y - 5.0f), ImVec2(c.x - 11.0f, c.y), ImVec2(c.x, c.y + 13.0f),
                                 ImVec2(c.x + 7.0f, c.y + 1.0f), colour, 2.0f);
        break;
    case 7:
        for (int pass = 0; pass < 2; ++pass) cross(5.6568f);
        break;
    case 9: cross(3.6568f); break;
    case 10:
        // Four squares of 5 pixels with a gap of 1 between them in both directions.
        box(-4, -5, 1, 0);
        box(2, -5, 7, 0);
        box(2, 1, 7, 6);
        box(-4, 1, 1, 6);
        break;
    case 11: settingsIcon(); break;
    case 12: {
        ImFont* font = ImGui::GetDefaultFont();
        drawList->AddText(font, 16.0f, ImVec2(c.x - 2.0f, c.y - 8.0f), paint.text, "P");
        break;
    }
    case 13: dots(); break;
    case 14:
        for (int pass = 0; pass < 2; ++pass) triangle(7, 0, -2, 6, -2, -6);
        break;
    case 15:
        box(-3, -5, 0, 5);
        box(2, -5, 5, 5);
        break;
    case 16: box(-4, -4, 6, 5); break;
    case 17:
        triangle(-7, 0, 0, 7, 0, -7);
        triangle(-2, 0, 5, 7, 5, -7);
        break;
    case 18:
        for (int pass = 0; pass < 2; ++pass) {
            triangle(9, 0, 1, 7, 1, -7);
            triangle(4, 0, -4, 7, -4, -7);
        }
        break;
    case 19:
        // The bar ends at -1 and the triangle's tip lies at -2, so the two overlap and no gap
        // shows. Kind 20 mirrors this.
        box(-4, -7, -1, 8);
        triangle(-2, 0, 5, 7, 5, -7);
        break;
    case 20:
        box(3, -7, 6, 8);
        for (int pass = 0; pass < 2; ++pass) triangle(4, 0, -4, 7, -4, -7);
        break;
    case 22:
        for (int pass = 0; pass < 2; ++pass) {
            outline(-3, -5, 6, 3);
            outline(-6, -2, 3, 6);
        }
        break;
    case 23:
        // Kinds 23 and 24 show the resting disc only while the pointer is away, as the hover disc
        // takes its place.
        if (paint.showResting) restingDisc();
        line(-6, 0, 0, -6, 2.0f);
        line(0, 6, 0, -7, 2.0f);
        line(6, 0, 0, -6, 2.0f);
        break;
    case 24:
        if (paint.showResting) restingDisc();
        line(-6, 0, 0, 6, 2.0f);
        line(0, -6, 0, 7, 2.0f);
        line(6, 0, 0, 6, 2.0f);
        break;
    case 25: triangle(1, -6, -6, 3.6f, 7, 3.6f); break;
    case 26:
        // Kinds 26 to 28 paint the resting disc whatever showResting says, on top of a hover disc
        // already drawn at the same size.
        restingDisc();
        settingsIcon();
        break;
    case 27:
        restingDisc();
        for (int pass = 0; pass < 2; ++pass) {
            line(-8, 0, -1, 0, 1.0f);
            line(1, 0, 8, 0, 1.0f);
        }
        break;
    case 28:
        restingDisc();
        dots();
        break;
    default: break;  // 8, 21 and kinds out of range draw nothing
    }
}

namespace {

// The current window is docked in a node whose tab bar shows and is that node's selected tab.
bool CurrentWindowIsSelectedDockedTab()
{
    if (Dock::GetCurrentContext() == nullptr) return false;
    TabPane* pane = FindPaneByWindow(ImGui::GetCurrentWindow());
    if (pane == nullptr) return false;
    DockNode* node = PaneNode(pane);
    // All conditions must hold: an unselected tab or a node with a hidden tab bar answers false,
    // and ImGui's own result then stands.
    return node != nullptr && !Dock::IsTabBarHidden(node) && Dock::GetSelectedPane(node) == PaneIndex(pane);
}

}  // namespace

namespace {

bool PointInRect(ImVec2 point, const ImRect& rect)
{
    // The right and bottom edges are outside: a box from 10 to 30 contains 10 but not 30, so two
    // touching buttons never both claim the pointer.
    return point.x >= rect.Min.x && point.y >= rect.Min.y && point.x < rect.Max.x && point.y < rect.Max.y;
}

}  // namespace

bool AppWindowBase::IsMouseOverRect(const ImRect& rect) const
{
    return PointInRect(ScreenToInterface(GetMouseScreenPos()), rect);
}

bool AppWindowBase::DrawGlyphButton(HWND, ImGuiID id, const ImVec2& pos, std::int32_t kind, const char* tooltip,
                                    bool bright)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImRect box(pos, pos + ImVec2(GlyphBoxSize, GlyphBoxSize));
    // The button is not registered through ItemAdd, so its id is reported by hand. ImGui drops an
    // active id that nothing reports during a frame, which would end a held press.
    ImGui::KeepAliveID(id);
    GlyphPressInput in;
    in.bright = bright;
    // A bright button fires as the mouse button goes down; a dim one uses ImGui's repeat while it
    // is held.
    in.pressed = ImGui::ButtonBehavior(box, id, &in.hovered, &in.held,
                                       bright ? ImGuiButtonFlags_PressedOnClick : ImGuiButtonFlags_Repeat);
    in.frame = ImGui::GetFrameCount();
    if (GlyphInputFrame != in.frame) {
        // A hundred buttons reading the system each would cost milliseconds a frame.
        GlyphInputFrame = in.frame;
        GlyphInputPointer = ScreenToInterface(GetMouseScreenPos());
        GlyphInputLeftDown = ShellLeftButtonDown();
    }
    in.pointerOverRect = PointInRect(GlyphInputPointer, box);
    if (tooltip != nullptr && in.pointerOverRect) ShowDelayedTooltip(tooltip, true, id, &box);
    in.leftDown = GlyphInputLeftDown;
    in.dragging = ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    in.hoveringRect = ImGui::IsMouseHoveringRect(box.Min, box.Max);
    // The dock look-up only matters in the one case the rule needs it.
    in.selectedDockedTab =
        !in.hovered && !in.pressed && in.hoveringRect && in.leftDown && CurrentWindowIsSelectedDockedTab();
    in.now = ShellTicks();
    const GlyphPressResult out = DecideGlyphPress(in, GlyphPressMemory{LastGlyphClickTick, GlyphHeldPressFrame});

    ImVec2 centre = box.GetCenter();
    if (out.sink) centre += ImVec2(1.0f, 1.0f);
    GlyphPaint paint;
    // For a box of 20 this gives a radius of 9 and 20 segments. The lower limit keeps a tiny box
    // from getting a zero or negative radius.
    paint.discRadius = ImMax(2.0f, GlyphBoxSize * 0.5f - 1.0f);
    paint.discSegments = static_cast<int>(GlyphBoxSize * 0.5f + 10.0f);
    if (out.hoverDisc)
        window->DrawList->AddCircleFilled(centre, paint.discRadius,
                                          ImGui::GetColorU32(in.held ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered),
                                          paint.discSegments);
    paint.glyph = ImGui::GetColorU32(bright ? ImGuiCol_Text : ImGuiCol_TextDisabled);
    paint.text = ImGui::GetColorU32(ImGuiCol_Text);
    paint.restingDisc = ImGui::GetColorU32(ImGuiCol_Button);
    paint.showResting = !out.hovered && !in.hoveringRect;
    if (kind == 11 || kind == 26) paint.settingsIcon = GetIconTexture("settingIco");
    // ImGui's AddLine moves its points by half a pixel; taking that off the centre first cancels
    // the shift for the line strokes.
    DrawGlyphShape(window->DrawList, centre - ImVec2(0.5f, 0.5f), kind, paint);
    return out.pressed;
}

void AppWindowBase::DrawVerticalArrow(TabPane* pane, const ImVec2& offset, ImU32 colour, bool down)
{
    if (pane == nullptr || pane->Window == nullptr) return;
    ImGuiWindow* paneWindow = pane->Window;
    const float x = ImGui::GetCursorPosX() + paneWindow->Pos.x + offset.x;
    // Measured up from the window's lower edge: a window at y 100 and 400 high with an offset of
    // 30 puts the arrow's top at 470.
    const float y = paneWindow->Pos.y + paneWindow->Size.y - offset.y;
    const int s = 18;
    // The division is between integers: 16 / 3 gives 5, so the head of the down arrow runs from 12
    // - 5 = 7 to the tip at 12.
    const float headBack = static_cast<float>(s - 6 - (s - 2) / 3);  // 7
    const float tip = static_cast<float>(s - 6);                      // 12
    const float headFront = static_cast<float>((s - 2) / 3);          // 5
    const float shaft = static_cast<float>(s - 5);                    // 13
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    auto line = [&](float x0, float y0, float x1, float y1) {
        drawList->AddLine(ImVec2(x + x0, y + y0), ImVec2(x + x1, y + y1), colour, 1.5f);
    };
    if (down) {
        line(-3, headBack, 0, tip);
        line(0, 0, 0, tip);
        line(3, headBack, 0, tip);
    } else {
        line(-3, headFront, 0, 0);
        line(0, 0, 0, shaft);
        line(3, headFront, 0, 0);
    }
}

void AppWindowBase::DrawDoubleArrow(const ImVec2& pos, ImU32 colour)
{
    // Cut to whole pixels so that both heads stay on the pixel grid. At a font size of 18.6, n is
    // 18 and the right head runs from 13 to 18.
    const float n = static_cast<float>(static_cast<int>(ImGui::GetFontSize()));
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    auto line = [&](float x0, float y0, float x1, float y1) {
        drawList->AddLine(ImVec2(pos.x + x0, pos.y + y0), ImVec2(pos.x + x1, pos.y + y1), colour, 1.0f);
    };
    line(0, 0, 5, -4);
    line(0, 0, n + 1, 0);
    line(0, 0, 5, 4);
    line(n - 5, -4, n, 0);
    line(n - 5, 4, n, 0);
}
