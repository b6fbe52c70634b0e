#include "shell/popup_click.h"

#include "imgui.h"
#include "imgui_internal.h"

namespace {

constexpr int GuardedButtons = 3;  // left, right, middle

struct PopupClickState {
    bool armed[GuardedButtons] = {};
    int popupsAtStart = 0;
};

// Interface thread only.
PopupClickState state;

void EatPress(ImGuiIO& io, int button)
{
    // The library's click test reads the held state first; with the press and its duration
    // cleared the later release is no release either.
    io.MouseDown[button] = false;
    io.MouseClicked[button] = false;
    io.MouseReleased[button] = false;
    io.MouseDoubleClicked[button] = false;
    io.MouseClickedCount[button] = 0;
    io.MouseDownDuration[button] = -1.0f;
    io.MouseDownDurationPrev[button] = -1.0f;
}

}  // namespace

PopupClickDecision DecidePopupClick(const PopupClickInput& in)
{
    PopupClickDecision out;
    if (!in.armed) return out;
    if (in.pressed) {
        // A press counted as one more click of the closing one; a first click is the user's own.
        out.eat = in.clickCount > 1;
        out.armed = out.eat;
        return out;
    }
    out.armed = in.down || !in.doubleClickTimeOver;
    return out;
}

void HoldPopupClosingClick()
{
    ImGuiContext& g = *GImGui;
    ImGuiIO& io = g.IO;
    for (int button = 0; button < GuardedButtons; ++button) {
        PopupClickInput in;
        in.armed = state.armed[button];
        in.pressed = io.MouseClicked[button];
        in.clickCount = io.MouseClickedCount[button];
        in.down = io.MouseDown[button];
        in.doubleClickTimeOver = g.Time - io.MouseClickedTime[button] >= io.MouseDoubleClickTime;
        const PopupClickDecision out = DecidePopupClick(in);
        if (out.eat) EatPress(io, button);
        state.armed[button] = out.armed;
    }
    state.popupsAtStart = g.OpenPopupStack.Size;
}

void NotePopupClosingClick()
{
    ImGuiContext& g = *GImGui;
    if (g.OpenPopupStack.Size >= state.popupsAtStart) return;
    const ImGuiIO& io = g.IO;
    for (int button = 0; button < GuardedButtons; ++button)
        if (io.MouseClicked[button] || io.MouseDown[button] || io.MouseReleased[button]) state.armed[button] = true;
}
