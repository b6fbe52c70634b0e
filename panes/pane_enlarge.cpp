/*
 * Enlarges a pane of a split layout over its host and puts it back. TogglePaneDocking picks the
 * way: a browser's window is moved at once, while a pane without one gets a floating copy at the
 * end of the pane list. For the copy, StartAnimation computes the placements and starts a worker
 * that only counts steps. AdvancePaneAnimation must then be called each frame, since it alone
 * places the copy and ends the animation. The two threads share one record, whose two atomics
 * carry the progress.
 */
#include "panes/pane_enlarge.h"

#include <atomic>
#include <cmath>
#include <memory>

#include <windows.h>

#include "common/worker_threads.h"
#include "panes/browser_windows.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/tab_open.h"
#include "shell/tab_view.h"

namespace {

constexpr std::uint32_t AnimationMs = 150;
constexpr std::uint32_t LatePauseMs = 5;
constexpr std::uint32_t LongestPauseMs = 30;

// One animation: written by the interface thread before the worker starts, then only `reached`
// and `finished` change (the worker's), read by the frame.
struct PaneAnimation {
    // Kept as an index and looked up again each frame, so no pane pointer has to stay valid
    // between frames.
    int copyIndex = -1;
    bool restore = false;
    std::vector<EnlargeStep> steps;
    // -1 until the worker runs, then 0 to 15; 15 is also the last index of `steps`, which has 16
    // entries.
    std::atomic<int> reached{-1};
    std::atomic<bool> finished{false};
    int applied = -1;  // interface thread only
};

// Holds one animation at a time. Returning a reference lets the callers replace or reset it.
std::shared_ptr<PaneAnimation>& CurrentAnimation()
{
    static std::shared_ptr<PaneAnimation> animation;
    return animation;
}

// A null result sends TogglePaneDocking down the path of the animated copy.
HWND BrowserWindowOf(const TabPane* pane)
{
    return pane != nullptr && pane->Browser != nullptr ? pane->Browser->GetWindowHandle() : nullptr;
}

ImRect WindowRect(const ImGuiWindow* window)
{
    return ImRect(window->Pos, window->Pos + window->Size);
}

ImRect HostRectOf(int index)
{
    return Dock::GetHostRect(Dock::GetPaneHost(index));
}

void PlaceCopy(TabPane& copy, int index, const EnlargeStep& step)
{
    copy.PendingPos = step.Pos;
    copy.PendingSize = step.Size;
    DockNode* node = Dock::GetPaneNode(index);
    DockNode* root = Dock::GetRootNode(node);
    // Only a floating root is moved here; the node of a copy docked in the layout keeps its place.
    if (root != nullptr && root->IsFloatingRoot()) {
        Dock::BuilderSetNodeSize(root->Id, step.Size);
        Dock::BuilderSetNodePos(root->Id, step.Pos);
    }
}

void StartAnimation(int copyIndex, bool restore, const ImRect& start, const ImRect& target, const ImRect& origin)
{
    auto animation = std::make_shared<PaneAnimation>();
    animation->copyIndex = copyIndex;
    animation->restore = restore;
    animation->steps = EnlargeSteps(start, target, origin, restore);
    CurrentAnimation() = animation;
    // The lambda holds its own share of the record, so the worker can finish even after the frame
    // has dropped or replaced the animation.
    const bool started = StartWorker("pane animation", [animation] {
        const DWORD begin = GetTickCount();
        for (int i = 0; i < EnlargeStepCount; ++i) {
            animation->reached.store(i);
            Sleep(EnlargePause(GetTickCount() - begin, i));
        }
        // The last step is published before `finished`, so whoever sees `finished` set can also
        // read 15 in `reached`.
        animation->reached.store(EnlargeStepCount);
        animation->finished.store(true);
    });
    if (!started) {
        // No thread: the copy goes to its end at once.
        animation->reached.store(EnlargeStepCount);
        // The record now looks as a finished worker leaves it, so AdvancePaneAnimation needs no
        // special case.
        animation->finished.store(true);
    }
}

}  // namespace

