#pragma once

// Releases a COM object (a Direct3D or DXGI interface) and clears the pointer; null is left as
// it is.
template <typename T>
void ReleaseCom(T*& object)
{
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}
