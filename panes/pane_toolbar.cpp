/*
 * Runs the floating tool bar as one native window that is created once and then moved from pane to
 * pane. Each frame ShowPaneToolbar places it, stores the name of the pane it serves and picks its
 * transparency; with the cursor over it, it also starts the timer that keeps hover, press and
 * tooltip state. A click arrives as WM_COMMAND, which finds the pane again by that name and passes
 * the button's id on. All state is in the shared NativePopupHost, where a button's index in the
 * handle array is also its index in the ToolbarButtons table.
 */
#include "panes/pane_toolbar.h"

#include "imgui_internal.h"
#include "panes/channel_picker.h"
#include "panes/popup_gdi.h"
#include "panes/popup_host.h"
#include "shell/app_window.h"
#include "shell/embedded_browser.h"
#include "shell/tab_pane.h"

namespace {

constexpr const wchar_t* ToolbarClass = L"FloatToolBarClass";
// 255 * 0.7 is cut down to 178. ShowPaneToolbar compares the stored alpha with this same constant,
// so the rounding cannot cause a change every frame.
constexpr std::uint8_t OutsideAlpha = static_cast<std::uint8_t>(255 * 0.7);

// The pane's browser; the window object's null browser stands in for a pane without one, so the
// tool bar follows every pane.
EmbeddedBrowser* BrowserOf(TabPane* pane)
{
    if (pane == nullptr) return nullptr;
    if (pane->Browser != nullptr) return pane->Browser;
    AppWindow* app = GetApp();
    return app != nullptr ? &app->Browser : nullptr;
}

// Turns a button's handle into its index in both button arrays. A null handle gives -1 even when
// some buttons were never created and their slots are null too.
int ButtonIndex(HWND button)
{
    const NativePopupHost& host = GetPopupHost();
    for (int i = 0; i < ToolbarButtonCount; ++i)
        if (host.buttons[i] == button && button != nullptr) return i;
    return -1;
}

// Paints the window and its buttons before it returns, without waiting for the next WM_PAINT.
void Repaint(HWND window)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void StartToolbarTimer(HWND toolbar)
{
    NativePopupHost& host = GetPopupHost();
    // ShowPaneToolbar comes here every frame while the cursor is inside. Setting a running timer
    // again would restart its 10 ms, and with shorter frames it would never fire.
    if (host.timerRunning) return;
    host.timerRunning = true;
    SetTimer(toolbar, ToolbarTimerId, ToolbarTimerMs, nullptr);
}

void StopToolbarTimer(HWND toolbar)
{
    NativePopupHost& host = GetPopupHost();
    if (host.timerRunning) KillTimer(toolbar, ToolbarTimerId);
    host.timerRunning = false;
}

// Draws one button from the back to the front: background, hover disc, icon. A control that is not
// in the button table gets the background only.
void DrawPaneToolbarButton(const DRAWITEMSTRUCT& item)
{
    const int index = ButtonIndex(item.hwndItem);
    HBRUSH fill = NewPopupBrush(RGB(52, 52, 52));
    FillRect(item.hDC, &item.rcItem, fill);
    DeletePopupObject(fill);
    if (index < 0) return;
    const ToolbarButton& button = ToolbarButtons[index];
    // A held button is drawn one pixel further right and down, disc and icon alike.
    const int pressed = (item.itemState & ODS_SELECTED) != 0 ? 1 : 0;
    const int cx = (item.rcItem.right - item.rcItem.left) / 2 + pressed;
    const int cy = (item.rcItem.bottom - item.rcItem.top) / 2 + pressed;
    int hoveredId = 0;
    // This lookup can also enable or disable the back or forward button under the cursor, so it
    // has to come before the WS_DISABLED style is read below.
    if (FindHoveredToolbarButton(hoveredId) == item.hwndItem && hoveredId != 0)
        DrawPopupIcon(item.hDC, 189, cx - 12, cy - 12, 24, RGB(0, 120, 215));
    int icon = button.icon;
    COLORREF colour = RGB(255, 255, 255);
    const bool disabled = (GetWindowLongW(item.hwndItem, GWL_STYLE) & WS_DISABLED) != 0;
    // A disabled button turns grey only if it has an icon for that state; otherwise it keeps its
    // normal icon in white.
    if (disabled && button.disabledIcon != 0) {
        icon = button.disabledIcon;
        colour = RGB(128, 128, 128);
    }
    // The icon of button 303 follows the browser's mute state at each drawing, so it overrides
    // whatever was chosen above.
    if (button.id == 303) {
        EmbeddedBrowser* browser = BrowserOf(FindToolbarPane());
        icon = browser != nullptr && browser->IsMuted() ? 210 : 179;
    }
    DrawPopupIcon(item.hDC, icon, cx - 8, cy - 8, 16, colour);
}

// One tick gathers the cursor, the mouse button and the state of the last tick, lets
// StepToolbarTimer decide, and then applies its answer. The decision itself touches no window; the
// tooltip, the stored state, the timer and the repaint are handled here.
void OnToolbarTimer(HWND toolbar)
{
    NativePopupHost& host = GetPopupHost();
    int id = 0;
    HWND hovered = FindHoveredToolbarButton(id);
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(toolbar, &rect);
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    ToolbarTick tick;
    tick.hoveredId = hovered != nullptr ? id : 0;
    const int previousIndex = ButtonIndex(host.hoveredButton);
    // The last hovered button is stored as a handle but compared as an id; no button gives 0.
    tick.previousHoveredId = previousIndex >= 0 ? ToolbarButtons[previousIndex].id : 0;
    tick.pressed = host.pressed;
    // The high bit tells whether the left button is down at this moment, whichever window got the
    // click.
    tick.leftDown = (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
    tick.cursorInside = PtInRect(&rect, cursor) != FALSE;
    const ToolbarTickStep step = StepToolbarTimer(tick);
    if (step.tooltipId != 0) {
        ShowPaneToolbarTooltip(rect, step.tooltipId);
        host.hoveredButton = hovered;
    } else {
        // Id 0 with an empty rectangle takes the tooltip away, and forgetting the button lets the
        // next tick start with nothing hovered.
        ShowPaneToolbarTooltip(RECT{0, 0, 0, 0}, 0);
        host.hoveredButton = nullptr;
    }
    host.pressed = step.pressed;
    if (step.stopTimer) StopToolbarTimer(toolbar);
    if (step.repaint) Repaint(toolbar);
}

// Serves the tool bar window. Its state comes from the shared host and not from the window, so
// messages that arrive during creation are handled like later ones.
LRESULT CALLBACK PaneToolbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    NativePopupHost& host = GetPopupHost();
    switch (message) {
    case WM_NCACTIVATE:
        // Answered here so that the default procedure does not draw an active or inactive frame.
        return 1;
    case WM_DESTROY:
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (dc != nullptr) {
            RECT rect = {0, 0, 0, 0};
            GetWindowRect(window, &rect);
            // The fill starts at 0, 0 and has the size of the whole window, which is at least the
            // client area; the device context clips the rest.
            const RECT whole = {0, 0, rect.right - rect.left, rect.bottom - rect.top};
            HBRUSH fill = NewPopupBrush(RGB(52, 52, 52));
            FillRect(dc, &whole, fill);
            DeletePopupObject(fill);
            EndPaint(window, &paint);
        }
        return 0;
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DRAWITEM:
        if (lParam != 0) DrawPaneToolbarButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return 1;
    case WM_NCCALCSIZE:
        // The proposed window rectangle is turned into the client rectangle. The frame is taken
        // off the left, right and bottom but not the top, so no strip of frame shows above the
        // buttons.
        if (wParam == TRUE && lParam != 0) {
            auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
            sizes->rgrc[0].left += GetSystemMetrics(SM_CXFRAME);
            sizes->rgrc[0].right -= GetSystemMetrics(SM_CXFRAME);
            sizes->rgrc[0].bottom -= GetSystemMetrics(SM_CYFRAME);
        }
        return 0;
    case WM_NCHITTEST:
        // The whole background acts as a title bar, so the user can drag the tool bar by it. The
        // buttons are child windows and still get their own clicks.
        return HTCAPTION;
    case WM_CTLCOLORSTATIC:
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    case WM_CTLCOLORBTN:
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        // A hollow brush leaves the background alone; DrawPaneToolbarButton fills it.
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    case RefreshToolbarMessage:
        RefreshPaneToolbarButtons();
        return 0;
    case WM_COMMAND: {
        // A high word of 0 is a plain click; other button notifications are ignored.
        if (HIWORD(wParam) != 0) return 0;
        Repaint(window);
        host.pressed = false;
        const int id = LOWORD(wParam);
        TabPane* pane = FindToolbarPane();
        // The pane may have closed since the tool bar was placed; the click is then dropped.
        if (pane == nullptr) return 0;
        if (id == 301) {
            ChannelPickerPopup(pane);
        } else if (AppWindow* app = GetApp()) {
            app->OnPaneCommand(pane, id);
        }
        return 0;
    }
    case WM_TIMER:
        if (wParam == ToolbarTimerId) OnToolbarTimer(window);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Makes the window without showing it. Registering the class again after an earlier attempt fails,
// and the class already there is used.
HWND CreatePaneToolbarWindow(const RECT& rect)
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = PaneToolbarProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_MENU + 1));
    wc.lpszClassName = ToolbarClass;
    RegisterClassExW(&wc);
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, ToolbarClass, ToolbarClass, WS_POPUP | WS_THICKFRAME, rect.left,
                                  rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (window != nullptr) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&GetPopupHost()));
    return window;
}

