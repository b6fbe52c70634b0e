// proxy.exe: a window titled "Corvo" drawing Dear ImGui frames with Direct3D 11 until closed.
#include <windows.h>

#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"
#include "shell/d3d_device.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND, UINT, WPARAM, LPARAM);

namespace {

D3DDevice g_d3d;
UINT g_resizeWidth = 0, g_resizeHeight = 0;

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (ImGui_ImplWin32_WndProcHandler(hwnd, msg, wParam, lParam)) return TRUE;
    switch (msg) {
    case WM_SIZE:
        // The swap chain is resized on the render loop, never inside the message.
        if (wParam != SIZE_MINIMIZED) {
            g_resizeWidth = LOWORD(lParam);
            g_resizeHeight = HIWORD(lParam);
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_CLASSDC;
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = "CorvoMainWindow";
    if (!RegisterClassExA(&wc)) return 1;

    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "Corvo", WS_OVERLAPPEDWINDOW, 100, 100, 1280, 720,
                                nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 1;
    if (!CreateD3DDevice(hwnd, g_d3d)) {
        ReleaseD3DDevice(g_d3d);
        MessageBoxA(hwnd, "Direct3D 11 could not be initialised.", "Corvo", MB_ICONERROR);
        DestroyWindow(hwnd);
        UnregisterClassA(wc.lpszClassName, instance);
        return 1;
    }
    ShowWindow(hwnd, showCommand);
    UpdateWindow(hwnd);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplWin32_Init(hwnd);
    ImGui_ImplDX11_Init(g_d3d.device, g_d3d.context);

    bool running = true;
    while (running) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            if (msg.message == WM_QUIT) running = false;
        }
        if (!running) break;
        if (g_resizeWidth != 0 && g_resizeHeight != 0) {
            ReleaseRenderTarget(g_d3d);
            g_d3d.swapChain->ResizeBuffers(0, g_resizeWidth, g_resizeHeight, DXGI_FORMAT_UNKNOWN, 0);
            g_resizeWidth = g_resizeHeight = 0;
            CreateRenderTarget(g_d3d);
        }

        ImGui_ImplDX11_NewFrame();
        ImGui_ImplWin32_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(40, 40), ImGuiCond_FirstUseEver);
        ImGui::Begin("Corvo");
        ImGui::Text("Corvo is running.");
        ImGui::Text("%.1f frames per second", ImGui::GetIO().Framerate);
        ImGui::End();
        ImGui::Render();

        const float clear[4] = {0.10f, 0.11f, 0.13f, 1.0f};
        g_d3d.context->OMSetRenderTargets(1, &g_d3d.renderTarget, nullptr);
        g_d3d.context->ClearRenderTargetView(g_d3d.renderTarget, clear);
        ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
        g_d3d.swapChain->Present(1, 0);
    }

    ImGui_ImplDX11_Shutdown();
    ImGui_ImplWin32_Shutdown();
    ImGui::DestroyContext();
    ReleaseD3DDevice(g_d3d);
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    UnregisterClassA(wc.lpszClassName, instance);
    return 0;
}
