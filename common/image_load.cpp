/*
 * Routes each image source to the right decoder: icons go to the icon reader, which picks a frame,
 * and other content goes to the general decoder. Files, module resources and in-memory texts all
 * end as a DecodedImage. One function goes the other way and turns an icon file into hexadecimal
 * PNG text.
 */
#include "common/image_load.h"

#include "common/icon_file.h"
#include "common/image_types.h"

namespace {
bool EndsWithIcoAnyCase(const std::string& path) {
    // A bare ".ico" with nothing before it does not count here.
    if (path.size() <= 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return tail == ".ico";
}
}  // namespace

bool LoadImageFile(const std::string& path, DecodedImage& image) {
    int type = kImageTypeUnknown;
    // The result can be ignored because a name without a dot leaves the type at unknown, which
    // leads to the general decoder.
    ImageTypeFromExtension(path, type);
    // The type lookup matches lower case only, so the second test is what catches names such as
    // "A.ICO".
    if (type != kImageTypeIco && !EndsWithIcoAnyCase(path)) return DecodeImageFile(path, image);
    return DecodeIconFile(path, image);
}

bool ReadModuleResource(HMODULE module, int resourceId, const char* typeName, std::string& bytes) {
    // Type ids without a resource name arrive here as an empty string and are refused.
    if (!typeName || !*typeName) return false;
    if (!module) module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(resourceId), typeName);
    if (!found) return false;
    HGLOBAL loaded = LoadResource(module, found);
    DWORD size = SizeofResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return false;
    // Resource memory belongs to the module and is not freed here; the caller gets a copy.
    bytes.assign(static_cast<const char*>(data), size);
    return true;
}

bool LoadImageResourceFrom(HMODULE module, int resourceId, int typeId, DecodedImage& image) {
    std::string bytes;
    if (!ReadModuleResource(module, resourceId, ImageTypeResourceName(typeId), bytes)) return false;
    if (typeId == kImageTypeIco) return DecodeIconBytes(bytes, image);
    return DecodeImageBytes(bytes, image);
}

bool LoadImageResource(int resourceId, int typeId, const char* path, DecodedImage& image) {
    // Only a null path selects the resource; an empty string still counts as a path.
    if (path) return LoadImageFile(path, image);
    return LoadImageResourceFrom(nullptr, resourceId, typeId, image);
}

std::string IconToPngHex(const std::string& path) {
    DecodedImage image;
    if (!DecodeIconFile(path, image) || image.Empty()) return std::string();
    const std::string png = EncodePng(image);
    return BytesToHex(reinterpret_cast<const unsigned char*>(png.data()), png.size());
}

bool DecodeTextureSource(const char* path, const std::string& hexText, const unsigned char* memory,
                         std::size_t memoryLength, DecodedImage& image) {
    // The first source present decides the result: if its bytes fail to decode, the later ones are
    // not tried.
    if (memory) return DecodeImageBytes(memory, memoryLength, image);
    if (!hexText.empty()) return DecodeImageBytes(HexToBytes(hexText), image);
    if (!path) return false;
    const std::string file = path;
    // This finds the first ".ico", so "a.ico.ico" (found at 1, and 1 + 4 is not 9) goes to the
    // general decoder.
    const std::size_t ico = file.find(".ico");
    if (ico != std::string::npos && ico + 4 == file.size()) {
        // Icons are recognised by their content, so an icon-named PNG still loads.
        return DecodeIconFile(file, image) || DecodeImageFile(file, image);
    }
    return DecodeImageFile(file, image);
}
