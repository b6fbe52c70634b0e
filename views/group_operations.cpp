/*
 * Changes a channel's groups by editing its map and active name under the mutex. Adding and
 * activating first make sure the active group has an entry, then hand over to SwitchChannelGroup.
 * Deleting switches only when the group is active, and renaming never does.
 */
#include "views/group_operations.h"

#include <mutex>
#include <utility>

#include "engine/proxy_groups.h"

GroupChange AddGroup(Channel& channel, const std::string& name, bool busy)
{
    if (busy) return GroupChange::Busy;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        // The switch stores the live list only under an existing entry.
        GetGroupNodeList(channel.groups, channel.activeGroup);
        // Called for its effect on the map: the returned list is ignored.
        GetGroupNodeList(channel.groups, name);
    }
    SwitchChannelGroup(channel, name, true);
    return GroupChange::Done;
}

GroupChange SetActiveGroup(Channel& channel, const std::string& name, bool checked, bool busy)
{
    if (busy) return GroupChange::Busy;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        GetGroupNodeList(channel.groups, channel.activeGroup);
    }
    SwitchChannelGroup(channel, checked ? name : std::string(), true);
    return GroupChange::Done;
}

GroupChange RenameGroup(Channel& channel, const std::string& oldName, const std::string& newName)
{
    if (oldName.empty() || newName.empty() || oldName == newName) return GroupChange::Unchanged;
    std::lock_guard<std::mutex> lock(channel.mutex);
    if (channel.groups.count(oldName) == 0) return GroupChange::Unchanged;
    // RenameGroupEntry would drop the renamed group's list onto the other's.
    if (channel.groups.count(newName) != 0) return GroupChange::Collision;
    // The active name and the map key change under one lock, so no other holder of the mutex sees
    // an active name without its entry.
    if (channel.activeGroup == oldName) channel.activeGroup = newName;
    RenameGroupEntry(channel.groups, oldName, newName);
    return GroupChange::Done;
}

GroupChange DeleteGroup(Channel& channel, const std::string& name, bool busy)
{
    if (name.empty()) return GroupChange::Unchanged;
    bool active = false;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        if (channel.groups.count(name) == 0) return GroupChange::Unchanged;
        active = channel.activeGroup == name;
    }
    // Busy matters only here: an inactive group can be deleted while an operation runs.
    if (active) {
        if (busy) return GroupChange::Busy;
        SwitchChannelGroup(channel, std::string(), false);
    }
    NodeList dropped;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        // The mutex was released since the first lookup, so the group is looked up again; one
        // already gone counts as Done.
        auto found = channel.groups.find(name);
        if (found == channel.groups.end()) return GroupChange::Done;
        dropped = std::move(found->second);
        channel.groups.erase(found);
    }
    // The last references go here, outside the lock, unless a view still holds a node.
    dropped.clear();
    return GroupChange::Done;
}

std::vector<std::string> ListedGroups(const Channel& channel)
{
    std::vector<std::string> names;
    names.reserve(channel.groups.size() + 1);
    names.emplace_back();
    // An empty key is skipped because the default group already leads: keys "", "a", "b" list as
    // "", "a", "b".
    for (const auto& group : channel.groups)
        if (!group.first.empty()) names.push_back(group.first);
    return names;
}

bool IsGroupAddShortcut(bool modalFocused, bool aPressed, bool ctrl, bool alt, bool textEditing)
{
    // Alt wins over the editing test, so Ctrl+Alt+A adds even inside a text box.
    return modalFocused && aPressed && (alt || (ctrl && !textEditing));
}
