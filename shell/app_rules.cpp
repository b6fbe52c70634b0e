/*
 * Turns plain numbers, flags and callbacks into the shell's decisions: window placement, frame
 * pacing, the channel list text and the shutdown order. The functions hold no state between calls,
 * apart from one stored shutdown observer. RunShutdownSequence does not read that observer itself;
 * its caller copies it into the step record first.
 */
#include "shell/app_rules.h"

#include <cstring>

WindowRect ComputeMainWindowRect(int screenWidth, int screenHeight, int workWidth, int workHeight)
{
    // On a 1920 by 1080 screen with a 1920 by 1040 work area this gives 1280 by 720 at left 320,
    // top 160. A work area smaller than the window makes left or top negative.
    int width = 1280, height = 720;
    if (screenWidth > 1000) {
        width = (screenWidth * 2) / 3;
        height = (screenHeight * 2) / 3;
    }
    WindowRect rect;
    rect.left = (workWidth - width) / 2;
    rect.top = (workHeight - height) / 2;
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    return rect;
}

std::uint32_t FrameSleepMs(std::uint32_t frameStart, std::uint32_t now, bool visible, bool obscured)
{
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    if (now - frameStart >= 100) return 0;
    return !visible || obscured ? 200 : 15;
}

std::uint32_t FrameSleepMs(std::uint32_t frameStart, std::uint32_t now, const std::vector<HostShown>& hosts)
{
    bool seen = false;
    // An empty list leaves this false and so gets the slow pace.
    for (const HostShown& host : hosts) seen = seen || (host.visible && !host.obscured);
    return FrameSleepMs(frameStart, now, seen, false);
}

bool HasChildSwitch(const char* commandLine)
{
    return commandLine != nullptr && std::strstr(commandLine, "-child") != nullptr;
}

std::string BuildChannelListText(const std::vector<ChannelListEntry>& channels)
{
    std::string text;
    for (const ChannelListEntry& channel : channels) {
        text += channel.name;
        text += '\x07';
        text += channel.displayName;
        text += '\x07';
        text += channel.country;
        text += '\x07';
        text += channel.city;
        text += '\x08';
    }
    return text;
}

void RunShutdownSequence(const ShutdownSteps& steps)
{
    auto run = [&steps](const char* name, const std::function<void()>& step) {
        if (steps.observe) steps.observe(name);
        if (step) step();
    };
    run("system proxy", steps.restoreSystemProxy);
    run("settings", steps.saveSettings);
    run("close window", steps.closeMainWindow);
    // Asked only after the close step, which is what closes the panes. A missing predicate counts
    // as no pane open, and a skipped engine step is not observed either.
    if (!steps.noPaneOpen || steps.noPaneOpen()) run("engine", steps.releaseEngine);
    run("back ends", steps.shutDownBackEnds);
    run("direct3d", steps.releaseDirect3D);
    run("watchdog", steps.startWatchdog);
}

namespace {
std::function<void(const char*)>& Observer()
{
    static std::function<void(const char*)> observer;
    return observer;
}
}  // namespace

void SetShutdownObserver(std::function<void(const char* step)> observer)
{
    Observer() = std::move(observer);
}

const std::function<void(const char* step)>& GetShutdownObserver()
{
    return Observer();
}
