#pragma once
// The native hover tooltip of a window object: a Win32 pop-up for places outside the
// interface library (the floating pane tool bar). The record and the rule that starts a showing
// live here; the window, its fade and its poll are the browser-pane framework's, which installs
// a HoverTooltipWindows at start-up (the shell never includes its headers). Without one a start
// is recorded and nothing is shown.
//
// Everything here runs on the interface thread: the poll is a timer of the tooltip's own
// window, so the record is never shared with another thread.
#include <cstdint>
#include <string>

#include <windows.h>

class HoverTooltip;

class HoverTooltipWindows {
public:
    virtual ~HoverTooltipWindows() = default;
    // A showing starts: make the window when there is none and poll it.
    virtual void Start(HoverTooltip& tooltip, const RECT& ownerRect) = 0;
    // The record goes: stop the poll and destroy the window; nothing touches the record after.
    virtual void Release(HoverTooltip& tooltip) = 0;
};

// Installed once, before the first window object; never destroyed.
void SetHoverTooltipWindows(HoverTooltipWindows* windows);
HoverTooltipWindows* GetHoverTooltipWindows();

class HoverTooltip {
public:
    HoverTooltip() = default;
    ~HoverTooltip();
    HoverTooltip(const HoverTooltip&) = delete;
    HoverTooltip& operator=(const HoverTooltip&) = delete;

    // Shows `text` at once with `immediate`; otherwise only when the pointer moved since the
    // last placing, lies in the rectangle of the previous call and has stayed inside it more
    // than 800 ms. Either way the text and rectangle are kept for the next call.
    void ShowHoverTooltip(const std::string& text, const RECT& rect, bool immediate);
    // The same rule with the pointer and tick given; true when it started a showing.
    bool Decide(const std::string& text, const RECT& rect, bool immediate, POINT pointer, std::uint32_t now);
    // Starts a showing unless one runs; true when it did.
    bool StartHoverTooltip(std::uint32_t now, const RECT& ownerRect);
    // Ends the showing: the text empties, the window (the framework's) hides.
    void HideHoverTooltip();

    // The record, read and written by the framework's poll.
    bool shown = false;
    std::int32_t cell = 12;
    std::uint32_t duration = 6000;
    RECT ownerRect = {0, 0, 0, 0};
    std::wstring text;
    std::uint32_t hoverStart = 0;
    std::uint32_t showStart = 0;
    POINT lastCursor = {-1, -1};
    HWND window = nullptr;
    // Starts so far (tests read it).
    int startCount = 0;
};
