/*
 * Creates and runs a top-level window that draws no standard frame yet still moves, resizes and
 * snaps through the system's own hit-test codes. The constructor passes the object to
 * CreateWindowExW, the window procedure stores it in the window's user data at WM_NCCREATE, and
 * later messages find it there. The flags borderless, resizable, draggable and shadow are shared
 * state: keys change them, and the message handlers read them. Closing and Destroy both cut the
 * link between window and object before the window is destroyed.
 */
#include "updater/borderless_window.h"

#include <dwmapi.h>

#include <mutex>
#include <system_error>
#include <utility>

namespace {

const wchar_t* const WindowClassName = L"BorderlessWindowClass";

CompositionQuery& CompositionOverride()
{
    // Returned by reference so that the setter can replace it. An empty function tests false,
    // which leaves the question to DWM.
    static CompositionQuery query;
    return query;
}

}  // namespace

DWORD BorderlessStyle(bool borderless, bool composition)
{
    if (!borderless) return FramedStyle;
    return composition ? BorderlessCompositedStyle : BorderlessPlainStyle;
}

FrameMargins BorderlessMargins(bool shadow)
{
    FrameMargins margins;
    if (shadow) margins = {1, 1, 1, 1};
    return margins;
}

LRESULT BorderlessHitTest(const RECT& window, int x, int y, int borderX, int borderY, bool resizable,
                          bool draggable)
{
    LRESULT drag = draggable ? HTCAPTION : HTCLIENT;
    enum { Left = 1, Right = 2, Top = 4, Bottom = 8 };
    // RECT's right and bottom are exclusive. With left 100, right 500 and borderX 8, x = 107 is in
    // the left band, 108 to 491 are inside, and 492 is in the right band. Corners set two bits,
    // for example Top | Left = 5.
    int where = (x < window.left + borderX ? Left : 0) | (x >= window.right - borderX ? Right : 0) |
                (y < window.top + borderY ? Top : 0) | (y >= window.bottom - borderY ? Bottom : 0);
    LRESULT edge = HTNOWHERE;
    switch (where) {
    case 0: return drag;
    case Left: edge = HTLEFT; break;
    case Right: edge = HTRIGHT; break;
    case Top: edge = HTTOP; break;
    case Top | Left: edge = HTTOPLEFT; break;
    case Top | Right: edge = HTTOPRIGHT; break;
    case Bottom: edge = HTBOTTOM; break;
    case Bottom | Left: edge = HTBOTTOMLEFT; break;
    case Bottom | Right: edge = HTBOTTOMRIGHT; break;
    default: return HTNOWHERE;  // a window narrower than its two bands
    }
    // With resizing off, the bands behave like the interior, so they drag the window or count as
    // client area.
    return resizable ? edge : drag;
}

void SetCompositionQuery(CompositionQuery query) { CompositionOverride() = std::move(query); }

bool IsCompositionEnabled()
{
    if (CompositionOverride()) return CompositionOverride()();
    BOOL enabled = FALSE;
    return SUCCEEDED(DwmIsCompositionEnabled(&enabled)) && enabled;
}

BorderlessWindow::BorderlessWindow(int left, int top, int right, int bottom)
{
    // A class name can be registered only once per module, so all windows share the one
    // registration and its remembered outcome.
    static std::once_flag registered;
    static bool registeredOk = false;
    std::call_once(registered, [] {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = BorderlessWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
        windowClass.lpszClassName = WindowClassName;
        registeredOk = RegisterClassExW(&windowClass) != 0;
    });
    if (!registeredOk)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "failed to register window class");
    // These style bits equal BorderlessCompositedStyle. WM_NCCREATE and WM_NCCALCSIZE arrive
    // during this call, when the flags already hold their defaults.
    handle = CreateWindowExW(0, WindowClassName, L"Update Window", WS_POPUP | WS_OVERLAPPEDWINDOW, left, top,
                             right - left, bottom - top, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (handle == nullptr)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "failed to create window");
    SetBorderless(borderless != 0);
    // With composition on, the window already has the wanted style, so SetBorderless returns early
    // without setting margins; they are applied here instead.
    if (borderless != 0 && IsCompositionEnabled()) ApplyMargins(shadow != 0);
    ShowWindow(handle, SW_SHOW);
}

BorderlessWindow::~BorderlessWindow() { Destroy(); }

void BorderlessWindow::Destroy()
{
    if (handle == nullptr) return;
    HWND window = handle;
    handle = nullptr;
    // With the user data cleared, the WM_DESTROY that follows goes to DefWindowProcW, so
    // destroying the window this way posts no quit message.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
}

