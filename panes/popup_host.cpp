/*
 * Holds what the native pop-ups share: opening and closing their windows, the fade while the
 * cursor is away, the common frame messages, their icons and fonts, and the request for the
 * channel list. A pop-up goes through OpenPopup, which creates it from its PopupKind, and
 * StartPopupPoll, whose timer then drives the fade and the closing. For the channel list a worker
 * asks other processes; the reply comes back to the interface thread as WM_COPYDATA, is parsed on
 * the worker and is collected with TakeChannelReply. Closing clears the state at once while the
 * window goes later, so handlers compare their window with state.window.
 */
#include "panes/popup_host.h"

#include <algorithm>
#include <map>

#include "common/icon_handle.h"
#include "common/worker_threads.h"
#include "panes/popup_gdi.h"
#include "shell/app_window.h"
#include "shell/native_window.h"
#include "shell/tab_open.h"
#include "shell/tab_pane.h"

namespace {

constexpr COLORREF PopupFill = RGB(52, 52, 52);
constexpr COLORREF PopupBorder = RGB(90, 90, 90);

// A null window, or one that no longer exists, counts as not under the cursor.
bool CursorIn(HWND window, POINT cursor)
{
    RECT rect = {0, 0, 0, 0};
    return window != nullptr && GetWindowRect(window, &rect) && PtInRect(&rect, cursor) != FALSE;
}

void PaintPopupFrame(HWND window, const PopupKind* kind)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc == nullptr) return;
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(window, &rect);
    // One pixel is left free on each side, where the class's border brush shows through: a window
    // of 300 x 200 is filled from 1, 1 to 299, 199.
    const RECT inner = {1, 1, rect.right - rect.left - 1, rect.bottom - rect.top - 1};
    HBRUSH fill = NewPopupBrush(PopupFill);
    FillRect(dc, &inner, fill);
    DeletePopupObject(fill);
    DrawPopupIcon(dc, ProgramIconId, 8, 6, 16, RGB(255, 255, 255));
    // The kind paints last, over the fill and the program icon, and gets the size of the whole
    // window.
    if (kind != nullptr && kind->paint != nullptr) kind->paint(dc, rect.right - rect.left, rect.bottom - rect.top);
    EndPaint(window, &paint);
}

// Draws the background, then the blue disc if the cursor is on the button, then the cross on top.
// The hover flag comes from UpdateCloseHover, not from the draw request.
void DrawCloseButton(NativePopupState& state, const DRAWITEMSTRUCT& item)
{
    const int pressed = (item.itemState & ODS_SELECTED) != 0 ? 1 : 0;
    const int cx = (item.rcItem.right - item.rcItem.left) / 2 + pressed;
    const int cy = (item.rcItem.bottom - item.rcItem.top) / 2 + pressed;
    HBRUSH fill = NewPopupBrush(PopupFill);
    FillRect(item.hDC, &item.rcItem, fill);
    DeletePopupObject(fill);
    if (state.closeHover) DrawPopupIcon(item.hDC, 189, cx - 12, cy - 12, 24, RGB(0, 120, 215));
    if (item.CtlID == PopupCloseId) DrawPopupIcon(item.hDC, 148, cx - 8, cy - 8, 16, RGB(255, 255, 255));
}

