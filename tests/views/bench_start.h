#pragma once
// The start the views benchmarks share: the program's window record, language 1, the engine
// double loaded as proxy.dll and reset, and a channel at 127.0.0.1:2080 (id 77) for the caller
// to fill and put in the channel map.
#include <cstdio>
#include <memory>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "tests/double/engine_double_client.h"

struct ViewsBenchStart {
    // Never deleted: workers may still read them while the benchmark ends.
    AppSettings* settings = nullptr;
    AppWindow* app = nullptr;
    std::unique_ptr<EngineDoubleClient> engine;
    std::shared_ptr<Channel> channel;
};

// False, having said why, when the double is not loaded: there is nothing to measure.
inline bool StartViewsBench(ViewsBenchStart& start)
{
    start.settings = new AppSettings();
    start.app = new AppWindow(start.settings, true);
    LoadLanguage(1);
    if (GetEngine() == nullptr) {
        std::printf("the engine test double is not loaded as proxy.dll\n");
        return false;
    }
    start.engine = std::make_unique<EngineDoubleClient>(GetEngine()->module);
    start.engine->Reset();
    GetChannelManager().MarkEngineStarted();
    start.channel = std::make_shared<Channel>();
    SetChannelListenHost(*start.channel, "127.0.0.1");
    start.channel->port = 2080;
    SetChannelName(*start.channel, "127.0.0.1:2080");
    start.channel->id = 77;
    return true;
}