void BorderlessWindow::ApplyMargins(bool withShadow)
{
    FrameMargins margins = BorderlessMargins(withShadow);
    MARGINS dwm = {margins.left, margins.right, margins.top, margins.bottom};
    DwmExtendFrameIntoClientArea(handle, &dwm);
    appliedMargins = margins;
}

void BorderlessWindow::SetBorderless(bool enabled)
{
    bool composition = IsCompositionEnabled();
    DWORD style = BorderlessStyle(enabled, composition);
    // The system adds state bits of its own (shown, clipping); only the look is compared.
    const DWORD stateBits = WS_VISIBLE | WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    if ((static_cast<DWORD>(GetWindowLongW(handle, GWL_STYLE)) & ~stateBits) == style) return;
    // Set before the style calls, because the WM_NCCALCSIZE they cause reads this flag to decide
    // whether a frame is kept.
    borderless = enabled ? 1 : 0;
    SetWindowLongW(handle, GWL_STYLE, static_cast<LONG>(style));
    // The framed look gets zero margins, which removes the shadow extension but leaves the shadow
    // flag for the next borderless switch.
    if (composition) ApplyMargins(shadow != 0 && style != FramedStyle);
    // Windows caches frame metrics; SWP_FRAMECHANGED forces a new WM_NCCALCSIZE so that the new
    // style takes effect.
    SetWindowPos(handle, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(handle, SW_SHOW);
}

LRESULT BorderlessWindow::HitTest(int x, int y) const
{
    RECT window;
    if (!GetWindowRect(handle, &window)) return HTNOWHERE;
    int padded = GetSystemMetrics(SM_CXPADDEDBORDER);
    return BorderlessHitTest(window, x, y, padded + GetSystemMetrics(SM_CXFRAME),
                             padded + GetSystemMetrics(SM_CYFRAME), resizable != 0, draggable != 0);
}

bool BorderlessWindow::HandleKey(WPARAM key)
{
    switch (key) {
    // Needs no window call: the next WM_NCHITTEST reads the new value.
    case VK_F8: draggable = !draggable; return true;
    case VK_F9: resizable = !resizable; return true;
    case VK_F10: SetBorderless(borderless == 0); return true;
    case VK_F11:
        if (borderless != 0) {
            shadow = !shadow;
            if (IsCompositionEnabled()) ApplyMargins(shadow != 0);
        }
        return true;
    default: return false;
    }
}

LRESULT CALLBACK BorderlessWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<BorderlessWindow*>(create->lpCreateParams);
        // The handle is needed by the style change inside WM_NCCALCSIZE before CreateWindowEx returns.
        if (self != nullptr) self->handle = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        return DefWindowProcW(window, message, wParam, lParam);
    }
    auto* self = reinterpret_cast<BorderlessWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages sent before WM_NCCREATE, or after the link is cut, have no object and get default
    // handling.
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        // The record outlives its window: forget the handle first, so that the destructor does
        // not destroy a window that is already gone.
        self->handle = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
        // Posted here because the WM_DESTROY case is not reached once the user data is zero.
        PostQuitMessage(0);
        return 0;
    case WM_NCCALCSIZE:
        if (wParam == TRUE && self->borderless != 0) {
            WINDOWPLACEMENT placement = {};
            placement.length = sizeof(placement);
            // A maximized window with a sizing frame extends past the monitor's edges, so its
            // client area is set to the work area, which also leaves the taskbar visible.
            if (GetWindowPlacement(window, &placement) && placement.showCmd == SW_MAXIMIZE) {
                HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
                MONITORINFO info = {};
                info.cbSize = sizeof(info);
                if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) {
                    auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
                    sizes->rgrc[0] = info.rcWork;
                }
            }
            // Returning 0 with the proposed rectangle unchanged makes the whole window client
            // area, so no frame is drawn.
            return 0;
        }
        break;
    case WM_NCHITTEST:
        if (self->borderless != 0)
            return self->HitTest(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        break;
    case WM_NCACTIVATE:
        // Without composition, the default handling would paint a classic caption over the client
        // area; returning 1 still allows the activation change.
        if (!IsCompositionEnabled()) return 1;
        break;
    case WM_KEYDOWN:
    // F10 arrives as a system key, so both messages are needed; returning 0 also keeps it from
    // activating the menu.
    case WM_SYSKEYDOWN:
        if (self->HandleKey(wParam)) return 0;
        break;
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(0x00, 0x00, 0xA0));
        SetBkMode(dc, TRANSPARENT);
        // The null brush leaves the background behind static text unpainted; as a stock object it
        // needs no deletion.
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
