#pragma once
// Decisions of start-up, the main loop and the window messages, taken on plain values so they
// are tested without a window.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct WindowRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// 1280 by 720, or two thirds of a screen wider than 1000 pixels, centred by the work area's
// width and height only.
WindowRect ComputeMainWindowRect(int screenWidth, int screenHeight, int workWidth, int workHeight);

// The sleep after a frame that started at `frameStart` and ended at `now`: none after a frame
// of 100 ms or more, 200 ms while the window is hidden or covered, else 15 ms.
std::uint32_t FrameSleepMs(std::uint32_t frameStart, std::uint32_t now, bool visible, bool obscured);

// How one window that shows interface (the main window or a torn-off one) stands on screen.
struct HostShown {
    bool visible = false;
    bool obscured = false;
};
// The same over every such window: the slow pace only while none of them can be seen, so a
// torn-off window in use keeps the visible rate while the main window is hidden or covered.
std::uint32_t FrameSleepMs(std::uint32_t frameStart, std::uint32_t now, const std::vector<HostShown>& hosts);

// "-child" anywhere in the command line.
bool HasChildSwitch(const char* commandLine);

// One channel as the reply to message 3143 carries it.
struct ChannelListEntry {
    std::string name, displayName, country, city;
};
// Fields separated by 0x07, each record ended by 0x08.
std::string BuildChannelListText(const std::vector<ChannelListEntry>& channels);

// The ordered shutdown's steps.
struct ShutdownSteps {
    std::function<void()> restoreSystemProxy;
    std::function<void()> saveSettings;
    std::function<void()> closeMainWindow;
    std::function<bool()> noPaneOpen;
    std::function<void()> releaseEngine;
    std::function<void()> shutDownBackEnds;
    std::function<void()> releaseDirect3D;
    std::function<void()> startWatchdog;
    // Told the name of each step before it runs ("system proxy", "settings", "close window",
    // "engine", "back ends", "direct3d", "watchdog").
    std::function<void(const char* step)> observe;
};
// Runs the steps in order: the system proxy is restored and the settings are saved while the
// engine is still loaded; the engine goes only when no pane is open any more.
void RunShutdownSequence(const ShutdownSteps& steps);

// The observer the program's shutdown reports its steps to (a test host records them).
void SetShutdownObserver(std::function<void(const char* step)> observer);
const std::function<void(const char* step)>& GetShutdownObserver();
