/*
 * Decodes images with stb_image, from memory or from a file, and moves the pixels into a
 * DecodedImage that owns them.
 */
#include "common/image_decode.h"

#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"

namespace {
// Takes ownership of the decoder's buffer: copies it, then frees it. Null pixels mean decoding
// failed, and the caller's image is then left unchanged.
bool TakePixels(unsigned char* pixels, int width, int height, DecodedImage& image) {
    if (!pixels) return false;
    DecodedImage result;
    result.width = width;
    result.height = height;
    result.rgba.assign(pixels, pixels + std::size_t(width) * std::size_t(height) * 4);
    stbi_image_free(pixels);
    image = std::move(result);
    return true;
}
}  // namespace

bool DecodeImageBytes(const unsigned char* bytes, std::size_t length, DecodedImage& image) {
    // The decoder takes its length as an int, hence the upper limit.
    if (!bytes || length == 0 || length > 0x7FFFFFFF) return false;
    int width = 0, height = 0, channels = 0;
    // The final 4 forces RGBA output, whatever channel count the source has.
    unsigned char* pixels = stbi_load_from_memory(bytes, int(length), &width, &height, &channels, 4);
    return TakePixels(pixels, width, height, image);
}

bool DecodeImageBytes(const std::string& bytes, DecodedImage& image) {
    return DecodeImageBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), image);
}

bool DecodeImageFile(const std::string& path, DecodedImage& image) {
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    return TakePixels(pixels, width, height, image);
}