// The pane window's rectangle on the screen: interface coordinates are the main window's client
// coordinates, wherever the pane's host window is.
bool PaneScreenRect(AppWindow& app, TabPane* pane, float& x, float& y, float& width)
{
    if (pane == nullptr || pane->Window == nullptr) return false;
    POINT origin = {0, 0};
    // Example: with the client area's corner at 100, 50 on the screen, a pane at 20, 30 is at 120,
    // 80. Without a main window handle the pane's position is taken as it is.
    if (app.Hwnd != nullptr) ClientToScreen(app.Hwnd, &origin);
    x = pane->Window->Pos.x + static_cast<float>(origin.x);
    y = pane->Window->Pos.y + static_cast<float>(origin.y);
    width = pane->Window->Size.x;
    return true;
}

}  // namespace

// Creates the tool bar if needed, moves it when the pane's place has changed, and then sets
// transparency and visibility from the cursor. A pane without an interface window changes nothing:
// the tool bar is neither moved nor hidden.
void ShowPaneToolbar(AppWindow& app, TabPane* pane)
{
    float x = 0.0f, y = 0.0f, width = 0.0f;
    if (!PaneScreenRect(app, pane, x, y, width)) return;
    NativePopupHost& host = GetPopupHost();
    const RECT rect = ToolbarRectFor(x, y, width);
    if (host.toolbarWindow == nullptr) {
        host.toolbarWindow = CreatePaneToolbarWindow(rect);
        // The handle stays null after a failure, so the next call tries again.
        if (host.toolbarWindow == nullptr) return;
        for (int i = 0; i < ToolbarButtonCount; ++i) {
            const ToolbarButton& button = ToolbarButtons[i];
            DWORD style = WS_CHILD | WS_VISIBLE | BS_ICON | BS_OWNERDRAW;
            if (button.id == 307 || button.id == 308) style |= WS_DISABLED;
            const RECT place = ToolbarButtonRect(i);
            host.buttons[i] = CreateWindowExW(0, L"BUTTON", L"", style, place.left, place.top, place.right - place.left,
                                              place.bottom - place.top, host.toolbarWindow,
                                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(button.id)),
                                              GetModuleHandleW(nullptr), nullptr);
        }
        // Stored before the comparison below, so the first call finds no difference and leaves the
        // window at its first placement.
        host.toolbarRect = rect;
        const POINT first = FirstToolbarPlacement(rect);
        // Never activated: the main window keeps the keyboard.
        SetWindowPos(host.toolbarWindow, HWND_TOPMOST, first.x, first.y, ToolbarWidth, ToolbarHeight,
                     SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOACTIVATE);
        host.shown = true;
        // 0 differs from OutsideAlpha, so the first pass with the cursor outside is sure to set
        // the transparency.
        host.toolbarAlpha = 0;
    }
    if (EmbeddedBrowser* browser = BrowserOf(pane)) {
        browser->SetToolbarWindow(host.toolbarWindow);
        // The wanted rectangle is compared, not the window's real position. A tool bar the user
        // has dragged therefore stays there until the pane's own place changes.
        if (host.toolbarRect.left != rect.left || host.toolbarRect.top != rect.top) {
            host.toolbarRect = rect;
            RECT target = rect;
            HWND browserWindow = browser->GetWindowHandle();
            if (browserWindow == nullptr || !GetWindowRect(browserWindow, &target)) target = rect;
            // A picker open over the panes keeps the tool bar where the user found it.
            if (!IsPopupVisible(host.layoutPicker) && !IsPopupVisible(host.channelPicker)) {
                const POINT place = ToolbarPlacementOnBrowser(target);
                MoveWindow(host.toolbarWindow, place.x, place.y, ToolbarWidth, ToolbarHeight, FALSE);
            }
            // Posted and not sent: the handler looks the pane up by name, and the name of this
            // pane is stored only further down.
            PostMessageW(host.toolbarWindow, RefreshToolbarMessage, 0, 0);
        }
    }
    host.paneWindowName = pane->WindowName;
    RECT window = {0, 0, 0, 0};
    GetWindowRect(host.toolbarWindow, &window);
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    // Style and alpha change only when they differ: this runs every frame.
    const LONG exStyle = GetWindowLongW(host.toolbarWindow, GWL_EXSTYLE);
    if (PtInRect(&window, cursor) != FALSE) {
        // Dropping the layered style makes the window fully opaque, and alpha 0 forces the
        // transparency to be set again once the cursor leaves.
        if ((exStyle & WS_EX_LAYERED) != 0) SetWindowLongW(host.toolbarWindow, GWL_EXSTYLE, exStyle & ~WS_EX_LAYERED);
        host.toolbarAlpha = 0;
        StartToolbarTimer(host.toolbarWindow);
    } else if ((exStyle & WS_EX_LAYERED) == 0 || host.toolbarAlpha != OutsideAlpha) {
        // The layered style must be on before the alpha is set, as the attributes apply only to a
        // layered window.
        SetWindowLongW(host.toolbarWindow, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
        SetLayeredWindowAttributes(host.toolbarWindow, 0, OutsideAlpha, LWA_ALPHA);
        host.toolbarAlpha = OutsideAlpha;
    }
    if (!host.shown || !IsWindowVisible(host.toolbarWindow)) ShowWindow(host.toolbarWindow, SW_SHOWNOACTIVATE);
    host.shown = true;
}

