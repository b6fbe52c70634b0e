#pragma once
#include <string>

#include "engine/speed_server.h"

// The speed-test server JSON that crosses the engine boundary: the engine's list (an array of
// server objects, GoGetServers) read into the settings' list, and one server written back
// (GoReplaceServer) when the settings file is saved.

// Empties the settings' server list and refills it from the engine, placing every server by
// its IP. Holds the list's mutex throughout, the engine call included.
void ReloadSpeedServers();

// Appends one server per element of the JSON array `text` to the settings' list; an empty
// text, a text that is not JSON or a root that is not an array adds nothing. Members missing,
// null or of another type than the server object's leave the server's defaults. The caller
// holds the list's mutex.
void ParseSpeedServer(const std::string& text);

// The server's object: 21 members in a fixed order, no blanks.
std::string SpeedServerToJson(const SpeedServer& server);
