// Torn-off panes in native windows of their own: the window each gets, its place over the
// floating window, its mouse input, its hit test while dragged, its closing and its refusal.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/dock_hooks.h"
#include "shell/dock_viewports.h"
#include "shell/native_window.h"
#include "shell/pane_placement.h"
#include "shell/pane_services.h"
#include "shell/shell_clock.h"
#include "shell/tab_pane.h"
#include "shell/tooltip_window.h"

namespace {

constexpr int kPaneCount = 3;

HWND WINAPI FailingCreate(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

HWND HandleOf(DockHostId host)
{
    return reinterpret_cast<HWND>(host);
}

// A main window 800 by 600 with its device, the interface with both back ends, a dock context
// and three panes in one dock space; frames run as the program's do, input is injected.
class ViewportFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetPaneList().Clear();
        InstallDockViewportHooks();
        // Each test's main window is the program's main window.
        ResetAppForTests();
        main_ = new AppWindow(&settings_, true);
        RECT rect = {40, 40, 840, 640};
        main_->CreateNativeWindow(rect, "dock test");
        ASSERT_NE(main_->Hwnd, nullptr);
        ShowWindow(main_->Hwnd, SW_SHOW);
        if (!main_->CreateDeviceD3D(main_->Hwnd)) GTEST_SKIP() << "no Direct3D 11 device here";
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetStyle().WindowPadding = ImVec2(0.0f, 0.0f);
        ImGui_ImplWin32_Init(main_->Hwnd);
        ImGui_ImplDX11_Init(main_->Device, main_->DeviceContext);
        imgui_ = true;
        dock_ = Dock::CreateContext();
        Dock::SetCurrentContext(dock_);
        Dock::SetTabUiState(&ui_);
        for (int i = 0; i < kPaneCount; ++i) GetPaneList().Add().HostWindow = i < 2 ? main_->Hwnd : nullptr;
        shown_.assign(kPaneCount, true);
        Frame(2);
        hosts_ = GetDockViewportHosts();
        ASSERT_NE(hosts_, nullptr);
    }

    void TearDown() override
    {
        DockViewportHosts::SetCreateFunction(nullptr);
        ResetDockViewportHosts();
        if (dock_ != nullptr) Dock::DestroyContext(dock_);
        if (imgui_) {
            ImGui_ImplDX11_Shutdown();
            ImGui_ImplWin32_Shutdown();
            ImGui::DestroyContext();
        }
        if (main_ != nullptr) {
            main_->CleanupDeviceD3D();
            if (main_->Hwnd != nullptr) DestroyWindow(main_->Hwnd);
            delete main_;
        }
        ResetAppForTests();
        GetPaneList().Clear();
    }

    ImGuiID Space() const { return ImHashStr("DockSpace-main"); }

    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) OneFrame();
    }

    void OneFrame()
    {
        ImGui_ImplDX11_NewFrame();
        ImGui_ImplWin32_NewFrame();
        // After the back end, which may report the real cursor.
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(mouse_.x, mouse_.y);
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, down_);
        ImGui::NewFrame();
        RECT client;
        GetClientRect(main_->Hwnd, &client);
        Dock::SetMainHost(reinterpret_cast<DockHostId>(main_->Hwnd),
                          ImRect(0.0f, 0.0f, static_cast<float>(client.right), static_cast<float>(client.bottom)));
        Dock::NewFrame();
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->WorkPos);
        ImGui::SetNextWindowSize(viewport->WorkSize);
        ImGui::Begin("DockSpaceForm", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                         ImGuiWindowFlags_NoBackground);
        Dock::DockSpace(Space());
        for (int pane = 0; pane < kPaneCount; ++pane) {
            if (!shown_[static_cast<size_t>(pane)]) continue;
            if (Dock::GetPaneNode(pane) == nullptr) Dock::SetNextPaneDock(Space(), ImGuiCond_Once);
            const std::string name = "Tab " + std::to_string(pane) + "###pane" + std::to_string(pane);
            bool open = true;
            if (Dock::BeginPaneWindow(pane, name.c_str(), &open)) {
                ImGui::TextUnformatted("contents");
                if (inside_) inside_(pane);
            }
            Dock::EndPaneWindow();
            if (!open) shown_[static_cast<size_t>(pane)] = false;
        }
        ImGui::End();
        Dock::EndFrame();
        ImGui::Render();
        DockHooks& hooks = GetDockHooks();
        if (hooks.afterRender) hooks.afterRender();
        const float clear[4] = {0.1f, 0.1f, 0.1f, 1.0f};
        main_->DeviceContext->OMSetRenderTargets(1, &main_->RenderTargetView, nullptr);
        main_->DeviceContext->ClearRenderTargetView(main_->RenderTargetView, clear);
        ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
        if (hooks.renderPlatformWindows) hooks.renderPlatformWindows();
        main_->SwapChain->Present(0, 0);
    }

    // Presses at `from`, moves to `to` in steps and releases there.
    void Drag(ImVec2 from, ImVec2 to)
    {
        mouse_ = from;
        Frame();
        down_ = true;
        Frame();
        for (int i = 1; i <= 6; ++i) {
            mouse_ = from + (to - from) * (static_cast<float>(i) / 6.0f);
            Frame();
        }
        down_ = false;
        Frame(2);
    }

    // Pane 2's tab out to the right of the main window.
    HWND TearOffThird()
    {
        Drag(Dock::GetTabRect(2).GetCenter(), ImVec2(1100.0f, 200.0f));
        return HandleOf(Dock::GetPaneHost(2));
    }

    POINT MainOrigin() const
    {
        POINT origin = {0, 0};
        ClientToScreen(main_->Hwnd, &origin);
        return origin;
    }

    AppSettings settings_;
    AppWindow* main_ = nullptr;
    bool imgui_ = false;
    DockContext* dock_ = nullptr;
    DockViewportHosts* hosts_ = nullptr;
    TabUiState ui_;
    std::vector<bool> shown_;
    std::function<void(int)> inside_;  // called inside each visible pane
    ImVec2 mouse_{-1000.0f, -1000.0f};
    bool down_ = false;
};

