#include "engine/channel_manager.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "common/worker_threads.h"
#include "engine/decimal_ids.h"
#include "engine/engine_binding.h"

// ---------------------------------------------------------------------------------------------
// ChannelMap

ChannelPtr ChannelMap::Find(std::int32_t id) const
{
    std::shared_lock<std::shared_mutex> lock(lock_);
    for (const ChannelPtr& channel : entries_)
        if (channel->id == id)
            return channel;
    return nullptr;
}

std::vector<ChannelPtr> ChannelMap::Snapshot() const
{
    std::shared_lock<std::shared_mutex> lock(lock_);
    return entries_;
}

std::size_t ChannelMap::Size() const
{
    std::shared_lock<std::shared_mutex> lock(lock_);
    return entries_.size();
}

bool ChannelMap::Empty() const
{
    return Size() == 0;
}

void ChannelMap::Insert(const ChannelPtr& channel)
{
    if (!channel)
        return;
    std::unique_lock<std::shared_mutex> lock(lock_);
    for (ChannelPtr& entry : entries_) {
        if (entry->id == channel->id) {
            entry = channel;
            return;
        }
    }
    entries_.push_back(channel);
}

ChannelPtr ChannelMap::Erase(std::int32_t id)
{
    std::unique_lock<std::shared_mutex> lock(lock_);
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [id](const ChannelPtr& entry) { return entry->id == id; });
    if (found == entries_.end())
        return nullptr;
    ChannelPtr erased = *found;
    entries_.erase(found);
    return erased;
}

void ChannelMap::Clear()
{
    std::unique_lock<std::shared_mutex> lock(lock_);
    entries_.clear();
}

// ---------------------------------------------------------------------------------------------
// The two singletons are built during static initialisation, the map first (same translation
// unit, so the order of definition holds): the manager's constructor loads the engine. Neither
// is ever destroyed: workers (channel starts, node adds, lookups, jobs) may still read them
// while the process ends.

namespace {
ChannelMap& channelMap = *new ChannelMap;
ChannelManager& channelManager = *new ChannelManager;

EngineBinding& Engine()
{
    EngineBinding* engine = GetEngine();
    return engine != nullptr ? *engine : *BindEngine();
}
}  // namespace

ChannelManager& GetChannelManager()
{
    return channelManager;
}

ChannelMap& GetChannelMap()
{
    return channelMap;
}

std::size_t GetChannelCount()
{
    return channelMap.Size();
}

ChannelManager::ChannelManager()
{
    BindEngine();
}

// ---------------------------------------------------------------------------------------------
// Look-ups

ChannelPtr FindChannel(std::int32_t id)
{
    return channelMap.Find(id);
}

ChannelPtr FindChannelByKey(const std::string& key)
{
    for (const ChannelPtr& channel : channelMap.Snapshot())
        if (GetChannelEngineKey(*channel) == key)
            return channel;
    return nullptr;
}

std::string GetChannelKeyById(std::int32_t id)
{
    ChannelPtr channel = FindChannel(id);
    return channel ? GetChannelEngineKey(*channel) : std::string();
}

std::int32_t MakeChannelId()
{
    // Tick count plus channel count, moved on past every id given out before: two channels
    // made within one tick around a close would otherwise share an id, so that registering the
    // second replaced the first in the map, or a late result for a closed channel landed in
    // its successor.
    static std::mutex issuedMutex;
    static std::set<std::int32_t> issued;  // guarded by issuedMutex
    std::lock_guard<std::mutex> lock(issuedMutex);
    std::int32_t id = NonNegativeId(GetTickCount() + static_cast<std::uint32_t>(GetChannelCount()));
    while (issued.count(id) != 0 || FindChannel(id))
        id = NonNegativeId(static_cast<std::uint32_t>(id) + 1u);
    issued.insert(id);
    return id;
}

// ---------------------------------------------------------------------------------------------
// Operations on running channels

void ChannelManager::RegisterChannel(const ChannelPtr& channel, GroupLines groupLines)
{
    RegisterChannel(channel, ParseGroupLines(groupLines));
}

void ChannelManager::RegisterChannel(const ChannelPtr& channel, GroupNodes groups)
{
    if (!channel)
        return;
    {
        std::lock_guard<std::mutex> lock(mapMutex_);
        channelMap.Insert(channel);
    }
    BeginChannelStart();
    // The start's end is counted inside ChannelRestartThread; one that never ran counts here.
    if (!StartWorker("channel start",
                     [channel, groups = std::move(groups)]() mutable { ChannelRestartThread(channel, std::move(groups)); }))
        EndChannelStart();
}

void ChannelManager::StopChannel(std::int32_t channelId)
{
    if (channelMap.Empty())
        return;
    std::lock_guard<std::mutex> lock(mapMutex_);
    ChannelPtr channel = channelMap.Find(channelId);
    if (!channel)
        return;
    // Under the key the engine runs it by: an edited host or port is not the engine's yet.
    const std::string key = GetChannelEngineKey(*channel);
    {
        // Adds still running for the key end at their next link: the engine would otherwise
        // make the stopped channel again under that key for them, with a list nobody shows.
        std::lock_guard<std::mutex> starts(startMutex_);
        ++addEpochs_[key];
    }
    Engine().StopChannel(key);
    channelMap.Erase(channelId);
}

