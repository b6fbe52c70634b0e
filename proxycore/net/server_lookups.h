#pragma once
// What the speed-test server page asks of the library beyond its server store: how far a
// server's address lies from this machine, and the default server list fetched again. Both
// go to services named in "network.ini" (IpInfoUrl, ServersUrl); with a service not set the
// answer is "unknown" (-1) or nothing fetched. IpInfoUrl is empty by default, so a default
// deployment answers -1 for every distance.
#include <string>

#include "proxycore/net/net_settings.h"

namespace proxycore::net {

// Great-circle distance in whole kilometres between two points given in degrees.
int DistanceKm(double latitude1, double longitude1, double latitude2, double longitude2);

// The coordinates of an IP-information answer: "lat"/"lon", "latitude"/"longitude" (numbers or
// numeric texts) or "loc" ("lat,lon"). False when none is there or a value is out of range.
bool ReadCoordinates(const std::string& json, double* latitude, double* longitude);

// Kilometres between this machine (its exit address, as the echo service sees it) and `ip`,
// both placed by the IP-information service; -1 when either place is unknown. The machine's
// place is kept once found, per pair of service addresses.
int IpDistanceKm(const std::string& ip, const NetSettings& settings);

// Fetches the server list at settings.serversUrl and puts its servers into the server store.
// False when no address is set or no readable list came.
bool RedownloadServers(const NetSettings& settings);

}  // namespace proxycore::net