void HidePaneToolbar(AppWindow&)
{
    NativePopupHost& host = GetPopupHost();
    if (!host.shown) return;
    // The window and its buttons are kept, so the next ShowPaneToolbar only has to show them.
    host.shown = false;
    if (host.toolbarWindow != nullptr) ShowWindow(host.toolbarWindow, SW_HIDE);
}

TabPane* FindToolbarPane()
{
    if (GetApp() == nullptr) return nullptr;
    return FindPaneByName(GetPopupHost().paneWindowName);
}

// Reads the buttons' screen rectangles, updates back or forward if the cursor is on one of them,
// and lets HoveredToolbarButton choose. It is therefore not a pure query: drawing and the timer
// both change styles through it.
HWND FindHoveredToolbarButton(int& id)
{
    id = 0;
    NativePopupHost& host = GetPopupHost();
    if (host.toolbarWindow == nullptr) return nullptr;
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    RECT rects[ToolbarButtonCount];
    // A button that is missing or cannot be measured gets an empty rectangle, which contains no
    // point and so is never hit.
    for (int i = 0; i < ToolbarButtonCount; ++i)
        if (host.buttons[i] == nullptr || !GetWindowRect(host.buttons[i], &rects[i])) rects[i] = RECT{0, 0, 0, 0};
    EmbeddedBrowser* browser = BrowserOf(FindToolbarPane());
    const bool canBack = browser != nullptr && browser->CanGoBack();
    const bool canForward = browser != nullptr && browser->CanGoForward();
    // Only the button under the cursor learns what the browser says; a refresh (1992) does all.
    for (int i = 0; i < 2; ++i) {
        if (PtInRect(&rects[i], cursor) != FALSE) SetToolbarButtonEnabled(host.buttons[i], i == 0 ? canBack : canForward);
    }
    id = HoveredToolbarButton(cursor, rects, canBack, canForward);
    if (id == 0) return nullptr;
    for (int i = 0; i < ToolbarButtonCount; ++i)
        if (ToolbarButtons[i].id == id) return host.buttons[i];
    return nullptr;
}

