#pragma once
#include "engine/proxy_node.h"

// Cleans the node's `name` in place: drops four-byte UTF-8 sequences of the U+1F000..U+1FFFF
// block (emoji), leading underscores, writes '+' as '/', and keeps at most 259 bytes.
void CleanNodeName(ProxyNode& node);

// Sets `displayName` (the exit IP and, when known, its place) and `remarks` (user id and name)
// for the UI language of the settings.
void BuildNodeDisplayName(ProxyNode& node);
// The same for a given UI language.
void BuildNodeDisplayName(ProxyNode& node, int language);
