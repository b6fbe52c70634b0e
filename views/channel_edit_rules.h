#pragma once
// The rules of the channel settings table's edit boxes as plain functions of the text before
// the edit, the text after it and the channel's values, so that they are tested without a
// window. The pop-up (channel_settings_popup.h) draws the boxes and applies what these decide.
#include <cstdint>
#include <string>

// The settings file stores a channel as one comma-separated record: a ',' in a typed name
// becomes a blank.
std::string CleanChannelName(const std::string& typed);

// The listen host to keep after an edit: the typed host when it is empty or a complete dotted
// IPv4 address, else the kept one (typing an address digit by digit leaves the channel where
// it was until the address is whole).
std::string AcceptBindHost(const std::string& kept, const std::string& typed);
// Only a 127.x.x.x host keeps the channel's unauthenticated proxy to this machine; an empty
// host starts no listener at all.
bool IsLoopbackBindHost(const std::string& host);
// Whether a stored host opens the channel to the network, warned of once: `warned` is whether
// the channel was warned since it last bound loopback. Returns whether to warn now and updates
// `warned`; an empty host (typed on the way to another address) changes neither.
bool BindHostNeedsWarning(bool& warned, const std::string& host);

// The port box shows the channel's port while the box is empty and the port is set.
std::string PortBoxText(const std::string& text, std::int32_t port);
// What a frame of the port box does to the port. `before` is the text before this frame's
// edit, `text` the text after it. A changed text of digits naming a port from 1 to 65535 sets
// the port; any other changed text sets it to 0 and asks for text 338 when the port was not 0
// already (so one mistake shows once). An unchanged empty text, or one of six characters or
// more, leaves the port at 0.
struct PortEdit {
    std::int32_t port = 0;
    bool formatError = false;
};
PortEdit ApplyPortEdit(const std::string& before, const std::string& text, std::int32_t port);
// A restart passes the port to the engine: only a port a listener can take.
bool IsUsablePort(std::int32_t port);
