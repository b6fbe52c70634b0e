#include "shell/native_window.h"

#include <dwmapi.h>
#include <shellapi.h>

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "imgui.h"
#include "settings/settings_file.h"
#include "shell/app_rules.h"
#include "shell/app_window.h"
#include "shell/dock_hooks.h"
#include "shell/session_end.h"
#include "shell/settings_save.h"
#include "shell/shell_clock.h"
#include "shell/tab_open.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

namespace {

constexpr int BorderHitWidth = 6;

// Border codes while the window is resizable, client everywhere else. The dock layer answers
// the caption strips of its panes before this is asked.
LRESULT HitTestEdges(HWND window, const AppWindow& app, LPARAM lParam)
{
    if (!app.Resizable || IsZoomed(window)) return HTCLIENT;
    POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    RECT rect;
    GetWindowRect(window, &rect);
    bool left = point.x < rect.left + BorderHitWidth;
    bool right = point.x >= rect.right - BorderHitWidth;
    bool top = point.y < rect.top + BorderHitWidth;
    bool bottom = point.y >= rect.bottom - BorderHitWidth;
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    return HTCLIENT;
}

NOTIFYICONDATAA TrayIconData(HWND window)
{
    NOTIFYICONDATAA data = {};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = TrayIconId;
    data.uFlags = NIF_TIP | NIF_ICON | NIF_MESSAGE;
    data.uCallbackMessage = TrayCallbackMessage;
    data.hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(TrayIconId));
    if (data.hIcon == nullptr) data.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(32512) /* IDI_APPLICATION */);
    std::strncpy(data.szTip, "Corvo", sizeof(data.szTip) - 1);
    return data;
}

void FeedImeChar(WPARAM wParam)
{
    if (wParam <= 0x7F) {
        ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(wParam));
        return;
    }
    char bytes[2] = {static_cast<char>((wParam >> 8) & 0xFF), static_cast<char>(wParam & 0xFF)};
    wchar_t wide[2] = {};
    if (MultiByteToWideChar(CP_OEMCP, 0, bytes, 2, wide, 2) > 0) ImGui::GetIO().AddInputCharacterUTF16(wide[0]);
}

}  // namespace

const char* GetAppWindowClass()
{
    static std::once_flag once;
    static const char* const ClassName = "CorvoWindowClass";
    std::call_once(once, [] {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof(wc);
        // Double clicks on a title strip maximise and restore.
        wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = AppWndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hIcon = LoadIconA(wc.hInstance, MAKEINTRESOURCEA(TrayIconId));
        wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512) /* IDC_ARROW */);
        wc.lpszClassName = ClassName;
        if (!RegisterClassExA(&wc))
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "failed to register window class");
    });
    return ClassName;
}

HWND CreateAppWindow(WNDPROC procedure, int left, int top, int right, int bottom, AppWindow* window,
                     const char* title)
{
    HWND handle = CreateWindowExA(0, GetAppWindowClass(), title, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, left,
                                  top, right - left, bottom - top, nullptr, nullptr, GetModuleHandleA(nullptr), window);
    if (handle == nullptr)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "failed to create window");
    SetWindowTextA(handle, title);
    return handle;
}

AppWindow* GetAppWindowFromHandle(HWND window)
{
    return reinterpret_cast<AppWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

bool IsCompositionEnabled()
{
    BOOL enabled = FALSE;
    return SUCCEEDED(DwmIsCompositionEnabled(&enabled)) && enabled;
}

DWORD BorderlessStyle()
{
    return IsCompositionEnabled() ? (WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS)
                                  : (WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MAXIMIZEBOX | WS_MINIMIZEBOX);
}

void ApplyShadowMargins(HWND window, bool on)
{
    if (!IsCompositionEnabled()) return;
    MARGINS margins = on ? MARGINS{1, 1, 1, 1} : MARGINS{0, 0, 0, 0};
    DwmExtendFrameIntoClientArea(window, &margins);
}

void AdjustMaximizedClientRect(HWND window, RECT& rect)
{
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(window, &placement) || placement.showCmd != SW_SHOWMAXIMIZED) return;
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
    if (monitor == nullptr) return;
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) return;
    rect = info.rcWork;
}

