/*
 * Decodes an icon or cursor file held in memory into one RGBA image. ParseIconDirectory checks the
 * header and lists the frames, ChooseIconFrame picks one by trial decoding, and DecodeIconFrame
 * sends its bytes to DecodeImageBytes for PNG or to DecodeBitmapFrame for a headerless bitmap.
 * Offsets from the file are checked against the bytes present before they are followed, and
 * outputs filled here are assigned only once parsing or bitmap decoding has succeeded.
 */
#include "common/icon_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

constexpr std::size_t kDirectoryHeader = 6;
constexpr std::size_t kDirectoryEntry = 16;
constexpr std::size_t kBitmapHeader = 40;
// Icons are at most 256 pixels wide; a larger bitmap frame is taken as damage.
constexpr std::int32_t kMaxBitmapSide = 1024;

// Values are put together byte by byte as little-endian, so the data needs no alignment.
std::uint16_t U16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t U32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

bool IsPng(const unsigned char* data, std::size_t size) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return size >= 8 && std::equal(signature, signature + 8, data);
}

// Decodes a bitmap header, an optional palette, bottom-up colour rows and an optional 1-bit mask,
// in that order. `at` walks over these parts, and `image` is written only at the end.
bool DecodeBitmapFrame(const unsigned char* data, std::size_t size, DecodedImage& image) {
    if (size < kBitmapHeader) return false;
    const std::uint32_t headerSize = U32(data);
    const std::int32_t width = std::int32_t(U32(data + 4));
    const std::int32_t doubledHeight = std::int32_t(U32(data + 8));
    const int bitCount = U16(data + 14);
    const std::uint32_t compression = U32(data + 16);
    const std::uint32_t clrUsed = U32(data + 32);
    if (headerSize < kBitmapHeader || headerSize > size) return false;
    if (width <= 0 || width > kMaxBitmapSide || doubledHeight <= 0 || doubledHeight > 2 * kMaxBitmapSide)
        return false;
    // Only uncompressed colour bits; 32-bit frames may name their (standard) channel masks.
    if (compression != 0 && !(compression == 3 && bitCount == 32)) return false;
    // The stored height counts the colour rows and the mask rows together: 64 means a 32-pixel
    // icon. A stored 1 would halve to 0, so it is used as it is.
    const std::int32_t height = doubledHeight / 2 > 0 ? doubledHeight / 2 : doubledHeight;

    std::size_t paletteEntries = 0;
    if (bitCount == 1 || bitCount == 4 || bitCount == 8) {
        // Zero in the header means the full palette, such as 16 entries for 4 bits. A larger count
        // than the depth can address is refused.
        paletteEntries = clrUsed ? clrUsed : (std::size_t(1) << bitCount);
        if (paletteEntries > (std::size_t(1) << bitCount)) return false;
    } else if (bitCount != 16 && bitCount != 24 && bitCount != 32) {
        return false;
    }
    // With a 40-byte header the three 4-byte channel masks follow it; a longer header is taken to
    // contain them.
    std::size_t at = headerSize + (compression == 3 && headerSize == kBitmapHeader ? 12 : 0);
    const unsigned char* palette = data + at;
    at += paletteEntries * 4;
    // Rows are padded to 4 bytes. At 17 pixels and 4 bits, 68 bits round up to 3 words, so 12
    // bytes; the mask row needs 1 word, so 4 bytes.
    const std::size_t colourStride = ((std::size_t(width) * bitCount + 31) / 32) * 4;
    const std::size_t maskStride = ((std::size_t(width) + 31) / 32) * 4;
    const std::size_t colourBytes = colourStride * std::size_t(height);
    // Covers the palette as well, since `at` is already past it. Testing `at` first keeps the
    // subtraction from wrapping.
    if (at > size || colourBytes > size - at) return false;
    const unsigned char* colours = data + at;
    at += colourBytes;
    // Some writers leave the mask out; their frames are opaque.
    const bool hasMask = at <= size && maskStride * std::size_t(height) <= size - at;
    const unsigned char* mask = data + at;

    DecodedImage result;
    result.width = width;
    result.height = height;
    // Stays 0 for 16, 24 and 32 bits, which ChooseIconFrame compares as a colour count.
    result.colorCount = int(paletteEntries);
    result.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    bool anyAlpha = false;
    for (std::int32_t y = 0; y < height; ++y) {
        const unsigned char* row = colours + colourStride * std::size_t(height - 1 - y);  // bottom-up
        unsigned char* out = result.rgba.data() + std::size_t(y) * std::size_t(width) * 4;
        for (std::int32_t x = 0; x < width; ++x, out += 4) {
            unsigned char r = 0, g = 0, b = 0, a = 255;
            if (paletteEntries) {
                std::size_t bit = std::size_t(x) * bitCount;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8
                // and takes row[1] shifted by 4, while x = 3 starts at bit 12 and takes the same
                // byte unshifted.
                unsigned value = (row[bit / 8] >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
                // An index beyond a shortened palette stays black instead of reading into the
                // colour rows.
                if (value < paletteEntries) {
                    b = palette[value * 4];
                    g = palette[value * 4 + 1];
                    r = palette[value * 4 + 2];
                }
            } else if (bitCount == 16) {
                unsigned value = U16(row + std::size_t(x) * 2);  // 5-5-5
                // Scales 0..31 to 0..255: 31 gives 255 and 16 gives 131.
                r = static_cast<unsigned char>(((value >> 10) & 31) * 255 / 31);
                g = static_cast<unsigned char>(((value >> 5) & 31) * 255 / 31);
                b = static_cast<unsigned char>((value & 31) * 255 / 31);
            } else {
                const unsigned char* p = row + std::size_t(x) * (bitCount / 8);
                b = p[0];
                g = p[1];
                r = p[2];
                if (bitCount == 32) {
                    a = p[3];
                    // Whether alpha counts is known only after the last pixel, which is why
                    // transparency is settled in a second pass.
                    anyAlpha = anyAlpha || a != 0;
                }
            }
            out[0] = r;
            out[1] = g;
            out[2] = b;
            out[3] = a;
        }
    }
    // A 32-bit frame whose alpha is all zero was written for the mask, like the older depths.
    const bool useMask = hasMask && !(bitCount == 32 && anyAlpha);
    for (std::int32_t y = 0; y < height; ++y) {
        const unsigned char* maskRow = mask + maskStride * std::size_t(height - 1 - y);
        unsigned char* out = result.rgba.data() + std::size_t(y) * std::size_t(width) * 4;
        for (std::int32_t x = 0; x < width; ++x, out += 4) {
            // Opacity comes first so that the mask, where there is one, can still clear the pixel
            // on the next line.
            if (bitCount == 32 && !anyAlpha) out[3] = 255;
            if (useMask && ((maskRow[x / 8] >> (7 - x % 8)) & 1)) out[3] = 0;
        }
    }
    image = std::move(result);
    return true;
}

}  // namespace

