/*
 * Gives each torn-off host its own Win32 window and swap chain, and draws its share of the
 * interface there. The installed hooks drive it: after the interface is rendered the draw data is
 * split by host, and later each share is drawn and presented, after which hosts marked as gone are
 * destroyed. The split must come first, as both steps use the same stored frame. Window messages
 * pass through the same object, which turns pointer positions into interface coordinates, measured
 * from the main window's client origin, before the back end sees them.
 */
#include "shell/dock_viewports.h"

#include <windowsx.h>

#include <system_error>

#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "shell/app_window.h"
#include "shell/dock_hooks.h"
#include "shell/native_window.h"
#include "shell/tab_pane.h"

// Declared by hand because the back end's header leaves this declaration to the program.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

namespace {

// Borderless top-level windows with a task-bar button, as the library's back end makes its
// undecorated viewport windows.
constexpr DWORD HostStyle = WS_POPUP;
constexpr DWORD HostExStyle = WS_EX_APPWINDOW;
const char* const HostTitle = "Corvo";

// Stands in for CreateWindowExA when set; null means the system function.
HostWindowCreateFunction createOverride = nullptr;
// Never destroyed at exit: the process ends with its windows. Tests drop it on purpose.
DockViewportHosts* installedHosts = nullptr;
// Destroying the hosts sends their windows messages, which must not make new hosts.
bool droppingHosts = false;
// Set at exit, once every torn-off window is gone: none is made again.
bool hostsClosed = false;

// A host's id is its window handle, so the two conversions need no table and zero means no host.
HWND HandleOf(DockHostId host)
{
    return reinterpret_cast<HWND>(host);
}

DockHostId HostOf(HWND window)
{
    return reinterpret_cast<DockHostId>(window);
}

// Wheel messages are left out on purpose: Win32 gives their position in screen coordinates, not
// client ones.
bool CarriesClientPoint(UINT message)
{
    switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN: case WM_XBUTTONUP: case WM_XBUTTONDBLCLK:
        return true;
    default:
        return false;
    }
}

// Made on first use: the main window, its device, the interface and the dock context must exist.
DockViewportHosts* EnsureHosts()
{
    // While hosts are being dropped the pointer is already null, so this returns null and messages
    // go straight to the back end.
    if (installedHosts != nullptr || droppingHosts || hostsClosed) return installedHosts;
    AppWindow* app = GetApp();
    // Nothing is remembered about a failed attempt, so the next hook call tries again.
    if (app == nullptr || app->Hwnd == nullptr || app->Device == nullptr || ImGui::GetCurrentContext() == nullptr ||
        Dock::GetCurrentContext() == nullptr)
        return nullptr;
    installedHosts = new DockViewportHosts(*app);
    return installedHosts;
}

}  // namespace

void DockViewportHosts::SetCreateFunction(HostWindowCreateFunction function)
{
    createOverride = function;
}

// The main window's origin is recorded here so that its first move can be measured against it.
DockViewportHosts::DockViewportHosts(AppWindow& main) : main_(main), tooltip_(main)
{
    if (main_.Hwnd != nullptr) ClientToScreen(main_.Hwnd, &mainOrigin_);
    Dock::SetHostProvider(this);
    Dock::SetMainHost(HostOf(main_.Hwnd), MainClientRect());
}

DockViewportHosts::~DockViewportHosts()
{
    // The provider is withdrawn first, so the dock code cannot ask a half-destroyed object for
    // hosts.
    if (Dock::GetCurrentContext() != nullptr) Dock::SetHostProvider(nullptr);
    for (Host& host : hosts_) Destroy(host);
    hosts_.clear();
}

ImRect DockViewportHosts::MainClientRect() const
{
    RECT client = {0, 0, 0, 0};
    if (main_.Hwnd != nullptr) GetClientRect(main_.Hwnd, &client);
    return ImRect(0.0f, 0.0f, static_cast<float>(client.right), static_cast<float>(client.bottom));
}

ImRect DockViewportHosts::InterfaceRectOf(HWND window) const
{
    RECT client = {0, 0, 0, 0};
    GetClientRect(window, &client);
    // Maps both corners at once. With the main client area at (100, 100) on the screen and a 400
    // by 300 window at (900, 300), the result runs from (800, 200) to (1200, 500).
    MapWindowPoints(window, main_.Hwnd, reinterpret_cast<POINT*>(&client), 2);
    return ImRect(static_cast<float>(client.left), static_cast<float>(client.top), static_cast<float>(client.right),
                  static_cast<float>(client.bottom));
}

DockViewportHosts::Host* DockViewportHosts::Find(HWND window)
{
    for (Host& host : hosts_)
        if (host.Window == window) return &host;
    return nullptr;
}

