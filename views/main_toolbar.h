#pragma once
// The main tool bar: the row of controls at the top of a channel pane, drawn by ProxyTableView
// before the table. Eighteen icon buttons in four groups, the channel toggles' room, the address
// box and the language button. A button either acts at once (queues a job, deletes, starts a
// browser through the pane services, switches the language, opens the settings tab) or opens a
// pop-up whose body is drawn by its own code in every frame; the controls that belong to the
// node editor, the filter, the export and channel pop-ups, the channel toggles and the address
// box are called through views/toolbar_actions.h.
//
// Where each control stands and whether a click acts or refuses are plain rules
// (views/toolbar_rules.h); a refusal is a corner notification to the pane and changes nothing
// but the selection where the rules say so.
#include <cstdint>

#include "engine/channel.h"

class AppWindow;
class TabView;
struct TabPane;

// One frame of the tool bar for `pane` of `channel`; nothing for a pane that shows no tool bar.
// The result is the address box's: -1, or 0 in the frame in which its edit menu acted. It is
// never a table command. `unused` is the flag the table view hands on.
std::int32_t MainToolbar(TabView& view, AppWindow& app, std::int32_t& counter, TabPane* pane,
                         const ChannelPtr& channel, bool unused);
