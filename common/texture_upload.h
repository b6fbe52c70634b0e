#pragma once
#include <cstddef>
#include <string>

#include "common/image_decode.h"

struct ID3D11Device;
struct ID3D11ShaderResourceView;

// Direct3D 11 textures for the UI: one mip level, RGBA 8-bit, shader resource only, filled once.
// The UI library takes the view's pointer as its texture id. UI thread only.

// A view of a new texture holding the pixels; false (nothing created) without a device or when
// Direct3D refuses.
bool CreateTextureView(ID3D11Device* device, const DecodedImage& image, ID3D11ShaderResourceView** view);

// Decodes the first source given (memory bytes, hexadecimal text, icon path, image path; see
// DecodeTextureSource) and uploads it. On success fills the three outputs and returns true;
// otherwise returns false and leaves them unchanged.
bool LoadTexture(const char* path, const std::string& hexText, ID3D11ShaderResourceView** outTexture,
                 int* outWidth, int* outHeight, ID3D11Device* device,
                 const unsigned char* memory = nullptr, std::size_t memoryLength = 0);

// The program resource (or the file at `path` when given) as a texture; nothing for a missing
// resource, a failed upload, or an image narrower than 16 pixels.
ID3D11ShaderResourceView* LoadResourceTexture(int resourceId, int typeId, ID3D11Device* device,
                                              const char* path = nullptr);

// What each window calls the texture operations through. Holds no state of its own.
class TextureLoader {
public:
    bool LoadTexture(const char* path, const std::string& hexText, ID3D11ShaderResourceView** outTexture,
                     int* outWidth, int* outHeight, ID3D11Device* device,
                     const unsigned char* memory = nullptr, std::size_t memoryLength = 0) const {
        return ::LoadTexture(path, hexText, outTexture, outWidth, outHeight, device, memory, memoryLength);
    }
    ID3D11ShaderResourceView* LoadResourceTexture(int resourceId, int typeId, ID3D11Device* device,
                                                  const char* path = nullptr) const {
        return ::LoadResourceTexture(resourceId, typeId, device, path);
    }
};
