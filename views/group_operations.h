#pragma once
// What the proxy groups modal does to a channel's groups, as plain operations on the channel
// and tested without a window. Each changes the group map under the channel's mutex and then,
// with the mutex released, calls SwitchChannelGroup, which takes it itself and reloads the
// engine. The modal (DrawProxyGroups) draws the rows and calls these. Interface thread.
#include <string>
#include <vector>

#include "engine/channel.h"

enum class GroupChange {
    Done,
    Busy,       // a "mainprogress" operation runs: text 158, nothing changed
    Collision,  // another group holds the new name: not applied
    Unchanged,  // nothing to do (unknown group, the default group, the same name)
};

// Makes `name` the active group, creating it empty when no group has it. The list in use is
// stored under the active group first; a channel without an entry for its active group gets one,
// so the store never loses the live list.
GroupChange AddGroup(Channel& channel, const std::string& name, bool busy);
// The check box of a row: checked makes the group active, unchecked the default group.
GroupChange SetActiveGroup(Channel& channel, const std::string& name, bool checked, bool busy);
// Renames a group, the active group name following. A name another group holds is refused, so
// that neither group's nodes are lost while a name is typed past a colliding prefix; an empty
// new name and the default group change nothing.
GroupChange RenameGroup(Channel& channel, const std::string& oldName, const std::string& newName);
// Removes a named group and drops its nodes. The active group is first left for the default
// group (refused while busy). Nodes are shared: one a view still shows stays readable until the
// view drops it at its next frame.
GroupChange DeleteGroup(Channel& channel, const std::string& name, bool busy);

// The modal's add shortcut: Ctrl+A or Alt+A while the modal has the focus, but while a text box
// is being edited Ctrl+A is the box's select-all and only Alt+A adds.
bool IsGroupAddShortcut(bool modalFocused, bool aPressed, bool ctrl, bool alt, bool textEditing);

// The groups as the modal lists them: the default group (empty name) first, then every named
// group in the map's order. The caller holds the channel's mutex.
std::vector<std::string> ListedGroups(const Channel& channel);