void ChannelManager::ActivateChannelNode(const ProxyNode& node, Channel& channel)
{
    channel.activeNode = node;
    Engine().ActivateProxy(GetChannelEngineKey(channel), node.link);
}

void ChannelManager::DeleteChannelNode(const ProxyNode& node, std::int32_t channelId)
{
    Engine().DeleteProxy(GetChannelKeyById(channelId), node.link);
}

void ChannelManager::StartAddNodeThread(const std::string& channelKey, std::string links, bool replacesEarlier)
{
    const bool nothing = links.empty();
    StartAddWorker(channelKey, replacesEarlier, nothing,
                   [channelKey, links = std::move(links)](const std::function<bool()>& superseded) mutable {
                       AddNodeToChannelThread(channelKey, std::move(links), superseded);
                   });
}

void ChannelManager::StartAddNodeThread(const std::string& channelKey, NodeList nodes, bool replacesEarlier)
{
    const bool nothing = nodes.empty();
    StartAddWorker(channelKey, replacesEarlier, nothing,
                   [channelKey, nodes = std::move(nodes)](const std::function<bool()>& superseded) mutable {
                       // Under the channel's lock: an edit's Save rewrites a listed node's
                       // link in place.
                       std::string links;
                       {
                           const ChannelPtr channel = FindChannelByKey(channelKey);
                           std::unique_lock<std::mutex> lock;
                           if (channel) lock = std::unique_lock<std::mutex>(channel->mutex);
                           links = NodeLinksText(nodes);
                       }
                       NodeList().swap(nodes);
                       AddNodeToChannelThread(channelKey, std::move(links), superseded);
                   });
}

void ChannelManager::StartAddWorker(const std::string& channelKey, bool replacesEarlier, bool nothing,
                                    std::function<void(const std::function<bool()>& superseded)> add)
{
    std::uint64_t epoch = 0;
    {
        std::lock_guard<std::mutex> lock(startMutex_);
        std::uint64_t& current = addEpochs_[channelKey];
        if (replacesEarlier) ++current;
        epoch = current;
        // An empty replacing list only stops the earlier adds.
        if (replacesEarlier && nothing) return;
        ++runningAdds_;
        ++addsByKey_[channelKey];
    }
    std::function<bool()> superseded = [this, channelKey, epoch] {
        std::lock_guard<std::mutex> lock(startMutex_);
        auto found = addEpochs_.find(channelKey);
        return found != addEpochs_.end() && found->second != epoch;
    };
    auto endAdd = [this, channelKey] {
        {
            std::lock_guard<std::mutex> lock(startMutex_);
            --runningAdds_;
            auto running = addsByKey_.find(channelKey);
            if (running != addsByKey_.end() && --running->second <= 0) addsByKey_.erase(running);
        }
        startChanged_.notify_all();
    };
    // The list moves into the worker: a hundred thousand links are not copied on the way.
    const bool started =
        StartWorker("node add", [add = std::move(add), endAdd, superseded = std::move(superseded)]() mutable {
            // Ends the add in the count however the thread leaves: a waiter must not wait out
            // its whole time for an add that threw.
            struct EndOnExit {
                const decltype(endAdd)& end;
                ~EndOnExit() { end(); }
            } endOnExit{endAdd};
            add(superseded);
        });
    if (!started)
        endAdd();
}

// ---------------------------------------------------------------------------------------------
// Start ordering

void ChannelManager::MarkEngineStarted()
{
    {
        std::lock_guard<std::mutex> lock(startMutex_);
        engineStarted_ = true;
    }
    startChanged_.notify_all();
}

bool ChannelManager::IsEngineStarted() const
{
    std::lock_guard<std::mutex> lock(startMutex_);
    return engineStarted_;
}

void ChannelManager::WaitForEngineStart()
{
    std::unique_lock<std::mutex> lock(startMutex_);
    startChanged_.wait(lock, [this] { return engineStarted_; });
}

void ChannelManager::BeginChannelStart()
{
    std::lock_guard<std::mutex> lock(startMutex_);
    ++runningStarts_;
}

void ChannelManager::EndChannelStart()
{
    {
        std::lock_guard<std::mutex> lock(startMutex_);
        --runningStarts_;
    }
    startChanged_.notify_all();
}

bool ChannelManager::WaitForNodeAdds(std::uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(startMutex_);
    return startChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return runningAdds_ <= 0; });
}

bool ChannelManager::WaitForNodeAdds(const std::string& channelKey, std::uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(startMutex_);
    return startChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this, &channelKey] { return addsByKey_.count(channelKey) == 0; });
}

bool ChannelManager::WaitForChannelStarts(std::uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(startMutex_);
    return startChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return runningStarts_ <= 0; });
}