const DockViewportHosts::Host* DockViewportHosts::Find(HWND window) const
{
    for (const Host& host : hosts_)
        if (host.Window == window) return &host;
    return nullptr;
}

// A host marked as gone is no longer found here, though its window lives on until the end of the
// next rendering.
AppWindow* DockViewportHosts::FindHostWindow(HWND window) const
{
    const Host* host = Find(window);
    return host != nullptr && !host->Gone ? host->Object : nullptr;
}

std::size_t DockViewportHosts::HostCount() const
{
    std::size_t count = 0;
    for (const Host& host : hosts_) count += host.Gone ? 0 : 1;
    return count;
}

std::vector<HWND> DockViewportHosts::HostWindows() const
{
    std::vector<HWND> windows;
    for (const Host& host : hosts_)
        if (!host.Gone && host.Window != nullptr) windows.push_back(host.Window);
    return windows;
}

// Takes a rectangle in interface coordinates and returns zero on failure, with whatever was made
// so far taken down again. The host joins the list only once its window and swap chain both exist.
DockHostId DockViewportHosts::CreateHost(const ImRect& rect)
{
    if (main_.Hwnd == nullptr || main_.Device == nullptr) return 0;
    POINT origin = {0, 0};
    ClientToScreen(main_.Hwnd, &origin);
    RECT frame = {origin.x + static_cast<LONG>(rect.Min.x), origin.y + static_cast<LONG>(rect.Min.y),
                  origin.x + static_cast<LONG>(rect.Max.x), origin.y + static_cast<LONG>(rect.Max.y)};
    // The style has no border, so the outer frame equals the client area; RenderHosts relies on
    // this when it compares the window rectangle with the size to draw.
    AdjustWindowRectEx(&frame, HostStyle, FALSE, HostExStyle);
    const char* className = nullptr;
    try {
        className = GetAppWindowClass();
    } catch (const std::system_error&) {
        return 0;
    }

    Host host;
    // Made before the window because it is handed over as the creation parameter, which messages
    // sent during creation can carry.
    host.Object = new AppWindow();
    HostWindowCreateFunction create = createOverride != nullptr ? createOverride : CreateWindowExA;
    host.Window = create(HostExStyle, className, HostTitle, HostStyle, frame.left, frame.top, frame.right - frame.left,
                         frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleA(nullptr), host.Object);
    // No window, no tear-off: the pane stays docked and the program runs on.
    if (host.Window == nullptr) {
        delete host.Object;
        return 0;
    }
    // The chain gets at least one pixel each way, even for an empty rectangle.
    const UINT width = static_cast<UINT>(ImMax(1.0f, rect.GetWidth()));
    const UINT height = static_cast<UINT>(ImMax(1.0f, rect.GetHeight()));
    if (!MakeWindowSwapChain(main_.Device, host.Window, width, height, host.Chain)) {
        Destroy(host);
        return 0;
    }
    AttachNewHostWindow(host.Window);
    SetWindowTextA(host.Window, HostTitle);
    host.Object->TabUi = new TabUiState();
    host.Object->TabUi->HoveredDropSlot = -1;
    SetWindowLongPtrA(host.Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host.Object));
    // Destroy removes this property again before the window goes, as Win32 asks of whoever set it.
    SetPropA(host.Window, "IMGUI_CONTEXT", ImGui::GetCurrentContext());
    // Listed before the window is shown, so that messages sent by showing it already find their
    // host.
    hosts_.push_back(host);
    ShowWindow(host.Window, SW_SHOW);
    host.Object->WorkAreaSize = host.Object->GetWorkAreaSize();
    // Fills in the handle only if nothing has set it by now.
    if (host.Object->Hwnd == nullptr) host.Object->Hwnd = host.Window;
    return HostOf(host.Window);
}

// Only marks the host. Destroying it here could pull the window away in the middle of a message or
// a frame; the end of RenderHosts does it. An unknown id is ignored.
void DockViewportHosts::DestroyHost(DockHostId id)
{
    if (Host* host = Find(HandleOf(id))) host->Gone = true;
}

void DockViewportHosts::ReleaseSwapChain(Host& host)
{
    ReleaseWindowSwapChain(main_.DeviceContext, host.Chain);
}

void DockViewportHosts::Destroy(Host& host)
{
    ReleaseSwapChain(host);
    // The window may already be gone, since closing it lets the window procedure destroy it; the
    // swap chain and the object still have to be released.
    if (host.Window != nullptr && IsWindow(host.Window)) {
        // A button held over the window keeps reporting to the main window.
        if (GetCapture() == host.Window) {
            ReleaseCapture();
            if (main_.Hwnd != nullptr) SetCapture(main_.Hwnd);
        }
        RemovePropA(host.Window, "IMGUI_CONTEXT");
        DestroyWindow(host.Window);
    }
    host.Window = nullptr;
    delete host.Object;
    host.Object = nullptr;
}

