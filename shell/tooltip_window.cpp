/*
 * Gives the frontmost tooltip of a frame a layered pop-up window with its own swap chain when it
 * does not fit inside its host. While the tooltip is laid out, a TooltipSpace widens the main
 * viewport and SetTooltipWindowAlpha notes the opacity. Once the draw lists are split by host,
 * TakeFrame moves the tooltip's list from its host's draw data into data_, and Render then shows
 * or hides the window. Rectangles stay in interface coordinates until Render adds the main
 * window's client origin.
 */
#include "shell/tooltip_window.h"

#include <cmath>
#include <mutex>

#include "imgui_impl_dx11.h"
#include "shell/app_window.h"

namespace {

constexpr DWORD TooltipStyle = WS_POPUP;
// On top of every window, never activated, and the pointer goes through to what lies under it.
constexpr DWORD TooltipExStyle = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_TRANSPARENT;

// An opacity tagged with the frame it was set in, so a value from an earlier frame is ignored
// without a reset; -1 matches no frame.
struct NextAlpha {
    int frame = -1;
    float alpha = 1.0f;
};
NextAlpha nextAlpha;

LRESULT CALLBACK TooltipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // HTTRANSPARENT passes the pointer on only to windows of the same thread; for other windows
    // the layered and transparent styles together do it.
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_ERASEBKGND:
        return 1;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// Registers the class on the first call and returns its name, or null on failure. A failure lasts:
// call_once does not run the lambda again.
const char* TooltipClass()
{
    static std::once_flag once;
    static const char* const ClassName = "CorvoTooltipWindow";
    static bool registered = false;
    std::call_once(once, [] {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = TooltipProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512) /* IDC_ARROW */);
        wc.lpszClassName = ClassName;
        registered = RegisterClassExA(&wc) != 0;
    });
    return registered ? ClassName : nullptr;
}

// Takes `list` out of `data`; false when it is not there.
bool RemoveList(ImDrawData& data, const ImDrawList* list)
{
    for (int i = 0; i < data.CmdLists.Size; ++i) {
        if (data.CmdLists[i] != list) continue;
        // Erasing keeps the drawing order of the other lists. The totals must follow, because the
        // renderer sizes its vertex and index buffers from them.
        data.CmdLists.erase(data.CmdLists.Data + i);
        data.CmdListsCount = data.CmdLists.Size;
        data.TotalVtxCount -= list->VtxBuffer.Size;
        data.TotalIdxCount -= list->IdxBuffer.Size;
        return true;
    }
    return false;
}

ImGuiWindow* TopmostTooltip()
{
    ImGuiContext& g = *GImGui;
    // The library keeps windows in display order, back to front, so the first match from the end
    // is the topmost.
    for (int i = g.Windows.Size; i-- > 0;) {
        ImGuiWindow* window = g.Windows[i];
        if ((window->Flags & ImGuiWindowFlags_Tooltip) == 0 || (window->Flags & ImGuiWindowFlags_ChildWindow) != 0)
            continue;
        // A tooltip replaced later in the same frame is still Active; only Hidden tells it apart.
        if (window->Active && !window->Hidden) return window;
    }
    return nullptr;
}

}  // namespace

// Touching the edge still counts as inside: with a host ending at x = 800, a tooltip ending at 800
// stays and one ending at 801 leaves.
bool TooltipLeavesHost(const ImRect& tooltip, const ImRect& host)
{
    return !host.Contains(tooltip);
}

void SetTooltipWindowAlpha(float alpha)
{
    nextAlpha.frame = ImGui::GetFrameCount();
    // Clamped because the fade in ShowDelayedTooltip can fall below zero.
    nextAlpha.alpha = ImClamp(alpha, 0.0f, 1.0f);
}

// Replaces the viewport by its union with `rect`: a viewport of 800 x 600 at the origin and a
// rectangle reaching to (900, 640) give 900 x 640. The full-screen clip rectangle is widened too,
// since it is kept apart from the viewport. Nested spaces must end in reverse order, as each puts
// back what it found.
TooltipSpace::TooltipSpace(const ImRect& rect)
{
    ImGuiContext& g = *GImGui;
    ImGuiViewportP* viewport = g.Viewports[0];
    pos_ = viewport->Pos;
    size_ = viewport->Size;
    fullscreen_ = g.DrawListSharedData.ClipRectFullscreen;
    ImRect space(viewport->Pos, viewport->Pos + viewport->Size);
    space.Add(rect);
    viewport->Pos = space.Min;
    viewport->Size = space.GetSize();
    g.DrawListSharedData.ClipRectFullscreen = space.ToVec4();
}

TooltipSpace::~TooltipSpace()
{
    ImGuiContext& g = *GImGui;
    g.Viewports[0]->Pos = pos_;
    g.Viewports[0]->Size = size_;
    g.DrawListSharedData.ClipRectFullscreen = fullscreen_;
}

TooltipWindow::TooltipWindow(AppWindow& main) : main_(main) {}

