#pragma once
// The commonly used simplified Chinese characters that the interface font always carries.
#include <cstdint>

constexpr int CommonChineseCount = 3500;
// Offsets accumulated from U+4E00: character i is U+4E00 plus the sum of offsets 0 to i.
extern const std::uint16_t CommonChineseOffsets[CommonChineseCount];
