/*
 * Picks a font file, checks its bytes and builds an ImGui atlas from it. LoadFontsFor has
 * ChooseFontFileFor fill in a path, reads and tests that file again, gives the atlas its own copy
 * of the bytes and chooses the glyph ranges by mode; when a step fails it uses ImGui's built-in
 * font. The range tables are built on first use under a mutex and then left unchanged, because
 * atlases keep pointers into them. The builds can run on a worker thread.
 */
#include "shell/fonts.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/encoding.h"
#include "common/paths.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/common_chinese_chars.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include "stb_truetype.h"

namespace {

std::uint32_t ReadBigEndian32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The table directory at `offset` lies inside the data and every table it lists too; the font
// reader trusts these numbers, so they are checked before it sees the data.
bool TableDirectoryInside(const unsigned char* data, std::size_t size, std::size_t offset)
{
    // The second test subtracts instead of adding 12 to the offset, so a huge offset cannot wrap
    // round. The 12 bytes are the header in front of the table records.
    if (offset > size || size - offset < 12) return false;
    std::uint32_t tag = ReadBigEndian32(data + offset);
    if (tag != 0x00010000u && tag != 0x4F54544Fu /* OTTO */ && tag != 0x74727565u /* true */) return false;
    std::size_t tables = (std::size_t(data[offset + 4]) << 8) | data[offset + 5];
    // Dividing the room that is left avoids an overflowing product. With 60 bytes at offset 0, (60
    // - 12) / 16 leaves room for 3 records, so a count of 4 is refused.
    if (tables == 0 || (size - offset - 12) / 16 < tables) return false;
    for (std::size_t i = 0; i < tables; ++i) {
        const unsigned char* record = data + offset + 12 + i * 16;
        std::uint64_t start = ReadBigEndian32(record + 8);
        std::uint64_t length = ReadBigEndian32(record + 12);
        // Both values are widened to 64 bits first. In 32 bits, 0xFFFFFFF0 + 0x20 would wrap to
        // 0x10 and pass.
        if (start + length > size) return false;
    }
    return true;
}

bool HasFontExtension(const std::string& path)
{
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string extension = path.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == ".ttf" || extension == ".ttc" || extension == ".otf";
}

// The font path a user chose is kept in UTF-8, the ones built from the program's folder are in
// the ANSI code page; ToWide opens either by the wide-character call.
bool ReadFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    const std::wstring widePath = ToWide(path);
    FILE* file = widePath.empty() ? nullptr : _wfopen(widePath.c_str(), L"rb");
    if (file == nullptr) return false;
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // Covers the -1 of a failed ftell as well as an empty file. The upper limit also keeps the
    // size within the int that the atlas configuration takes.
    if (size <= 0 || size > 256L * 1024 * 1024) {
        std::fclose(file);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    bool ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    return ok;
}

void CopyPath(char* path, const std::string& text)
{
    // strncpy writes no terminator when the text has 259 or more characters, hence the zero set
    // below. It pads shorter text with zeros, so the buffer must really hold 260 characters.
    std::strncpy(path, text.c_str(), 259);
    path[259] = '\0';
}

// The base ranges of the common Chinese table.
const ImWchar BaseRanges[] = {
    0x0001, 0x00FF, 0x2000, 0x206F, 0x2200, 0x22FF, 0x2500, 0x257F, 0x2600, 0x26FF, 0x2700, 0x27BF,
    0x3000, 0x303F, 0x31F0, 0x31FF, 0x0400, 0x04FF, 0x0600, 0x06FF, 0x0E00, 0x0E7F, 0x0E80, 0x0EFF,
    0x0980, 0x09FF, 0xFE10, 0xFE1F, 0xFE30, 0xFE4F, 0xFF00, 0xFFEF, 0xFFFD, 0xFFFD,
};

std::mutex rangesMutex;  // guards the two built-once tables below
// Callers keep pointers into these two tables, so a table must not grow or be cleared once it is
// filled.
std::vector<ImWchar> commonRanges;
ImVector<ImWchar> allRanges;

}  // namespace

bool IsUsableFontData(const unsigned char* data, std::size_t size)
{
    if (data == nullptr || size < 12) return false;
    std::size_t offset = 0;
    // A collection holds its font count at byte 8 and the offset of its first font at byte 12.
    // Only that first font is checked, which is the one an atlas loads while the configuration's
    // font number stays 0.
    if (ReadBigEndian32(data) == 0x74746366u /* ttcf */) {
        if (size < 16) return false;
        std::uint32_t count = ReadBigEndian32(data + 8);
        // Each offset takes 4 bytes after the 12-byte header: 20 bytes have room for 2 fonts, so a
        // count of 3 is refused.
        if (count == 0 || (size - 12) / 4 < count) return false;
        offset = ReadBigEndian32(data + 12);
    }
    if (!TableDirectoryInside(data, size, offset)) return false;
    int fontOffset = stbtt_GetFontOffsetForIndex(data, 0);
    // The font reader must arrive at the same offset that was checked above; otherwise it would go
    // on to read a table directory nobody has tested.
    if (fontOffset < 0 || static_cast<std::size_t>(fontOffset) != offset) return false;
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, data, fontOffset) != 0;
}

