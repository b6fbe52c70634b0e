#pragma once
#include <cstdint>
#include <string>

// Channel and node ids travel as decimal texts (job records, test tags, result rows). A text
// names an id only when it is digits only and fits a non-negative 32-bit number; anything else
// (empty, "-1", signs, blanks, overlong digit runs) gives -1, which matches no channel or node.
inline std::int32_t ParseDecimalId(const std::string& text)
{
    if (text.empty() || text.size() > 10) return -1;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value <= INT32_MAX ? static_cast<std::int32_t>(value) : -1;
}

// Ids made from the tick count (channels) or a running counter (nodes) drop the top bit: the
// tick count passes 2^31 after about 25 days of uptime, and a negative id would fail every
// digits-only check of the texts it travels in.
inline std::int32_t NonNegativeId(std::uint32_t value)
{
    return static_cast<std::int32_t>(value & 0x7FFFFFFFu);
}