bool AddTrayIcon(HWND window)
{
    NOTIFYICONDATAA data = TrayIconData(window);
    return Shell_NotifyIconA(NIM_ADD, &data) != FALSE;
}

void RemoveTrayIcon(HWND window)
{
    NOTIFYICONDATAA data = TrayIconData(window);
    Shell_NotifyIconA(NIM_DELETE, &data);
}

void AppWindow::CreateNativeWindow(const RECT& rect, const char* title)
{
    SetAppIfNone(this);
    Hwnd = CreateAppWindow(AppWndProc, rect.left, rect.top, rect.right, rect.bottom, this, title);
    SetWindowLongPtrA(Hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    EnableBlurBehind();
    SetAppWindowBorderless(Hwnd, Shadow != 0);
    SetShadow(Hwnd, Shadow != 0);
    ShowWindow(Hwnd, SW_SHOW);
}

void AppWindow::SetAppWindowBorderless(HWND window, bool on)
{
    DWORD wanted = on ? BorderlessStyle() : WS_OVERLAPPEDWINDOW;
    DWORD current = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    if ((current & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE)) == wanted) return;
    Borderless = on ? 1 : 0;
    SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(wanted | (current & WS_VISIBLE)));
    ApplyShadowMargins(window, Shadow != 0 && wanted != WS_OVERLAPPEDWINDOW);
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(window, SW_SHOW);
}

void AppWindow::SetShadow(HWND window, bool on)
{
    if (!Borderless) return;
    Shadow = on ? 1 : 0;
    ApplyShadowMargins(window, on);
}

void AppWindow::EnableBlurBehind()
{
    DWM_BLURBEHIND blur = {};
    blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
    blur.fEnable = TRUE;
    blur.hRgnBlur = CreateRectRgn(0, 0, -1, -1);
    DwmEnableBlurBehindWindow(Hwnd, &blur);
    if (blur.hRgnBlur != nullptr) DeleteObject(blur.hRgnBlur);
}

void AppWindow::SetHostWindowShadow(HWND window, bool restore)
{
    if (!restore) {
        ShadowDropped = 1;
        ApplyShadowMargins(window, false);
        return;
    }
    if (!ShadowDropped) return;
    ShadowDropped = 0;
    if (!IsCompositionEnabled()) return;
    MARGINS margins = Shadow ? MARGINS{0, 0, 0, 1} : MARGINS{0, 0, 0, 0};
    for (TabPane& pane : GetPaneList())
        if (pane.HostWindow == window) DwmExtendFrameIntoClientArea(pane.HostWindow, &margins);
}

void AppWindow::SetWindowAlpha(HWND window, float alpha)
{
    if (window == nullptr || !(alpha > 0.0f && alpha <= 1.0f)) return;
    SetWindowLongA(window, GWL_EXSTYLE, GetWindowLongA(window, GWL_EXSTYLE) | WS_EX_LAYERED);
    SetLayeredWindowAttributes(window, 0, static_cast<BYTE>(255 * alpha), LWA_ALPHA);
}

void AppWindow::ToggleMinimize(HWND window)
{
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_MINIMIZE);
}

void AppWindow::SetActiveHostWindow(bool active)
{
    if (active && GetApp() != nullptr) GetApp()->ActiveHostWindow = Hwnd;
}

void AppWindow::OnWindowDestroyed(HWND)
{
    if (IsQuitting()) return;
    // With the null browser there is no browser window to attach again; the look-up is kept so
    // the pane framework finds the pane here.
    FindPaneByName(GetCurrentPaneName());
}

void AppWindow::OnHostWindowRectChanged(HWND window, const RECT&)
{
    if (IsQuitting()) return;
    FindPaneByHostWindow(window);
}

