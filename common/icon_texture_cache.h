#pragma once
#include <functional>
#include <string>
#include <unordered_map>

#include "common/string_map.h"

struct ID3D11Device;
struct ID3D11ShaderResourceView;

// A window's icon textures, keyed by the UI identifier the window computes for the icon's name,
// so the same name in another window (another identifier) is loaded for that window again.
// UI thread only; releases its textures when destroyed.
class IconTextureCache {
public:
    IconTextureCache() = default;
    ~IconTextureCache();
    IconTextureCache(const IconTextureCache&) = delete;
    IconTextureCache& operator=(const IconTextureCache&) = delete;

    // The cached texture of `key`, else one loaded from the image pack's entry for `name` (its
    // hexadecimal text) or, without one, from the file `name` (relative to the current folder).
    // Nothing for the name ".png" (an icon name left empty) or a failed load; a failed load is
    // tried again on the next request.
    ID3D11ShaderResourceView* Get(unsigned int key, const std::string& name,
                                  const BinaryStringMap* imagePack, ID3D11Device* device);

    // An image pack's entry for a name: its hexadecimal text, or null when it has none.
    using ImagePackLookup = std::function<const std::string*(const std::string& name)>;
    // As Get, with the pack reached through `lookup` (empty: no pack).
    ID3D11ShaderResourceView* GetWithLookup(unsigned int key, const std::string& name, const ImagePackLookup& lookup,
                                            ID3D11Device* device);

    void Clear();

private:
    std::unordered_map<unsigned int, ID3D11ShaderResourceView*> textures_;
};
