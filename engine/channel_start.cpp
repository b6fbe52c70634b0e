// Starting a channel in the engine, and adding nodes to a running one.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/language_table.h"
#include "common/strings.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/node_line.h"
#include "engine/proxy_groups.h"
#include "engine/shell_hooks.h"
#include "engine/system_proxy_rules.h"
#include "settings/app_settings.h"

namespace {

// "不可用" (unavailable), the word a node test's failure starts with.
constexpr int kUnavailableText = 353;
// At most this long a start waits for its node list to reach the library before it turns on
// failover and selection; a list of 100,000 takes a few seconds.
constexpr std::uint32_t kListInWaitMs = 60000;

EngineBinding& Engine()
{
    EngineBinding* engine = GetEngine();
    return engine != nullptr ? *engine : *BindEngine();
}

// Ends the start in the manager's count however the thread leaves.
struct ChannelStartScope {
    ~ChannelStartScope() { GetChannelManager().EndChannelStart(); }
};

// Puts the stored groups into the channel. Holds the channel-map mutex and then the channel's,
// as every group rebuild does. Returns the group that was active before.
std::string RebuildGroups(Channel& channel, GroupNodes& groups)
{
    ChannelManager& manager = GetChannelManager();
    manager.LockChannels();
    std::string previousGroup;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        previousGroup = channel.activeGroup;
        for (auto& group : groups) {
            channel.activeGroup = group.first;
            // A group already present keeps its list.
            channel.groups.emplace(group.first, std::move(group.second));
        }
    }
    manager.UnlockChannels();
    return previousGroup;
}

// The engine's answer names the address it runs the channel under: "host:port". Only a port
// the channel's fields can hold is taken over.
bool ParseAnswerPort(const std::string& answer, std::int32_t& port)
{
    std::vector<std::string> pieces;
    SplitString(answer, pieces, ':');
    if (pieces.size() != 2 || !IsAllDigits(pieces[1]) || pieces[1].size() > 5)
        return false;
    const long value = std::stol(pieces[1]);
    if (value > 65535)
        return false;
    port = static_cast<std::int32_t>(value);
    return true;
}

// Clients set up for the old port would otherwise reach whatever holds it, with no word why.
// Not in the text table, whose numbers the language files follow line by line: both languages.
std::string PortMovedMessage(const std::string& channelName, std::int32_t from, std::int32_t to)
{
    const std::string oldPort = std::to_string(from);
    const std::string newPort = std::to_string(to);
    return std::string(u8"通道“") + channelName + u8"”的端口" + oldPort + u8"已被其他程序占用，已改用端口" + newPort +
           u8"。\nThe port " + oldPort + " of channel \"" + channelName +
           "\" is held by another program; the channel now listens on port " + newPort + ".";
}

// Whether the library's answer to an activation means anything: without the entry point the
// binding answers false for a library that was never asked.
bool ActivationAnswers(bool xray)
{
    const EngineBinding& engine = Engine();
    return engine.EntryPoint(xray ? EngineExport::GoActivexrayProxy : EngineExport::GoActiveChannelProxy) != nullptr;
}

// How the user knows the node in a message: its name, else what the table shows, else its address.
std::string NodeTitle(const ProxyNode& node)
{
    if (!node.name.empty()) return node.name;
    if (!node.displayName.empty()) return node.displayName;
    return node.server + ":" + std::to_string(node.port);
}

}  // namespace

GroupNodes ParseGroupLines(const GroupLines& groupLines)
{
    GroupNodes groups;
    groups.reserve(groupLines.size());
    for (const auto& group : groupLines) {
        NodeList list;
        list.reserve(group.second.size());
        for (const std::string& line : group.second)
            if (NodePtr node = ParseNodeLine(line))
                list.push_back(std::move(node));
        groups.emplace_back(group.first, std::move(list));
    }
    return groups;
}

void ChannelRestartThread(ChannelPtr channel, GroupLines groupLines)
{
    ChannelRestartThread(std::move(channel), ParseGroupLines(groupLines));
}

