#pragma once
// The export pop-up: a table of the settings' export templates (which take part, which user
// template file each uses) and the export button, which hands job 48 its own copy of the
// selected templates and of the channel's links. The tool bar opens it ("export_popup") and
// calls ExportPopup (views/toolbar_actions.h) every frame; the conversions are in
// views/export_build.h.
#include <cstdint>

#include "engine/channel.h"
#include "imgui.h"

class AppWindow;

// Lives as long as the program.
struct ExportPopupState {
    std::int32_t selectedRow = 0;  // only decides which row is highlighted
    std::int32_t hoveredRow = -1;  // the row under the pointer in the last frame; -1 none
    bool iconFetched = false;
    ImTextureID deleteIcon = ImTextureID();
};
ExportPopupState& GetExportPopupState();

// The export button: copies the live list's links under the channel's mutex and queues job 48
// when the selected templates allow it; a selected template of another name without a file
// shows text 443 on the active pane. True when the job was queued. Interface thread.
bool ExportSelectedTemplates(AppWindow& app, Channel& channel);
