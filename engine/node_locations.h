#pragma once
#include "engine/channel.h"

// Asks the engine for the exit IP of every node of the channel that has no display name yet,
// places it through the local IP database and builds the node's display name. Written only
// under the channel's mutex, and only into nodes still in the channel's live list. The body
// of ChannelManager::StartNodeLocationThread.
void UpdateNodeLocationsThread(ChannelPtr channel);