// Changes only the style bit and paints nothing; a caller that needs the new look at once must
// invalidate the button, as RefreshPaneToolbarButtons does.
void SetToolbarButtonEnabled(HWND button, bool enabled)
{
    if (button == nullptr) return;
    const LONG style = GetWindowLongW(button, GWL_STYLE);
    const LONG wanted = enabled ? (style & ~WS_DISABLED) : (style | WS_DISABLED);
    if (wanted != style) SetWindowLongW(button, GWL_STYLE, wanted);
}

void RefreshPaneToolbarButtons()
{
    NativePopupHost& host = GetPopupHost();
    EmbeddedBrowser* browser = BrowserOf(FindToolbarPane());
    if (browser == nullptr) return;
    SetToolbarButtonEnabled(host.buttons[0], browser->CanGoBack());
    SetToolbarButtonEnabled(host.buttons[1], browser->CanGoForward());
    // Both buttons are repainted even if their style did not change, since a move to another pane
    // ends up here too.
    for (int i = 0; i < 2; ++i)
        if (host.buttons[i] != nullptr) InvalidateRect(host.buttons[i], nullptr, TRUE);
}

void ShowPaneToolbarTooltip(const RECT& rect, int id)
{
    AppWindow* app = GetApp();
    if (app == nullptr) return;
    // An id without a button sends an empty text, which is how the timer clears the tooltip.
    if (const ToolbarButton* button = FindToolbarButton(id))
        app->ShowHoverTooltipById(button->tooltipText, rect, id);
    else
        app->ShowHoverTooltipText("", rect, id);
}
