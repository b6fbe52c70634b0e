/*
 * Gives access to a channel's labels and to its address in two forms: the edited host and port,
 * and the address recorded by the last start. SetChannelStarted records the latter, and an empty
 * engineKey makes the readers of it fall back to the edited fields. Text is returned as copies, so
 * no caller keeps a pointer into the channel's buffers.
 */
#include "engine/channel.h"

#include <cstring>

namespace {
// Needs a capacity of at least 1, since 0 would wrap in the subtraction. With capacity 8,
// "123456789" is stored as "1234567" and the zero fill leaves the terminator.
void CopyCut(char* target, std::size_t capacity, const std::string& text)
{
    const std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memset(target, 0, capacity);
    std::memcpy(target, text.data(), length);
}
}  // namespace

std::string GetChannelKey(const Channel& channel)
{
    return std::string(channel.listenHost) + ":" + std::to_string(channel.port.load());
}

std::string GetChannelEngineKey(const Channel& channel)
{
    {
        std::lock_guard<std::mutex> lock(channel.addressMutex);
        if (!channel.engineKey.empty()) return channel.engineKey;
    }
    return GetChannelKey(channel);
}

void SetChannelStarted(Channel& channel, const std::string& key, const std::string& host, std::int32_t port)
{
    // One lock covers all three, so no reader pairs a new host with an old port.
    std::lock_guard<std::mutex> lock(channel.addressMutex);
    channel.engineKey = key;
    channel.listeningHost = host;
    channel.listeningPort = port;
}

std::string GetChannelListeningHost(const Channel& channel)
{
    {
        std::lock_guard<std::mutex> lock(channel.addressMutex);
        if (!channel.engineKey.empty()) return channel.listeningHost;
    }
    return channel.listenHost;
}

std::string GetChannelListeningAddress(const Channel& channel)
{
    {
        std::lock_guard<std::mutex> lock(channel.addressMutex);
        if (!channel.engineKey.empty()) return channel.listeningHost + ":" + std::to_string(channel.listeningPort);
    }
    return GetChannelKey(channel);
}

std::string GetChannelName(const Channel& channel)
{
    // The returned string is built before the lock is released.
    std::lock_guard<std::mutex> lock(channel.addressMutex);
    return channel.name;
}

void SetChannelName(Channel& channel, const std::string& name)
{
    std::lock_guard<std::mutex> lock(channel.addressMutex);
    CopyCut(channel.name, sizeof(channel.name), name);
}

std::string GetChannelPortText(const Channel& channel)
{
    std::lock_guard<std::mutex> lock(channel.addressMutex);
    return channel.portText;
}

void SetChannelPortText(Channel& channel, const std::string& text)
{
    std::lock_guard<std::mutex> lock(channel.addressMutex);
    CopyCut(channel.portText, sizeof(channel.portText), text);
}

void SetChannelListenHost(Channel& channel, const std::string& host)
{
    CopyCut(channel.listenHost, sizeof(channel.listenHost), host);
}

std::int32_t GetSystemProxyPort(const Channel& channel)
{
    // Loaded once, so the value tested is the value returned.
    const std::int32_t extra = channel.extraPort.load();
    if (extra > 0) return extra;
    std::lock_guard<std::mutex> lock(channel.addressMutex);
    return channel.engineKey.empty() ? channel.port.load() : channel.listeningPort;
}
