#include "engine/system_proxy_rules.h"

#include "common/encoding.h"
#include "common/folder_owner.h"
#include "common/strings.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/system_proxy.h"
#include "settings/app_settings.h"

namespace {

EngineBinding& Engine()
{
    EngineBinding* engine = GetEngine();
    return engine != nullptr ? *engine : *BindEngine();
}

std::vector<std::int32_t> SystemProxyPorts(const std::vector<ChannelPtr>& channels)
{
    std::vector<std::int32_t> ports;
    for (const ChannelPtr& channel : channels)
        ports.push_back(GetSystemProxyPort(*channel));
    return ports;
}

std::wstring HostToWide(const std::string& host)
{
    std::wstring wide;
    LocaleToWide(host, wide);
    return wide;
}

// The body of UpdateSystemProxy with a channel; the caller holds the channel-map mutex.
void UpdateSystemProxyLocked(const Channel& channel)
{
    AppSettings& settings = GetSettings();
    const bool flagged = channel.systemProxy.load() != 0;
    for (const ChannelPtr& entry : GetChannelMap().Snapshot()) {
        if (flagged && entry->id == channel.id) {
            // The address the channel listens on, not an edit that waits for the next start.
            SetSystemProxy(HostToWide(GetChannelListeningHost(*entry)), GetSystemProxyPort(*entry));
            settings.systemProxySet = 1;
        } else {
            entry->systemProxy = 0;
        }
    }
    if (!flagged) {
        settings.systemProxySet = 0;
        ClearSystemProxy();
    }
}

}  // namespace

std::string ProxyPortText(const std::string& proxy)
{
    std::vector<std::string> pieces;
    SplitString(proxy, pieces, ':');
    return pieces.size() == 2 ? pieces[1] : std::string();
}

bool ProxyUsesOneOfPorts(const std::string& proxy, const std::vector<std::int32_t>& ports)
{
    const std::string portText = ProxyPortText(proxy);
    if (portText.empty())
        return false;
    for (std::int32_t port : ports)
        if (portText == std::to_string(port))
            return true;
    return false;
}

bool ProbeAnswerSucceeded(const std::string& answer)
{
    return answer.find("\b200\b") != std::string::npos || answer.find("\b204\b") != std::string::npos;
}

void ChannelManager::UpdateSystemProxy(const ChannelPtr& channel)
{
    if (!channel) {
        RestoreSystemProxyAtShutdown();
        return;
    }
    std::lock_guard<std::mutex> lock(mapMutex_);
    UpdateSystemProxyLocked(*channel);
}

void ApplyChannelSystemProxy(const ChannelPtr& channel, bool rememberPrevious)
{
    if (!channel)
        return;
    ChannelManager& manager = GetChannelManager();
    manager.LockChannels();
    if (rememberPrevious) {
        const std::string current = QuerySystemProxy();
        // A proxy that points at one of our own channels is not the user's: keeping it would
        // replace the proxy to put back at the end by a port that dies with the program.
        if (!ProxyUsesOneOfPorts(current, SystemProxyPorts(GetChannelMap().Snapshot())))
            GetSettings().previousProxy = current;
    }
    UpdateSystemProxyLocked(*channel);
    manager.UnlockChannels();
}

bool RestorePreviousProxy(const std::string& previous, const std::vector<std::int32_t>& ownPorts)
{
    if (previous.empty())
        return false;
    if (ProxyUsesOneOfPorts(previous, ownPorts))
        return false;
    const std::string answer = Engine().FastVerify(nullptr, 0, "", 0, "http://" + previous, "", 3, 3, false, false);
    if (!ProbeAnswerSucceeded(answer))
        return false;
    std::vector<std::string> pieces;
    SplitString(previous, pieces, ':');
    if (pieces.size() != 2 || !IsAllDigits(pieces[1]) || pieces[1].size() > 5)
        return false;
    SetSystemProxy(HostToWide(pieces[0]), std::stoi(pieces[1]));
    return true;
}

void RestoreSystemProxyAtShutdown()
{
    ChannelManager& manager = GetChannelManager();
    ChannelPtr flagged;
    std::vector<std::int32_t> ports;
    std::string previous;
    manager.LockChannels();
    const std::vector<ChannelPtr> channels = GetChannelMap().Snapshot();
    for (const ChannelPtr& channel : channels) {
        if (channel->systemProxy.load()) {
            flagged = channel;
            break;
        }
    }
    ports = SystemProxyPorts(channels);
    previous = GetSettings().previousProxy;
    manager.UnlockChannels();
    if (!flagged)
        return;

    if (ProxyPortText(QuerySystemProxy()) != std::to_string(GetSystemProxyPort(*flagged)))
        return;  // the Windows proxy no longer points at the program
    ClearSystemProxy();
    GetSettings().systemProxySet = 0;
    RestorePreviousProxy(previous, ports);
}

bool RecoverSystemProxyAtStart()
{
    ChannelManager& manager = GetChannelManager();
    if (!IsFolderOwned()) {
        // A proxy on one of the folder's ports is the running owner's, and the flags read with
        // the channels are its too: kept, this run's channels would point the Windows proxy at
        // their moved ports at their start and clear it at this run's end.
        manager.LockChannels();
        for (const ChannelPtr& channel : GetChannelMap().Snapshot())
            channel->systemProxy = 0;
        manager.UnlockChannels();
        return false;
    }
    manager.LockChannels();
    const std::vector<std::int32_t> ports = SystemProxyPorts(GetChannelMap().Snapshot());
    const std::string previous = GetSettings().previousProxy;
    manager.UnlockChannels();

    if (!ProxyUsesOneOfPorts(QuerySystemProxy(), ports))
        return false;
    ClearSystemProxy();
    GetSettings().systemProxySet = 0;
    RestorePreviousProxy(previous, ports);
    return true;
}