TEST_F(ViewportFixture, ATornOffPaneGetsAProgramWindowOverIt)
{
    HWND host = TearOffThird();
    ASSERT_EQ(Dock::GetLastDrop().Kind, DockDropKind::TearOff);
    ASSERT_NE(host, main_->Hwnd);
    ASSERT_TRUE(IsWindow(host));
    EXPECT_EQ(hosts_->HostCount(), 1u);

    char className[64] = {};
    GetClassNameA(host, className, sizeof(className));
    EXPECT_STREQ(className, GetAppWindowClass());
    EXPECT_EQ(GetWindowLongPtrA(host, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&AppWndProc));
    EXPECT_TRUE(GetWindowLongA(host, GWL_STYLE) & WS_POPUP);
    EXPECT_FALSE(GetWindowLongA(host, GWL_STYLE) & WS_CAPTION);
    EXPECT_EQ(GetAppWindowFromHandle(host), hosts_->FindHostWindow(host));
    EXPECT_NE(GetAppWindowFromHandle(host), main_);
    EXPECT_EQ(GetPropA(host, "IMGUI_CONTEXT"), static_cast<HANDLE>(ImGui::GetCurrentContext()));
    EXPECT_TRUE(IsWindowVisible(host));
    // The newest pane without a host window took it; the others keep theirs.
    EXPECT_EQ(GetPaneList()[2].HostWindow, host);
    EXPECT_EQ(GetPaneList()[1].HostWindow, main_->Hwnd);

    // The native window covers the floating window, in screen coordinates.
    const ImRect rect = Dock::GetPaneNode(2)->Rect();
    const POINT origin = MainOrigin();
    RECT placed;
    GetWindowRect(host, &placed);
    EXPECT_EQ(placed.left, origin.x + static_cast<LONG>(rect.Min.x));
    EXPECT_EQ(placed.top, origin.y + static_cast<LONG>(rect.Min.y));
    EXPECT_EQ(placed.right - placed.left, static_cast<LONG>(rect.GetWidth()));
    EXPECT_EQ(placed.bottom - placed.top, static_cast<LONG>(rect.GetHeight()));

    // Moved by the system, the window takes its floating window along.
    SetWindowPos(host, nullptr, placed.left + 30, placed.top + 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(Dock::GetPaneNode(2)->Pos.x, rect.Min.x + 30.0f);
    EXPECT_EQ(Dock::GetPaneNode(2)->Pos.y, rect.Min.y + 20.0f);
    Frame();
    GetWindowRect(host, &placed);
    EXPECT_EQ(placed.left, origin.x + static_cast<LONG>(rect.Min.x) + 30);
}

TEST_F(ViewportFixture, MouseMessagesOfAHostArriveInMainWindowCoordinates)
{
    HWND host = TearOffThird();
    ASSERT_TRUE(IsWindow(host));
    const ImRect rect = Dock::GetHostRect(reinterpret_cast<DockHostId>(host));
    ImGuiContext& g = *GImGui;
    g.InputEventsQueue.resize(0);
    SendMessageA(host, WM_MOUSEMOVE, 0, MAKELPARAM(10, 20));
    ASSERT_FALSE(g.InputEventsQueue.empty());
    const ImGuiInputEvent& moved = g.InputEventsQueue.back();
    ASSERT_EQ(moved.Type, ImGuiInputEventType_MousePos);
    EXPECT_EQ(moved.MousePos.PosX, rect.Min.x + 10.0f);
    EXPECT_EQ(moved.MousePos.PosY, rect.Min.y + 20.0f);
    // Left of and above the main window the coordinates go negative and stay exact.
    SetWindowPos(host, nullptr, MainOrigin().x - 300, MainOrigin().y - 100, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageA(host, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    SendMessageA(host, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 6));
    const ImGuiInputEvent& negative = g.InputEventsQueue.back();
    ASSERT_EQ(negative.Type, ImGuiInputEventType_MousePos);
    EXPECT_EQ(negative.MousePos.PosX, -295.0f);
    EXPECT_EQ(negative.MousePos.PosY, -94.0f);
    SendMessageA(host, WM_LBUTTONUP, 0, MAKELPARAM(5, 6));
    g.InputEventsQueue.resize(0);
}

TEST_F(ViewportFixture, AHostDraggedByItsTabLetsThePointerThrough)
{
    HWND host = TearOffThird();
    ASSERT_TRUE(IsWindow(host));
    const POINT origin = MainOrigin();
    const ImVec2 tab = Dock::GetTabRect(2).GetCenter();
    const LPARAM overTab = MAKELPARAM(origin.x + static_cast<int>(tab.x), origin.y + static_cast<int>(tab.y));
    EXPECT_NE(SendMessageA(host, WM_NCHITTEST, 0, overTab), HTTRANSPARENT);
    RECT before;
    GetWindowRect(host, &before);

    mouse_ = tab;
    Frame();
    down_ = true;
    Frame();
    mouse_ = tab + ImVec2(40.0f, 30.0f);
    Frame(2);
    ASSERT_TRUE(Dock::IsTabDragActive());
    EXPECT_EQ(SendMessageA(host, WM_NCHITTEST, 0, overTab), HTTRANSPARENT);
    RECT during;
    GetWindowRect(host, &during);
    EXPECT_EQ(during.left, before.left + 40) << "the native window follows the pointer";
    EXPECT_EQ(during.top, before.top + 30);

    // Dropped onto the main window's strip, the pane docks there and its window goes.
    mouse_ = ImVec2(60.0f, 17.0f);
    Frame();
    down_ = false;
    Frame(2);
    EXPECT_EQ(Dock::GetLastDrop().Kind, DockDropKind::Move);
    EXPECT_EQ(Dock::GetPaneHost(2), reinterpret_cast<DockHostId>(main_->Hwnd));
    EXPECT_FALSE(IsWindow(host));
    EXPECT_EQ(hosts_->HostCount(), 0u);
}

TEST_F(ViewportFixture, DestroyingAHostHandsTheMouseCaptureToTheMainWindow)
{
    HWND host = TearOffThird();
    ASSERT_TRUE(IsWindow(host));
    SetCapture(host);
    ASSERT_EQ(GetCapture(), host);
    shown_[2] = false;
    Dock::UndockPane(2);  // its floating window empties and gives its host up
    Frame();
    EXPECT_FALSE(IsWindow(host));
    EXPECT_EQ(GetCapture(), main_->Hwnd);
    ReleaseCapture();
}

TEST_F(ViewportFixture, ClosingAHostThroughTheSystemClosesItsPane)
{
    HWND host = TearOffThird();
    ASSERT_TRUE(IsWindow(host));
    SendMessageA(host, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(host)) << "the window procedure destroys it";
    Frame();
    EXPECT_FALSE(shown_[2]) << "its pane was asked to close";
    EXPECT_TRUE(shown_[0] && shown_[1]);
    EXPECT_EQ(hosts_->HostCount(), 0u);
    Frame();
}

// A host is made and sized from inside the dock layer (a closed window's other panes get a new
// one at once): its size messages must not run a frame of their own in the middle of that.
TEST_F(ViewportFixture, MakingAndSizingAHostRunsNoFrame)
{
    const int frames = ImGui::GetFrameCount();
    const DockHostId id = hosts_->CreateHost(ImRect(900.0f, 100.0f, 1200.0f, 400.0f));
    ASSERT_NE(id, 0u);
    HWND host = HandleOf(id);
    SetWindowPos(host, nullptr, 300, 300, 420, 380, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(ImGui::GetFrameCount(), frames);
    // The main window's own resize still draws at once.
    SetWindowPos(main_->Hwnd, nullptr, 0, 0, 820, 610, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(ImGui::GetFrameCount(), frames + 1);
    hosts_->DestroyHost(id);
    Frame();
    EXPECT_FALSE(IsWindow(host));
}

TEST_F(ViewportFixture, AWindowThatCannotBeMadeKeepsThePaneDocked)
{
    DockViewportHosts::SetCreateFunction(&FailingCreate);
    TearOffThird();
    EXPECT_EQ(Dock::GetLastDrop().Kind, DockDropKind::TearOffRefused);
    EXPECT_EQ(Dock::GetPaneNode(2), Dock::FindNode(Space()));
    EXPECT_EQ(Dock::FindNode(Space())->Tabs, (std::vector<DockPaneId>{0, 1, 2}));
    EXPECT_EQ(hosts_->HostCount(), 0u);
    EXPECT_EQ(GetPaneList()[2].HostWindow, nullptr);
    Frame(2);  // and the program runs on
    EXPECT_TRUE(IsWindow(main_->Hwnd));
    // Once windows can be made again, the same drag tears the pane off.
    DockViewportHosts::SetCreateFunction(nullptr);
    EXPECT_TRUE(IsWindow(TearOffThird()));
}

// The colour of a screen pixel as the display shows it; CLR_INVALID when it cannot be read.
COLORREF ScreenPixel(POINT at)
{
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, at.x, at.y);
    ReleaseDC(nullptr, screen);
    return colour;
}

TEST_F(ViewportFixture, EachHostAnswersHitTestsWithItsOwnSwitches)
{
    HWND host = TearOffThird();
    ASSERT_TRUE(IsWindow(host));
    AppWindow* object = hosts_->FindHostWindow(host);
    ASSERT_NE(object, nullptr);
    RECT mainRect, hostRect;
    GetWindowRect(main_->Hwnd, &mainRect);
    GetWindowRect(host, &hostRect);
    const int hostMiddle = (hostRect.top + hostRect.bottom) / 2, mainMiddle = (mainRect.top + mainRect.bottom) / 2;
    // F9 and F8 pressed in the torn-off window switch that window only.
    SendMessageA(host, WM_KEYDOWN, VK_F9, 0);
    SendMessageA(host, WM_KEYDOWN, VK_F8, 0);
    EXPECT_EQ(object->Resizable, 0);
    EXPECT_EQ(object->Draggable, 0);
    EXPECT_EQ(main_->Resizable, 1);
    EXPECT_EQ(HitTestBorderless(*main_, host, hostRect.left, hostMiddle), HTCLIENT);
    EXPECT_EQ(HitTestBorderless(*main_, main_->Hwnd, mainRect.left, mainMiddle), HTLEFT);
    SendMessageA(host, WM_KEYDOWN, VK_F8, 0);
    EXPECT_EQ(HitTestBorderless(*main_, host, hostRect.left, hostMiddle), HTCAPTION);
    SendMessageA(host, WM_KEYDOWN, VK_F9, 0);
    EXPECT_EQ(HitTestBorderless(*main_, host, hostRect.left, hostMiddle), HTLEFT);
    EXPECT_EQ(HitTestBorderless(*main_, host, hostRect.right - 1, hostRect.bottom - 1), HTBOTTOMRIGHT);
}

TEST_F(ViewportFixture, TornOffWindowMaximisesAndRestoresWhileTheMainWindowMoves)
{
    HWND host = TearOffThird();
    ASSERT_TRUE(IsWindow(host));
    for (int i = 0; i < kPaneCount; ++i) GetPaneList()[static_cast<size_t>(i)].Window = Dock::GetPaneWindow(i);
    TabPane& torn = GetPaneList()[2];
    TabPane& docked = GetPaneList()[0];
    RECT work = {}, before = {}, now = {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(host, &before);
    // The frames here are the test's: none may run inside a window move.
    auto toggle = [&] {
        main_->Rendering = 1;
        SyncPaneWindow(&torn, false);
        main_->Rendering = 0;
        Frame(2);
        GetWindowRect(host, &now);
    };
    toggle();
    EXPECT_EQ(now.left, work.left);
    EXPECT_EQ(now.top, work.top);
    EXPECT_EQ(now.right, work.right);
    EXPECT_EQ(now.bottom, work.bottom);

    // The main window moves under it: the torn-off window stays where it is on the screen.
    RECT mainBefore;
    GetWindowRect(main_->Hwnd, &mainBefore);
    main_->Rendering = 1;
    SetWindowPos(main_->Hwnd, nullptr, mainBefore.left + 70, mainBefore.top + 30, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    main_->Rendering = 0;
    Frame(2);
    GetWindowRect(host, &now);
    EXPECT_EQ(now.left, work.left);
    EXPECT_EQ(now.top, work.top);

    toggle();
    EXPECT_EQ(now.left, before.left);
    EXPECT_EQ(now.top, before.top);
    EXPECT_EQ(now.right - now.left, before.right - before.left);
    EXPECT_EQ(now.bottom - now.top, before.bottom - before.top);

    // The main window maximised and restored; the torn-off one keeps its place all along.
    main_->Rendering = 1;
    SyncPaneWindow(&docked, false);
    main_->Rendering = 0;
    Frame(2);
    RECT mainNow;
    GetWindowRect(main_->Hwnd, &mainNow);
    EXPECT_EQ(mainNow.right - mainNow.left, work.right - work.left);
    GetWindowRect(host, &now);
    EXPECT_EQ(now.left, before.left);
    main_->Rendering = 1;
    SyncPaneWindow(&docked, false);
    main_->Rendering = 0;
    Frame(2);
    GetWindowRect(main_->Hwnd, &mainNow);
    EXPECT_EQ(mainNow.left, mainBefore.left + 70);
    EXPECT_EQ(mainNow.right - mainNow.left, mainBefore.right - mainBefore.left);
}

// What a torn-off pane draws over its neighbours and the ghost of a tab dragged out of the main
// window show on the screen, in the torn-off window.
TEST_F(ViewportFixture, ForegroundDrawingShowsInTheTornOffWindow)
{
    HWND host = TearOffThird();
    ASSERT_TRUE(IsWindow(host));
    ImGui::GetStyle().Colors[ImGuiCol_Separator] = ImVec4(1.0f, 0.0f, 1.0f, 1.0f);
    ImGui::GetStyle().Colors[ImGuiCol_SeparatorHovered] = ImVec4(1.0f, 0.0f, 1.0f, 1.0f);
    ImGui::GetStyle().Colors[ImGuiCol_TabHovered] = ImVec4(0.0f, 1.0f, 1.0f, 1.0f);
    std::int32_t size = 200;
    inside_ = [&](int pane) {
        if (pane != 2) return;
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const ImRect bar(window->Pos + ImVec2(100.0f, 120.0f), window->Pos + ImVec2(300.0f, 140.0f));
        main_->PaneSplitter("##split", bar, 0, size);
    };
    Frame(3);
    Sleep(200);
    RECT hostRect;
    GetWindowRect(host, &hostRect);
    const COLORREF splitter = ScreenPixel(POINT{hostRect.left + 200, hostRect.top + 130});
    if (splitter == CLR_INVALID) GTEST_SKIP() << "the screen cannot be read here";
    EXPECT_EQ(splitter, RGB(255, 0, 255)) << std::hex << splitter;
    inside_ = nullptr;

    // Tab 0 dragged over the torn-off window's contents: its ghost is drawn there.
    const ImVec2 from = Dock::GetTabRect(0).GetCenter();
    const ImRect hostArea = Dock::GetHostRect(reinterpret_cast<DockHostId>(host));
    const ImVec2 to = hostArea.Min + ImVec2(150.0f, 200.0f);  // on the screen, below its strip
    mouse_ = from;
    Frame();
    down_ = true;
    Frame();
    for (int i = 1; i <= 6; ++i) {
        mouse_ = from + (to - from) * (static_cast<float>(i) / 6.0f);
        Frame();
    }
    Frame(2);
    Sleep(200);
    ASSERT_TRUE(Dock::IsTabDragActive());
    ASSERT_EQ(Dock::GetTabDrag().TargetNode, 0u);
    // The ghost tab's shape around the pointer, left of its label.
    const ImVec2 tabPos = to - Dock::GetTabDrag().TabGrab;
    const POINT origin = MainOrigin();
    int ghostPixels = 0;
    for (int dx = 4; dx <= 16; dx += 4) {
        const POINT at = {origin.x + static_cast<LONG>(tabPos.x) + dx, origin.y + static_cast<LONG>(tabPos.y) + 25};
        ghostPixels += ScreenPixel(at) == RGB(0, 255, 255) ? 1 : 0;
    }
    EXPECT_GT(ghostPixels, 0);
    down_ = false;
    Frame(3);
}

TEST(AttachNewHostWindow, TheNewestPaneWithoutHostTakesTheWindowButNeverTheFirst)
{
    GetPaneList().Clear();
    HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
    GetPaneList().Add();
    AttachNewHostWindow(window);
    EXPECT_EQ(GetPaneList()[0].HostWindow, nullptr) << "one pane: nobody takes it";
    GetPaneList().Add();
    GetPaneList().Add().HostWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x99));
    AttachNewHostWindow(window);
    EXPECT_EQ(GetPaneList()[1].HostWindow, window);
    EXPECT_EQ(GetPaneList()[0].HostWindow, nullptr);

    // A released pane keeps its record for the workers that hold it, but is never shown again.
    HWND another = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5678));
    TabPane& released = GetPaneList().Add();
    released.Released = true;
    released.Open = false;
    GetPaneList().Add().HostWindow = window;
    GetPaneList()[1].HostWindow = nullptr;
    AttachNewHostWindow(another);
    EXPECT_EQ(GetPaneList()[3].HostWindow, nullptr);
    EXPECT_EQ(GetPaneList()[1].HostWindow, another);
    GetPaneList().Clear();
}

std::uint32_t tooltipNow = 0;
std::uint32_t TooltipClock()
{
    return tooltipNow;
}

// A tooltip of a status bar item at the main window's bottom edge, or of one at its right edge,
// lies partly outside the window: it is shown whole on top, in a window of its own; one inside
// the window is drawn there.
TEST_F(ViewportFixture, ATooltipLeavingTheWindowIsShownWholeInItsOwnWindow)
{
    SetShellClock(&TooltipClock);
    ImGui::GetStyle().Colors[ImGuiCol_PopupBg] = ImVec4(1.0f, 0.0f, 1.0f, 1.0f);
    inside_ = [&](int pane) {
        if (pane == 0) main_->ShowDelayedTooltip("a tooltip of an item by the edge", false, 77, nullptr);
    };
    struct Case {
        ImVec2 pointer;  // main window client coordinates
        bool ownWindow;
    };
    const Case cases[] = {{ImVec2(300.0f, 590.0f), true}, {ImVec2(780.0f, 300.0f), true}, {ImVec2(300.0f, 300.0f), false}};
    for (const Case& c : cases) {
        mouse_ = c.pointer;
        for (int i = 0; i < 4; ++i) {
            tooltipNow += 150;
            Frame();
        }
        const TooltipWindow& tooltip = hosts_->Tooltip();
        const bool shown = tooltip.Window() != nullptr && IsWindowVisible(tooltip.Window());
        ASSERT_EQ(shown, c.ownWindow) << c.pointer.x << "," << c.pointer.y;
        if (!shown) continue;
        const ImRect rect = tooltip.Shown();
        EXPECT_TRUE(TooltipLeavesHost(rect, hosts_->MainClientRect()));
        EXPECT_GT(rect.GetWidth(), 100.0f);
        RECT window;
        GetWindowRect(tooltip.Window(), &window);
        const POINT origin = MainOrigin();
        EXPECT_EQ(window.left, origin.x + static_cast<LONG>(rect.Min.x));
        EXPECT_EQ(window.top, origin.y + static_cast<LONG>(rect.Min.y));
        EXPECT_EQ(window.right - window.left, static_cast<LONG>(rect.GetWidth()));
        EXPECT_EQ(window.bottom - window.top, static_cast<LONG>(rect.GetHeight()));
        EXPECT_TRUE(GetWindowLongA(tooltip.Window(), GWL_EXSTYLE) & WS_EX_TOPMOST);
        EXPECT_NE(GetForegroundWindow(), tooltip.Window());
        // Its right margin, outside the main window's client area, shows the tooltip's colour.
        Sleep(200);
        const COLORREF pixel = ScreenPixel(POINT{window.right - 2, window.bottom - 3});
        if (pixel == CLR_INVALID) continue;
        EXPECT_GT(GetRValue(pixel), 100) << std::hex << pixel;
        EXPECT_LT(GetGValue(pixel), 60) << std::hex << pixel;
        EXPECT_GT(GetBValue(pixel), 100) << std::hex << pixel;
    }
    inside_ = nullptr;
    SetShellClock(nullptr);
}

}  // namespace
