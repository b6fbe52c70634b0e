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
    auto found = textures_.find(key);
    if (found != textures_.end() && found->second) return found->second;
    if (name == ".png") return nullptr;

    ID3D11ShaderResourceView* texture = nullptr;
    int width = 0, height = 0;
    auto packed = imagePack ? imagePack->map.find(name) : std::unordered_map<std::string, std::string>::const_iterator();
    if (imagePack && packed != imagePack->map.end())
        LoadTexture(nullptr, packed->second, &texture, &width, &height, device);
    else
        LoadTexture(name.c_str(), std::string(), &texture, &width, &height, device);
    textures_[key] = texture;
    return texture;
}
