#pragma once
#include <cstddef>
#include <string>

// Image type ids (the numbering the program's resources and callers use) and hexadecimal texts
// of image bytes (the image pack stores each image file that way).

enum ImageTypeId {
    kImageTypeOther = 0,
    kImageTypeBmp = 1,
    kImageTypeGif = 2,
    kImageTypeJpg = 3,
    kImageTypePng = 4,
    kImageTypeIco = 5,
    kImageTypeUnknown = 8,  // let the decoder recognise the format from the content
    kImageTypeWbmp = 9,
    kImageTypeWmf = 10,
};

// False when the name has no '.'; otherwise sets `type` from the extension after the last '.'
// (exact, lower case: "png" but not "PNG") and returns true. Unknown extensions give 0.
bool ImageTypeFromExtension(const std::string& name, int& type);

// The resource type name of a type id ("PNG", "ICO", ...); empty for ids without one.
const char* ImageTypeResourceName(int type);

// Upper-case hexadecimal, two characters per byte, high nibble first.
std::string BytesToHex(const unsigned char* bytes, std::size_t length);

// Each pair of characters from the start becomes one byte, a last single character alone one
// byte of 0 to 15; a pair (or single) that is not hexadecimal gives 0.
std::string HexToBytes(const std::string& text);
