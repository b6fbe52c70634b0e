/*
 * Creates the Direct3D 11 device, its immediate context and a two-buffer swap chain for a window,
 * then a render target view on the back buffer. Creation goes through a function pointer shared by
 * all windows, so an override has to be set before CreateDeviceD3D runs. Cleanup releases the view
 * first and the device last.
 */
#include "shell/d3d_device.h"

#include "shell/app_window.h"
#include "shell/com_release.h"

namespace {
D3DCreateFunction createOverride = nullptr;
}  // namespace

void SetD3DCreateFunction(D3DCreateFunction function)
{
    createOverride = function;
}

bool AppWindow::CreateDeviceD3D(HWND window)
{
    DXGI_SWAP_CHAIN_DESC desc = {};
    desc.BufferCount = 2;
    // Zero width and height make DXGI take the size from the window's client area.
    desc.BufferDesc.Width = 0;
    desc.BufferDesc.Height = 0;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BufferDesc.RefreshRate.Numerator = 60;
    desc.BufferDesc.RefreshRate.Denominator = 1;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.OutputWindow = window;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;

    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    D3D_FEATURE_LEVEL obtained;
    D3DCreateFunction create = createOverride != nullptr ? createOverride : D3D11CreateDeviceAndSwapChain;
    // The levels are tried in order, 11_0 before 10_0, and the count 2 must match the array.
    HRESULT result = create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &desc,
                            &SwapChain, &Device, &obtained, &DeviceContext);
    if (FAILED(result)) return false;
    CreateRenderTarget();
    // CreateRenderTarget returns nothing, so the view pointer tells whether it succeeded.
    return RenderTargetView != nullptr;
}

void AppWindow::CreateRenderTarget()
{
    if (SwapChain == nullptr || Device == nullptr) return;
    ID3D11Texture2D* buffer = nullptr;
    if (FAILED(SwapChain->GetBuffer(0, IID_PPV_ARGS(&buffer))) || buffer == nullptr) return;
    Device->CreateRenderTargetView(buffer, nullptr, &RenderTargetView);
    // The view holds its own reference to the buffer, so only the local one is dropped.
    buffer->Release();
}

void AppWindow::CleanupRenderTarget()
{
    ReleaseCom(RenderTargetView);
}

void AppWindow::CleanupDeviceD3D()
{
    CleanupRenderTarget();
    ReleaseCom(SwapChain);
    ReleaseCom(DeviceContext);
    ReleaseCom(Device);
}
