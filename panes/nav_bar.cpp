/*
 * Works out the address box's width and the timing of a pending layout, without drawing.
 * StepNavLayout runs once a frame and keeps its place in one counter, which falls to -1 for the
 * apply and on to -10 for the notice.
 */
#include "panes/nav_bar.h"

namespace {

constexpr float Spacing = 8.0f;
// 92 + 80 + 8 * 8 is 236, so a window 1000 wide leaves 764.
constexpr float FixedWidth = 92.0f + 80.0f + 8.0f * Spacing;
constexpr float SmallestBox = 10.0f;
constexpr int FoldDelay = 10;
constexpr int NotifyDelay = -10;

}  // namespace

float NavAddressBoxWidth(float windowWidth)
{
    const float width = windowWidth - FixedWidth;
    return width <= 0.0f ? SmallestBox : width;
}

NavLayoutActions StepNavLayout(NavLayoutState& state, bool clicked, bool inGrid)
{
    NavLayoutActions actions;
    const bool pending = state.pendingRows != 0;
    bool counted = false;
    if (clicked || pending) {
        if (inGrid) {
            actions.foldToOnePane = true;
            if (pending) {
                actions.closeGridPanes = true;
                state.delay = FoldDelay;
                counted = true;
            }
        } else if (pending) {
            --state.delay;
            counted = true;
            if (state.delay == -1) {
                actions.applyPending = true;
                actions.rows = state.pendingRows;
                actions.columns = state.pendingColumns;
                state.pendingRows = 0;
            }
        } else {
            actions.applySettings = true;
        }
    }
    // The frame that applies has already counted, so the notice starts counting one frame later.
    if (!counted && state.delay < 0) {
        --state.delay;
        if (state.delay <= NotifyDelay) {
            state.delay = 0;
            actions.notifyPicker = true;
        }
    }
    return actions;
}