// The close button's hover look, polled with the fade.
void UpdateCloseHover(NativePopupState& state, POINT cursor)
{
    const bool inside = CursorIn(state.closeButton, cursor);
    // Only a change of state repaints; the poll calls this at each tick, and painting every time
    // would flicker.
    if (inside && !state.closeHover) {
        state.closeHover = true;
        InvalidateRect(state.closeButton, nullptr, TRUE);
        UpdateWindow(state.closeButton);
    } else if (!inside && state.closeHover) {
        state.closeHover = false;
        // Leaving repaints the full width of the top 30 pixels, down to the separator line,
        // together with the button in it.
        const RECT strip = {0, 0, state.rect.right - state.rect.left, 30};
        InvalidateRect(state.window, &strip, TRUE);
        RedrawWindow(state.window, &strip, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
}

void SetLayeredAlpha(HWND window, std::uint8_t alpha)
{
    const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
    // The alpha has an effect only on a layered window, so the style is added first, once.
    if ((exStyle & WS_EX_LAYERED) == 0) SetWindowLongW(window, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
    SetLayeredWindowAttributes(window, 0, alpha, LWA_ALPHA);
}

// Runs on a worker thread: asks each target in turn, waits for the first reply, parses it and
// tells the pop-up. It shares only the ChannelRequest with the interface thread, and touches its
// reply and flags under the mutex.
void ChannelRequestWorker(const std::shared_ptr<ChannelRequest>& request, const std::vector<HWND>& targets,
                          WPARAM rebuildParam)
{
    for (HWND target : targets) {
        // Another process: never wait long on one that hangs.
        DWORD_PTR result = 0;
        // The pop-up's handle goes along so that the target knows where to send its reply. Each
        // target can hold the worker for about 2 seconds at most, and its direct answer is not
        // used.
        SendMessageTimeoutW(target, ChannelListRequestMessage, reinterpret_cast<WPARAM>(request->popup), 0,
                            SMTO_ABORTIFHUNG, 2000, &result);
    }
    std::string reply;
    // 100 passes of 20 ms give a reply about 2 seconds to arrive after the last target was asked.
    for (int pass = 0; pass < 100; ++pass) {
        {
            // The lock ends before the sleep; otherwise the WM_COPYDATA handler, which stores the
            // reply under the same mutex, would hold up the interface thread.
            std::lock_guard<std::mutex> lock(request->mutex);
            if (!request->reply.empty()) break;
        }
        Sleep(20);
    }
    {
        std::lock_guard<std::mutex> lock(request->mutex);
        // Cleared in the same locked step that copies the reply, so the handler sees the request
        // as waiting or as finished, never in between.
        request->pending = false;
        reply = request->reply;
    }
    if (reply.empty()) return;  // no reply: the pop-up keeps what it shows
    // Parsed outside the lock, so a long list does not block the interface thread.
    ChannelReply parsed = ParseChannelReply(reply);
    {
        std::lock_guard<std::mutex> lock(request->mutex);
        request->parsed = std::move(parsed);
        request->parsedReady = true;
    }
    // Posted after parsedReady is set, so the pop-up finds the result when it handles the message.
    PostMessageW(request->popup, RebuildPopupMessage, rebuildParam, 0);
}

}  // namespace

NativePopupHost& GetPopupHost()
{
    // Never destroyed: its windows may still send messages while the process ends.
    static NativePopupHost* host = new NativePopupHost();
    return *host;
}

// Returned by reference, so the source of the targets can be replaced; by default it is the main
// window's child process windows.
std::function<std::vector<HWND>()>& ChannelRequestTargets()
{
    static std::function<std::vector<HWND>()> targets = [] {
        AppWindow* app = GetApp();
        return app != nullptr ? app->GetChildProcessWindows() : std::vector<HWND>();
    };
    return targets;
}

void ResetPopupHostForTests()
{
    NativePopupHost& host = GetPopupHost();
    for (NativePopupState* state : {&host.channelPicker, &host.layoutPicker}) {
        // ClosePopup forgets the handle and only posts WM_CLOSE, so the handle is kept here to
        // destroy the window at once.
        HWND window = state->window;
        ClosePopup(*state);
        if (window != nullptr && IsWindow(window)) DestroyWindow(window);
        state->pane = nullptr;
        // Drops only this reference; a worker still running holds its own and finishes on its own
        // copy.
        state->request.reset();
        state->channels.clear();
        state->replied = false;
        state->paneWindowName.clear();
    }
    if (host.toolbarWindow != nullptr && IsWindow(host.toolbarWindow)) DestroyWindow(host.toolbarWindow);
    host.toolbarWindow = nullptr;
    // The buttons were destroyed with their parent window, so clearing the handles is enough.
    for (HWND& button : host.buttons) button = nullptr;
    host.toolbarRect = RECT{0, 0, 0, 0};
    host.paneWindowName.clear();
    host.hoveredButton = nullptr;
    host.shown = host.pressed = host.timerRunning = false;
    host.toolbarAlpha = 0;
}

bool IsPopupVisible(const NativePopupState& state)
{
    // Set by StartPopupPoll and not by OpenPopup, so a pop-up counts as visible only once its poll
    // runs.
    return state.visible;
}

// Lets go of the window at once and leaves its destruction to a posted WM_CLOSE, so it can be
// called from inside the window's own messages. The state can take a new window straight away. A
// second call does nothing.
void ClosePopup(NativePopupState& state)
{
    if (state.window == nullptr) return;
    PostMessageW(state.window, WM_CLOSE, 0, 0);
    state.window = nullptr;
    state.closeButton = nullptr;
    state.visible = false;
    // Marks the request as no longer waiting, which AcceptChannelReply is told when a late reply
    // comes in. The worker is not stopped by this.
    if (state.request) {
        std::lock_guard<std::mutex> lock(state.request->mutex);
        state.request->pending = false;
    }
}

// The font is counted as alive, so the caller must release it with DeletePopupObject or hand it to
// KeepWithWindow.
HFONT CreatePopupFont(int height, int width)
{
    LOGFONTW font = {};
    font.lfHeight = height;
    font.lfWidth = width;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfOutPrecision = OUT_CHARACTER_PRECIS;
    font.lfClipPrecision = CLIP_CHARACTER_PRECIS;
    font.lfQuality = DEFAULT_QUALITY;
    lstrcpynW(font.lfFaceName, L"Microsoft YaHei", LF_FACESIZE);
    return NewPopupFont(font);
}

// Takes over the object and ties it to a named slot of the window. What was in the slot is
// released first, and a null object just empties it. If the object cannot be stored it is released
// here, so the caller never has to clean up.
void KeepWithWindow(HWND window, const wchar_t* slot, HGDIOBJ object)
{
    if (window == nullptr) {
        DeletePopupObject(object);
        return;
    }
    if (HANDLE old = RemovePropW(window, slot)) DeletePopupObject(static_cast<HGDIOBJ>(old));
    if (object != nullptr && !SetPropW(window, slot, object)) DeletePopupObject(object);
}

// The object still belongs to the window: the caller may use it but must not delete it.
HGDIOBJ KeptWithWindow(HWND window, const wchar_t* slot)
{
    return window != nullptr ? static_cast<HGDIOBJ>(GetPropW(window, slot)) : nullptr;
}

HICON PopupIcon(int resourceId)
{
    // Interface thread only. Each image is loaded once and kept for the run, a missing one
    // included: the pop-ups paint often.
    static std::map<int, HICON>* icons = new std::map<int, HICON>();
    const auto found = icons->find(resourceId);
    if (found != icons->end()) return found->second;
    // The program's own icon has a different loader from the other images, which are PNG
    // resources.
    HICON icon = resourceId == ProgramIconId ? LoadProgramIcon(resourceId) : IconFromPngResource(resourceId, nullptr);
    icons->emplace(resourceId, icon);
    return icon;
}

// Draws the image if there is one, and otherwise a simple shape in the given colour: a filled disc
// for 189, an outlined square for the rest. The colour has no effect on a loaded image.
void DrawPopupIcon(HDC dc, int resourceId, int left, int top, int size, COLORREF colour)
{
    if (HICON icon = PopupIcon(resourceId)) {
        DrawIconEx(dc, left, top, icon, size, size, 0, nullptr, DI_NORMAL);
        return;
    }
    if (resourceId == 189) {
        HBRUSH disc = NewPopupBrush(colour);
        HGDIOBJ oldBrush = SelectObject(dc, disc);
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        // Without a pen the ellipse comes out one pixel smaller each way, so 1 is added to fill
        // the whole size.
        Ellipse(dc, left, top, left + size + 1, top + size + 1);
        // The old objects go back before the brush is deleted, because GDI does not delete an
        // object that is still selected.
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeletePopupObject(disc);
        return;
    }
    HPEN pen = NewPopupPen(colour);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    // The square is set in by 2 pixels: size 16 at 8, 6 gives corners 10, 8 and 22, 20.
    Rectangle(dc, left + 2, top + 2, left + size - 2, top + size - 2);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeletePopupObject(pen);
}

// Opens the pop-up for a pane, or brings it to the front if it is already open for that pane. When
// it is open for another pane, the old window is closed and a new one is made. The kind is kept by
// address, so it must outlive the pop-up.
void OpenPopup(NativePopupState& state, TabPane* pane, const PopupKind& kind)
{
    if (pane == nullptr) return;
    state.paneWindowName = pane->WindowName;
    HWND host = PaneHostWindow(pane);
    // Without a host window of its own, the pane is placed by the main window; with neither, the
    // kind gets an empty rectangle.
    if (host == nullptr && GetApp() != nullptr) host = GetApp()->Hwnd;
    RECT hostRect = {0, 0, 0, 0};
    if (host != nullptr) GetWindowRect(host, &hostRect);
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    if (state.window != nullptr && state.pane != pane) ClosePopup(state);
    if (state.window == nullptr) {
        state.pane = pane;
        RECT rect = kind.placement(hostRect, cursor);
        const int width = rect.right - rect.left, height = rect.bottom - rect.top;
        RECT work = {0, 0, 0, 0};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        rect.top = ClampPopupTop(rect.top, height, work);
        // Worked out from the clamped top, so the pop-up moves as a whole and keeps its height.
        rect.bottom = rect.top + height;
        state.rect = rect;
        // What the last window left behind is cleared: its fade, its hover look and its channels
        // must not show in the new one.
        state.opaque = false;
        state.closeHover = false;
        state.replied = false;
        state.channels.clear();

        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = kind.procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // The class keeps its brush for the life of the process: made once, outside the count.
        static HBRUSH border = CreateSolidBrush(PopupBorder);
        wc.hbrBackground = border;
        wc.lpszClassName = kind.className;
        RegisterClassExW(&wc);  // a repeated registration fails without harm
        HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kind.className, kind.className,
                                      WS_POPUP | WS_BORDER | WS_THICKFRAME, rect.left, rect.top, width, height,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        state.window = window;
        state.kind = &kind;
        if (window == nullptr) return;
        // Messages sent during CreateWindowExW arrive before this pointer is set, so the window
        // procedure must cope with a null one.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
        if (kind.topmost)
            SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
        // In a window 300 wide the button covers 260 to 284, above the separator line at 30.
        state.closeButton = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_ICON | BS_OWNERDRAW,
                                            width - 40, 4, 24, 24, window,
                                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(PopupCloseId)),
                                            GetModuleHandleW(nullptr), nullptr);
        CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, 0, 30, width + 2, 1, window, nullptr,
                        GetModuleHandleW(nullptr), nullptr);
        // The opening shows the window before the first poll, which so never needs to.
        ShowWindow(window, SW_SHOWNORMAL);
        // The kind adds its own controls last, when the frame, the close button and state.window
        // are in place.
        kind.build(state, window);
    }
    if (state.window != nullptr) {
        SetForegroundWindow(state.window);
        ShowWindow(state.window, SW_SHOWNORMAL);
    }
}

