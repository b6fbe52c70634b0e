#pragma once
#include <cstdint>
#include <string>

// Where one IP address lies, as the IP database or the engine's JSON answers describe it.
// Two answer forms exist: the local-address answer carries "Lat"/"Lon" (kept in lat/lon), the
// server answers "lat"/"lon" (kept in latitude/longitude).
struct LocationInfo {
    std::string code;      // two-letter country code
    std::string ip;
    std::string isp;       // for a node: the "sponsor" of the engine's proxy-IP answer
    std::string lat;
    std::string lon;
    std::string region;    // region, country and city are shown, translated for the UI language
    std::string country;
    std::string city;
    std::string zipcode;
    std::string timezone;
    std::string latitude;
    std::string longitude;
    std::string name;      // server or site name
    std::string sponsor;   // the server's operator
    std::int32_t distance = 0;  // kilometres, as the engine reports it
    // Tick counts (GetTickCount, milliseconds since system start). For a node's own location:
    // when its download speed was last stored / its last latency or validity result. For the
    // location of a node's speed-test server: the last successful speed measurement.
    // Unsigned because GetTickCount wraps past 2^31 after 24.8 days of uptime.
    std::uint32_t resultTick = 0;
    std::uint32_t testTick = 0;
};
