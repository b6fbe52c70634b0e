#include "views/toolbar_rules.h"

namespace {

constexpr float kButtonStep = 30.0f;
// The public-IP button stands closer to the settings button after it.
constexpr float kPublicIpStep = 28.0f;
constexpr float kSeparatorBefore = 28.0f;
constexpr float kSeparatorAfter = 12.0f;
// The address box and its "GO" button take this much of the row; neither moves the place.
constexpr float kAddressRoom = 245.0f;
// The room of the proxy-mode toggle beyond its widest label.
constexpr float kModeToggleExtra = 65.0f;
constexpr float kBrowserToggleExtra = 20.0f;

// The last button of each group; the separator follows it directly.
constexpr ToolbarButton kGroupEnds[4] = {ToolbarButton::Help, ToolbarButton::Filter, ToolbarButton::ProxyGroups,
                                          ToolbarButton::Settings};

bool EndsGroup(ToolbarButton button)
{
    for (ToolbarButton end : kGroupEnds)
        if (end == button) return true;
    return false;
}

}  // namespace

ToolbarLayout LayOutToolbar(float rowStartX, float rowStartY, std::int32_t fontSize, float modeLabelWidth,
                            float browserLabelWidth)
{
    ToolbarLayout layout;
    // Integer division: a font of 19 pixels keeps the row where 18 puts it.
    layout.iconY = rowStartY + static_cast<float>((fontSize - 18) / 2) + 9.0f;
    float x = rowStartX + 10.0f;
    int separator = 0;
    auto separate = [&](float before) {
        x += before;
        layout.separatorX[separator++] = x;
        x += kSeparatorAfter;
    };
    for (int i = 0; i < ToolbarButtonCount; ++i) {
        const ToolbarButton button = static_cast<ToolbarButton>(i + 1);
        layout.iconX[i] = x;
        if (EndsGroup(button)) separate(kSeparatorBefore);
        else x += button == ToolbarButton::PublicIp ? kPublicIpStep : kButtonStep;
    }
    layout.togglesX = x;
    x += modeLabelWidth + kModeToggleExtra;
    separate(browserLabelWidth + kBrowserToggleExtra);
    layout.addressX = x;
    separate(kAddressRoom);
    layout.languageX = layout.separatorX[5] + 20.0f;
    layout.languageY = rowStartY + 8.0f;
    return layout;
}

float AddressBoxWidth(float boxLeft, float rowRight, float goRoom)
{
    const float room = rowRight - boxLeft - goRoom;
    return room >= AddressBoxFullWidth ? AddressBoxFullWidth : (room > AddressBoxMinWidth ? room : AddressBoxMinWidth);
}

float ToolbarScale(float fontSize)
{
    const float scale = fontSize / 18.0f;
    return scale > 2.0f ? 2.0f : scale;
}

bool ShowsChannelToggles(std::int32_t paneKind)
{
    return paneKind == 3;
}

bool ShowsToolbar(std::int32_t paneKind)
{
    return paneKind != 1 && paneKind != 4;
}

std::int32_t ToolbarRefusal(ToolbarButton button, const ToolbarState& state)
{
    switch (button) {
    case ToolbarButton::DeleteRecord:
        if (!state.rowSelected) return 202;
        return state.rowProtected ? 423 : 0;
    case ToolbarButton::PublicIp: return state.rowSelected ? 0 : 202;
    case ToolbarButton::ClearTable:
    case ToolbarButton::Export: return state.shownEmpty ? 424 : 0;
    case ToolbarButton::UpdateSubscriptions:
        // With no subscription anywhere the update could never do anything, running batch or not.
        if (!state.hasSubscription) return 108;
        return state.batchRunning ? 158 : 0;
    case ToolbarButton::VerifyAll:
    case ToolbarButton::SpeedTestAll:
        if (state.shownEmpty) return 424;
        return state.batchRunning ? 158 : 0;
    default: return 0;
    }
}

bool ToolbarClearsSelection(ToolbarButton button, std::int32_t refusal)
{
    if (button == ToolbarButton::DeleteRecord) return true;
    if (button == ToolbarButton::VerifyAll || button == ToolbarButton::SpeedTestAll) return refusal == 0;
    return false;
}