void DockViewportHosts::DestroyGoneHosts()
{
    for (std::size_t i = 0; i < hosts_.size();) {
        if (!hosts_[i].Gone) {
            ++i;
            continue;
        }
        // Copied and taken off the list before it is destroyed: DestroyWindow sends messages that
        // come back to HandleMessage, which must not find this host any more. The index stays put
        // because the next entry moves into its place.
        Host gone = hosts_[i];
        hosts_.erase(hosts_.begin() + static_cast<std::ptrdiff_t>(i));
        Destroy(gone);
    }
}

// Needs the interface to be rendered already. Without draw data the tooltip step is skipped.
void DockViewportHosts::SplitFrame()
{
    ImDrawData* data = ImGui::GetDrawData();
    frame_ = Dock::SplitDrawDataByHost(data);
    if (data != nullptr) tooltip_.TakeFrame(*data, MainClientRect(), frame_);
}

void DockViewportHosts::RenderHosts()
{
    ID3D11DeviceContext* context = main_.DeviceContext;
    POINT origin = {0, 0};
    if (main_.Hwnd != nullptr) ClientToScreen(main_.Hwnd, &origin);
    for (DockHostDrawData& entry : frame_) {
        Host* host = Find(HandleOf(entry.Host));
        // A host can go away between the split and this point, so each entry is looked up afresh.
        if (host == nullptr || host->Gone || !IsWindow(host->Window)) continue;
        const int left = origin.x + static_cast<int>(entry.Rect.Min.x);
        const int top = origin.y + static_cast<int>(entry.Rect.Min.y);
        const int width = static_cast<int>(entry.Rect.GetWidth());
        const int height = static_cast<int>(entry.Rect.GetHeight());
        RECT now = {0, 0, 0, 0};
        GetWindowRect(host->Window, &now);
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
        // Each flag says that this part already fits; with both set the call is skipped. A 400 by
        // 300 window that should be 500 by 300 in the same place gets only the no-move flag and is
        // resized.
        if (now.left == left && now.top == top) flags |= SWP_NOMOVE;
        if (now.right - now.left == width && now.bottom - now.top == height) flags |= SWP_NOSIZE;
        if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
            SetWindowPos(host->Window, nullptr, left, top, width, height, flags);
        WindowSwapChain& chain = host->Chain;
        if (width <= 0 || height <= 0 || context == nullptr || chain.SwapChain == nullptr) continue;
        // Compared with the chain's own size, not the window's, so a resize made by the system is
        // caught too.
        if (chain.Width != static_cast<UINT>(width) || chain.Height != static_cast<UINT>(height))
            ResizeWindowSwapChain(main_.Device, static_cast<UINT>(width), static_cast<UINT>(height), chain);
        if (chain.Target == nullptr) continue;
        const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        context->OMSetRenderTargets(1, &chain.Target, nullptr);
        context->ClearRenderTargetView(chain.Target, clear);
        // A host with nothing to draw is still cleared and presented, so no old picture stays on
        // it.
        if (entry.DrawData.CmdListsCount > 0) ImGui_ImplDX11_RenderDrawData(&entry.DrawData);
        // Interval zero does not wait for the vertical sync; otherwise every extra window could
        // add a wait to the frame.
        chain.SwapChain->Present(0, 0);
    }
    // Emptied so that a second call without a new split draws no host again.
    frame_.clear();
    tooltip_.Render(origin);
    // The loop bound the hosts' targets, so the main window's target is put back for whatever
    // draws next.
    if (context != nullptr && main_.RenderTargetView != nullptr)
        context->OMSetRenderTargets(1, &main_.RenderTargetView, nullptr);
    DestroyGoneHosts();
}