// Each edge moves a fifteenth of its way per step. Enlarging x 150..450 to 0..600 gives dx = -10
// and dX = 10: step 1 stands at 140 with width 300 + 10 + 10 = 320, so its right edge is 460.
// Restoring the other way, step 1 stands at 10 with width 600 - 20 = 580. The absolute values
// assume that the larger rectangle contains the smaller one.
std::vector<EnlargeStep> EnlargeSteps(const ImRect& start, const ImRect& target, const ImRect& origin, bool restore)
{
    const float n = static_cast<float>(EnlargeStepCount);
    const float dx = static_cast<float>((static_cast<double>(target.Min.x) - start.Min.x + 1e-7) / n);
    const float dy = static_cast<float>((static_cast<double>(target.Min.y) - start.Min.y + 1e-7) / n);
    const float dX = static_cast<float>((static_cast<double>(target.Max.x) - start.Max.x + 1e-7) / n);
    const float dY = static_cast<float>((static_cast<double>(target.Max.y) - start.Max.y + 1e-7) / n);
    std::vector<EnlargeStep> steps;
    for (int i = 0; i < EnlargeStepCount - 1; ++i) {
        const float f = static_cast<float>(i);
        EnlargeStep step;
        step.Pos = origin.Min + ImVec2(f * dx, f * dy);
        if (!restore)
            step.Size = origin.GetSize() + ImVec2(std::fabs(f * dx) + f * dX, std::fabs(f * dy) + f * dY);
        else
            step.Size = origin.GetSize() - ImVec2(std::fabs(f * dx) + std::fabs(f * dX), std::fabs(f * dy) + std::fabs(f * dY));
        steps.push_back(step);
    }
    // The end is taken from the target itself, not from added steps, so rounding cannot leave the
    // copy short. With the 14 steps of the loop this makes 16 entries.
    const EnlargeStep last{target.Min, target.Max - target.Min};
    steps.push_back(last);
    steps.push_back(last);
    return steps;
}

// `step` must be below 15, or the division is by zero. At 0 ms, step 0 gets 150 / 15 = 10 ms. Past
// 150 ms the unsigned difference wraps: 160 ms at step 14 reads as -10, and at step 10 it is a
// huge number over the limit, so both give 5 ms.
std::uint32_t EnlargePause(std::uint32_t elapsedMs, int step)
{
    const std::uint32_t pause = (AnimationMs - elapsedMs) / static_cast<std::uint32_t>(EnlargeStepCount - step);
    if (pause == 0 || static_cast<std::int32_t>(pause) < 0 || pause >= LongestPauseMs) return LatePauseMs;
    return pause;
}

