#include "engine/node_locations.h"

#include <algorithm>
#include <mutex>

#include "common/ip_lookup.h"
#include "common/language_table.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/ip_info.h"
#include "engine/node_names.h"
#include "engine/progress_sink.h"
#include "settings/app_settings.h"

namespace {

constexpr int LocationMessageText = 193;
constexpr int LocationTimeoutMs = 120000;
const char* const MainProgress = "mainprogress";

}  // namespace

void UpdateNodeLocationsThread(ChannelPtr channel)
{
    if (!channel) return;
    NodeList copy;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        copy = channel->nodes;
    }
    ProgressSink& progress = GetProgressSink();
    progress.StartProgress(static_cast<int>(copy.size()), MainProgress, GetText(LocationMessageText),
                           0, channel->id, LocationTimeoutMs);

    FinishProgressItems finish(progress, MainProgress, 0, copy.size());
    for (std::size_t i = 0; i < copy.size(); ++i) {
        progress.UpdateProgressItem(100, MainProgress, static_cast<int>(i), -1);
        finish.first = i + 1;
        const NodePtr& node = copy[i];
        std::string link;
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            if (!node->displayName.empty()) continue;
            link = node->link;
        }

        // The engine request and the lookup run without the lock: a slow answer must not
        // hold up the table or the other workers of this channel.
        std::string answer;
        if (EngineBinding* engine = GetEngine()) answer = engine->GetHostIPInfo(link);
        LocationInfo place;
        ParseIpInfo(answer, place);
        const int language = GetSettings().language;
        LookupIpLocation(place, language);

        std::lock_guard<std::mutex> lock(channel->mutex);
        // A node deleted meanwhile is left as it is: it is no longer the channel's. Nodes
        // mostly keep their place, so that place is tried before a scan of the list.
        const NodeList& live = channel->nodes;
        const bool inPlace = i < live.size() && live[i] == node;
        if (!inPlace && std::find(live.begin(), live.end(), node) == live.end()) continue;
        node->location = place;
        BuildNodeDisplayName(*node, language);
    }
}

void ChannelManager::StartNodeLocationThread(const ChannelPtr& channel)
{
    StartWorker("node locations", [channel] { UpdateNodeLocationsThread(channel); });
}

void ChannelManager::RefreshNodeLocations()
{
    const std::vector<ChannelPtr> channels = GetChannelMap().Snapshot();
    const int language = GetSettings().language;
    for (const ChannelPtr& channel : channels) {
        std::lock_guard<std::mutex> lock(channel->mutex);
        for (const NodePtr& node : channel->nodes) {
            LookupIpLocation(node->location, language);
            BuildNodeDisplayName(*node, language);
        }
    }
}
