#pragma once
// The channel settings pop-up: one table row per channel of the program, where the user renames
// a channel, chooses its proxy and failover modes, edits its bind address and mixed port, and
// restarts it. The tool bar opens it and calls ChannelSettingsPopup (toolbar_actions.h) every
// frame; it draws only while open. The rules of its boxes are channel_edit_rules.h.
//
// Names, modes and the two edits are written into the channel at once; host and port reach the
// engine only at the channel's next start, so a running channel stays under the key its start
// passed (GetChannelEngineKey) until it is restarted here.
#include "engine/channel.h"

// Stops the channel under its started key and registers it again without group lists: the
// start thread then creates it from its edited host and port, keeps its groups and live list
// and hands the engine that list again. Refused (false, nothing done) while the port is not one
// a listener can take. Must not be called while holding the channel-map or a channel's mutex.
bool RestartChannel(const ChannelPtr& channel);

// Shown when a channel's bind address leaves loopback: its proxy asks no password.
extern const char* const ExposedBindHostMessage;
