#pragma once
#include <map>
#include <string>

#include "engine/channel.h"

// A channel's proxy groups: group name to node list. The active group's working copy is the
// channel's live list `nodes`; the stored list is brought up to date only when the channel
// switches away from it with storing requested.
using GroupMap = std::map<std::string, NodeList>;

// Makes `name` the channel's active group: with `store` the live list is first stored under
// the current active group (when that group exists); the live list becomes a copy of the
// named group (an unknown name makes an empty group); the channel's proxies in the engine are
// cleared, the channel's active node is activated again when the new list holds it, and the new
// list is added in the background. Takes the channel's mutex itself: callers must not hold it. The shell's AppWindow::SwitchChannelGroup forwards here.
void SwitchChannelGroup(Channel& channel, const std::string& name, bool store);

// The list stored under `name`, inserted empty when absent. No lock: the caller holds the
// channel's mutex whenever another thread may use the map.
NodeList& GetGroupNodeList(GroupMap& groups, const std::string& name);

// Renames an entry in place. An absent old name changes nothing; when the new name exists
// already, the old entry is dropped (its nodes stay alive for whoever else holds them) and the
// new one is kept as it was. `activeGroup` is the caller's to follow. No lock, as above.
void RenameGroupEntry(GroupMap& groups, const std::string& oldName, const std::string& newName);
