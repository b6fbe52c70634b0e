/*
 * Loads a map of place names for one language and uses it to translate the names of a location.
 * Loading reads the language's own file or, when that cannot be read, splits the shared source
 * into one map per column and writes them all out. The finished map is swapped in under a short
 * lock, and translation works on a snapshot of it. Until the first load the map is empty, so names
 * keep their English form.
 */
#include "common/location_names.h"

#include <mutex>

#include "common/language_table.h"
#include "common/paths.h"
#include "common/strings.h"
#include "common/traditional_map.h"
#include "common/wide_file.h"

namespace {

// Language columns of "local\local_one" after the key, and the file each is written to.
const char* const kColumnPrefixes[] = {"en", "fr", "de", "ru", "ja", "ko", "es", "pt", "zh"};
// Column order must match the source file: field c + 1 of a line goes to prefix c.
constexpr std::size_t kColumnCount = sizeof kColumnPrefixes / sizeof kColumnPrefixes[0];

// g_namesMutex guards the pointer g_names only; g_loadMutex serialises loads, which may write
// the nine files.
std::mutex g_namesMutex;
std::shared_ptr<const BinaryStringMap> g_names = std::make_shared<const BinaryStringMap>();
std::mutex g_loadMutex;

void Publish(std::shared_ptr<const BinaryStringMap> map) {
    std::lock_guard<std::mutex> lock(g_namesMutex);
    g_names = std::move(map);
}

std::string LanguagePrefix(int language) {
    std::string locale = LocaleNameOfLanguage(language);
    // "zh-CN" and "zh-TW" both give "zh", so codes 1 and 2 share one file and TranslatePlaceNames
    // converts the names for code 2.
    return locale.substr(0, locale.find('-'));
}

std::string LanguageFile(const std::string& prefix) { return "local\\" + prefix + ".bin"; }

bool IsTraditionalLanguage(int language) {
    return language == 2 || language == 10 || language == 11;
}

}  // namespace

std::shared_ptr<const BinaryStringMap> LocationNamesSnapshot() {
    std::lock_guard<std::mutex> lock(g_namesMutex);
    return g_names;
}

std::vector<std::string> SplitFields(const std::string& line, const std::string& delimiter) {
    std::vector<std::string> fields;
    std::string rest = line;
    if (!delimiter.empty()) {
        std::size_t at;
        while ((at = rest.find(delimiter)) != std::string::npos && at > 0) {
            fields.push_back(rest.substr(0, at));
            rest.erase(0, at + delimiter.size());
        }
    }
    fields.push_back(rest);
    return fields;
}

void LoadLocationNamesFrom(const std::string& folder, int language) {
    // Held through the file work; readers wait only for the pointer swap in Publish.
    std::lock_guard<std::mutex> load(g_loadMutex);
    const std::string prefix = LanguagePrefix(language);
    auto names = std::make_shared<BinaryStringMap>();

    std::string bytes;
    // While this file can be read, "local\local_one" is not consulted, so changes to the source do
    // not show.
    if (ReadWideFileBytes(JoinWidePath(folder, LanguageFile(prefix)), bytes)) {
        names->ReadStringMap(bytes);
        Publish(std::move(names));
        return;
    }

    BinaryStringMap columns[kColumnCount];
    std::string source;
    ReadWideFileBytes(JoinWidePath(folder, "local\\local_one"), source);
    std::size_t start = 0;
    while (start < source.size()) {
        std::size_t end = source.find('\n', start);
        if (end == std::string::npos) end = source.size();
        std::string line = source.substr(start, end - start);  // a CR before LF stays
        start = end + 1;
        if (line.empty()) continue;
        std::vector<std::string> fields = SplitFields(line, "|");
        // A line needs its key and nine names. An empty name before the last column stops the
        // splitting early, leaving too few pieces, and the whole line is skipped.
        if (fields.size() != kColumnCount + 1) continue;
        for (std::size_t c = 0; c < kColumnCount; ++c) columns[c].map[fields[0]] = fields[c + 1];
    }
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        WriteWideFileBytes(JoinWidePath(folder, LanguageFile(kColumnPrefixes[c])),
                       columns[c].WriteStringMap());
        if (prefix == kColumnPrefixes[c]) names->map = columns[c].map;
    }
    Publish(std::move(names));
}

void LoadLocationNames(int language) { LoadLocationNamesFrom(GetExeDirectory(), language); }

void TranslatePlaceNames(PlaceNames& place, int language) {
    if (place.code.size() != 2) return;
    std::shared_ptr<const BinaryStringMap> names = LocationNamesSnapshot();
    // The reference stays valid because the local snapshot owns the map, even if a load publishes
    // another meanwhile.
    const auto& map = names->map;

    // Keys are built from the English names the record held on entry.
    const std::string countryKey = ToLowerCopy(place.code);
    // An empty region still leaves its separator: code "FR" with city "Paris" looks up
    // "fr__paris".
    const std::string regionKey = countryKey + "_" + ToLowerCopy(place.region);
    const std::string cityKey = regionKey + "_" + ToLowerCopy(place.city);

    // Taken before the lookups below overwrite the names. If "Singapore" becomes "Singapur" as
    // country but has no region entry, the translated texts differ, and only this flag clears the
    // region.
    const bool englishRegionRepeats = place.region == place.country;
    const bool englishCityRepeats = place.city == place.country || place.city == place.region;

    auto country = map.find(countryKey);
    if (country != map.end()) place.country = country->second;
    auto region = map.find(regionKey);
    if (region != map.end()) place.region = region->second;
    auto city = map.find(cityKey);
    if (city != map.end()) place.city = city->second;

    // A name the map lacks stays English, so repeats are judged on the English names as well
    // as on the translated ones.
    if (place.region == place.country || englishRegionRepeats) place.region.clear();
    if (place.city == place.country || place.city == place.region || englishCityRepeats)
        place.city.clear();

    // Converted last, since the keys and the repeat checks work on the unconverted names.
    if (IsTraditionalLanguage(language)) {
        place.country = ToTraditionalChinese(place.country);
        place.region = ToTraditionalChinese(place.region);
        place.city = ToTraditionalChinese(place.city);
    }
}
