#include "engine/proxy_groups.h"

#include <mutex>
#include <utility>

#include "engine/channel_manager.h"
#include "engine/engine_binding.h"

void SwitchChannelGroup(Channel& channel, const std::string& name, bool store)
{
    NodeList adds;
    std::string activeLink;
    // The lists the switch takes out of the channel: released after the lock, since dropping a
    // hundred thousand references is no work to hold the event thread up for.
    NodeList leftLive;
    NodeList leftStored;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        leftLive.swap(channel.nodes);
        if (store) {
            // The live list itself becomes the group's stored list: no copy of it is needed.
            auto current = channel.groups.find(channel.activeGroup);
            if (current != channel.groups.end()) {
                leftStored.swap(current->second);
                current->second.swap(leftLive);
            }
        }
        channel.activeGroup = name;
        channel.nodes = GetGroupNodeList(channel.groups, name);
        ++channel.liveListChanges;
        // The exit address shown for the channel belonged to the previous list.
        channel.activeNode.location.ip.clear();
        if (!channel.activeNode.link.empty())
            for (const NodePtr& node : channel.nodes)
                if (node->link == channel.activeNode.link) {
                    activeLink = node->link;
                    break;
                }
        // The add worker makes the links' text from its own copy of the list.
        adds = channel.nodes;
    }
    // The key the channel's start passed to the engine; the name is only its title.
    const std::string engineName = GetChannelEngineKey(channel);
    if (EngineBinding* engine = GetEngine()) {
        engine->ClearProxy(engineName);
        // Clearing also forgot the engine's active node. The node the table marks active is
        // activated again first, so traffic keeps leaving through it while the adds run.
        if (!activeLink.empty()) engine->ActivateProxy(engineName, activeLink);
    }
    // Replaces what an earlier re-apply is still adding: that list may hold nodes deleted since.
    GetChannelManager().StartAddNodeThread(engineName, std::move(adds), true);
}

NodeList& GetGroupNodeList(GroupMap& groups, const std::string& name)
{
    return groups[name];
}

void RenameGroupEntry(GroupMap& groups, const std::string& oldName, const std::string& newName)
{
    auto old = groups.find(oldName);
    if (old == groups.end() || oldName == newName) return;
    if (groups.find(newName) == groups.end()) {
        auto entry = groups.extract(old);
        entry.key() = newName;
        groups.insert(std::move(entry));
    } else {
        groups.erase(old);
    }
}
