#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/string_map.h"

// Names of countries, regions and cities in the UI language. The map is loaded from
// "local\<lang>.bin" beside the executable, which the program builds itself from the all-language
// source "local\local_one". Keys are lower case: "us", "us_california",
// "us_california_los angeles"; the names in them are the IP database's English names.
//
// LoadLocationNames builds the new map aside and publishes it whole; readers work on the
// snapshot they took, so a language switch never changes or frees a map being read.

// The four location texts a translation or lookup works on.
struct PlaceNames {
    std::string code;
    std::string country;
    std::string region;
    std::string city;
};

// Loads the map for a settings language code; called at start-up and on each language switch.
// When the language's file is missing, builds all nine language files from "local\local_one"
// and takes the requested language from what it built. Italian has no column: its map stays
// empty and every call tries the build again.
void LoadLocationNames(int language);
void LoadLocationNamesFrom(const std::string& folder, int language);  // folder ends in '\'

// The map in use (never null).
std::shared_ptr<const BinaryStringMap> LocationNamesSnapshot();

// Replaces the English names by those of the loaded map. A name whose key the map lacks keeps
// its English form. Region and city are cleared where they repeat the country or the region.
// Languages 2, 10 and 11 are then converted to traditional Chinese.
void TranslatePlaceNames(PlaceNames& place, int language);

// The same on any record with the fields code, country, region and city (LocationInfo).
template <class Location>
void TranslateLocationNames(Location& info, int language) {
    PlaceNames place{info.code, info.country, info.region, info.city};
    TranslatePlaceNames(place, language);
    info.country = std::move(place.country);
    info.region = std::move(place.region);
    info.city = std::move(place.city);
}

// Splits a "local\local_one" line: pieces before each delimiter found at a position above 0,
// then the rest. An empty field ends the splitting, the rest (delimiter included) becoming the
// last piece: "a|b||c" gives "a", "b", "|c".
std::vector<std::string> SplitFields(const std::string& line, const std::string& delimiter);
