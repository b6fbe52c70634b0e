/*
 * Uploads decoded RGBA images to Direct3D 11 and hands back shader resource views. Both loaders
 * first decode into a local image, from a chosen source or from a program resource, then pass it
 * to CreateTextureView, which makes the texture and its view. The caller owns the reference it
 * receives and must release it.
 */
#include "common/texture_upload.h"

#include <d3d11.h>

#include "common/image_load.h"

namespace {
// Narrower images are taken for placeholders of the resource table, not icons.
constexpr int kMinResourceWidth = 16;
}  // namespace

bool CreateTextureView(ID3D11Device* device, const DecodedImage& image, ID3D11ShaderResourceView** view) {
    // Direct3D reads height rows of width * 4 bytes through a bare pointer, so a pixel buffer
    // shorter than that is refused here.
    if (!device || !view || image.Empty() ||
        image.rgba.size() < std::size_t(image.width) * std::size_t(image.height) * 4)
        return false;
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = UINT(image.width);
    desc.Height = UINT(image.height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = 0;

    D3D11_SUBRESOURCE_DATA initial = {};
    initial.pSysMem = image.rgba.data();
    // Bytes from one row to the next, rows being packed without padding: 100 pixels give 400.
    initial.SysMemPitch = UINT(image.width) * 4;

    ID3D11Texture2D* texture = nullptr;
    if (FAILED(device->CreateTexture2D(&desc, &initial, &texture)) || !texture) return false;

    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc = {};
    viewDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    viewDesc.Texture2D.MostDetailedMip = 0;
    viewDesc.Texture2D.MipLevels = 1;
    ID3D11ShaderResourceView* created = nullptr;
    HRESULT result = device->CreateShaderResourceView(texture, &viewDesc, &created);
    // Released before the result is checked, so a failed view leaves no texture behind.
    texture->Release();  // the view keeps the texture alive
    if (FAILED(result) || !created) return false;
    *view = created;
    return true;
}

bool LoadTexture(const char* path, const std::string& hexText, ID3D11ShaderResourceView** outTexture,
                 int* outWidth, int* outHeight, ID3D11Device* device, const unsigned char* memory,
                 std::size_t memoryLength) {
    DecodedImage image;
    if (!DecodeTextureSource(path, hexText, memory, memoryLength, image)) return false;
    ID3D11ShaderResourceView* view = nullptr;
    if (!CreateTextureView(device, image, &view)) return false;
    // With no place to put the view it is released at once, and the call still reports the image's
    // size.
    if (outTexture) *outTexture = view;
    else view->Release();
    if (outWidth) *outWidth = image.width;
    if (outHeight) *outHeight = image.height;
    return true;
}

ID3D11ShaderResourceView* LoadResourceTexture(int resourceId, int typeId, ID3D11Device* device,
                                              const char* path) {
    DecodedImage image;
    // The width is looked at only after a successful load; 16 passes, 15 does not.
    if (!LoadImageResource(resourceId, typeId, path, image) || image.width < kMinResourceWidth)
        return nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    return CreateTextureView(device, image, &view) ? view : nullptr;
}
