#pragma once
#include <string>

#include "engine/location_info.h"

// Fills `location` from the engine's IP-information JSON (one object; members "ip", "lat",
// "lon", "isp", "country", "region", "code", "city", "zipcode", "timezone"). Members that are
// absent, null or not a plain value leave their field unchanged; an empty text, a text that is
// not JSON or a root that is not an object changes nothing.
void ParseIpInfo(const std::string& text, LocationInfo& location);
