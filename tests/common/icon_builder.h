#pragma once
// Builds icon files in memory for tests: a directory followed by bitmap or PNG frames.
#include <cstdint>
#include <string>
#include <vector>

inline void AppendU16(std::string& bytes, std::uint32_t value) {
    bytes += char(value & 0xFF);
    bytes += char((value >> 8) & 0xFF);
}
inline void AppendU32(std::string& bytes, std::uint32_t value) {
    AppendU16(bytes, value & 0xFFFF);
    AppendU16(bytes, value >> 16);
}

// A bitmap frame. `values` holds one entry per pixel, rows top-down: a palette index for 1, 4 and
// 8 bits, 0xAARRGGBB for 24 and 32 bits (alpha ignored for 24), 0RRRRRGGGGGBBBBB for 16.
// `transparent` marks the mask bits (empty: no bit set); `withMask` false leaves the mask out.
inline std::string BitmapFrame(int width, int height, int bitCount, const std::vector<std::uint32_t>& palette,
                               const std::vector<std::uint32_t>& values,
                               const std::vector<bool>& transparent = {}, bool withMask = true) {
    std::string bytes;
    AppendU32(bytes, 40);
    AppendU32(bytes, std::uint32_t(width));
    AppendU32(bytes, std::uint32_t(height * 2));
    AppendU16(bytes, 1);
    AppendU16(bytes, std::uint32_t(bitCount));
    AppendU32(bytes, 0);  // uncompressed
    AppendU32(bytes, 0);
    AppendU32(bytes, 0);
    AppendU32(bytes, 0);
    AppendU32(bytes, std::uint32_t(palette.size()));
    AppendU32(bytes, 0);
    for (std::uint32_t colour : palette) AppendU32(bytes, colour & 0xFFFFFF);  // B, G, R, 0
    const std::size_t stride = ((std::size_t(width) * bitCount + 31) / 32) * 4;
    for (int y = height - 1; y >= 0; --y) {
        std::string row(stride, '\0');
        for (int x = 0; x < width; ++x) {
            std::uint32_t v = values[std::size_t(y) * width + x];
            if (bitCount < 8) {
                std::size_t bit = std::size_t(x) * bitCount;
                row[bit / 8] = char(row[bit / 8] | (v << (8 - bitCount - bit % 8)));
            } else {
                for (int b = 0; b < bitCount / 8; ++b) row[std::size_t(x) * (bitCount / 8) + b] = char(v >> (8 * b));
            }
        }
        bytes += row;
    }
    if (withMask) {
        const std::size_t maskStride = ((std::size_t(width) + 31) / 32) * 4;
        for (int y = height - 1; y >= 0; --y) {
            std::string row(maskStride, '\0');
            for (int x = 0; x < width; ++x)
                if (!transparent.empty() && transparent[std::size_t(y) * width + x])
                    row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
            bytes += row;
        }
    }
    return bytes;
}

// A 32-bit frame of one colour.
inline std::string SolidFrame(int side, std::uint32_t argb) {
    return BitmapFrame(side, side, 32, {}, std::vector<std::uint32_t>(std::size_t(side) * side, argb));
}

struct IconFrameData {
    int width;
    int height;
    std::string data;
};

inline std::string BuildIcon(const std::vector<IconFrameData>& frames) {
    std::string bytes;
    AppendU16(bytes, 0);
    AppendU16(bytes, 1);
    AppendU16(bytes, std::uint32_t(frames.size()));
    std::uint32_t offset = std::uint32_t(6 + 16 * frames.size());
    for (const IconFrameData& f : frames) {
        bytes += char(f.width >= 256 ? 0 : f.width);
        bytes += char(f.height >= 256 ? 0 : f.height);
        bytes += char(0);
        bytes += char(0);
        AppendU16(bytes, 1);
        AppendU16(bytes, 32);
        AppendU32(bytes, std::uint32_t(f.data.size()));
        AppendU32(bytes, offset);
        offset += std::uint32_t(f.data.size());
    }
    for (const IconFrameData& f : frames) bytes += f.data;
    return bytes;
}
