#include "common/traditional_map.h"

#include <mutex>

#include "common/paths.h"
#include "common/strings.h"
#include "common/wide_file.h"

namespace {

const char kSourceName[] = "简繁对照表.txt";
const char kCacheName[] = "data\\traditional.bin";

// g_mapMutex guards the pointer g_map only (taken to copy or replace it, never while a map is
// used). g_loadMutex serialises whole loads, so two first uses do not build and write at once.
std::mutex g_mapMutex;
std::shared_ptr<const BinaryStringMap> g_map = std::make_shared<const BinaryStringMap>();
std::mutex g_loadMutex;

void Publish(std::shared_ptr<const BinaryStringMap> map) {
    std::lock_guard<std::mutex> lock(g_mapMutex);
    g_map = std::move(map);
}

// Lines split at LF; a CR before the LF stays in the line, as the source files promise LF alone.
std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::shared_ptr<const BinaryStringMap> TraditionalMapSnapshot() {
    std::lock_guard<std::mutex> lock(g_mapMutex);
    return g_map;
}

void ResetTraditionalMap() { Publish(std::make_shared<const BinaryStringMap>()); }

void BuildTraditionalMapFrom(const std::string& folder, BinaryStringMap& map) {
    std::string bytes;
    if (!ReadWideFileBytes(JoinWidePath(folder, kSourceName), bytes)) return;
    for (const std::string& line : SplitLines(bytes)) {
        std::vector<std::string> pieces;
        SplitString(line, pieces, ',');
        if (pieces.size() == 2) map.map[pieces[0]] = pieces[1];
    }
}

void BuildTraditionalMap(BinaryStringMap& map) { BuildTraditionalMapFrom(GetExeDirectory(), map); }

namespace {
// Called with g_loadMutex held.
void LoadLocked(const std::string& folder) {
    auto map = std::make_shared<BinaryStringMap>();
    std::string bytes;
    if (ReadWideFileBytes(JoinWidePath(folder, kCacheName), bytes)) {
        map->ReadStringMap(bytes);
    } else {
        BuildTraditionalMapFrom(folder, *map);
        WriteWideFileBytes(JoinWidePath(folder, kCacheName), map->WriteStringMap());
    }
    Publish(std::move(map));
}
}  // namespace

void LoadTraditionalMapFrom(const std::string& folder) {
    std::lock_guard<std::mutex> load(g_loadMutex);
    LoadLocked(folder);
}

void LoadTraditionalMap() { LoadTraditionalMapFrom(GetExeDirectory()); }

std::size_t SplitUtf8Characters(const std::string& text, std::vector<std::string>& characters) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead >= 0xFC ? 6 : lead >= 0xF8 ? 5 : lead >= 0xF0 ? 4
                           : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        characters.push_back(text.substr(i, length));  // substr keeps what a cut leaves
        i += length;
        ++count;
    }
    return count;
}

std::string ToTraditionalChinese(const std::string& text) {
    if (text.empty()) return text;
    std::vector<std::string> characters;
    SplitUtf8Characters(text, characters);
    std::shared_ptr<const BinaryStringMap> map = TraditionalMapSnapshot();
    if (map->map.empty()) {
        // Threads that met the empty map together load it once: the later ones find it filled.
        std::lock_guard<std::mutex> load(g_loadMutex);
        map = TraditionalMapSnapshot();
        if (map->map.empty()) {
            LoadLocked(GetExeDirectory());
            map = TraditionalMapSnapshot();
        }
    }
    std::string result;
    result.reserve(text.size());
    for (const std::string& character : characters) {
        auto found = map->map.find(character);
        result += found != map->map.end() ? found->second : character;
    }
    return result;
}
