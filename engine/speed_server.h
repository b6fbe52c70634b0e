#pragma once
#include <cstdint>
#include <string>

#include "engine/location_info.h"

// A speed-test server of the settings list, and inside a node the server of its last speed
// test. The engine knows a server by its download URL (`url`).
struct SpeedServer {
    std::string url2;       // upload URL ("url2"; "uurl" in the speed-test result)
    std::string url;        // download URL
    std::string id;
    std::string distance;   // as text
    std::string preferred;  // text flag as carried in the JSON
    std::string https;      // text flag as carried in the JSON
    std::string host;       // host name and port
    LocationInfo location;
    std::int32_t latency = 0;      // milliseconds of the last test through a node
    std::int32_t minLatency = 0;
    std::int32_t maxLatency = 0;
    std::int32_t jitter = 0;
    std::int32_t downloadUsed = 0;  // amounts transferred, as the engine reports them
    std::int32_t uploadUsed = 0;
    float downloadSpeed = 0.0f;     // megabits per second
    float uploadSpeed = 0.0f;
    std::uint8_t selected = 0;      // chosen by the user for speed tests
    std::int32_t stop = 0;          // reachability: 0 unknown, 1 reachable, 2 failed
    float checkProgress = 0.0f;     // 0..1 of the running reachability check
    float shownProgress = 0.0f;     // what the settings view shows while it moves to checkProgress
    std::string log;                // last speed-test log line
};
