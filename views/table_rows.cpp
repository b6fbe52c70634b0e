/*
 * Maps the table's rows to nodes and back, over the channel's live list or the view's filtered
 * one, and carries out a hand choice of the active node. The filtered list holds its own node
 * pointers, so it is pruned when the channel's change counter has moved. Nothing here locks;
 * views/table_commands.cpp holds the channel's mutex around its calls.
 */
#include "views/table_rows.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/channel_manager.h"
#include "shell/tab_view.h"

const NodeList& ShownList(const TabView& view, const Channel& channel)
{
    return view.filterText[0] != '\0' ? view.filteredNodes : channel.nodes;
}

void DropNodesTheChannelLeft(TabView& view, const Channel& channel)
{
    if (view.seenLiveListChanges == channel.liveListChanges) return;
    view.seenLiveListChanges = channel.liveListChanges;
    if (view.filteredNodes.empty()) return;
    // A sorted array rather than a hash set: one allocation instead of one per node, which with
    // a hundred thousand nodes is what this frame would otherwise spend its time on.
    std::vector<const ProxyNode*> live;
    live.reserve(channel.nodes.size());
    for (const NodePtr& node : channel.nodes) live.push_back(node.get());
    std::sort(live.begin(), live.end());
    NodeList& list = view.filteredNodes;
    std::size_t out = 0;
    // Keeps the order: of A, B, C with B gone, A stays in slot 0, C moves to slot 1 and the list
    // shrinks to 2.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (std::binary_search(live.begin(), live.end(), list[i].get())) list[out++] = std::move(list[i]);
    list.resize(out);
}

bool PointerOnRow(float pointerY, float top, float bottom, float slack)
{
    // With slack 2 a row from 20 to 40 takes 18 up to just under 42, so neighbouring rows overlap.
    return pointerY >= top - slack && pointerY < bottom + slack;
}

NodePtr NodeAtRow(const NodeList& shown, std::int32_t row)
{
    if (row < 0 || static_cast<std::size_t>(row) >= shown.size()) return nullptr;
    return shown[static_cast<std::size_t>(row)];
}

std::int32_t LiveIndexOf(const Channel& channel, const ProxyNode* node)
{
    if (node == nullptr) return -1;
    for (std::size_t i = 0; i < channel.nodes.size(); ++i)
        if (channel.nodes[i].get() == node) return static_cast<std::int32_t>(i);
    return -1;
}

bool IsChannelSelectedNode(const Channel& channel, const ProxyNode* node)
{
    const std::int32_t index = channel.selectedIndex;
    if (node == nullptr || index < 0 || static_cast<std::size_t>(index) >= channel.nodes.size()) return false;
    return channel.nodes[static_cast<std::size_t>(index)].get() == node;
}

void SwitchChannelToNode(Channel& channel, const NodePtr& node, bool activateFirst)
{
    const std::int32_t index = LiveIndexOf(channel, node.get());
    if (index < 0) return;
    channel.pendingActiveNodeId = node->id;
    channel.activeNodeHold = 15;
    // With activateFirst the manager still sees the old marks and selectedIndex; otherwise the
    // call at the end sees the new ones.
    if (activateFirst) GetChannelManager().ActivateChannelNode(*node, channel);
    for (const NodePtr& each : channel.nodes)
        if (each) each->active = 0;
    channel.selectedIndex = index;
    node->active = 1;
    if (!activateFirst) GetChannelManager().ActivateChannelNode(*node, channel);
}
