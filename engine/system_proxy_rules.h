#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/channel.h"

// When the program points the Windows proxy at a channel, clears it and puts the user's
// earlier proxy back. The WinINet calls themselves are in system_proxy.h.

// The port text of a "host:port" proxy: the second piece when the text splits at ':' into
// exactly two, else "".
std::string ProxyPortText(const std::string& proxy);
// True when the proxy's port text is the decimal form of one of `ports`.
bool ProxyUsesOneOfPorts(const std::string& proxy, const std::vector<std::int32_t>& ports);
// True when an answer of the engine's fast verification reports HTTP status 200 or 204
// (the status surrounded by byte 0x08).
bool ProbeAnswerSucceeded(const std::string& answer);

// Points the Windows proxy at `channel` when it carries the system-proxy flag and takes the
// flag from every other channel; clears the Windows proxy when it does not. With
// `rememberPrevious` (a channel start), the proxy in force is first kept as the previous system
// proxy of the settings, unless it already points at one of our own channels. Holds the
// channel-map mutex throughout; takes no channel's mutex.
void ApplyChannelSystemProxy(const ChannelPtr& channel, bool rememberPrevious);

// The shutdown rule: when the first flagged channel is still the Windows proxy, clear it and
// put the remembered previous proxy back if a probe through it answers.
void RestoreSystemProxyAtShutdown();

// The start rule, run before any channel starts: a Windows proxy still pointing at one of the
// stored channels' ports (the program ended without its shutdown) is cleared, then the
// remembered previous proxy is put back as at shutdown. Returns true when it cleared one. A run
// that does not own its folder (IsFolderOwned) leaves the Windows proxy alone and takes the
// system-proxy flag from every channel it read, so that neither its channel starts nor its
// shutdown touch the owner's proxy; only a flag its user sets by hand in this run acts.
bool RecoverSystemProxyAtStart();

// Puts `previous` back when it is not one of our channels and a probe through it answers 200
// or 204. Returns true when it was set.
bool RestorePreviousProxy(const std::string& previous, const std::vector<std::int32_t>& ownPorts);
