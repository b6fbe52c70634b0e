/*
 * Decides when a tooltip showing starts and keeps its record, while the installed
 * HoverTooltipWindows does the on-screen work. ShowHoverTooltip samples the pointer and tick for
 * Decide, which calls StartHoverTooltip at once or after the rest time. Each call is judged
 * against the rectangle stored by the call before, so a delayed showing needs repeated calls.
 */
#include "shell/hover_tooltip.h"

#include "common/encoding.h"

namespace {

HoverTooltipWindows* installedWindows = nullptr;

constexpr std::uint32_t RestBeforeShowingMs = 800;

}  // namespace

void SetHoverTooltipWindows(HoverTooltipWindows* windows)
{
    installedWindows = windows;
}

HoverTooltipWindows* GetHoverTooltipWindows()
{
    return installedWindows;
}

HoverTooltip::~HoverTooltip()
{
    shown = false;
    if (window != nullptr && installedWindows != nullptr) installedWindows->Release(*this);
}

bool HoverTooltip::Decide(const std::string& newText, const RECT& rect, bool immediate, POINT pointer,
                          std::uint32_t now)
{
    bool started = false;
    if (immediate) {
        started = StartHoverTooltip(now, rect);
    } else if (pointer.x != lastCursor.x || pointer.y != lastCursor.y) {
        // The rectangle of the call before: a new owner first only stamps the time.
        if (PtInRect(&ownerRect, pointer) != FALSE) {
            // Unsigned subtraction keeps the wait right when the tick count wraps past zero.
            if (now - hoverStart > RestBeforeShowingMs) {
                // This position lasts only if a showing already runs; a new start resets it to
                // (-1, -1).
                lastCursor = pointer;
                started = StartHoverTooltip(now, ownerRect);
            }
        } else {
            hoverStart = now;
        }
    }
    text = ToWide(newText);
    ownerRect = rect;
    return started;
}

void HoverTooltip::ShowHoverTooltip(const std::string& newText, const RECT& rect, bool immediate)
{
    POINT pointer = {0, 0};
    GetCursorPos(&pointer);
    Decide(newText, rect, immediate, pointer, GetTickCount());
}

bool HoverTooltip::StartHoverTooltip(std::uint32_t now, const RECT& rect)
{
    if (shown) return false;
    shown = true;
    lastCursor = POINT{-1, -1};
    showStart = now;
    ++startCount;
    if (installedWindows != nullptr) installedWindows->Start(*this, rect);
    return true;
}

void HoverTooltip::HideHoverTooltip()
{
    if (window != nullptr) ShowWindow(window, SW_HIDE);
    text.clear();
    shown = false;
}
