/*
 * Gives another native window its own Direct3D 11 output from an existing device. Making creates
 * the swap chain and then its target, resizing replaces the target, and releasing drops both. The
 * WindowSwapChain holds the references, so it must be empty when making one: old pointers would be
 * overwritten without a release.
 */
#include "shell/window_swap_chain.h"

#include "shell/com_release.h"

namespace {

bool MakeTarget(ID3D11Device* device, WindowSwapChain& chain)
{
    ID3D11Texture2D* buffer = nullptr;
    if (SUCCEEDED(chain.SwapChain->GetBuffer(0, IID_PPV_ARGS(&buffer))) && buffer != nullptr) {
        device->CreateRenderTargetView(buffer, nullptr, &chain.Target);
        // The view keeps its own reference to the texture; this one, if kept, would make a later
        // ResizeBuffers fail.
        buffer->Release();
    }
    return chain.Target != nullptr;
}

}  // namespace

bool MakeWindowSwapChain(ID3D11Device* device, HWND window, UINT width, UINT height, WindowSwapChain& chain)
{
    if (device == nullptr) return false;
    IDXGIDevice* dxgiDevice = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIFactory* factory = nullptr;
    bool made = false;
    // The swap chain has to come from the factory that created the device, reached here through
    // its adapter.
    if (SUCCEEDED(device->QueryInterface(IID_PPV_ARGS(&dxgiDevice))) && SUCCEEDED(dxgiDevice->GetAdapter(&adapter)) &&
        SUCCEEDED(adapter->GetParent(IID_PPV_ARGS(&factory)))) {
        DXGI_SWAP_CHAIN_DESC desc = {};
        desc.BufferDesc.Width = width;
        desc.BufferDesc.Height = height;
        desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 1;
        desc.OutputWindow = window;
        desc.Windowed = TRUE;
        desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        made = SUCCEEDED(factory->CreateSwapChain(device, &desc, &chain.SwapChain)) && chain.SwapChain != nullptr;
    }
    ReleaseCom(factory);
    ReleaseCom(adapter);
    ReleaseCom(dxgiDevice);
    if (!made) return false;
    chain.Width = width;
    chain.Height = height;
    return MakeTarget(device, chain);
}

bool ResizeWindowSwapChain(ID3D11Device* device, UINT width, UINT height, WindowSwapChain& chain)
{
    if (chain.SwapChain == nullptr) return false;
    // ResizeBuffers fails while a view still refers to the buffers, so the target goes first.
    ReleaseCom(chain.Target);
    chain.SwapChain->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0);
    chain.Width = width;
    chain.Height = height;
    return MakeTarget(device, chain);
}

void ReleaseWindowSwapChain(ID3D11DeviceContext* context, WindowSwapChain& chain)
{
    // With nothing held, the context is not flushed either.
    if (chain.SwapChain == nullptr && chain.Target == nullptr) return;
    ReleaseCom(chain.Target);
    ReleaseCom(chain.SwapChain);
    // The device lets go of the window's buffers before the window goes.
    if (context != nullptr) context->Flush();
}
