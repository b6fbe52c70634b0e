#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/image_decode.h"

// Icon files (.ico): a directory of frames, each a PNG image or a bitmap without file header
// (colour bits followed by a 1-bit transparency mask, the height counted twice).

struct IconFrameInfo {
    int width = 0;   // from the directory; 0 there means 256
    int height = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// False unless the bytes start with an icon directory whose every frame lies inside them.
bool ParseIconDirectory(const std::string& bytes, std::vector<IconFrameInfo>& frames);

// One frame as RGBA. Bitmap frames of 1, 4, 8, 16, 24 and 32 bits per pixel are read; pixels
// that the mask marks transparent get alpha 0 (32-bit frames keep their own alpha unless it is
// all zero). `colorCount` is the frame's palette size.
bool DecodeIconFrame(const std::string& bytes, const IconFrameInfo& frame, DecodedImage& image);

// The frame the program shows: frame 0 unless a later decodable frame has more palette colours
// or is wider than the one chosen so far. -1 when no frame decodes.
int ChooseIconFrame(const std::string& bytes, const std::vector<IconFrameInfo>& frames);

// The chosen frame of an icon file held in memory / at an ANSI path.
bool DecodeIconBytes(const std::string& bytes, DecodedImage& image);
bool DecodeIconFile(const std::string& path, DecodedImage& image);
