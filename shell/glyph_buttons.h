#pragma once
// Round 26-pixel buttons whose symbol is drawn from lines and shapes (the title bar's window
// buttons, the browser pane's navigation), and the plain arrow marks of the tables. The
// drawing calls live in the AppWindowBase members (glyph_buttons.cpp); what decides a press and
// what a kind draws are the plain functions below, tested without a window.
#include <cstdint>

#include "imgui.h"

constexpr float GlyphBoxSize = 26.0f;
constexpr std::uint32_t GlyphDebounceMs = 100;
constexpr int GlyphKindCount = 29;  // kinds 0 to 28; any other draws no glyph

// What one frame of a glyph button saw.
struct GlyphPressInput {
    bool pressed = false;       // the library's press (on click when bright, else on release with repeat)
    bool hovered = false;       // the library's hover of the item
    bool held = false;
    bool leftDown = false;      // the left button now, whatever window got its press
    bool dragging = false;      // the library reports a drag of the left button
    bool hoveringRect = false;  // the library's pointer lies in the box (clipped), hover blocked or not
    bool pointerOverRect = false;  // the system pointer lies in the box
    bool selectedDockedTab = false;  // the current window is docked, its node's selected tab, tab bar shown
    bool bright = true;
    int frame = 0;                // the library's frame number
    std::uint32_t now = 0;        // milliseconds
};

struct GlyphPressResult {
    bool pressed = false;
    bool hovered = false;    // after the docked-tab rule, which counts a held press as hovering
    bool sink = false;       // the glyph and disc move one pixel right and down
    bool hoverDisc = false;
};

// The per-window state the rule keeps between frames.
struct GlyphPressMemory {
    std::uint32_t& lastClickTick;  // the last accepted click of any glyph button of the window
    std::int32_t& heldPressFrame;  // last frame a counted press was seen still held; -1 none
};

// The press rule of a glyph button. A window that did not see the press (it began over another
// window or host) still takes a held left button over the selected docked tab's button as a
// press, but a bright button counts one press once however long it is held: the next tab's
// close button comes up under the pointer when one closes, and would close it too. Dim buttons
// keep their repeat. Accepted clicks of one window are at least 100 ms apart.
GlyphPressResult DecideGlyphPress(const GlyphPressInput& in, GlyphPressMemory memory);

// What a glyph kind draws besides its own colour.
struct GlyphPaint {
    ImU32 glyph = 0;       // Text or TextDisabled
    ImU32 text = 0;        // the letter of kind 12, always the full text colour
    ImU32 restingDisc = 0; // Button
    float discRadius = 12.0f;
    int discSegments = 23;
    bool showResting = true;  // kinds 23 and 24: neither hovered nor under the pointer
    ImTextureID settingsIcon = ImTextureID();  // kinds 11 and 26; none draws nothing
};

// Draws kind's symbol at c (the box centre, already sunk and moved by -0.5).
void DrawGlyphShape(ImDrawList* drawList, ImVec2 c, int kind, const GlyphPaint& paint);
