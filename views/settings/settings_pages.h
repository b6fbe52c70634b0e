#pragma once
// The settings view and its pages. The view is what a settings pane (kind 4) shows: the page
// list on the left, the chosen page on the right. It never calls Win32 or the library itself;
// the pages edit the shared settings record on the interface thread, and what they decide sits
// in settings_rules.h and font_choices.h. One frame: SettingsView draws the list, then calls the
// page of the current page number with the page cell's origin and width.
#include <cstdint>
#include <functional>
#include <string>

#include "imgui.h"
#include "views/settings/font_choices.h"
#include "views/settings/settings_rules.h"

class AppWindow;
struct TabPane;

// Shared by every settings pane, kept for the run, never saved. Interface thread only.
struct SettingsViewState {
    std::int32_t page = 0;
    bool channelList = false;
    // The channel whose subscriptions page 4 shows, by id (0 none); forgotten once the channel
    // is no longer in the channel map.
    std::int32_t rememberedChannelId = 0;
    float listShare = 0.2f;
    // The page list's images, made once a window has a device and kept for the run: one per
    // page entry (the split-rule page's comes from the image pack each frame) and the marker
    // of the remembered channel.
    bool iconsLoaded = false;
    ImTextureID pageIcons[7] = {};
    ImTextureID channelMarker = ImTextureID();
};
SettingsViewState& GetSettingsViewState();

void SettingsView(AppWindow& app, std::int32_t& counter, TabPane* pane);
// Makes SettingsView what settings panes show (through the shell's pane services).
void InstallSettingsView();

struct GeneralPageState {
    int languageChoice = -1;
    int sizeChoice = -1;
    FontChoices fonts;
    char testUrl[TextFieldSize] = {};
    // What a font or size pick asks for; the program's font worker unless a test replaces it.
    std::function<void(const std::string& file, std::int32_t size)> requestFont;
    // The font folder and scan; the Win32 one unless a test replaces it.
    FontFolderProbe* probe = nullptr;
};
GeneralPageState& GetGeneralPageState();

void GeneralSettingsPage(AppWindow& app, float x, float y, std::int32_t& counter, TabPane* pane, float width);

struct VerifyPageState {
    char sites[TextFieldSize] = {};
    char testUrl[TextFieldSize] = {};
};
VerifyPageState& GetVerifyPageState();
void VerifySettingsPage(AppWindow& app, float x, float y, std::int32_t& counter, TabPane* pane, float width);

struct SpeedTestPageState {
    char testUrl[TextFieldSize] = {};
};
SpeedTestPageState& GetSpeedTestPageState();
void SpeedTestSettingsPage(AppWindow& app, float x, float y, std::int32_t& counter, TabPane* pane, float width);

struct SearchPageState {
    int engineChoice = -1;
};
SearchPageState& GetSearchPageState();
void SearchSettingsPage(AppWindow& app, float x, float y, std::int32_t& counter, TabPane* pane, float width);
