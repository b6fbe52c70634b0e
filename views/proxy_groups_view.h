#pragma once
// The body of the "popupgroup" modal: the proxy groups of one channel, a box and button to add
// one, and a row per group with its active check box, its name box and, on the hovered row, its
// delete button. The shell's modal frame draws the frame and calls DrawProxyGroups
// (shell/pane_services.h), which reaches this body through PaneServices::proxyGroups, as the
// shell never includes the views. What each row does is group_operations.h.
#include <cstdint>

#include "imgui.h"

class AppWindow;

// Draws the groups of the channel `channelId` inside the modal's child region; always -1 (the
// modal is closed by the title bar or by choosing an active group).
std::int32_t DrawProxyGroupsView(AppWindow& app, ImVec2 position, std::int32_t& counter, std::int32_t channelId);
// Installs DrawProxyGroupsView as the shell's groups modal body.
void InstallProxyGroupsView();