bool AppWindow::HideToTrayNow(HWND window)
{
    if (!TrayIconShown) TrayIconShown = AddTrayIcon(window);
    // Without an icon there would be no way back to a hidden window: it stays minimised.
    if (!TrayIconShown) return false;
    ShowWindow(window, SW_HIDE);
    return true;
}

void AppWindow::RestoreFromTray(HWND window)
{
    SetForegroundWindow(window);
    ShowWindow(window, SW_SHOWNORMAL);
    if (TrayIconShown) RemoveTrayIcon(window);
    TrayIconShown = false;
    if (GetApp() != nullptr) GetApp()->ClearHideToTray();
}

std::string BuildChannelListReply()
{
    std::vector<ChannelListEntry> entries;
    for (const ChannelPtr& channel : GetChannelMap().Snapshot()) {
        ChannelListEntry entry;
        entry.name = GetChannelName(*channel);
        std::lock_guard<std::mutex> lock(channel->mutex);
        entry.displayName = channel->displayName;
        entry.country = channel->activeNode.location.country;
        entry.city = channel->activeNode.location.city;
        entries.push_back(std::move(entry));
    }
    return BuildChannelListText(entries);
}

namespace {

// Replies to 3143 wait on the asking window for up to 5 s each, so a worker sends them: the
// interface thread only builds the text. A flood of requests is cut at a few waiting replies.
struct ChannelListReplies {
    std::mutex mutex;  // guards waiting and sending
    struct Reply {
        HWND target;
        HWND responder;
        std::string text;
    };
    std::deque<Reply> waiting;
    bool sending = false;
};
constexpr std::size_t MaxWaitingReplies = 8;

// Never destroyed: the sender may still run while the process ends.
ChannelListReplies& Replies()
{
    static ChannelListReplies* replies = new ChannelListReplies();
    return *replies;
}

void SendWaitingReplies()
{
    ChannelListReplies& replies = Replies();
    try {
        for (;;) {
            ChannelListReplies::Reply reply;
            {
                std::lock_guard<std::mutex> lock(replies.mutex);
                if (replies.waiting.empty()) {
                    replies.sending = false;
                    return;
                }
                reply = std::move(replies.waiting.front());
                replies.waiting.pop_front();
            }
            // The handle comes from another process: answer only a window that exists, and never
            // wait on one that hangs.
            if (!IsWindow(reply.target)) continue;
            COPYDATASTRUCT data = {};
            data.dwData = 0;
            data.cbData = static_cast<DWORD>(reply.text.size());
            data.lpData = reply.text.empty() ? nullptr : &reply.text[0];
            DWORD_PTR result = 0;
            SendMessageTimeoutA(reply.target, WM_COPYDATA, reinterpret_cast<WPARAM>(reply.responder),
                                reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000, &result);
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(replies.mutex);
        replies.waiting.clear();
        replies.sending = false;
    }
}

}  // namespace

void SendChannelList(HWND target, HWND responder)
{
    if (target == nullptr || !IsWindow(target)) return;
    std::string text = BuildChannelListReply();
    ChannelListReplies& replies = Replies();
    std::lock_guard<std::mutex> lock(replies.mutex);
    if (replies.waiting.size() >= MaxWaitingReplies) return;
    replies.waiting.push_back(ChannelListReplies::Reply{target, responder, std::move(text)});
    if (replies.sending) return;
    if (StartWorker("channel list replies", SendWaitingReplies))
        replies.sending = true;
    else
        replies.waiting.clear();  // no thread to send with: unanswered, as a hung asker's would be
}

namespace {
// The window inside the system's modal move or size loop, if any (interface thread only).
HWND sizeMoveWindow = nullptr;
}  // namespace

LRESULT CALLBACK AppWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    AppWindow* app = GetApp();
    DockHooks& dock = GetDockHooks();
    // A press on a caption part of a title strip comes as a non-client press: taken here, the
    // system never starts its own move of the window (which moves a maximised one at its full
    // size).
    if (app != nullptr && dock.paneMessage &&
        (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_LBUTTONUP ||
         message == WM_CAPTURECHANGED || message == WM_NCLBUTTONDOWN || message == WM_NCLBUTTONDBLCLK)) {
        LRESULT result = 0;
        if (dock.paneMessage(window, message, wParam, lParam, result) &&
            (message == WM_NCLBUTTONDOWN || message == WM_NCLBUTTONDBLCLK))
            return result;
    }

