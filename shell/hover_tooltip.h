#pragma once
// The native hover tooltip of a window object: a Win32 pop-up for places outside the
// interface library (the floating pane tool bar). This part decides when a request shows it.
#include <cstdint>
#include <string>

#include <windows.h>

class HoverTooltip {
public:
    HoverTooltip() = default;
    ~HoverTooltip();
    HoverTooltip(const HoverTooltip&) = delete;
    HoverTooltip& operator=(const HoverTooltip&) = delete;

    // Shows `text` at once with `immediate`; otherwise only when the pointer moved since the
    // last showing, lies in the rectangle of the previous call and has stayed inside it more
    // than 800 ms. Either way the text and rectangle are kept for the next call.
    void ShowHoverTooltip(const std::string& text, const RECT& rect, bool immediate);
    // The same rule with the pointer and tick given (the part tests drive).
    bool Decide(const std::string& text, const RECT& rect, bool immediate, POINT pointer, std::uint32_t now);

    const std::string& ShownText() const { return shownText_; }
    const std::string& LastRequestText() const { return text_; }
    int ShowCount() const { return showCount_; }

private:
    void Show(const std::string& text, POINT pointer);

    std::string text_;
    RECT rect_ = {0, 0, 0, 0};
    POINT lastShownPointer_ = {-100000, -100000};
    std::uint32_t outsideTick_ = 0;
    std::string shownText_;
    int showCount_ = 0;
    HWND window_ = nullptr;
};
