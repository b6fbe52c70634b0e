// The end-to-end host's panes: the framework installed, and the layout that the layout picker
// would have stored (2 by 2) set on the first frame, after the settings file was read.
// The layout picker opens only from the navigation bar, which no pane shows: the script asks
// for it by leaving "open_layout_picker" beside the program, and the host opens it for the
// first open pane.
// Five times a second it writes "pane_channels.txt" beside the program: each pane with its
// state and its channel's port, so the script can reach the channels with curl. With
// CORVO_E2E_NODE_LINK and CORVO_E2E_NODE_PAGE set it opens that page once, through a temporary
// channel of that node, as the proxy table's browser test of a node does.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>

#include "common/paths.h"
#include "engine/channel_manager.h"
#include "panes/browser_launch.h"
#include "panes/panes.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/pane_services.h"
#include "shell/tab_pane.h"

namespace {

void WritePaneChannels()
{
    static DWORD written = 0;
    const DWORD now = GetTickCount();
    if (now - written < 200) return;
    written = now;
    std::string text;
    PaneList& panes = GetPaneList();
    for (std::size_t i = 0; i < panes.size(); ++i) {
        const TabPane& pane = panes[i];
        const ChannelPtr channel = pane.ChannelId != 0 ? FindChannel(pane.ChannelId) : nullptr;
        char line[128];
        std::snprintf(line, sizeof(line), "channel %u %d %d %d %d\n", static_cast<unsigned>(i), pane.Open ? 1 : 0,
                      pane.Released ? 1 : 0, pane.GridCreated ? 1 : 0, channel != nullptr ? channel->port.load() : 0);
        text += line;
    }
    const std::string path = GetExeDirectory() + "pane_channels.txt";
    const std::string temp = path + ".tmp";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Once the engine has run for a while (its channels started), the node's page is opened; what
// came of it goes to "node_browse.txt".
void BrowseNodeOnce()
{
    static int frames = 0;
    if (frames > 30 || ++frames <= 30) return;
    const char* link = std::getenv("CORVO_E2E_NODE_LINK");
    const char* page = std::getenv("CORVO_E2E_NODE_PAGE");
    if (link == nullptr || page == nullptr) return;
    const BrowserCommand command =
        LaunchBrowserThroughNode(GetWin32LaunchSystem(), page, link, GetSettings().exeFolder);
    const std::string text = (command.accepted ? "started " : "refused ") + command.refusal + " program " +
                             FindBrowserProgram(GetWin32LaunchSystem()) + "\n";
    if (FILE* file = std::fopen((GetExeDirectory() + "node_browse.txt").c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

void OpenLayoutPickerWhenAsked()
{
    static DWORD checked = 0;
    const DWORD now = GetTickCount();
    if (now - checked < 200) return;
    checked = now;
    const std::string path = GetExeDirectory() + "open_layout_picker";
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    DeleteFileA(path.c_str());
    for (TabPane& pane : GetPaneList()) {
        if (pane.Open && !pane.Released) {
            OpenLayoutPopup(&pane);
            return;
        }
    }
}

bool InstallWithPickedLayout()
{
    InstallPaneServices();
    PaneServices& services = GetPaneServices();
    auto beginFrame = services.beginFrame;
    services.beginFrame = [beginFrame](AppWindow& app) {
        static bool picked = false;
        if (!picked) {
            GetSettings().Row = 2;
            GetSettings().Col = 2;
            picked = true;
        }
        beginFrame(app);
        WritePaneChannels();
        BrowseNodeOnce();
        OpenLayoutPickerWhenAsked();
    };
    return true;
}

const bool installed = InstallWithPickedLayout();

}  // namespace
