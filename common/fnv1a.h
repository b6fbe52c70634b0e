#pragma once
#include <cstdint>
#include <string>

// The hash by which settings keys, node field keys, node type names and modal names are
// dispatched. It differs from published FNV-1a in one respect that stored dispatch tables
// depend on: each byte is taken as a signed char and sign-extended before the XOR, so bytes of
// 0x80 and above also flip the upper 56 bits. For ASCII keys the two agree.
// constexpr so that dispatchers can use `case Fnv1a64("key"):`.
constexpr std::uint64_t Fnv1a64(const char* text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (; text != nullptr && *text != '\0'; ++text) {
        hash ^= static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(*text)));
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// A stored text hashes up to its first NUL byte, like the NUL-terminated form.
inline std::uint64_t Fnv1a64(const std::string& text)
{
    return Fnv1a64(text.c_str());
}
