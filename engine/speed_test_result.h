#pragma once
#include <string>

#include "engine/proxy_node.h"

// Writes the speed-test JSON the engine reports for the first phase of a speed test into the
// node under test, its speed-test server and the local-address location of the settings, then
// refreshes the location names and the node's display name. An empty or unparsable text
// changes nothing. Takes no lock: the caller guards the node.
void ApplySpeedTestResult(const std::string& json, ProxyNode& node);
