/*
 * Encodes RGBA pixels as PNG in memory, with stb_image_write passing its output to a callback that
 * appends to a string.
 */
#include "common/image_decode.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

namespace {
void AppendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
}
}  // namespace

std::string EncodePng(const DecodedImage& image) {
    // The encoder reads width * height * 4 bytes, so a shorter buffer is refused.
    if (image.Empty() || image.rgba.size() < std::size_t(image.width) * std::size_t(image.height) * 4)
        return std::string();
    std::string png;
    if (!stbi_write_png_to_func(AppendBytes, &png, image.width, image.height, 4, image.rgba.data(),
                                image.width * 4))
        return std::string();
    return png;
}
