#pragma once
// The updater's one window: a small borderless strip that can be moved by its client area,
// resized by its edges, framed again and given a DWM shadow, with F8-F11 toggling those. The
// decisions (style, margins, hit test) are plain functions; the class only applies them.
#include <windows.h>

#include <functional>

// Styles of the three looks.
constexpr DWORD FramedStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD BorderlessCompositedStyle =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD BorderlessPlainStyle = WS_POPUP | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

DWORD BorderlessStyle(bool borderless, bool composition);

// DWM frame margins (left, right, top, bottom): one pixel each draws the shadow.
struct FrameMargins {
    int left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const FrameMargins& o) const
    {
        return left == o.left && right == o.right && top == o.top && bottom == o.bottom;
    }
};
FrameMargins BorderlessMargins(bool shadow);

// The hit-test code of screen point (x, y) on a borderless window at `window`, whose resize
// bands are borderX and borderY wide.
LRESULT BorderlessHitTest(const RECT& window, int x, int y, int borderX, int borderY, bool resizable,
                          bool draggable);

// Whether desktop composition is on; DwmIsCompositionEnabled unless a test set another.
using CompositionQuery = std::function<bool()>;
void SetCompositionQuery(CompositionQuery query);
bool IsCompositionEnabled();

class BorderlessWindow {
public:
    // Creates and shows the window; throws std::system_error with "failed to register window
    // class" or "failed to create window".
    BorderlessWindow(int left, int top, int right, int bottom);
    ~BorderlessWindow();
    BorderlessWindow(const BorderlessWindow&) = delete;
    BorderlessWindow& operator=(const BorderlessWindow&) = delete;

    void SetBorderless(bool enabled);
    // The hit test for a screen point, with the system's frame widths.
    LRESULT HitTest(int x, int y) const;
    // F8-F11; false for any other key.
    bool HandleKey(WPARAM key);
    void Destroy();

    HWND Handle() const { return handle; }
    // The margins last given to DWM; none while composition is off.
    FrameMargins AppliedMargins() const { return appliedMargins; }

    BYTE borderless = 1;
    BYTE resizable = 1;
    BYTE draggable = 1;
    BYTE shadow = 1;
    HWND handle = nullptr;

private:
    friend LRESULT CALLBACK BorderlessWindowProc(HWND, UINT, WPARAM, LPARAM);
    void ApplyMargins(bool withShadow);
    FrameMargins appliedMargins;
};

LRESULT CALLBACK BorderlessWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
