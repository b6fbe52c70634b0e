#pragma once
// The settings file the end-to-end hosts start from: three channels on 127.0.0.1:2080 to
// 2082 and the built-in language, written to "settings.txt" beside the program.
#include <memory>

#include "engine/channel_manager.h"
#include "settings/app_settings.h"
#include "settings/settings_file.h"

inline void WriteThreeChannelSettings()
{
    AppSettings settings;
    InstallSettings(&settings);
    int port = 2080;
    for (const char* name : {"127.0.0.1:2080", "127.0.0.1:2081", "127.0.0.1:2082"}) {
        auto channel = std::make_shared<Channel>();
        SetChannelListenHost(*channel, "127.0.0.1");
        channel->port = port++;
        SetChannelName(*channel, name);
        channel->id = MakeChannelId();
        GetChannelMap().Insert(channel);
    }
    settings.language = 0;
    WriteSettingsFile(settings, "settings.txt");
}
