#pragma once
// Enlarging one pane of a multi-pane layout over its whole host, and restoring it. A pane with
// a browser window is enlarged by moving that window; any other pane by an animated copy: a
// floating pane (kind 2, no view, no channel) that grows in 15 steps from the pane's rectangle
// to the host's and shrinks back the same way.
//
// The steps are computed on the interface thread from rectangles taken there; a worker only
// paces them (about 150 ms in all) and publishes how far it got in an atomic, and the frame
// places the copy at the step reached. The worker reads nothing but its own record.
#include <cstdint>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "shell/tab_pane.h"

class AppWindow;
struct ImGuiWindow;

constexpr int EnlargeStepCount = 15;

struct EnlargeStep {
    ImVec2 Pos, Size;
};

// The 15 placements from `start` to `target` followed by the target once more. `origin` is
// where the first step stands: the pane's rectangle when enlarging, the host's when restoring.
std::vector<EnlargeStep> EnlargeSteps(const ImRect& start, const ImRect& target, const ImRect& origin, bool restore);
// The pause after step `step` when `elapsedMs` have passed since the animation began: the rest
// of 150 ms shared by the steps left, 5 ms when that is nothing, negative or 30 ms or more.
std::uint32_t EnlargePause(std::uint32_t elapsedMs, int step);

void TogglePaneDocking(AppWindow& app, ImGuiWindow* window);
// Once a frame: places the copy at the step its worker reached, and finishes the animation.
void AdvancePaneAnimation(AppWindow& app);
// Whether an animation is still being played (tests wait on it).
bool IsPaneAnimationRunning();
