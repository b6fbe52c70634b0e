/*
 * Resolves a download's proxy through a chain in which empty text means "try the next source", so
 * an active node without a link also falls through to the system proxy.
 */
#include "engine/download_proxy.h"

#include <cstdlib>
#include <mutex>

#include "engine/channel_manager.h"
#include "engine/job_hooks.h"
#include "engine/system_proxy.h"

namespace {

// The link of the channel's active node, copied under the channel's mutex.
std::string ActiveNodeLink(std::int32_t channelId)
{
    // A negative id skips the lookup and reads as no channel.
    ChannelPtr channel = channelId >= 0 ? FindChannel(channelId) : nullptr;
    if (!channel) return std::string();
    std::lock_guard<std::mutex> lock(channel->mutex);
    for (const NodePtr& node : channel->nodes)
        if (node && node->active == 1) return node->link;
    return std::string();
}

}  // namespace

std::string GetDownloadProxy(const TabPane* pane, int)
{
    std::string proxy = ActiveNodeLink(GetPaneChannelId(pane));
    if (proxy.empty()) {
        std::string system = QuerySystemProxy();
        if (!system.empty()) proxy = "http://" + system;
    }
    if (proxy.empty()) {
        if (const char* variable = std::getenv("http_proxy")) {
            proxy = variable;
            if (!proxy.empty() && proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
        }
    }
    return proxy;
}
