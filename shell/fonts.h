#pragma once
// The interface font: which file, which glyph ranges, and the atlas built from them.
#include <string>

#include "imgui.h"

struct AppSettings;
class AppWindow;

// True when the file is a .ttf, .ttc or .otf whose tables the font reader accepts. A file
// that is not a font would otherwise fail deep inside the atlas build, at every start.
bool IsUsableFontFile(const std::string& path);
// The same for bytes already in memory.
bool IsUsableFontData(const unsigned char* data, std::size_t size);

// The font file for the interface: the user's usable font file; else the first usable font in
// the program's "Fonts\" folder; else the Windows font of the interface language (which may
// adjust `config`). `exeFolder` and `windowsFolder` end without a separator for Windows and
// with '\' for the executable's folder. `path` has 260 characters.
void ChooseFontFileIn(const std::string& userFontFile, const std::string& exeFolder,
                      const std::string& windowsFolder, int language, int fontSize, ImFontConfig& config,
                      char* path);

// Common Chinese glyph ranges: 17 base ranges, then one range per commonly used simplified
// Chinese character, then 0. Built once, kept for the life of the process.
const ImWchar* GetCommonChineseGlyphRanges();
// Every range of the full atlas (Chinese, Japanese, Korean, default, Cyrillic, Thai,
// Vietnamese), merged; built once.
const ImWchar* GetAllGlyphRanges();

// "name.ttc, 18px": the configuration name of a font file at a size, at most 40 characters.
std::string FontConfigName(const std::string& path, float size);

// One font rebuild on the calling thread: a complete atlas at FontSize with every glyph range,
// handed to the main loop through fontAtlasHandOver (a displaced atlas that was never taken is
// deleted). The program's own rebuilds go through the font worker (font_worker.h), which keeps
// overlapping requests apart; this is for a caller that already is the only builder.
void ReloadFontThread(AppWindow* window, AppSettings* settings);
