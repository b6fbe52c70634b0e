#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/channel.h"

// Proxy-group name to node lines, in the order the groups were stored.
using GroupLines = std::vector<std::pair<std::string, std::vector<std::string>>>;
// Proxy-group name to its nodes, read already, in the same order.
using GroupNodes = std::vector<std::pair<std::string, NodeList>>;

// Channel id to channel, iterated in insertion order (so the settings file keeps the user's
// channel order). Lookups take the map's own reader lock and never the channel-map mutex of
// the manager, so they are safe from any thread, also from one that holds that mutex.
class ChannelMap {
public:
    ChannelPtr Find(std::int32_t id) const;   // null when no channel has this id
    std::vector<ChannelPtr> Snapshot() const;  // every channel, in iteration order
    std::size_t Size() const;
    bool Empty() const;
    // Replaces an entry with the same id in place; otherwise appends.
    void Insert(const ChannelPtr& channel);
    ChannelPtr Erase(std::int32_t id);  // the erased channel, or null
    void Clear();

private:
    mutable std::shared_mutex lock_;  // guards entries_ only; nothing is called under it
    std::vector<ChannelPtr> entries_;
};

// The one manager of channels. Building it binds the engine (the binding is loaded during
// static initialisation, as the rest of the program expects).
class ChannelManager {
public:
    ChannelManager();

    // The channel-map mutex: taken before any channel's mutex, never while holding one.
    void LockChannels() { mapMutex_.lock(); }
    void UnlockChannels() { mapMutex_.unlock(); }

    // Puts the channel into the map under its id and starts its restart thread with the
    // given groups. Must not be called while holding the channel-map mutex or a channel's.
    void RegisterChannel(const ChannelPtr& channel, GroupLines groupLines);
    void RegisterChannel(const ChannelPtr& channel, GroupNodes groups);
    // Stops the channel in the engine and removes it from the map; the record stays valid
    // for whoever still holds it. An unknown id changes nothing.
    void StopChannel(std::int32_t channelId);
    // Copies the node into the channel's activeNode and activates it in the engine.
    // The caller holds the channel's mutex.
    void ActivateChannelNode(const ProxyNode& node, Channel& channel);
    // Removes the node from the running channel in the engine; changes no list.
    void DeleteChannelNode(const ProxyNode& node, std::int32_t channelId);
    // Adds share links (each followed by "\n") to the running channel on a detached thread.
    // `replacesEarlier`: the links are the channel's whole list after the library's list was
    // cleared (a group re-apply), so every add still running for the key stops at its next link:
    // an older add would put back a node deleted since.
    void StartAddNodeThread(const std::string& channelKey, std::string links, bool replacesEarlier = false);
    // The same for a list of nodes: the worker makes the text of their links (with a hundred
    // thousand nodes that text is work to keep off the caller's thread).
    void StartAddNodeThread(const std::string& channelKey, NodeList nodes, bool replacesEarlier = false);
    // With a channel: applies its system-proxy flag (see system_proxy.h). With null: the
    // shutdown rule.
    void UpdateSystemProxy(const ChannelPtr& channel);
    // Node locations (defined beside the location lookup).
    void StartNodeLocationThread(const ChannelPtr& channel);
    void RefreshNodeLocations();

    // Channel starts wait for the engine to be started before their first engine call;
    // LoadSettings opens this gate once StartEngine has run.
    void MarkEngineStarted();
    bool IsEngineStarted() const;
    // Waits until no channel restart thread is running; false on time-out. Saving while a
    // restart is between its group rebuild and its group switch would write half a channel.
    bool WaitForChannelStarts(std::uint32_t timeoutMs);
    // Waits until no thread of StartAddNodeThread is running; false on time-out.
    bool WaitForNodeAdds(std::uint32_t timeoutMs);
    // The same for the adds of one channel key only.
    bool WaitForNodeAdds(const std::string& channelKey, std::uint32_t timeoutMs);

    // Used by the restart threads.
    void BeginChannelStart();
    void EndChannelStart();
    void WaitForEngineStart();

private:
    // Starts the add worker that runs `add`; `nothing` says the list to add is empty.
    void StartAddWorker(const std::string& channelKey, bool replacesEarlier, bool nothing,
                        std::function<void(const std::function<bool()>& superseded)> add);

    std::mutex mapMutex_;

    mutable std::mutex startMutex_;  // guards the two values below
    std::condition_variable startChanged_;
    bool engineStarted_ = false;
    int runningStarts_ = 0;
    int runningAdds_ = 0;
    // Per channel key, the number of replacing adds started; an add whose number is no longer
    // the key's stops. Guarded by startMutex_.
    std::map<std::string, std::uint64_t> addEpochs_;
    // Per channel key, the adds running; keys with none are erased. Guarded by startMutex_.
    std::map<std::string, int> addsByKey_;
};

ChannelManager& GetChannelManager();
ChannelMap& GetChannelMap();
std::size_t GetChannelCount();

// The channel registered under `id`, or null: a result for a closed channel must find nothing.
ChannelPtr FindChannel(std::int32_t id);
// The first channel whose engine key (GetChannelEngineKey) equals `key` exactly; null when none.
ChannelPtr FindChannelByKey(const std::string& key);
// The engine key of the channel with this id, or "" when there is none.
std::string GetChannelKeyById(std::int32_t id);

// A fresh channel id: the tick count plus the number of channels registered, never one that
// this run has given out before.
std::int32_t MakeChannelId();

// The restart thread's body (run on its own thread by RegisterChannel; callable directly).
void ChannelRestartThread(ChannelPtr channel, GroupLines groupLines);
void ChannelRestartThread(ChannelPtr channel, GroupNodes groups);
// The nodes of each group's lines; lines that do not read as a node are left out.
GroupNodes ParseGroupLines(const GroupLines& groupLines);
// Adds every piece of `links` (split at "\n", empty pieces included) to the running channel,
// one after the other, then activates the only node of a one-node channel. Stops, before any
// further library call, once `superseded` answers true.
void AddNodeToChannelThread(std::string channelKey, std::string links,
                            const std::function<bool()>& superseded = std::function<bool()>());
// The links of the nodes, each followed by "\n", in one allocation.
std::string NodeLinksText(const NodeList& nodes);
