#pragma once
#include <string>

#include "engine/proxy_node.h"

// The multi-line speed report of a node (local IP, the node's exit and measurements, the
// speed-test server), as a corner notification shows it or the node keeps it. In the short
// form (no exit IP known) with a latency above 0 it also stamps the node location's testTick.
std::string FormatSpeedLog(ProxyNode& node);
