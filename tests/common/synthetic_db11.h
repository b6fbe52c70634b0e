#pragma once
// Builds small IP2Location BIN files of the DB11 layout for tests: a 64-byte header, an
// optional IPv4 index, the rows (8 columns of 4 bytes) with one closing row whose start ends
// the last range, then the texts.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct SyntheticRange {
    std::uint32_t from;
    std::string countryShort;
    std::string countryLong;
    std::string region;
    std::string city;
    float latitude;
    float longitude;
    std::string zipCode;
    std::string timeZone;
};

inline void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
    if (bytes.size() < at + 4) bytes.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

inline std::uint32_t ParseDottedQuad(const char* text) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d);
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// `ranges` sorted by `from`; the last range ends before `end`.
inline std::string BuildSyntheticDb11(const std::vector<SyntheticRange>& ranges,
                                      std::uint32_t end = 0xFFFFFFFFu, bool withIndex = true) {
    const std::uint32_t columns = 8;
    const std::uint32_t rowSize = columns * 4;
    const std::uint32_t count = std::uint32_t(ranges.size());
    const std::size_t headerSize = 64;
    const std::size_t indexAt = headerSize;
    const std::size_t indexSize = withIndex ? 65536u * 8 : 0;
    const std::size_t rowsAt = indexAt + indexSize;
    const std::size_t textsAt = rowsAt + std::size_t(count + 1) * rowSize;

    std::string bytes(textsAt, '\0');
    bytes[0] = 11;
    bytes[1] = char(columns);
    bytes[2] = 26;
    bytes[3] = 12;
    bytes[4] = 16;
    PutU32(bytes, 5, count);
    PutU32(bytes, 9, std::uint32_t(rowsAt + 1));
    PutU32(bytes, 21, withIndex ? std::uint32_t(indexAt + 1) : 0);

    auto addText = [&bytes](const std::string& text) {
        std::uint32_t at = std::uint32_t(bytes.size());
        bytes += char(text.size());
        bytes += text;
        return at;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        const SyntheticRange& r = ranges[i];
        std::size_t row = rowsAt + std::size_t(i) * rowSize;
        PutU32(bytes, row, r.from);
        // The long country name is read 3 bytes after the code's length byte.
        std::uint32_t country = addText(r.countryShort);
        while (bytes.size() < country + 3) bytes += '\0';
        addText(r.countryLong);
        PutU32(bytes, row + 4, country);
        PutU32(bytes, row + 8, addText(r.region));
        PutU32(bytes, row + 12, addText(r.city));
        std::uint32_t bits;
        std::memcpy(&bits, &r.latitude, 4);
        PutU32(bytes, row + 16, bits);
        std::memcpy(&bits, &r.longitude, 4);
        PutU32(bytes, row + 20, bits);
        PutU32(bytes, row + 24, addText(r.zipCode));
        PutU32(bytes, row + 28, addText(r.timeZone));
    }
    PutU32(bytes, rowsAt + std::size_t(count) * rowSize, end);

    if (withIndex) {
        // Each entry bounds the rows that can hold an address with those top 16 bits.
        auto rowOf = [&ranges, count](std::uint32_t address) {
            std::uint32_t row = 0;
            for (std::uint32_t i = 0; i < count; ++i)
                if (ranges[i].from <= address) row = i;
            return row;
        };
        for (std::uint32_t top = 0; top < 65536; ++top) {
            std::uint32_t first = top << 16;
            PutU32(bytes, indexAt + std::size_t(top) * 8, rowOf(first));
            PutU32(bytes, indexAt + std::size_t(top) * 8 + 4, rowOf(first | 0xFFFFu));
        }
    }
    return bytes;
}

// A small world: three places and the unassigned space around them.
inline std::vector<SyntheticRange> SampleRanges() {
    return {
        {0, "-", "-", "-", "-", 0.0f, 0.0f, "-", "-"},
        {ParseDottedQuad("1.2.3.0"), "US", "United States of America", "California", "Los Angeles",
         34.05f, -118.24f, "90001", "-07:00"},
        {ParseDottedQuad("1.2.4.0"), "GB", "United Kingdom of Great Britain and Northern Ireland",
         "England", "London", 51.5f, -0.12f, "EC1A", "+01:00"},
        {ParseDottedQuad("8.8.0.0"), "KR", "Korea (Republic of)", "Seoul", "Seoul", 37.56f, 126.97f,
         "03000", "+09:00"},
        {ParseDottedQuad("8.9.0.0"), "SG", "Singapore", "Singapore", "Singapore, Central", 1.28f,
         103.85f, "018989", "+08:00"},
        {ParseDottedQuad("8.10.0.0"), "-", "-", "-", "-", 0.0f, 0.0f, "-", "-"},
    };
}
