#pragma once
#include <windows.h>
#include <d3d11.h>

// The Direct3D 11 device, its immediate context and the window's swap chain.
struct D3DDevice {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    ID3D11RenderTargetView* renderTarget = nullptr;
};

// Tries a hardware device first, then the WARP software rasteriser.
bool CreateD3DDevice(HWND hwnd, D3DDevice& d3d);
void CreateRenderTarget(D3DDevice& d3d);
void ReleaseRenderTarget(D3DDevice& d3d);
void ReleaseD3DDevice(D3DDevice& d3d);
