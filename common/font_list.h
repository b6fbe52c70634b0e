#pragma once
#include <atomic>
#include <string>
#include <vector>

// The installed TrueType fonts the font chooser offers: "face,full path" texts in the order
// the system enumerates the families. The settings page owns the list and its ready flag.

struct HWND__;

// Starts a detached FontScanThread and returns at once. The caller clears `ready` first and
// reads `fonts` only after loading `ready` as true (acquire); a second scan appends again.
void StartFontScan(HWND__* window, std::vector<std::string>* fonts, std::atomic<bool>* ready);

// Enumerates the font families on the window's device context (the screen's for null) into
// `fonts`, then sets `ready` with a release store after the last append.
void FontScanThread(HWND__* window, std::vector<std::string>* fonts, std::atomic<bool>* ready);

// The full path (UTF-8) of a face's font file from the system's font registry, or "".
std::string FindFontFile(const std::string& face);

// The pieces of the scan that decide, apart from GDI and the registry.

// The list text for a face whose file FindFontFile gave, or "" when it is not offered:
// vertical-text faces ('@'), empty paths, paths without ".ttf" or ".ttc" as written (capital
// extensions are not offered) and paths for which `exists` is false.
std::string FontListEntry(const std::string& face, const std::string& path,
                          bool (*exists)(const std::string& path));

// Whether a registry value name belongs to the face: it begins with the face name, compared
// without regard to case over the face name's length ("Arial" matches "Arial Bold (TrueType)").
bool FontValueMatches(const std::wstring& face, const std::wstring& valueName);

// The Windows folder, "\Fonts\" and the file name in UTF-8, as the settings keep a font path;
// the path is opened through the wide-character file calls.
std::string JoinFontPath(const std::wstring& windowsFolder, const std::wstring& fileName);
