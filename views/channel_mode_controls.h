#pragma once
// The proxy-mode and browser-proxy toggles of a channel tab's tool bar: the mode decides what
// the channel routes through its node (direct, rule split, global), the browser proxy makes the
// channel the Windows system proxy. Both act at once on the channel and the proxy core library.
// Interface thread only; the mode and the flag are the interface's to write, as every control
// writes them, and UpdateSystemProxy takes the channel manager's lock itself.
#include <cstdint>

#include "engine/channel.h"

// Text number of the mode's name: 136 direct, 139 global, 141 rule split (every other value).
std::int32_t ProxyModeText(std::int32_t mode);

// Stores the mode in the channel and tells the library, also when the mode is unchanged.
void SetChannelMode(Channel& channel, std::int32_t mode);

// The browser-proxy toggle's click: inverts the flag; a channel that becomes the browser proxy
// while direct switches to rule split, as a direct system proxy would route nothing through
// it; then the system proxy follows the flags (the flag leaves every other channel).
void ToggleBrowserProxy(const ChannelPtr& channel);
