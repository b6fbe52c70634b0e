#pragma once
// The device creation call, replaceable so that a failing device can be tested.
#include <d3d11.h>

using D3DCreateFunction = HRESULT(WINAPI*)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT,
                                           const D3D_FEATURE_LEVEL*, UINT, UINT, const DXGI_SWAP_CHAIN_DESC*,
                                           IDXGISwapChain**, ID3D11Device**, D3D_FEATURE_LEVEL*,
                                           ID3D11DeviceContext**);
// Null restores D3D11CreateDeviceAndSwapChain.
void SetD3DCreateFunction(D3DCreateFunction function);