    AppWindow* self = nullptr;
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        if (create != nullptr && create->lpCreateParams != nullptr)
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else {
        self = GetAppWindowFromHandle(window);
        if (self == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    }

    if (ImGui::GetCurrentContext() != nullptr) {
        LRESULT handled = dock.wndProcHandler ? dock.wndProcHandler(window, message, wParam, lParam)
                                              : ImGui_ImplWin32_WndProcHandler(window, message, wParam, lParam);
        if (handled) return handled;
    }
    if (self == nullptr) return DefWindowProcA(window, message, wParam, lParam);

    switch (message) {
    case WM_NCCALCSIZE:
        if (wParam == TRUE && self->Borderless) {
            auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
            RECT proposed = params->rgrc[0];
            AdjustMaximizedClientRect(window, params->rgrc[0]);
            if (std::memcmp(&params->rgrc[0], &params->rgrc[1], sizeof(RECT)) != 0 && app != nullptr) {
                // Only the main window's own resize, or a window the user is moving or sizing
                // (the system's loop holds the interface thread), draws at once: otherwise a
                // torn-off window is sized by the frame itself, and its creation may come from
                // inside the dock layer (a window closed and its other panes given a new one),
                // where a nested frame would see half a change.
                if (window == app->Hwnd || window == sizeMoveWindow) app->RenderFrame(1.0f);
                app->OnHostWindowRectChanged(window, params->rgrc[0]);
            }
            (void)proposed;
            return 0;
        }
        break;
    case WM_NCHITTEST:
        if (self->Borderless) {
            LRESULT code = HTCLIENT;
            if (!(dock.paneMessage && dock.paneMessage(window, message, wParam, lParam, code)))
                code = HitTestEdges(window, *self, lParam);
            if (code >= HTLEFT && code <= HTBOTTOMRIGHT)
                self->SetHostWindowShadow(window, (GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0);
            return code;
        }
        break;
    case WM_NCACTIVATE:
        if (!IsCompositionEnabled()) return 1;
        break;
    case WM_CLOSE:
        // The main window's close is the program's close: the loop ends and the full shutdown
        // runs (system proxy, settings, engine). Other windows just go.
        if (self == app) {
            app->RequestQuit();
            return 0;
        }
        DestroyWindow(window);
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        // Windows may end the process as soon as this returns: restore and save now.
        if (wParam && self == app) EndSessionShutdown();
        return 0;
    case WM_IME_CHAR:
        if (ImGui::GetCurrentContext() != nullptr) FeedImeChar(wParam);
        return 0;
    case WM_ENTERSIZEMOVE:
        sizeMoveWindow = window;
        return 0;
    case WM_EXITSIZEMOVE:
        if (sizeMoveWindow == window) sizeMoveWindow = nullptr;
        break;
    case WM_MOVE:
    case WM_MOVING:
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        switch (wParam) {
        case VK_F8: self->Draggable = !self->Draggable; return 0;
        case VK_F9: self->Resizable = !self->Resizable; return 0;
        case VK_F10: self->SetAppWindowBorderless(window, !self->Borderless); return 0;
        case VK_F11: self->SetShadow(window, !self->Shadow); return 0;
        default: break;
        }
        break;
    case WM_SIZE:
        if (self->Device != nullptr && wParam != SIZE_MINIMIZED && self->SwapChain != nullptr) {
            self->CleanupRenderTarget();
            self->SwapChain->ResizeBuffers(0, LOWORD(lParam), HIWORD(lParam), DXGI_FORMAT_UNKNOWN, 0);
            self->CreateRenderTarget();
        }
        if (GetAsyncKeyState(VK_LBUTTON) & 0x8000) Sleep(30);
        if (wParam == SIZE_MINIMIZED && app != nullptr && app->IsHideToTray()) {
            if (self->HideToTrayNow(window)) return DefWindowProcA(window, message, wParam, lParam);
            app->ClearHideToTray();
        }
        return 0;
    case TrayCallbackMessage:
        if ((lParam == WM_LBUTTONDOWN || lParam == WM_LBUTTONDBLCLK) && app != nullptr) app->RestoreFromTray(window);
        break;
    case WM_COMMAND:
        // A pane command sent to a window acts on the pane that window shows in front.
        if (app != nullptr && app->OnPaneCommand(ActivePaneOfWindow(*app, window), LOWORD(wParam))) return 0;
        break;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            if (app != nullptr) app->RequestQuit();
            return 0;
        }
        if ((wParam & 0xFFF0) == SC_KEYMENU) return 0;
        break;
    case WM_ACTIVATE:
        if (app != nullptr) app->SetActiveHostWindow(LOWORD(wParam) != 0);
        break;
    case WM_DESTROY:
        if (app != nullptr) app->OnWindowDestroyed(window);
        return 0;
    case ChannelListRequestMessage:
        SendChannelList(reinterpret_cast<HWND>(wParam), window);
        break;
    case SaveSettingsMessage:
        // Coalesced and written on a worker: a save can take seconds.
        GetSettingsSaveQueue().Request();
        break;
    case RestoreFromTrayMessage:
        if (app != nullptr) app->RestoreFromTray(window);
        break;
    case RaiseWindowMessage:
        // The foreground alone may leave the window under another program's: without a window
        // manager (Wine on a bare X server) activation does not restack windows, and a window
        // just restored from the task bar is shown where it lay even when the system already
        // counts it on top, so a plain move to the top would change nothing. Through the
        // top-most band and back, the window is restacked above all others in any case.
        SetForegroundWindow(window);
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

namespace {

// The last real answer for one window; each window that shows interface keeps its own, so the
// main window's answer never stands for a torn-off window's.
struct ObscuredAnswer {
    std::uint32_t tick = 0;
    bool covered = false;
};

}  // namespace

bool IsWindowObscured(HWND window)
{
    // UI thread only.
    static std::map<HWND, ObscuredAnswer> answers;
    std::uint32_t now = ShellTicks();
    auto found = answers.find(window);
    if (found != answers.end() && now - found->second.tick < 3000) return found->second.covered;
    // Windows that are gone leave their answers behind; a handle may be given out again.
    for (auto it = answers.begin(); it != answers.end();) {
        if (it->first != window && now - it->second.tick >= 3000) it = answers.erase(it);
        else ++it;
    }
    ObscuredAnswer& answer = answers[window];
    answer.tick = now;
    answer.covered = false;
    bool& cached = answer.covered;

    RECT rect;
    if (!GetWindowRect(window, &rect)) return false;
    HRGN region = CreateRectRgnIndirect(&rect);
    if (region == nullptr) return false;
    bool child = (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) != 0;
    HWND current = window;
    if (window == GetDesktopWindow()) current = GetWindow(GetTopWindow(nullptr), GW_HWNDLAST);
    for (;;) {
        for (HWND above = GetWindow(current, GW_HWNDPREV); above != nullptr; above = GetWindow(above, GW_HWNDPREV)) {
            if (!IsWindowVisible(above)) continue;
            RECT box, other, overlap;
            GetRgnBox(region, &box);
            if (!GetWindowRect(above, &other) || !IntersectRect(&overlap, &box, &other)) continue;
            HRGN cover = CreateRectRgnIndirect(&other);
            int remaining = cover != nullptr ? CombineRgn(region, region, cover, RGN_DIFF) : ERROR;
            if (cover != nullptr) DeleteObject(cover);
            if (remaining == NULLREGION || remaining == ERROR) {
                DeleteObject(region);
                cached = true;
                return true;
            }
        }
        if (!child) break;
        current = GetParent(current);
        if (current == nullptr) break;
        child = (GetWindowLongA(current, GWL_STYLE) & WS_CHILD) != 0;
    }
    DeleteObject(region);
    return false;
}