bool ParseIconDirectory(const std::string& bytes, std::vector<IconFrameInfo>& frames) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // Two zero bytes, then type 1 for icons or 2 for cursors. The size test must come first, as
    // the others read up to byte 3.
    if (bytes.size() < kDirectoryHeader || U16(data) != 0 || (U16(data + 2) != 1 && U16(data + 2) != 2))
        return false;
    const std::size_t count = U16(data + 4);
    // Two frames, for example, need 6 + 2 * 16 = 38 bytes before any image data.
    if (count == 0 || kDirectoryHeader + count * kDirectoryEntry > bytes.size()) return false;
    std::vector<IconFrameInfo> parsed;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = data + kDirectoryHeader + i * kDirectoryEntry;
        IconFrameInfo frame;
        // One byte cannot hold 256, so the format writes it as 0.
        frame.width = entry[0] ? entry[0] : 256;
        frame.height = entry[1] ? entry[1] : 256;
        frame.size = U32(entry + 8);
        frame.offset = U32(entry + 12);
        // Comparing with the bytes left after the offset avoids a sum that could overflow. One bad
        // entry rejects the whole directory.
        if (frame.offset > bytes.size() || frame.size > bytes.size() - frame.offset) return false;
        parsed.push_back(frame);
    }
    frames = std::move(parsed);
    return true;
}

bool DecodeIconFrame(const std::string& bytes, const IconFrameInfo& frame, DecodedImage& image) {
    // Repeated here because the frame may come from a caller that did not use ParseIconDirectory.
    if (frame.offset > bytes.size() || frame.size > bytes.size() - frame.offset) return false;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data()) + frame.offset;
    if (IsPng(data, frame.size)) return DecodeImageBytes(data, frame.size, image);
    return DecodeBitmapFrame(data, frame.size, image);
}

// Returns the index of the chosen frame, or -1 when none decodes. Sizes and colours come from the
// decoded image, not from the directory entry.
int ChooseIconFrame(const std::string& bytes, const std::vector<IconFrameInfo>& frames) {
    int chosen = -1;
    int chosenColours = 0;
    int chosenWidth = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        DecodedImage frame;
        if (!DecodeIconFrame(bytes, frames[i], frame)) continue;
        // Either more colours or more width is enough, so order matters: after a 16-colour frame
        // 48 wide, a 256-colour one 16 wide takes over. Equal frames leave the earlier one chosen.
        if (chosen < 0 || frame.colorCount > chosenColours || frame.width > chosenWidth) {
            chosen = int(i);
            chosenColours = frame.colorCount;
            chosenWidth = frame.width;
        }
    }
    return chosen;
}

// The chosen frame is decoded a second time, since ChooseIconFrame keeps only its index.
bool DecodeIconBytes(const std::string& bytes, DecodedImage& image) {
    std::vector<IconFrameInfo> frames;
    if (!ParseIconDirectory(bytes, frames)) return false;
    int chosen = ChooseIconFrame(bytes, frames);
    return chosen >= 0 && DecodeIconFrame(bytes, frames[std::size_t(chosen)], image);
}

bool DecodeIconFile(const std::string& path, DecodedImage& image) {
    // The deleter closes the file on every way out and is not called for a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return false;
    std::string bytes;
    char piece[65536];
    std::size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, file.get())) > 0) bytes.append(piece, got);
    return DecodeIconBytes(bytes, image);
}
