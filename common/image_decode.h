#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Images decoded into memory as 8-bit RGBA pixels, rows top-down. Kept apart from the upload to
// Direct3D so that every decision about an image is made and tested without a device.

struct DecodedImage {
    int width = 0;
    int height = 0;
    // Palette entries of the source frame (0 for true colour); icons choose frames by it.
    int colorCount = 0;
    std::vector<unsigned char> rgba;  // width * height * 4 bytes

    bool Empty() const { return width <= 0 || height <= 0 || rgba.empty(); }
};

// Any format the decoder recognises from the content (PNG, JPEG, BMP, GIF, ...).
bool DecodeImageBytes(const unsigned char* bytes, std::size_t length, DecodedImage& image);
bool DecodeImageBytes(const std::string& bytes, DecodedImage& image);
// The file at an ANSI path, decoded the same way.
bool DecodeImageFile(const std::string& path, DecodedImage& image);

// PNG file bytes of the image; empty when it cannot be encoded.
std::string EncodePng(const DecodedImage& image);
