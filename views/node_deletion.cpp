#include "views/node_deletion.h"

#include <mutex>
#include <string_view>
#include <unordered_set>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/proxy_groups.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/tab_view.h"
#include "views/chain_model.h"

namespace {

using NodeSet = std::unordered_set<const ProxyNode*>;

// Keeps the nodes `keep` accepts, in order, in one pass. The selected index follows its node.
// The caller holds the channel's mutex.
template <typename Keep>
NodeList CompactLiveList(Channel& channel, Keep keep)
{
    NodeList removed;
    NodeList& nodes = channel.nodes;
    const std::int32_t selected = channel.selectedIndex;
    std::int32_t newSelected = -1;
    std::size_t out = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (keep(nodes[i], i)) {
            if (static_cast<std::int32_t>(i) == selected) newSelected = static_cast<std::int32_t>(out);
            if (out != i) nodes[out] = std::move(nodes[i]);
            ++out;
        } else {
            removed.push_back(std::move(nodes[i]));
        }
    }
    nodes.resize(out);
    channel.selectedIndex = newSelected;
    if (!removed.empty()) ++channel.liveListChanges;
    return removed;
}

void DropFromFilteredList(TabView* view, const NodeList& removed)
{
    if (view == nullptr || removed.empty() || view->filteredNodes.empty()) return;
    NodeSet gone;
    for (const NodePtr& node : removed) gone.insert(node.get());
    NodeList& list = view->filteredNodes;
    std::size_t out = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (gone.count(list[i].get()) == 0) list[out++] = std::move(list[i]);
    list.resize(out);
}

TabView* ViewOf(TabPane* pane)
{
    return pane != nullptr ? pane->View.get() : nullptr;
}

std::string EngineKey(const Channel& channel)
{
    return GetChannelEngineKey(channel);
}

// After the mutex is released: an emptied channel leaves the library with no proxies and no
// exit address; then the active group is stored and handed to the library again.
void FinishDeletion(Channel& channel)
{
    bool empty = false;
    std::string group;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        empty = channel.nodes.empty();
        if (empty) channel.activeNode.location.ip.clear();
        group = channel.activeGroup;
        // The re-apply stores the live list under the active group only when the group has an
        // entry; without one it would load an empty list and every deletion would empty the table.
        GetGroupNodeList(channel.groups, group);
    }
    if (empty) GetEngine()->ClearProxy(EngineKey(channel));
    SwitchChannelGroup(channel, group, true);
}

}  // namespace

bool DeleteNode(AppWindow* app, const NodePtr& node, TabPane* pane, std::int32_t channelId)
{
    if (app == nullptr || !node) return false;
    ChannelPtr channel = FindChannel(channelId);
    if (!channel) return false;
    bool deleted = false;
    std::int32_t sharing = 0;
    NodeList removed;
    std::string server;
    std::int32_t port = 0;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        server = node->server;
        port = node->port;
        for (const NodePtr& each : channel->nodes)
            if (each && ((each->server == node->server && each->port == node->port) ||
                         (!node->link.empty() && each->link == node->link)))
                ++sharing;
        if (node->deleteProtected == 0) {
            removed = CompactLiveList(*channel, [&](const NodePtr& each, std::size_t) { return each != node; });
            deleted = !removed.empty();
        }
        DropFromFilteredList(ViewOf(pane), removed);
    }
    // The library keeps the address while another node of the list still uses it.
    if (deleted && sharing == 1) GetChannelManager().DeleteChannelNode(*node, channelId);
    char text[512];
    ImFormatString(text, sizeof(text), "%s:%d\n %s", server.c_str(), port, GetText(deleted ? 203 : 204));
    app->ShowToast(text, pane);
    FinishDeletion(*channel);
    return deleted;
}

bool DeleteAllNodes(TabView* view, AppWindow* app, std::int32_t channelId)
{
    if (app == nullptr) return false;
    ChannelPtr channel = FindChannel(channelId);
    if (!channel) return true;
    const bool filtered = view != nullptr && view->filterText[0] != '\0';
    NodeList removed;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        if (filtered) {
            view->filterText[0] = '\0';
            NodeSet chosen;
            for (const NodePtr& node : view->filteredNodes)
                if (node && node->deleteProtected == 0) chosen.insert(node.get());
            removed = CompactLiveList(*channel,
                                      [&](const NodePtr& node, std::size_t) { return chosen.count(node.get()) == 0; });
            view->filteredNodes.clear();
            GetSettings().exportList = nullptr;
        } else {
            removed = CompactLiveList(*channel,
                                      [](const NodePtr& node, std::size_t) { return node && node->deleteProtected != 0; });
            if (view != nullptr) DropFromFilteredList(view, removed);
        }
    }
    if (filtered)
        for (const NodePtr& node : removed) GetChannelManager().DeleteChannelNode(*node, channelId);
    FinishDeletion(*channel);
    return true;
}

std::int32_t DeleteNodesByCriterion(AppWindow* app, TabPane* pane, std::int32_t mode, std::int32_t channelId)
{
    ChannelPtr channel = FindChannel(channelId);
    if (!channel) return 0;
    auto fails = [mode](const ProxyNode& node) {
        if (mode == 0) return node.latency <= 0.0f;
        if (mode == 1) return node.speedServer.downloadSpeed <= 1.0f;
        if (mode == 2) return node.globalweb == 0;
        return false;
    };
    NodeList removed;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        removed = CompactLiveList(*channel, [&](const NodePtr& node, std::size_t) {
            return !node || node->deleteProtected != 0 || !fails(*node);
        });
        DropFromFilteredList(ViewOf(pane), removed);
    }
    for (const NodePtr& node : removed) GetChannelManager().DeleteChannelNode(*node, channelId);
    const std::int32_t count = static_cast<std::int32_t>(removed.size());
    if (count > 0 && app != nullptr) {
        char text[1024];
        FormatBuffer(text, GetText(153), count);
        app->ShowToast(text, pane);
    }
    FinishDeletion(*channel);
    return count;
}

void RemoveDuplicateNodes(AppWindow* app, TabPane* pane, const ChannelPtr& channel)
{
    if (!channel) return;
    NodeList removed;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        // Views of the nodes' own keys and links: no copy per node, and the nodes outlive the
        // pass. A chain is listed under its last hop's address, so it is told from a single node
        // and from other chains by its whole link.
        std::unordered_set<std::string_view> seenKeys, seenChains;
        seenKeys.reserve(channel->nodes.size());
        removed = CompactLiveList(*channel, [&](const NodePtr& node, std::size_t) {
            if (!node) return true;
            const bool first = IsChainLink(node->link) ? seenChains.insert(node->link).second
                                                       : seenKeys.insert(node->key).second;
            return first || node->deleteProtected != 0;
        });
        DropFromFilteredList(ViewOf(pane), removed);
    }
    if (removed.empty()) return;
    if (app != nullptr) {
        char text[1024];
        FormatBuffer(text, GetText(153), static_cast<int>(removed.size()));
        app->ShowToast(text, pane);
    }
    FinishDeletion(*channel);
}
