/*
 * Gives a tooltip record its native window, paints its text and fades it from a timer. Once
 * installed in the shell, TooltipWindows creates the window on the first Start and sets the timer;
 * a tick passes the cursor and tick count to UpdateHoverTooltipFade, which lets StepHoverTooltip
 * decide and then applies the answer. The window reaches its record through a raw pointer in
 * GWLP_USERDATA, so the record must keep its address until Release clears that pointer.
 */
#include "panes/hover_tooltip.h"

#include <string>

#include "panes/popup_gdi.h"
#include "panes/popup_rules.h"
#include "shell/hover_tooltip.h"

namespace {

constexpr const wchar_t* TooltipClass = L"FloatwinClass";

// Null while CreateWindowExW is still running and after Release, so the window procedure has to
// cope with messages that have no record.
HoverTooltip* RecordOf(HWND window)
{
    return reinterpret_cast<HoverTooltip*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void PaintHoverTooltip(HWND window, HoverTooltip& tooltip)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc == nullptr) return;
    if (window == tooltip.window && !tooltip.text.empty()) {
        LOGFONTW font = {};
        // A positive lfHeight asks for the height of the character cell, not of the characters
        // alone.
        font.lfHeight = tooltip.cell;
        font.lfWeight = tooltip.cell;
        // The face the program asks for; where it is missing the system picks a CJK one.
        lstrcpynW(font.lfFaceName, L"\u9ed1\u96c5", LF_FACESIZE);
        HFONT created = NewPopupFont(font);
        HGDIOBJ old = created != nullptr ? SelectObject(dc, created) : nullptr;
        SetBkMode(dc, TRANSPARENT);
        const std::wstring drawn = TooltipDrawnText(tooltip.text, tooltip.cell);
        TextOutW(dc, 5, 5, drawn.c_str(), static_cast<int>(drawn.size()));
        // A font still selected into a device context cannot be deleted, so the old one goes back
        // first.
        if (old != nullptr) SelectObject(dc, old);
        DeletePopupObject(created);
    }
    EndPaint(window, &paint);
}

LRESULT CALLBACK HoverTooltipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    HoverTooltip* tooltip = RecordOf(window);
    switch (message) {
    case WM_PAINT:
        // Without a record DefWindowProcW must handle the message: it validates the window, which
        // would otherwise be asked to paint again and again.
        if (tooltip != nullptr) {
            PaintHoverTooltip(window, *tooltip);
            return 0;
        }
        break;
    case WM_TIMER:
        if (wParam == HoverTooltipTimerId) {
            POINT cursor = {0, 0};
            GetCursorPos(&cursor);
            if (tooltip == nullptr || !UpdateHoverTooltipFade(*tooltip, cursor, GetTickCount()))
                if (tooltip != nullptr) tooltip->HideHoverTooltip();
            // The poll runs while a showing does.
            if (tooltip == nullptr || !tooltip->shown) KillTimer(window, HoverTooltipTimerId);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class TooltipWindows : public HoverTooltipWindows {
public:
    void Start(HoverTooltip& tooltip, const RECT& ownerRect) override
    {
        if (tooltip.window == nullptr) CreateHoverTooltipWindow(tooltip, ownerRect.left, ownerRect.top);
        // Setting a timer with the same window and id replaces the running one, so repeated starts
        // do not add polls.
        if (tooltip.window != nullptr) SetTimer(tooltip.window, HoverTooltipTimerId, HoverTooltipPollMs, nullptr);
    }
    void Release(HoverTooltip& tooltip) override
    {
        if (tooltip.window == nullptr) return;
        // Destroying the window ends its timer: no poll reaches the record after this.
        SetWindowLongPtrW(tooltip.window, GWLP_USERDATA, 0);
        // DestroyWindow sends messages before it returns; with the pointer already cleared they do
        // not touch the record.
        DestroyWindow(tooltip.window);
        tooltip.window = nullptr;
    }
};

}  // namespace

void InstallHoverTooltipWindows()
{
    // Never destroyed: window objects may outlive the framework's statics at exit.
    static TooltipWindows* windows = new TooltipWindows();
    SetHoverTooltipWindows(windows);
}

HWND CreateHoverTooltipWindow(HoverTooltip& tooltip, int left, int top)
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = HoverTooltipProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // A system colour used as a class brush must be given as its index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_MENU + 1));
    wc.lpszClassName = TooltipClass;
    RegisterClassExW(&wc);  // a repeated registration fails without harm
    HWND window = CreateWindowExW(WS_EX_COMPOSITED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT, TooltipClass, TooltipClass,
                                  WS_POPUP, left, top, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window != nullptr) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&tooltip));
    // After a failure this stores null, so the next Start tries again.
    tooltip.window = window;
    return window;
}

bool UpdateHoverTooltipFade(HoverTooltip& tooltip, POINT cursor, std::uint32_t now)
{
    if (!tooltip.shown || tooltip.text.empty() || tooltip.window == nullptr) return false;
    RECT current = {0, 0, 0, 0};
    GetWindowRect(tooltip.window, &current);
    TooltipPollInput in;
    in.cursorInside = PtInRect(&tooltip.ownerRect, cursor) != FALSE;
    in.cursor = cursor;
    in.lastCursor = tooltip.lastCursor;
    in.now = now;
    in.hoverStart = tooltip.hoverStart;
    in.showStart = tooltip.showStart;
    in.duration = tooltip.duration;
    in.textLength = tooltip.text.size();
    in.cell = tooltip.cell;
    in.windowWidth = current.right - current.left;
    const TooltipPollStep step = StepHoverTooltip(in);
    // The start time is carried from one poll to the next through the record, so it is stored
    // before the hide test.
    tooltip.showStart = step.showStart;
    if (step.hide) {
        tooltip.HideHoverTooltip();
        // True even though the tooltip was hidden: false is kept for a record that could not show
        // at all.
        return true;
    }
    const LONG exStyle = GetWindowLongW(tooltip.window, GWL_EXSTYLE);
    // SetLayeredWindowAttributes fails on a window without the layered style, so the style is
    // added before the first alpha.
    if ((exStyle & WS_EX_LAYERED) == 0) SetWindowLongW(tooltip.window, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
    SetLayeredWindowAttributes(tooltip.window, 0, step.alpha, LWA_ALPHA);
    if (step.place) {
        SetWindowPos(tooltip.window, nullptr, step.x, step.y, step.w, step.h,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_FRAMECHANGED);
        InvalidateRect(tooltip.window, nullptr, TRUE);
        // Changed only on a placement, so later polls compare the cursor with where it was when
        // the window last moved.
        tooltip.lastCursor = cursor;
    }
    return true;
}
