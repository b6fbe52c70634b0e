#include "shell/hover_tooltip.h"

HoverTooltip::~HoverTooltip()
{
    if (window_ != nullptr) DestroyWindow(window_);
}

bool HoverTooltip::Decide(const std::string& text, const RECT& rect, bool immediate, POINT pointer,
                          std::uint32_t now)
{
    bool show = immediate;
    if (!immediate) {
        bool inside = PtInRect(&rect_, pointer) != FALSE;
        bool moved = pointer.x != lastShownPointer_.x || pointer.y != lastShownPointer_.y;
        if (!inside) outsideTick_ = now;
        else if (moved && now - outsideTick_ > 800) show = true;
    }
    if (show) Show(text, pointer);
    text_ = text;
    rect_ = rect;
    return show;
}

void HoverTooltip::ShowHoverTooltip(const std::string& text, const RECT& rect, bool immediate)
{
    POINT pointer = {0, 0};
    GetCursorPos(&pointer);
    Decide(text, rect, immediate, pointer, GetTickCount());
}

void HoverTooltip::Show(const std::string& text, POINT pointer)
{
    // The pop-up window itself belongs to the floating pane tool bar, which draws it; here the
    // request is recorded for it.
    shownText_ = text;
    lastShownPointer_ = pointer;
    ++showCount_;
}
