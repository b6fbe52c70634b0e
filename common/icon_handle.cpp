/*
 * Builds Windows icon handles from decoded RGBA pixels by laying out an icon resource in a
 * temporary buffer and passing it to the system. PNG resources are decoded first and then take the
 * same path. The program's own icon bypasses both steps and is loaded straight from the
 * executable.
 */
#include "common/icon_handle.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/image_load.h"
#include "common/image_types.h"

HICON CreateIconFromImage(const DecodedImage& image, bool transparent) {
    // The pixel loop reads the buffer without further checks, so it must hold four bytes for each
    // pixel; the 1024 limit also keeps the size products small.
    if (image.Empty() || image.width > 1024 || image.height > 1024 ||
        image.rgba.size() < std::size_t(image.width) * std::size_t(image.height) * 4)
        return nullptr;
    // An icon resource in memory: bitmap header (height counted twice), 32-bit colour rows
    // bottom-up, then the 1-bit mask rows (set = transparent) for systems that ignore alpha.
    const std::size_t width = std::size_t(image.width);
    const std::size_t height = std::size_t(image.height);
    // Mask rows are padded to whole 32-bit units: a width of 16 gives 4 bytes, a width of 33 gives
    // 8.
    const std::size_t maskStride = ((width + 31) / 32) * 4;
    // The vector starts zeroed, so the mask marks every pixel opaque until the loop sets bits.
    std::vector<unsigned char> resource(sizeof(BITMAPINFOHEADER) + width * height * 4 + maskStride * height);

    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = LONG(width);
    header.biHeight = LONG(height * 2);
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    std::memcpy(resource.data(), &header, sizeof header);

    unsigned char* colours = resource.data() + sizeof header;
    unsigned char* mask = colours + width * height * 4;
    for (std::size_t y = 0; y < height; ++y) {
        const unsigned char* in = image.rgba.data() + y * width * 4;
        unsigned char* out = colours + (height - 1 - y) * width * 4;
        unsigned char* maskRow = mask + (height - 1 - y) * maskStride;
        for (std::size_t x = 0; x < width; ++x, in += 4, out += 4) {
            const unsigned char alpha = transparent ? in[3] : 255;
            // The resource stores blue first, so red and blue change places.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = alpha;
            // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1 of the row.
            if (alpha == 0) maskRow[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
    }
    // TRUE asks for an icon rather than a cursor, and passing the image's own size avoids scaling.
    return CreateIconFromResourceEx(resource.data(), DWORD(resource.size()), TRUE, 0x00030000,
                                    int(width), int(height), LR_DEFAULTCOLOR);
}

HICON IconFromPngResource(int resourceId, HDC deviceContext, bool transparent) {
    DecodedImage image;
    if (!LoadImageResourceFrom(nullptr, resourceId, kImageTypePng, image)) return nullptr;
    return CreateIconFromImage(image, transparent);
}

HICON LoadProgramIcon(int iconResourceId) {
    return LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(iconResourceId));
}
