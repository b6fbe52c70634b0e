#pragma once
// Known answers written by make_vectors.py ("name hex" lines) into the test's working folder,
// plus the splitting helper of the decoder tests.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tunnel_test {

inline const std::map<std::string, std::string>& Vectors() {
    static const std::map<std::string, std::string> vectors = [] {
        std::map<std::string, std::string> out;
        std::ifstream file("vectors.txt");
        std::string name, hex;
        while (file >> name >> hex) {
            std::string bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
            out[name] = bytes;
        }
        return out;
    }();
    return vectors;
}

// The named vector; fails the test (and gives empty) when make_vectors.py did not write it.
inline std::string V(const std::string& name) {
    auto it = Vectors().find(name);
    EXPECT_TRUE(it != Vectors().end()) << "vector " << name << " missing: run make_vectors.py (ctest does)";
    return it == Vectors().end() ? std::string() : it->second;
}

inline std::string Hex(std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

inline std::string Pattern(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = char(i % 251);
    return out;
}

// Cuts bytes into pieces of 1..maxPiece bytes (some empty), reproducibly from seed.
inline std::vector<std::string_view> Split(std::string_view bytes, uint32_t seed, size_t maxPiece = 40) {
    std::mt19937 rng(seed);
    std::vector<std::string_view> pieces;
    while (!bytes.empty()) {
        size_t size = rng() % 8 == 0 ? 0 : 1 + rng() % maxPiece;
        if (rng() % 16 == 0) size = bytes.size();
        size = std::min(size, bytes.size());
        pieces.push_back(bytes.substr(0, size));
        bytes.remove_prefix(size);
    }
    return pieces;
}

}  // namespace tunnel_test
