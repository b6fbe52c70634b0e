#include "shell/d3d_device.h"

#include <initializer_list>

bool CreateD3DDevice(HWND hwnd, D3DDevice& d3d) {
    DXGI_SWAP_CHAIN_DESC sd = {};
    sd.BufferCount = 2;
    sd.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    sd.BufferDesc.RefreshRate.Numerator = 60;
    sd.BufferDesc.RefreshRate.Denominator = 1;
    sd.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    sd.OutputWindow = hwnd;
    sd.SampleDesc.Count = 1;
    sd.Windowed = TRUE;
    sd.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;

    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    D3D_FEATURE_LEVEL obtained;
    HRESULT hr = E_FAIL;
    for (D3D_DRIVER_TYPE driver : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
        hr = D3D11CreateDeviceAndSwapChain(nullptr, driver, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &sd,
                                           &d3d.swapChain, &d3d.device, &obtained, &d3d.context);
        if (SUCCEEDED(hr)) break;
    }
    if (FAILED(hr)) return false;
    CreateRenderTarget(d3d);
    return d3d.renderTarget != nullptr;
}

void CreateRenderTarget(D3DDevice& d3d) {
    ID3D11Texture2D* backBuffer = nullptr;
    if (SUCCEEDED(d3d.swapChain->GetBuffer(0, IID_PPV_ARGS(&backBuffer))) && backBuffer) {
        d3d.device->CreateRenderTargetView(backBuffer, nullptr, &d3d.renderTarget);
        backBuffer->Release();
    }
}

void ReleaseRenderTarget(D3DDevice& d3d) {
    if (d3d.renderTarget) {
        d3d.renderTarget->Release();
        d3d.renderTarget = nullptr;
    }
}

void ReleaseD3DDevice(D3DDevice& d3d) {
    ReleaseRenderTarget(d3d);
    if (d3d.swapChain) { d3d.swapChain->Release(); d3d.swapChain = nullptr; }
    if (d3d.context) { d3d.context->Release(); d3d.context = nullptr; }
    if (d3d.device) { d3d.device->Release(); d3d.device = nullptr; }
}
