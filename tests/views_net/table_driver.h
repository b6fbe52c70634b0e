#pragma once
// The proxy table of one channel drawn on a headless interface context, as a host against the
// real library draws it: the pane, the command the context menu would give, the progress bars
// the main frame draws, then the shell's due jobs.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "engine/channel.h"
#include "engine/channel_manager.h"
#include "imgui.h"
#include "settings/app_settings.h"
#include "settings/settings_file.h"
#include "shell/app_window.h"
#include "shell/shell_services.h"
#include "shell/tab_pane.h"
#include "shell/tab_view.h"
#include "tests/support/headless_imgui.h"
#include "views/proxy_table.h"
#include "views/table_commands.h"

// The program's start-up path as the hosts run it: the shell's services, the language, the
// settings file beside the host (whose load starts the engine and its channels); then the
// first channel, with the validity test pointed at the origin. Null when none was loaded.
inline ChannelPtr StartFirstChannel(AppWindow& app, const std::string& origin)
{
    AppSettings& settings = GetSettings();
    SetAppIfNone(&app);
    InstallShellServices();
    LoadLanguage(1);
    LoadSettings(true);
    GetChannelManager().WaitForChannelStarts(20000);
    std::vector<ChannelPtr> channels = GetChannelMap().Snapshot();
    if (channels.empty()) return nullptr;
    settings.SetSharedText(&AppSettings::verifyurl, origin + "/generate_204");
    settings.verifytimeout = 5;
    return channels.front();
}

struct TableDriver {
    AppWindow* app = nullptr;
    TabPane pane;
    HeadlessImGui imgui;
    std::int32_t counter = 0;

    TableDriver(AppWindow& window, const ChannelPtr& channel)
    {
        app = &window;
        pane.Kind = 3;
        pane.ChannelId = channel->id;
        pane.Title = "channel";
        pane.View = std::make_unique<TabView>();
    }

    // One frame of the pane, `command` (-1 none) carried out after the rows as the menu's would.
    void Frame(std::int32_t command, const ChannelPtr& channel)
    {
        imgui.Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(1200.0f, 700.0f));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
            counter = 0;
            ProxyTableView(pane.View.get(), *app, counter, &pane, false);
            if (command >= 0) ExecuteTableCommand(*app, *pane.View, channel, &pane, command, counter);
            // As the main frame does for every pane: the bars of the records, which retire a
            // batch's record once its items are all done.
            app->DrawProgress(ImVec2(0.0f, 0.0f), ImVec2(1200.0f, 700.0f), pane);
            ImGui::End();
        });
        GetShellJobQueue().StartDueJobs();
    }

    // Draws the table until no progress record runs (an import's, its location look-ups'), at
    // most 60 s: the table refuses a batch while one does. True when none runs.
    bool WaitIdle(const ChannelPtr& channel)
    {
        for (int frame = 0; frame < 4000; ++frame) {
            Frame(-1, channel);
            if (!app->IsProgressRunning()) return true;
            Sleep(15);
        }
        return false;
    }

    // Draws the table until the batch the command queued has ended: its progress record started
    // and every node's result counted (or the record ended), or 60 s. True when it ended. The
    // frames are logged to "batch.log" beside the host.
    bool RunBatch(const ChannelPtr& channel, std::int32_t command, std::size_t nodes)
    {
        Frame(command, channel);
        if (FILE* log = std::fopen("batch.log", "ab")) {
            std::fprintf(log, "command %d queued %zu toast '%s'\n", command, GetShellJobQueue().QueuedJobCount(),
                         app->ToastText);
            std::fclose(log);
        }
        bool started = false;
        for (int frame = 0; frame < 4000; ++frame) {
            Frame(-1, channel);
            const bool running = app->IsProgressRunning();
            if (running) started = true;
            if (frame % 100 == 0) {
                if (FILE* f = std::fopen("batch.log", "ab")) {
                    std::fprintf(f, "frame %d running %d finished %d\n", frame, running ? 1 : 0,
                                 GetSettings().FinishedTestCount.load());
                    std::fclose(f);
                }
            }
            // Every result counted and the record ended: the next batch may start (one at a time).
            const bool counted = GetSettings().FinishedTestCount.load() >= static_cast<std::int32_t>(nodes);
            if (started && counted && !running) {
                // A few more frames, so the bars finish as a user would see them.
                for (int i = 0; i < 30; ++i) {
                    Frame(-1, channel);
                    Sleep(15);
                }
                return true;
            }
            Sleep(15);
        }
        return false;
    }
};
