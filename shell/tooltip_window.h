#pragma once
// A tooltip that does not lie whole inside the native window it is shown over gets a native
// window of its own, as the interface library gives its tooltips platform windows: a tooltip
// near the bottom or the right edge of the main window would otherwise be cut off at the
// window's edge. The window is a pop-up of the main window's device, on top, never active and
// never hit by the pointer; it fades with the tooltip.
//
// Interface thread only: the split after Render takes the tooltip's list out of the frame, the
// drawing of the other hosts shows it.
#include <windows.h>

#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "shell/dock/dock.h"
#include "shell/window_swap_chain.h"

class AppWindow;

// Whether a tooltip over `tooltip` needs a window of its own over a host showing `host` (both
// in interface coordinates).
bool TooltipLeavesHost(const ImRect& tooltip, const ImRect& host);

// The opacity of the window of the tooltip begun next in this frame (1 when not set): the
// delayed tooltip's fade.
void SetTooltipWindowAlpha(float alpha);

// While it lives, the interface's space reaches over `rect`: a tooltip begun meanwhile is laid
// out and clipped whole there, even past the windows' edges, where its own window shows it.
class TooltipSpace {
public:
    explicit TooltipSpace(const ImRect& rect);
    ~TooltipSpace();
    TooltipSpace(const TooltipSpace&) = delete;
    TooltipSpace& operator=(const TooltipSpace&) = delete;

private:
    ImVec2 pos_, size_;
    ImVec4 fullscreen_;
};

class TooltipWindow {
public:
    explicit TooltipWindow(AppWindow& main);
    ~TooltipWindow();
    TooltipWindow(const TooltipWindow&) = delete;
    TooltipWindow& operator=(const TooltipWindow&) = delete;

    // After the split by host: the topmost tooltip of the frame, when it leaves the rectangle of
    // the host its list went to (`mainRect` for the main window's `mainData`), leaves that host's
    // data for this window's.
    void TakeFrame(ImDrawData& mainData, const ImRect& mainRect, std::vector<DockHostDrawData>& hosts);
    // Shows what TakeFrame took at its place (`origin` is the main window's client origin on
    // the screen), or hides the window when it took nothing.
    void Render(POINT origin);

    HWND Window() const { return window_; }
    // Where the window shows the tooltip, in interface coordinates; empty while hidden.
    ImRect Shown() const { return shown_; }

private:
    bool Make(int left, int top, UINT width, UINT height);

    AppWindow& main_;
    HWND window_ = nullptr;
    WindowSwapChain chain_;
    ImDrawData data_;
    ImRect rect_, shown_;
    float alpha_ = 1.0f;
    bool taken_ = false;
};
