#pragma once
// A swap chain of the main window's device for another native window (a torn-off pane's, a
// tooltip's), with the render target view over its buffer.
#include <windows.h>

#include <d3d11.h>

struct WindowSwapChain {
    IDXGISwapChain* SwapChain = nullptr;
    ID3D11RenderTargetView* Target = nullptr;
    UINT Width = 0, Height = 0;
};

// False, with nothing held, when the device cannot give `window` a swap chain and target.
bool MakeWindowSwapChain(ID3D11Device* device, HWND window, UINT width, UINT height, WindowSwapChain& chain);
// The buffers at a new size; the target follows. False when no target could be made.
bool ResizeWindowSwapChain(ID3D11Device* device, UINT width, UINT height, WindowSwapChain& chain);
// Lets go of the target and the swap chain; `context` (may be null) drops its hold on the buffers.
void ReleaseWindowSwapChain(ID3D11DeviceContext* context, WindowSwapChain& chain);
