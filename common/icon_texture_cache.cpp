/*
 * Keeps one texture reference per key and loads a texture on the first request for it. Both
 * request methods end in the same lookup, which tries the cache, then the image pack, then the
 * file. Returned pointers are borrowed: no reference is added for the caller, so they rely on the
 * cache until it is cleared.
 */
#include "common/icon_texture_cache.h"

#include <d3d11.h>

#include "common/texture_upload.h"

IconTextureCache::~IconTextureCache() { Clear(); }

void IconTextureCache::Clear() {
    for (auto& entry : textures_)
        if (entry.second) entry.second->Release();
    textures_.clear();
}

ID3D11ShaderResourceView* IconTextureCache::Get(unsigned int key, const std::string& name,
                                                const BinaryStringMap* imagePack, ID3D11Device* device) {
    if (imagePack == nullptr) return GetWithLookup(key, name, ImagePackLookup(), device);
    // The lambda returns a pointer into the pack's own map, so the text is not copied.
    return GetWithLookup(key, name, [imagePack](const std::string& wanted) -> const std::string* {
        auto found = imagePack->map.find(wanted);
        return found == imagePack->map.end() ? nullptr : &found->second;
    }, device);
}

ID3D11ShaderResourceView* IconTextureCache::GetWithLookup(unsigned int key, const std::string& name,
                                                          const ImagePackLookup& lookup, ID3D11Device* device) {
    auto found = textures_.find(key);
    if (found != textures_.end() && found->second) return found->second;
    if (name == ".png") return nullptr;

    ID3D11ShaderResourceView* texture = nullptr;
    int width = 0, height = 0;
    const std::string* packed = lookup ? lookup(name) : nullptr;
    // A pack entry settles the source: if it fails to load, the file is not tried.
    if (packed != nullptr)
        LoadTexture(nullptr, *packed, &texture, &width, &height, device);
    else
        LoadTexture(name.c_str(), std::string(), &texture, &width, &height, device);
    // Only a missing or null entry gets this far, so the assignment never drops a texture that
    // still needs releasing.
    textures_[key] = texture;
    return texture;
}
