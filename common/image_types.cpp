/*
 * Maps file extensions to image type ids and ids to resource type names, and converts bytes to and
 * from hexadecimal text.
 */
#include "common/image_types.h"

bool ImageTypeFromExtension(const std::string& name, int& type) {
    // The last dot of the whole string counts, even one in a folder name: "a.b/c" yields the
    // extension "b/c" and so the type for other files.
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string extension = name.substr(dot + 1);
    if (extension == "bmp") type = kImageTypeBmp;
    else if (extension == "gif") type = kImageTypeGif;
    else if (extension == "jpg" || extension == "jpeg") type = kImageTypeJpg;
    else if (extension == "png") type = kImageTypePng;
    else if (extension == "ico") type = kImageTypeIco;
    else if (extension == "wbmp") type = kImageTypeWbmp;
    else if (extension == "wmf" || extension == "emf") type = kImageTypeWmf;
    else type = kImageTypeOther;
    return true;
}

// The names are string literals, so callers may keep the pointer and must not free it.
const char* ImageTypeResourceName(int type) {
    switch (type) {
    case kImageTypeOther: return "PGX";
    case kImageTypeBmp: return "BMP";
    case kImageTypeGif: return "GIF";
    case kImageTypeJpg: return "JPG";
    case kImageTypePng: return "PNG";
    case kImageTypeIco: return "ICO";
    case kImageTypeWbmp: return "WBMP";
    case kImageTypeWmf: return "WMF";
    default: return "";
    }
}

std::string BytesToHex(const unsigned char* bytes, std::size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

namespace {
// Returns -1 for a non-hexadecimal character, which keeps it distinct from the digit 0.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// Works in steps of two characters: "4F2" gives the bytes 0x4F and 0x02.
std::string HexToBytes(const std::string& text) {
    std::string bytes;
    // The extra byte leaves room for a last single character.
    bytes.reserve(text.size() / 2 + 1);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = HexDigit(text[i]);
        if (i + 1 == text.size()) {
            bytes += char(high < 0 ? 0 : high);
            break;
        }
        int low = HexDigit(text[i + 1]);
        // A bad pair still produces a byte, so the bytes after it keep their positions: "G141"
        // gives 0x00 and 0x41.
        bytes += char(high < 0 || low < 0 ? 0 : high * 16 + low);
    }
    return bytes;
}