LRESULT DockViewportHosts::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (ImGui::GetCurrentContext() == nullptr) return 0;
    if (window == main_.Hwnd && message == WM_MOVE && Dock::GetCurrentContext() != nullptr) {
        // Interface coordinates are measured from the main window: when it moves, the torn-off
        // windows must stay where they stand on the screen.
        POINT origin = {0, 0};
        ClientToScreen(main_.Hwnd, &origin);
        // Old origin minus new: when the main window moves from 100 to 130 the shift is -30, and a
        // host at 800 goes to 770, which is still 900 on the screen.
        const ImVec2 shift(static_cast<float>(mainOrigin_.x - origin.x), static_cast<float>(mainOrigin_.y - origin.y));
        mainOrigin_ = origin;
        if (shift.x != 0.0f || shift.y != 0.0f) {
            for (DockHostId id : Dock::GetExtraHosts()) {
                ImRect rect = Dock::GetHostRect(id);
                rect.Translate(shift);
                Dock::SetHostRect(id, rect);
            }
        }
    }
    Host* host = Find(window);
    if (host != nullptr && !host->Gone && Dock::GetCurrentContext() != nullptr) {
        const DockHostId id = HostOf(window);
        switch (message) {
        case WM_MOVE:
        case WM_SIZE:
            // Keeps the dock layout in step when the system or the user moves or resizes the
            // window.
            Dock::SetHostRect(id, InterfaceRectOf(window));
            break;
        case WM_CLOSE:
            // The window procedure destroys the window after this.
            ReleaseSwapChain(*host);
            Dock::RequestHostClose(id);
            return 0;
        case WM_NCHITTEST:
            // The window rides on the pointer: what lies under it takes the pointer.
            if (Dock::IsHostDragged(id)) return HTTRANSPARENT;
            break;
        case WM_NCMOUSEMOVE: {
            // Screen coordinates that the back end turns into this window's client ones.
            POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Goes through interface coordinates and then adds the window's origin, which the back
            // end takes off again. With the main client area at (100, 100) and the host at (900,
            // 300), the screen point (950, 320) becomes (850, 220) and then (1750, 520), and the
            // back end ends at (850, 220).
            ScreenToClient(main_.Hwnd, &point);
            ClientToScreen(window, &point);
            lParam = MAKELPARAM(point.x, point.y);
            break;
        }
        default:
            if (CarriesClientPoint(message)) {
                POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                MapWindowPoints(window, main_.Hwnd, &point, 1);
                // Each coordinate is packed into 16 bits and read back as signed, so points left
                // of or above the main window survive.
                lParam = MAKELPARAM(point.x, point.y);
            }
            break;
        }
    }
    return ImGui_ImplWin32_WndProcHandler(window, message, wParam, lParam);
}

// Searches from the newest pane backwards and gives the window to the first one without a host.
// Entry 0 is never considered: a list of three is tried at 2, then 1. If no pane is free, nothing
// happens.
void AttachNewHostWindow(HWND window)
{
    PaneList& panes = GetPaneList();
    for (std::size_t i = panes.size(); i-- > 1;) {
        // A released pane's record stays in the list for workers that hold it; it is never shown.
        if (panes[i].HostWindow == nullptr && !panes[i].Released) {
            panes[i].HostWindow = window;
            return;
        }
    }
}

void InstallDockViewportHooks()
{
    // Each installation wraps the hooks already there: a second one would split and draw the
    // hosts twice a frame.
    static bool installed = false;
    if (installed) return;
    installed = true;
    DockHooks& hooks = GetDockHooks();
    // Replaces the earlier handler instead of wrapping it; until the hosts can be made, messages
    // go to the back end unchanged.
    hooks.wndProcHandler = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (DockViewportHosts* hosts = EnsureHosts()) return hosts->HandleMessage(window, message, wParam, lParam);
        return ImGui_ImplWin32_WndProcHandler(window, message, wParam, lParam);
    };
    // The earlier hook is copied out first: a lambda that called the table's entry would call
    // itself.
    auto afterRender = hooks.afterRender;
    hooks.afterRender = [afterRender] {
        if (afterRender) afterRender();
        if (DockViewportHosts* hosts = EnsureHosts()) hosts->SplitFrame();
    };
    auto renderPlatformWindows = hooks.renderPlatformWindows;
    hooks.renderPlatformWindows = [renderPlatformWindows] {
        if (renderPlatformWindows) renderPlatformWindows();
        if (DockViewportHosts* hosts = EnsureHosts()) hosts->RenderHosts();
    };
}

// Does not create the hosts; null until a hook has made them and again after they are dropped.
DockViewportHosts* GetDockViewportHosts()
{
    return installedHosts;
}

void CloseDockViewportHosts()
{
    hostsClosed = true;
    DockViewportHosts* hosts = installedHosts;
    // The pointer is cleared and the flag raised before the delete, so messages sent by the dying
    // windows find no hosts and make none. Deleting null is harmless if none were ever made.
    installedHosts = nullptr;
    droppingHosts = true;
    delete hosts;
    droppingHosts = false;
}

void ResetDockViewportHosts()
{
    // Unlike the closing at exit, this lets the next hook call make a new set of hosts.
    hostsClosed = false;
    DockViewportHosts* hosts = installedHosts;
    installedHosts = nullptr;
    droppingHosts = true;
    delete hosts;
    droppingHosts = false;
}
