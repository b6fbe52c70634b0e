#pragma once
// The tool bar's controls whose work belongs to the node editor, the filter, the export and
// channel-settings pop-ups, the channel toggles and the address box. The tool bar calls each of
// these at its place in the row in every frame (a pop-up draws only while it is open) and keeps
// the row's layout, the buttons, their tooltips and the counter to itself. The add and edit
// controls act through the node work list (views/node_work_list.h); each of the others is
// defined beside the pop-up or control it draws, named below. A test can install a log that
// records the calls.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/channel.h"
#include "imgui.h"

class AppWindow;
class TabView;
struct TabPane;

// What every control of one tool-bar frame works on. Interface thread only, valid for the call.
struct ToolbarFrame {
    AppWindow& app;
    TabView& view;
    const ChannelPtr& channel;
    TabPane* pane;
    std::int32_t& counter;
    ImVec2 place;     // the control's place in the row, screen coordinates
    float scale;      // the pop-up sizes' scale (ToolbarScale)
    ImVec2 paneSize;  // the pane's interface window
};

// Button 4: fills the view's work list and opens the node editor on a new record. `clicked`
// in the frame the button was clicked.
void AddRecordControl(ToolbarFrame& frame, bool clicked);
// Button 5: the node editor (or the chain builder for a chain node) on the selected row.
void EditRecordControl(ToolbarFrame& frame, bool clicked);
// Button 7: the filter pop-up and the view's filtered list (views/filter_popup.cpp).
void FilterControl(ToolbarFrame& frame, bool clicked);
// Button 14, or the table's chain request (consumed by the tool bar): the chain builder, with
// text 424 for fewer than two shown nodes (views/chain_action.cpp).
void ProxyChainControl(ToolbarFrame& frame, bool requested);
// Controls 19 and 20, drawn in channel tabs only, in the room at `frame.place`
// (views/channel_mode_controls.cpp).
void ChannelToggles(ToolbarFrame& frame);
// Controls 21 and 22 at `frame.place`: -1, or 0 in the frame in which the box's edit menu
// carried out a chosen action (views/address_box.cpp).
std::int32_t AddressBoxControls(ToolbarFrame& frame);

// The bodies of the export and channel-settings pop-ups that buttons 11 and 13 open by these
// identifiers; `flags` is 0 from the tool bar. ExportPopup is views/export_popup.cpp's.
void ExportPopup(AppWindow& app, Channel& channel, ImGuiID popupId, std::int32_t& counter, std::int32_t flags);
// Defined in channel_settings_popup.cpp.
void ChannelSettingsPopup(AppWindow& app, Channel& channel, ImGuiID popupId, std::int32_t& counter,
                          std::int32_t flags, TabPane* pane);

// Tests: the calls the controls above receive, in order, while a log is installed (null: none).
struct ToolbarStandInCall {
    std::string name;
    bool clicked = false;
    ImVec2 place;  // the control's place; (0, 0) for a pop-up body
};
void SetToolbarStandInLog(std::vector<ToolbarStandInCall>* log);
// The controls defined outside this file note their calls in the same log, so that the row's
// order and places stay checked.
void NoteToolbarControl(const char* name, bool clicked, ImVec2 place);