void StartPopupPoll(NativePopupState& state)
{
    // A second call while the poll runs must not move the fade's starting time.
    if (state.visible || state.window == nullptr) return;
    state.visible = true;
    state.fadeReference = GetTickCount();
    SetTimer(state.window, PopupPollTimerId, PopupPollMs, nullptr);
}

// Starts a new request for the open window. Each request is an object of its own, so a worker left
// over from an earlier one cannot write into it.
void StartChannelRequest(NativePopupState& state, WPARAM rebuildParam)
{
    if (state.window == nullptr) return;
    auto request = std::make_shared<ChannelRequest>();
    request->popup = state.window;
    std::vector<HWND> targets;
    // An empty function is allowed and means that there is nobody to ask.
    if (ChannelRequestTargets()) targets = ChannelRequestTargets()();
    for (HWND target : targets) {
        DWORD process = 0;
        GetWindowThreadProcessId(target, &process);
        // Process 0 means the window is already gone. The list is complete before the worker
        // starts, so it is read later without changes.
        if (process != 0) request->askedProcesses.push_back(process);
    }
    // Stored before the worker starts, since a reply may come in at once and is matched against
    // state.request.
    state.request = request;
    if (targets.empty()) {
        // Nobody to ask: no reply will come.
        std::lock_guard<std::mutex> lock(request->mutex);
        request->pending = false;
        return;
    }
    // The worker holds the request by shared pointer, so it stays alive even if the pop-up closes
    // and takes another one.
    if (!StartWorker("channel list request", [request, targets, rebuildParam] {
            ChannelRequestWorker(request, targets, rebuildParam);
        })) {
        std::lock_guard<std::mutex> lock(request->mutex);
        request->pending = false;
    }
}

