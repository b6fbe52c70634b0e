/*
 * Turns a flat run of length-prefixed texts into map entries and back. Reading walks the buffer
 * through readOffset, which both reading methods share: the outer one resets it, the inner one
 * moves it past each text it accepts. Writing keeps no position and puts each key, then its value,
 * on a string stream.
 */
#include "common/string_map.h"

#include <cstring>
#include <sstream>
#include <utility>

void BinaryStringMap::ReadStringMap(const std::string& buffer)
{
    readOffset = 0;
    while (readOffset < buffer.size()) {
        std::string key;
        std::string value;
        // Key first, then value: the map is touched only after both reads succeed, so a key whose
        // value is cut off adds nothing.
        if (!ReadLengthPrefixedString(buffer, key) || !ReadLengthPrefixedString(buffer, value))
            return;
        map[key] = std::move(value);
    }
}

bool BinaryStringMap::ReadLengthPrefixedString(const std::string& buffer, std::string& out)
{
    // 64-bit sums: a length near 4 GiB must not wrap around and pass the bound check.
    const std::uint64_t size = buffer.size();
    if (std::uint64_t(readOffset) + std::uint64_t(lengthWidth) > size)
        return false;
    std::memcpy(lengthBytes, buffer.data() + readOffset, sizeof(lengthBytes));
    // Built from unsigned bytes, lowest first, so the machine's byte order does not matter: 05 01
    // 00 00 gives 5 + 256 = 261.
    const std::uint32_t length = std::uint32_t(lengthBytes[0]) | (std::uint32_t(lengthBytes[1]) << 8) |
                                 (std::uint32_t(lengthBytes[2]) << 16) | (std::uint32_t(lengthBytes[3]) << 24);
    const std::uint64_t textStart = std::uint64_t(readOffset) + std::uint64_t(lengthWidth);
    if (textStart + length > size)
        return false;
    out.assign(buffer, static_cast<std::size_t>(textStart), length);
    // A 3-byte text at offset 0 moves it to 4 + 3 = 7, where the next length begins.
    readOffset = static_cast<std::uint32_t>(textStart + length);
    return true;
}

std::string BinaryStringMap::WriteStringMap() const
{
    std::ostringstream stream(std::ios::binary);
    for (const auto& pair : map) {
        WriteLengthPrefixedString(stream, pair.first);
        WriteLengthPrefixedString(stream, pair.second);
    }
    return stream.str();
}

void BinaryStringMap::WriteLengthPrefixedString(std::ostream& stream, const std::string& text) const
{
    const std::uint32_t length = static_cast<std::uint32_t>(text.size());
    const char bytes[4] = {static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
                           static_cast<char>((length >> 16) & 0xFF), static_cast<char>((length >> 24) & 0xFF)};
    stream.write(bytes, sizeof(bytes));
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}
