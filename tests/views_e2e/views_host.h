#pragma once
// What the end-to-end hosts of the views share: the program's views installed over the frame
// test's program with the host's own steps around each channel pane's drawing, where the tool
// bar lays out its icons, and a state file written whole (a reader never sees half of it).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "common/language_table.h"
#include "common/paths.h"
#include "engine/channel_manager.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/pane_services.h"
#include "shell/tab_pane.h"
#include "shell/tab_view.h"
#include "views/chain_builder.h"
#include "views/node_editor.h"
#include "views/proxy_groups_view.h"
#include "views/proxy_table.h"
#include "views/toolbar_rules.h"

// Writes `text` as the file `name` beside the program, through a temporary name.
inline void WriteHostState(const char* name, const std::string& text)
{
    const std::string path = GetExeDirectory() + name;
    const std::string temp = path + ".tmp";
    if (FILE* file = std::fopen(temp.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

// A host's channel: listening on 127.0.0.1:2080 and named by that key, not yet in the map.
inline ChannelPtr MakeHostChannel()
{
    auto channel = std::make_shared<Channel>();
    SetChannelListenHost(*channel, "127.0.0.1");
    channel->port = 2080;
    SetChannelName(*channel, "127.0.0.1:2080");
    channel->id = MakeChannelId();
    return channel;
}

// True at most once every 200 ms for one state file: `last` is the tick of its last write.
inline bool StateWriteDue(DWORD& last)
{
    const DWORD now = GetTickCount();
    if (now - last < 200) return false;
    last = now;
    return true;
}

// "<name> <x> <y>" and a line end, rounded to pixels.
inline void AddPoint(std::string& text, const std::string& name, ImVec2 at)
{
    char line[64];
    std::snprintf(line, sizeof(line), " %.0f %.0f\n", at.x, at.y);
    text += name + line;
}

// The tool bar's places as it lays them out from where the pane's drawing starts; call it before
// the view draws.
inline ToolbarLayout ToolbarFromHere()
{
    const ImVec2 start = ImGui::GetCursorScreenPos() + ImVec2(0.0f, 10.0f);
    const float modeWidth = std::max({ImGui::CalcTextSize(GetText(136)).x, ImGui::CalcTextSize(GetText(141)).x,
                                      ImGui::CalcTextSize(GetText(139)).x});
    return LayOutToolbar(start.x, start.y, GetSettings().FontSize, modeWidth, ImGui::CalcTextSize(GetText(365)).x);
}

// The middle of a tool bar icon.
inline ImVec2 ToolbarIconMiddle(const ToolbarLayout& layout, ToolbarButton button)
{
    const int i = static_cast<int>(button) - 1;
    return ImVec2(layout.iconX[i] + ToolbarIconSize / 2.0f, layout.iconY + ToolbarIconSize / 2.0f);
}

using PaneStep = std::function<void(AppWindow& app, TabPane* pane)>;

// Installs the views (with the node editor, chain builder and group modals when `modals`) and
// wraps each channel pane's drawing between `before` and `after` (either may be empty).
inline void InstallViewsHost(bool modals, PaneStep before, PaneStep after)
{
    InstallProxyTableView();
    if (modals) {
        InstallChainBuilder();
        InstallProxyGroupsView();
        InstallNodeEditor();
    }
    PaneServices& services = GetPaneServices();
    auto view = services.proxyTableView;
    services.proxyTableView = [view, before, after](TabView* tabView, AppWindow& app, std::int32_t& counter,
                                                    TabPane* pane, bool handedOn) {
        if (before) before(app, pane);
        view(tabView, app, counter, pane, handedOn);
        if (after) after(app, pane);
    };
}