bool TakeChannelReply(NativePopupState& state)
{
    // A request made for an earlier window is not this window's answer.
    if (!state.request || state.request->popup != state.window) return false;
    ChannelReply parsed;
    {
        std::lock_guard<std::mutex> lock(state.request->mutex);
        if (!state.request->parsedReady) return false;
        // The flag is cleared as the result is moved out, so each reply is taken once and a second
        // call returns false.
        state.request->parsedReady = false;
        parsed = std::move(state.request->parsed);
    }
    state.replied = true;
    state.channels = std::move(parsed.records);
    // A height of 0 keeps the present size; otherwise the top stays and the bottom edge moves.
    if (const int height = ReplyPopupHeight(parsed.pieceCount)) {
        state.rect.bottom = state.rect.top + height;
        SetWindowPos(state.window, nullptr, state.rect.left, state.rect.top, state.rect.right - state.rect.left, height,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    return true;
}

// Takes one step of the fade. It returns false only if there is no showing pop-up, and true even
// when this very step closes it, so the caller must look at state.window again.
bool UpdatePopupFade(NativePopupState& state, POINT cursor, std::uint32_t now)
{
    if (!state.visible || state.window == nullptr) return false;
    // Read afresh each time, because the user can drag the pop-up.
    GetWindowRect(state.window, &state.rect);
    const PopupFadeStep step =
        StepPopupFade(PtInRect(&state.rect, cursor) != FALSE, now, state.fadeReference, state.autoHideDelay);
    state.fadeReference = step.reference;
    if (step.opaque) {
        // The alpha is set only on the change to opaque, not at each poll while the cursor stays
        // inside.
        if (!state.opaque) {
            SetLayeredAlpha(state.window, 255);
            state.opaque = true;
        }
        return true;
    }
    state.opaque = false;
    if (step.close) {
        ClosePopup(state);
        return true;
    }
    SetLayeredAlpha(state.window, step.alpha);
    return true;
}

// Handles the messages that all pop-ups treat alike. True means that the result is final; false
// leaves the message to the kind's own procedure.
bool HandlePopupFrameMessage(NativePopupState& state, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                             LRESULT& result)
{
    result = 0;
    switch (message) {
    case WM_NCACTIVATE:
        result = 1;
        return true;
    case WM_NCCALCSIZE:
        // The rectangles stay as they are: the whole window is client area.
        return true;
    case WM_NCHITTEST:
        // The whole window acts as a title bar, so it can be dragged anywhere outside its
        // controls.
        result = HTCAPTION;
        return true;
    case WM_MOUSEMOVE:
        return true;
    case WM_PAINT:
        PaintPopupFrame(window, state.kind);
        return true;
    case WM_NCDESTROY:
        // The window's last message releases the font and brush it kept. False is returned so that
        // the procedure still does its own part.
        KeepWithWindow(window, FontSlot, nullptr);
        KeepWithWindow(window, BrushSlot, nullptr);
        return false;
    case WM_DRAWITEM:
        if (lParam != 0 && window == state.window)
            DrawCloseButton(state, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        result = 1;
        return true;
    case WM_CTLCOLORSTATIC:
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        result = reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        return true;
    case WM_CTLCOLORBTN:
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        result = reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        return true;
    case WM_COPYDATA: {
        // Outside input: a reply only for this window's waiting request, from the process it
        // asked, and bounded.
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (data == nullptr || !state.request || state.request->popup != window || window != state.window) return true;
        DWORD sender = 0;
        // The sender is found from the window handle in the message; without one it stays 0.
        if (wParam != 0) GetWindowThreadProcessId(reinterpret_cast<HWND>(wParam), &sender);
        std::lock_guard<std::mutex> lock(state.request->mutex);
        if (!AcceptChannelReply(state.request->pending, sender, state.request->askedProcesses, data->cbData)) return true;
        if (data->cbData != 0 && data->lpData == nullptr) return true;
        // Copied at once, as the data is valid only while this message is handled. The worker sees
        // the text at its next pass.
        state.request->reply.assign(static_cast<const char*>(data->lpData), data->cbData);
        return true;
    }
    case WM_COMMAND:
        if (HIWORD(wParam) == 0 && LOWORD(wParam) == PopupCloseId) {
            if (window == state.window) ClosePopup(state);
            return true;
        }
        return false;
    case WM_TIMER:
        if (wParam != PopupPollTimerId) return false;
        if (window != state.window) {
            // A window already closed: its poll ends with it.
            KillTimer(window, PopupPollTimerId);
            return true;
        }
        {
            POINT cursor = {0, 0};
            GetCursorPos(&cursor);
            // False means the pop-up is no longer marked as showing, so its window is let go as
            // well.
            if (!UpdatePopupFade(state, cursor, GetTickCount())) ClosePopup(state);
            // The step above may have closed the pop-up, so the handle is compared again before
            // the hover look is touched.
            if (state.window == window) UpdateCloseHover(state, cursor);
            else KillTimer(window, PopupPollTimerId);
        }
        return true;
    default:
        return false;
    }
}