bool IsUsableFontFile(const std::string& path)
{
    if (!HasFontExtension(path)) return false;
    std::vector<unsigned char> bytes;
    return ReadFile(path, bytes) && IsUsableFontData(bytes.data(), bytes.size());
}

void ChooseFontFileIn(const std::string& userFontFile, const std::string& exeFolder,
                      const std::string& windowsFolder, int language, int fontSize, ImFontConfig& config,
                      char* path)
{
    // Stays empty when no candidate is found and the Windows folder is unknown; LoadFontsFor reads
    // that as "no file".
    path[0] = '\0';
    // The length test comes before the copy, so CopyPath never shortens the name of a file that
    // was just tested under its full path.
    if (!userFontFile.empty() && userFontFile.size() < 260 && IsUsableFontFile(userFontFile)) {
        CopyPath(path, userFontFile);
        return;
    }
    std::string fontsFolder = exeFolder + "Fonts\\";
    DWORD attributes = GetFileAttributesA(fontsFolder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        WIN32_FIND_DATAA entry;
        HANDLE search = FindFirstFileA((fontsFolder + "*.*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            std::string chosen;
            do {
                std::string name = entry.cFileName;
                if (name.size() > 3 && !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    IsUsableFontFile(fontsFolder + name)) {
                    // The first usable file wins, in the order the directory search returns them.
                    // Every file tried before it is read whole, so a folder full of unusable fonts
                    // makes this slow.
                    chosen = fontsFolder + name;
                    break;
                }
            } while (FindNextFileA(search, &entry));
            FindClose(search);
            if (!chosen.empty() && chosen.size() < 260) {
                CopyPath(path, chosen);
                return;
            }
        }
    }
    if (windowsFolder.empty()) return;
    // A stand-by value: the cases below replace it, except for a language outside 0 to 15. The
    // bare folder then remains, and without a font extension LoadFontsFor falls back to the
    // built-in font.
    CopyPath(path, windowsFolder);
    config.PixelSnapH = true;
    config.SizePixels = static_cast<float>(fontSize);
    ImFontAtlas ranges;  // the range tables are static; the atlas only hands them out
    switch (language) {
    case 4:
        CopyPath(path, windowsFolder + "\\Fonts\\YuGothL.ttc");
        config.GlyphRanges = ranges.GetGlyphRangesJapanese();
        break;
    case 9:
        CopyPath(path, windowsFolder + "\\Fonts\\malgun.ttf");
        config.GlyphRanges = ranges.GetGlyphRangesKorean();
        break;
    case 8:
        CopyPath(path, exeFolder + "ArialUni.ttf");
        config.GlyphRanges = ranges.GetGlyphRangesCyrillic();
        break;
    case 13:
        CopyPath(path, exeFolder + "ArialUni.ttf");
        config.GlyphRanges = ranges.GetGlyphRangesThai();
        break;
    case 14:
        CopyPath(path, exeFolder + "ArialUni.ttf");
        config.GlyphRanges = ranges.GetGlyphRangesVietnamese();
        break;
    case 15:
        CopyPath(path, exeFolder + "ArialUni.ttf");
        config.GlyphRanges = ranges.GetGlyphRangesGreek();
        break;
    default:
        // Reached for 0 to 12 other than 4, 8 and 9, which have cases of their own. The
        // configuration's glyph ranges stay as they were.
        if (language >= 0 && language <= 12) CopyPath(path, windowsFolder + "\\Fonts\\msyh.ttc");
        else config.GlyphRanges = ranges.GetGlyphRangesDefault();
        break;
    }
}

void AppWindow::ChooseFontFile(ImFontConfig& config, char* path)
{
    AppSettings& settings = GetSettings();
    ChooseFontFileFor(settings.FontFile, settings.FontSize, config, path);
}

// The file and size come from the caller, but the language is read from the settings at the time
// of the call. A queued rebuild therefore uses the language in force when it runs.
void AppWindow::ChooseFontFileFor(const std::string& fontFile, std::int32_t fontSize, ImFontConfig& config, char* path)
{
    wchar_t windows[MAX_PATH] = {};
    UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    ChooseFontFileIn(fontFile, GetExeDirectory(), length > 0 && length < MAX_PATH ? WideToUtf8(windows) : "",
                     GetSettings().language, fontSize, config, path);
}

const ImWchar* GetCommonChineseGlyphRanges()
{
    std::lock_guard<std::mutex> lock(rangesMutex);
    if (commonRanges.empty()) {
        commonRanges.assign(std::begin(BaseRanges), std::end(BaseRanges));
        unsigned character = 0x4E00;
        for (int i = 0; i < CommonChineseCount; ++i) {
            // The table stores distances, not characters. Starting at 0x4E00, distances of 0, 1
            // and 2 would give 0x4E00, 0x4E01 and 0x4E03.
            character += CommonChineseOffsets[i];
            // A range is a first and last character, so a single character goes in twice.
            commonRanges.push_back(static_cast<ImWchar>(character));
            commonRanges.push_back(static_cast<ImWchar>(character));
        }
        // ImGui reads ranges up to a 0, and the base ranges do not bring one.
        commonRanges.push_back(0);
    }
    return commonRanges.data();
}

const ImWchar* GetAllGlyphRanges()
{
    std::lock_guard<std::mutex> lock(rangesMutex);
    if (allRanges.empty()) {
        ImFontAtlas atlas;
        // The builder marks characters one by one, so those shared by several languages appear
        // once in the result. BuildRanges adds the closing 0 itself.
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(atlas.GetGlyphRangesChineseFull());
        builder.AddRanges(atlas.GetGlyphRangesJapanese());
        builder.AddRanges(atlas.GetGlyphRangesKorean());
        builder.AddRanges(atlas.GetGlyphRangesDefault());
        builder.AddRanges(atlas.GetGlyphRangesCyrillic());
        builder.AddRanges(atlas.GetGlyphRangesThai());
        builder.AddRanges(atlas.GetGlyphRangesVietnamese());
        builder.BuildRanges(&allRanges);
    }
    return allRanges.Data;
}

std::string FontConfigName(const std::string& path, float size)
{
    std::size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    char name[40];
    // The buffer cuts the text at 39 characters; a long file name loses the size at its end.
    std::snprintf(name, sizeof(name), "%s, %.0fpx", file.c_str(), size);
    return name;
}

ImFontAtlas* AppWindow::LoadFonts(float size, ImFontAtlas* atlas, int mode)
{
    return LoadFontsFor(GetSettings().FontFile, size, atlas, mode);
}

ImFontAtlas* AppWindow::LoadFontsFor(const std::string& fontFile, float size, ImFontAtlas* atlas, int mode)
{
    // An atlas made here belongs to the caller, which gets it as the return value.
    if (atlas == nullptr) atlas = IM_NEW(ImFontAtlas)();
    ImFontConfig config;
    char path[260] = {};
    ChooseFontFileFor(fontFile, static_cast<std::int32_t>(size), config, path);

    ImFont* font = nullptr;
    std::vector<unsigned char> bytes;
    // The Windows and "ArialUni.ttf" paths arrive untested from the file choice, so this is their
    // only check before the atlas build.
    if (path[0] != '\0' && HasFontExtension(path) && ReadFile(path, bytes) &&
        IsUsableFontData(bytes.data(), bytes.size())) {
        if (config.Name[0] == '\0') {
            std::string name = FontConfigName(path, size);
            std::strncpy(config.Name, name.c_str(), sizeof(config.Name) - 1);
        }
        // The atlas owns and frees the data.
        void* data = IM_ALLOC(bytes.size());
        std::memcpy(data, bytes.data(), bytes.size());
        config.FontData = data;
        config.FontDataSize = static_cast<int>(bytes.size());
        config.FontDataOwnedByAtlas = true;
        config.SizePixels = size;
        config.PixelSnapH = true;
        // Without horizontal oversampling each glyph takes less texture width, which matters at
        // large sizes with thousands of characters.
        if (size > 30.0f) config.OversampleH = 1;
        // Overrides any ranges the file choice set for the language: the mode alone decides here.
        config.GlyphRanges = mode >= 3 ? GetAllGlyphRanges() : GetCommonChineseGlyphRanges();
        atlas->ClearFonts();
        font = atlas->AddFont(&config);
    } else {
        // No file, an unreadable one or one that is not a font: the library's own font.
        ImFontConfig fallback;
        fallback.SizePixels = size;
        font = atlas->AddFontDefault(&fallback);
    }
    atlas->Build();
    // A missing glyph shows as a blank, not as '?'; the build resets the fallback, so it is
    // chosen after the build.
    if (font != nullptr && !font->Glyphs.empty()) {
        font->FallbackChar = static_cast<ImWchar>(' ');
        // The new fallback character takes effect only when the lookup table is built again.
        font->BuildLookupTable();
    }
    return atlas;
}

void ReloadFontThread(AppWindow* window, AppSettings* settings)
{
    settings->fontsReady.store(0);
    // Always a fresh atlas: one the main loop has not taken yet may be in its hands already.
    ImFontAtlas* atlas = window->LoadFonts(static_cast<float>(settings->FontSize), nullptr, 3);
    // The atlas goes into the slot before the flag is raised, so a reader that sees 1 finds it
    // there.
    ImFontAtlas* displaced = settings->fontAtlasHandOver.exchange(atlas);
    if (displaced != nullptr) IM_DELETE(displaced);
    settings->fontsReady.store(1);
}
