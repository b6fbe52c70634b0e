#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/string_map.h"

// Simplified to traditional Chinese, character by character, through a map of single
// characters built from "简繁对照表.txt" and cached in "data\traditional.bin" beside the
// executable.
//
// The map is replaced whole, never changed in place: a loader builds a new map aside and
// publishes it, and readers keep the snapshot they took, so a conversion running on a worker
// never sees a map being filled or freed. Loads are serialised.

// Every character with an entry in the map replaced by its value. Loads the map first while it
// is empty (no source file: every call tries again).
std::string ToTraditionalChinese(const std::string& text);

// Loads "data\traditional.bin"; when it is missing, builds the map from "简繁对照表.txt" and
// writes the cache (a cache that cannot be written is skipped).
void LoadTraditionalMap();

// Reads "简繁对照表.txt" beside the executable into `map`: lines "simplified,traditional";
// lines of any other piece count are skipped; a later line of a key replaces an earlier one.
void BuildTraditionalMap(BinaryStringMap& map);

// The map in use (never null; empty before a successful load).
std::shared_ptr<const BinaryStringMap> TraditionalMapSnapshot();

// Appends the characters of a UTF-8 text to `characters` and returns how many it appended.
// The lead byte gives the length (up to 6); other bytes count as one character; a character
// cut by the end keeps the bytes that remain.
std::size_t SplitUtf8Characters(const std::string& text, std::vector<std::string>& characters);

// The same operations on a given folder (ending in '\') instead of the executable's.
void LoadTraditionalMapFrom(const std::string& folder);
void BuildTraditionalMapFrom(const std::string& folder, BinaryStringMap& map);
// Forgets the loaded map, so the next conversion loads again.
void ResetTraditionalMap();