TooltipWindow::~TooltipWindow()
{
    ReleaseWindowSwapChain(main_.DeviceContext, chain_);
    // The main window takes its owned windows with it when it is destroyed, so the handle may
    // already be dead here.
    if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
}

void TooltipWindow::TakeFrame(ImDrawData& mainData, const ImRect& mainRect, std::vector<DockHostDrawData>& hosts)
{
    // Starts from nothing taken, so every early return below makes Render hide the window.
    taken_ = false;
    data_.Clear();
    ImGuiWindow* tooltip = TopmostTooltip();
    if (tooltip == nullptr || tooltip->DrawList->CmdBuffer.Size == 0) return;
    ImDrawList* list = tooltip->DrawList;
    const ImRect rect = tooltip->Rect();
    ImDrawData* holder = nullptr;
    ImRect hostRect;
    if (mainData.CmdLists.contains(list)) {
        holder = &mainData;
        hostRect = mainRect;
    }
    for (DockHostDrawData& host : hosts) {
        if (holder == nullptr && host.DrawData.CmdLists.contains(list)) {
            holder = &host.DrawData;
            hostRect = host.Rect;
        }
    }
    if (holder == nullptr || !TooltipLeavesHost(rect, hostRect)) return;
    // Left in the host's data, the list would be drawn twice. data_ only borrows the pointer, so
    // Render has to run before the library starts its next frame.
    RemoveList(*holder, list);
    // Whole pixels: the window covers every pixel the tooltip touches.
    rect_ = ImRect(std::floor(rect.Min.x), std::floor(rect.Min.y), std::ceil(rect.Max.x), std::ceil(rect.Max.y));
    data_.Valid = true;
    data_.CmdLists.push_back(list);
    data_.CmdListsCount = data_.CmdLists.Size;
    data_.TotalVtxCount = list->VtxBuffer.Size;
    data_.TotalIdxCount = list->IdxBuffer.Size;
    // Puts the tooltip's corner at the window's corner: with rect_.Min at (790, 580), a vertex at
    // (795, 590) is drawn at (5, 10).
    data_.DisplayPos = rect_.Min;
    data_.DisplaySize = rect_.GetSize();
    data_.FramebufferScale = mainData.FramebufferScale;
    data_.OwnerViewport = mainData.OwnerViewport;
    alpha_ = nextAlpha.frame == ImGui::GetFrameCount() ? nextAlpha.alpha : 1.0f;
    taken_ = true;
}

void TooltipWindow::Render(POINT origin)
{
    ID3D11DeviceContext* context = main_.DeviceContext;
    if (!taken_ || context == nullptr) {
        if (window_ != nullptr && IsWindowVisible(window_)) ShowWindow(window_, SW_HIDE);
        shown_ = ImRect();
        return;
    }
    const int left = origin.x + static_cast<int>(rect_.Min.x);
    const int top = origin.y + static_cast<int>(rect_.Min.y);
    // At least one pixel each way, as a zero size would make the swap chain take its size from the
    // window.
    const UINT width = static_cast<UINT>(ImMax(1.0f, rect_.GetWidth()));
    const UINT height = static_cast<UINT>(ImMax(1.0f, rect_.GetHeight()));
    if (window_ == nullptr && !Make(left, top, width, height)) return;
    if (chain_.Width != width || chain_.Height != height) ResizeWindowSwapChain(main_.Device, width, height, chain_);
    if (chain_.Target == nullptr) return;
    // A layered window stays invisible until its attributes are set, so this comes before it is
    // shown. Adding 0.5 rounds to the nearest step: 0.8 gives 204.
    SetLayeredWindowAttributes(window_, 0, static_cast<BYTE>(alpha_ * 255.0f + 0.5f), LWA_ALPHA);
    SetWindowPos(window_, HWND_TOPMOST, left, top, static_cast<int>(width), static_cast<int>(height),
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    context->OMSetRenderTargets(1, &chain_.Target, nullptr);
    context->ClearRenderTargetView(chain_.Target, clear);
    ImGui_ImplDX11_RenderDrawData(&data_);
    // Interval 0 does not wait for the vertical blank, so this second window does not slow the
    // frame.
    chain_.SwapChain->Present(0, 0);
    shown_ = rect_;
}

bool TooltipWindow::Make(int left, int top, UINT width, UINT height)
{
    const char* className = TooltipClass();
    if (className == nullptr || main_.Device == nullptr) return false;
    // Owned by the main window: it goes with it and never gets a task-bar button.
    window_ = CreateWindowExA(TooltipExStyle, className, "", TooltipStyle, left, top, static_cast<int>(width),
                              static_cast<int>(height), main_.Hwnd, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window_ == nullptr) return false;
    // On failure window_ goes back to null, so the next Render with a tooltip tries again from the
    // start.
    if (!MakeWindowSwapChain(main_.Device, window_, width, height, chain_)) {
        ReleaseWindowSwapChain(main_.DeviceContext, chain_);
        DestroyWindow(window_);
        window_ = nullptr;
        return false;
    }
    return true;
}
