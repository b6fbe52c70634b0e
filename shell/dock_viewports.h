#pragma once
// Native windows for the dock layer's floating windows that leave the main window. Each is a
// window object of the program's class and window procedure; the one interface context draws
// them all, and after the frame is rendered each gets the draw lists of its own panes in a
// swap chain of its own on the main window's device.
//
// Host ids are window handles. Interface coordinates are the main window's client coordinates,
// extended past its edges; mouse messages of the other windows are converted into them.
#include <windows.h>

#include <d3d11.h>

#include <vector>

#include "shell/dock/dock.h"
#include "shell/tooltip_window.h"
#include "shell/window_swap_chain.h"

class AppWindow;

// The window creation call, replaceable so that a failing creation can be tested.
using HostWindowCreateFunction = HWND(WINAPI*)(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU,
                                               HINSTANCE, LPVOID);

class DockViewportHosts : public DockHostProvider {
public:
    explicit DockViewportHosts(AppWindow& main);
    ~DockViewportHosts() override;
    DockViewportHosts(const DockViewportHosts&) = delete;
    DockViewportHosts& operator=(const DockViewportHosts&) = delete;

    // A window object of the program's class over `rect`; 0 when the native window or its
    // swap chain cannot be made, which keeps the tab where it was.
    DockHostId CreateHost(const ImRect& rect) override;
    // The window goes once the frame is drawn (the call may come from its own messages).
    void DestroyHost(DockHostId host) override;

    // After ImGui::Render, before the main window draws: takes the other hosts' draw lists out
    // of the frame.
    void SplitFrame();
    // After the main window drew: moves each native window onto its floating window, draws it
    // and shows it; then destroys the hosts given up.
    void RenderHosts();
    // The back end's message handler with the hosts' own block in front of it.
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    AppWindow* FindHostWindow(HWND window) const;
    std::size_t HostCount() const;
    // The native windows of the hosts not given up, oldest first.
    std::vector<HWND> HostWindows() const;
    // The main window's client rectangle in interface coordinates.
    ImRect MainClientRect() const;
    // The window of a tooltip that leaves the window it is shown over.
    const TooltipWindow& Tooltip() const { return tooltip_; }

    static void SetCreateFunction(HostWindowCreateFunction function);  // null: CreateWindowExA

private:
    struct Host {
        HWND Window = nullptr;
        AppWindow* Object = nullptr;
        WindowSwapChain Chain;
        bool Gone = false;  // given up; destroyed after the frame
    };
    Host* Find(HWND window);
    const Host* Find(HWND window) const;
    void ReleaseSwapChain(Host& host);
    void Destroy(Host& host);
    void DestroyGoneHosts();
    ImRect InterfaceRectOf(HWND window) const;

    AppWindow& main_;
    TooltipWindow tooltip_;
    // Where the main window's client area stood at its last move, in screen pixels.
    POINT mainOrigin_ = {0, 0};
    std::vector<Host> hosts_;
    std::vector<DockHostDrawData> frame_;
};

// Gives a newly made host window to the newest pane without one; the first pane is never taken.
void AttachNewHostWindow(HWND window);

// Installs the hosts into the dock hooks: the message handler, the split after Render and the
// drawing of the other hosts. The hosts are made on first use, once the main window, its device
// and a dock context exist; the main window's handle becomes the main host. Hooks already set
// are still called. Installed once; later calls do nothing.
void InstallDockViewportHooks();
// The installed hosts; null before their first use.
DockViewportHosts* GetDockViewportHosts();
// At exit, before the main window goes: destroys every torn-off window (the main loop no longer
// answers them) and makes none again.
void CloseDockViewportHosts();
// Tests: drops the installed hosts; they are made again on next use.
void ResetDockViewportHosts();