void ChannelRestartThread(ChannelPtr channel, GroupNodes groups)
{
    ChannelStartScope scope;
    if (!channel)
        return;
    ChannelManager& manager = GetChannelManager();
    AppSettings& settings = GetSettings();
    // The engine must be initialised before a channel's first engine call; the settings load
    // registers the stored channels before it starts the engine.
    manager.WaitForEngineStart();

    const std::string host = channel->listenHost;
    const std::int32_t startPort = channel->port.load();
    const std::string key = host + ":" + std::to_string(startPort);
    // From here on the engine knows the channel by this key, whatever the user edits until the
    // next start; the group switch below already adds under it.
    SetChannelStarted(*channel, key, host, startPort);

    // A registration without groups is a restart of a channel whose lists are in place: the
    // engine's new channel gets the live list once it exists, or failover has nothing to take.
    const bool reAddLiveList = groups.empty();
    if (!groups.empty()) {
        const std::string previousGroup = RebuildGroups(*channel, groups);
        // After a settings change the channel keeps its live list as it is.
        if (settings.GetCommandWord() != "restart")
            SwitchChannelGroup(*channel, previousGroup, false);
    }

    // Create the channel in the engine.
    const bool xray = settings.clienttype == 1;
    std::string links;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        // A stored index that no longer fits the live list means no selection.
        if (channel->selectedIndex < 0 || channel->selectedIndex >= static_cast<std::int32_t>(channel->nodes.size()))
            channel->selectedIndex = -1;
        if (xray) {
            links = NodeLinksText(channel->nodes);
        } else if (channel->selectedIndex >= 0) {
            channel->nodes[channel->selectedIndex]->active = 1;
        }
    }
    std::string answer =
        xray ? Engine().CreateClashInstance(links, key, false, "", "", channel->proxyMode)
             : Engine().AddChannel(key, "", "", channel->proxyMode, 30, 0, channel->extraPort.load());
    // An engine that answers nothing has told us nothing about another address: the channel
    // keeps its key as its name rather than losing it.
    if (answer.empty())
        answer = key;

    if (answer != key) {
        const std::string previousName = GetChannelName(*channel);
        std::int32_t port = 0;
        const bool hasPort = ParseAnswerPort(answer, port);
        if (hasPort) {
            channel->port = port;
            SetChannelPortText(*channel, std::to_string(port));
            SetChannelStarted(*channel, key, host, port);
        }
        SetChannelName(*channel, answer);
        RenamePaneByChannel(channel->id);
        if (hasPort && port != startPort) ShowToast(PortMovedMessage(previousName, startPort, port));
    }

    // Activate the selected node, else the first one.
    std::string activeLink;
    std::string activeName;
    bool activate = false;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        NodePtr selected;
        if (channel->selectedIndex >= 0 && channel->selectedIndex < static_cast<std::int32_t>(channel->nodes.size()))
            selected = channel->nodes[channel->selectedIndex];
        else if (!channel->nodes.empty())
            selected = channel->nodes.front();
        if (selected) {
            channel->activeNode = *selected;
            activeLink = selected->link;
            activeName = NodeTitle(*selected);
            activate = true;
        }
    }
    // A node the library refuses carries nothing: said in the channel's pane, as a double click
    // on its row says it. The stored selection stays, so that a start leaves the settings as
    // they were.
    if (activate && !Engine().ActivateProxy(key, activeLink) && ActivationAnswers(xray))
        ShowChannelToast(std::string(GetText(kUnavailableText)) + ": " + activeName, channel->id);
    // The xray variant took the whole list with the instance. The active node is in first, so
    // the adds leave it active.
    if (reAddLiveList && !xray) {
        std::string liveLinks;
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            liveLinks = NodeLinksText(channel->nodes);
        }
        if (!liveLinks.empty()) manager.StartAddNodeThread(key, std::move(liveLinks), true);
    }

    if (channel->systemProxy.load())
        ApplyChannelSystemProxy(channel, true);

    // Failover and the first selection round take the nodes the library holds at that moment:
    // they start once the list is in (a few seconds at a hundred thousand nodes), or a round
    // over part of it would find nothing and the next one be a minute away.
    manager.WaitForNodeAdds(key, kListInWaitMs);
    Engine().SetInterval(settings.interval);
    Engine().SetSpeedInterval(settings.speedInterval);
    Engine().SetAutoMode(key, channel->nodeLock ? 0 : channel->autoSelect);
    Engine().SetChannelProxyMode(key, channel->proxyMode);
    if (channel->autoSelect)
        Engine().StartSelect(key, 60);
    Engine().GetActiveChannelIP(key, 12);
}

std::string NodeLinksText(const NodeList& nodes)
{
    std::size_t length = 0;
    for (const NodePtr& node : nodes)
        if (node) length += node->link.size() + 1;
    std::string links;
    links.reserve(length);
    for (const NodePtr& node : nodes) {
        if (!node) continue;
        links += node->link;
        links += '\n';
    }
    return links;
}

void AddNodeToChannelThread(std::string channelKey, std::string links, const std::function<bool()>& superseded)
{
    std::vector<std::string> pieces;
    SplitString(links, pieces, '\n');
    // One call a link with no pause between them: failover and the selection rounds can take
    // only the nodes the library holds, and at a hundred thousand nodes any pause a link
    // would keep working nodes out of reach for hours.
    for (const std::string& piece : pieces) {
        if (superseded && superseded()) return;
        Engine().AddProxy(channelKey, piece);
    }
    if (superseded && superseded()) return;
    ChannelPtr channel = FindChannelByKey(channelKey);
    if (!channel)
        return;
    std::string link;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        if (channel->nodes.size() != 1)
            return;
        channel->selectedIndex = 0;
        // Marked as the start marks a stored selection, whichever of the two comes first.
        channel->nodes.front()->active = 1;
        link = channel->nodes.front()->link;
    }
    Engine().ActivateProxy(channelKey, link);
}
