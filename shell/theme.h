#pragma once
// Colours and start-up data.
#include <string>
#include <vector>

struct AppSettings;
class AppWindow;

// Sets WindowPadding (1, 1) and the colours of the theme over the current style.
void ApplyTheme(int theme);

// Clears startupDataLoaded and starts StartupLoaderThread on a worker, which sets it again
// once the image pack and the location names are in place.
void StartLoaderThreads(AppWindow* window, AppSettings* settings);
// Reads the image pack and the location names, then splits the crawler texts and makes sure
// the speed-test server list is filled.
void StartupLoaderThread(AppSettings* settings);
// "data\imgstr.bin" into imagePack; a missing or empty file leaves it unchanged.
void LoadImagePack(AppSettings& settings);
void PrepareSettingsLists(AppSettings& settings);
// Adds the entries of `text` cut at ';', ',', ' ', LF, CR and the full-width comma and
// semicolon; empty entries are dropped, entries longer than 519 bytes are cut there.
void SplitSettingsList(const std::string& text, std::vector<std::string>& collection);
