#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_map>

// A text-to-text map stored as a flat run of pairs: 4-byte little-endian key length, key
// bytes, 4-byte value length, value bytes; no header, no count, no padding. Used for the
// location-name files, the traditional-Chinese map and the image pack. Byte buffers are held
// in std::string. Not locked: owners guard shared instances themselves.
class BinaryStringMap {
public:
    // Adds the pairs of `buffer` (the last of equal keys wins) without clearing the map first.
    // A length or text running past the end stops the reading; the complete pairs stay.
    void ReadStringMap(const std::string& buffer);
    // Reads one length-prefixed text at readOffset into `out`; false (offset and `out`
    // unchanged) when the length field or the text would run past the end of the buffer.
    bool ReadLengthPrefixedString(const std::string& buffer, std::string& out);

    // Every pair in the file layout, in the map's iteration order.
    std::string WriteStringMap() const;
    void WriteLengthPrefixedString(std::ostream& stream, const std::string& text) const;

    std::unordered_map<std::string, std::string> map;
    std::int32_t lengthWidth = 4;
    unsigned char lengthBytes[4] = {};
    std::uint32_t readOffset = 0;
};