void TogglePaneDocking(AppWindow& app, ImGuiWindow* window)
{
    TabPane* pane = FindPaneByWindow(window);
    if (pane == nullptr || !app.IsPaneInSplitLayout(pane) || Dock::GetCurrentContext() == nullptr) return;
    PaneList& panes = GetPaneList();
    // A pane already enlarged takes the place of the one asked for, so the call restores it first
    // and two are not enlarged together.
    for (TabPane& other : panes) {
        if (other.Enlarged && !other.Released) {
            pane = &other;
            break;
        }
    }
    const HWND browser = BrowserWindowOf(pane);
    if (pane->Enlarged) {
        if (browser != nullptr) {
            pane->Enlarged = false;
            RECT host = {0, 0, 0, 0};
            GetWindowRect(PaneHostWindow(pane), &host);
            MovePaneBrowserWindow(app, pane, host);
            app.PaneToActivate = pane;
            return;
        }
        // The copy goes back from the host onto the pane it enlarges.
        TabPane* source = TabPaneAt(pane->TabSlot);
        if (source == nullptr || source->Window == nullptr) return;
        const ImRect host = HostRectOf(PaneIndex(pane));
        // The target is where the source pane stands now, so the copy returns to the right place
        // even if the layout has changed meanwhile.
        StartAnimation(PaneIndex(pane), true, host, WindowRect(source->Window), host);
        return;
    }
    if (browser != nullptr) {
        pane->Enlarged = true;
        RECT area = {0, 0, 0, 0};
        if (ComputePaneOrigin(app, pane, area, false))
            MoveWindow(browser, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
        return;
    }
    if (pane->Window == nullptr) return;
    // What is needed from the pane is taken as values before OpenTab, which may change the list
    // that `pane` points into.
    const int sourceIndex = PaneIndex(pane);
    const ImRect start = WindowRect(pane->Window);
    const ImRect host = HostRectOf(sourceIndex);
    const DockHostId hostId = Dock::GetPaneHost(sourceIndex);
    const std::string title = pane->Title;
    // A closed last pane is taken again, so that repeated enlarging does not grow the list.
    if (panes.back().Open) {
        TabOpenRequest request;
        request.Kind = 2;
        request.Title = title;
        OpenTab(app, request);
    }
    // The last pane is taken as the copy, reused or new, so OpenTab has to append.
    const int copyIndex = static_cast<int>(panes.size()) - 1;
    TabPane& copy = panes.back();
    pane = TabPaneAt(sourceIndex);
    // A reused pane may still be docked and carry its former state; the lines below overwrite that
    // before it is shown.
    Dock::UndockPane(copyIndex);
    copy.Open = true;
    copy.Released = false;
    copy.Kind = 2;
    copy.View.reset();
    copy.Browser = nullptr;
    copy.ChannelId = 0;
    copy.GridCreated = false;
    copy.TabSlot = sourceIndex;
    copy.Title = title;
    // This mark makes the next toggle find the copy and shrink it.
    copy.Enlarged = true;
    copy.Grid = DockGridSpec();
    copy.RestoreWindowPos = start.Min;
    copy.RestoreWindowSize = start.GetSize();
    copy.PendingPos = start.Min;
    copy.PendingSize = start.GetSize();
    // It floats in the pane's own host, over the layout.
    copy.DockId = Dock::MakeFloatingRoot(copyIndex, start, hostId);
    copy.DockPending = true;
    copy.Floating = true;
    StartAnimation(copyIndex, false, start, host, start);
}

void AdvancePaneAnimation(AppWindow& app)
{
    std::shared_ptr<PaneAnimation>& animation = CurrentAnimation();
    if (!animation) return;
    TabPane* copy = TabPaneAt(animation->copyIndex);
    // Without a copy or a dock context nothing can be placed; the record is kept until its worker
    // has finished.
    if (copy == nullptr || Dock::GetCurrentContext() == nullptr) {
        if (animation->finished.load()) animation.reset();
        return;
    }
    // Read once, so that the step placed and the step noted in `applied` are the same even if the
    // worker moves on.
    const int reached = animation->reached.load();
    if (reached > animation->applied && reached >= 0) {
        const int last = static_cast<int>(animation->steps.size()) - 1;
        // Only the newest step is placed: if the worker went from 3 to 6 between two frames, 4 and
        // 5 are skipped.
        PlaceCopy(*copy, animation->copyIndex, animation->steps[static_cast<std::size_t>(reached < last ? reached : last)]);
        animation->applied = reached;
        if (!animation->restore) copy->Open = true;
    }
    // Both tests are needed: the worker may finish just after `reached` was read as 14, and the
    // last placement then waits for the next frame.
    if (!animation->finished.load() || animation->applied < EnlargeStepCount) return;
    if (animation->restore) {
        // After shrinking, the copy is closed but stays in the list, where TogglePaneDocking can
        // take it again if it is last. After enlarging, it stays open and marked.
        copy->Open = false;
        copy->DockPending = false;
        copy->Enlarged = false;
        if (TabPane* source = TabPaneAt(copy->TabSlot)) app.PaneToActivate = source;
    }
    animation.reset();
}

bool IsPaneAnimationRunning()
{
    // Stays true after the worker has ended, until AdvancePaneAnimation drops the record, so
    // waiting on it needs frames to go on.
    return CurrentAnimation() != nullptr;
}
