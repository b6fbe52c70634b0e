#pragma once
#include <string>

#include "engine/channel.h"
#include "engine/proxy_node.h"

// Sets the node's fields from the engine node text that GetMapStr answers for a share link:
// optionally bracketed records separated by 0x07, each alternating keys and values separated
// by 0x08. Unknown keys are ignored; later records overwrite earlier values.
void ParseEngineNodeFields(const std::string& text, ProxyNode& node);

// A new node for `link` as the engine describes it, with `source`, its key, the next node id
// and a cleaned name; null when the engine answers 4 characters or fewer. The type code is
// left 0. With `append` the node is also appended to the channel's live list: the caller then
// holds the channel's mutex.
NodePtr CreateNodeFromLink(const std::string& link, Channel* channel, const std::string& source,
                           bool append);
