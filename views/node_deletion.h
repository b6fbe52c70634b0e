#pragma once
// Removing nodes from a channel. Each operation changes the live list in one pass under the
// channel's mutex, keeps delete-protected nodes, keeps the channel's selected index on the
// node it named (-1 when that node went) and drops removed nodes from the pane's filtered
// list. The library calls, notifications and the group re-apply come after the mutex is
// released: the re-apply takes the mutex itself and the library may call back into the
// program.
#include <cstdint>

#include "engine/channel.h"

class AppWindow;
class TabView;
struct TabPane;

// Deletes this very node (not another with the same address). Refused for a protected node
// or one no longer in the list. The library forgets the node's address only when no other
// node of the list shares it. True when the node was deleted.
bool DeleteNode(AppWindow* app, const NodePtr& node, TabPane* pane, std::int32_t channelId);
// With a filter: the filtered nodes that are unprotected, and the filter is cleared; else every
// unprotected node. True unless there is no application window.
bool DeleteAllNodes(TabView* view, AppWindow* app, std::int32_t channelId);
// Mode 0: latency 0 or below; 1: download speed at most 1 Mb/s; 2: not valid. The count.
std::int32_t DeleteNodesByCriterion(AppWindow* app, TabPane* pane, std::int32_t mode, std::int32_t channelId);
// Later single nodes with the key (server:port) of an earlier single node go, and later chains
// with the link of an earlier chain; protected nodes stay.
void RemoveDuplicateNodes(AppWindow* app, TabPane* pane, const ChannelPtr& channel);
