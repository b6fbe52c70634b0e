#pragma once
// What the main tool bar decides, apart from the interface library: where each control of the
// row stands, which controls a pane shows, and whether a button acts or refuses (and with which
// text). main_toolbar.cpp draws and carries out; these take plain values and are tested as tables.
#include <cstdint>

// The eighteen icon buttons, in the row's order (1 to 18).
enum class ToolbarButton : std::int32_t {
    About = 1,
    Contact,
    Help,
    AddRecord,
    EditRecord,
    DeleteRecord,
    Filter,
    ClearTable,
    UpdateSubscriptions,
    Import,
    Export,
    ProxyGroups,
    ChannelSettings,
    ProxyChain,
    VerifyAll,
    SpeedTestAll,
    PublicIp,
    Settings,
};
constexpr int ToolbarButtonCount = 18;

// Icon buttons are 16 by 16 at their place in the row.
constexpr float ToolbarIconSize = 16.0f;

// The row's places in screen coordinates. `rowStartX`/`rowStartY` are the window's cursor after
// the tool bar moved it down; `fontSize` is the settings' font size in pixels.
struct ToolbarLayout {
    float iconX[ToolbarButtonCount] = {};
    float iconY = 0.0f;
    // The vertical line of each of the six group separators.
    float separatorX[6] = {};
    // The left edge of the channel toggles' room, reserved in every pane so that the address box
    // stands at the same place whether or not the toggles are drawn.
    float togglesX = 0.0f;
    float addressX = 0.0f;
    // The language button, 20 past the line after the address box's room and 8 down from the
    // row's top, so that it never lies on the address controls, however wide they draw.
    float languageX = 0.0f;
    float languageY = 0.0f;
};
// `modeLabelWidth`: the widest of the three proxy-mode names; `browserLabelWidth`: the width of
// the browser-proxy label. Both in the current font.
ToolbarLayout LayOutToolbar(float rowStartX, float rowStartY, std::int32_t fontSize, float modeLabelWidth,
                            float browserLabelWidth);

// The address box's width: its full 200 pixels while the row has room for it and for `goRoom`
// (the "GO" button after it) before `rowRight`; in a narrower window the box gives way, down to
// AddressBoxMinWidth, so that GO stays inside the window.
constexpr float AddressBoxFullWidth = 200.0f;
constexpr float AddressBoxMinWidth = 24.0f;
float AddressBoxWidth(float boxLeft, float rowRight, float goRoom);

// The pop-up sizes' scale: the current font size over 18, at most 2.
float ToolbarScale(float fontSize);

// Only channel tabs (kind 3) draw the proxy-mode and browser-proxy toggles.
bool ShowsChannelToggles(std::int32_t paneKind);
// The settings pane (kind 4) and a pane that shows no table (kind 1) have no tool bar.
bool ShowsToolbar(std::int32_t paneKind);

// What a button finds when it is clicked.
struct ToolbarState {
    bool rowSelected = false;    // the selected row is a position of the shown list
    bool rowProtected = false;   // the node at that row is protected against deletion
    bool shownEmpty = true;      // the shown list has no node
    bool batchRunning = false;   // a "mainprogress" operation runs
    bool hasSubscription = false;  // the settings or the channel hold a subscription
};
// The text number a click on `button` is refused with, 0 when the button acts. Buttons that
// only open a pop-up never refuse.
std::int32_t ToolbarRefusal(ToolbarButton button, const ToolbarState& state);
// Whether a click clears the table's selected row, acted on or refused.
bool ToolbarClearsSelection(ToolbarButton button, std::int32_t refusal);
