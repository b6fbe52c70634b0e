#pragma once
#include <string>
#include <utility>

#include "common/location_names.h"

// The country, region and city of an IPv4 address from the local database "data\db11.bin"
// beside the executable, named in the UI language. The database is opened for each lookup and
// closed on every way out. Without the database, for an empty or unplaceable address, nothing
// changes.

// The database path used by LookupIpLocation.
std::string IpDatabasePath();

// Looks `ip` up in the database at `databasePath` and, on success, overwrites `place` (country
// code, country, region, city; translated when the language is not 0) and returns true. On any
// failure returns false and leaves `place` as it was.
bool LookupIpPlace(const std::string& databasePath, const std::string& ip, int language,
                   PlaceNames& place);

// The address text with leading zeros of each dotted part removed ("010.001.000.255" ->
// "10.1.0.255"; a lone "0" stays).
std::string StripLeadingZeros(const std::string& ip);

// Fills code, country, region and city of any record with those fields and `ip` (LocationInfo)
// from the record's IP text. Safe on any thread.
template <class Location>
void LookupIpLocation(Location& info, int language) {
    PlaceNames place{info.code, info.country, info.region, info.city};
    if (!LookupIpPlace(IpDatabasePath(), info.ip, language, place)) return;
    info.code = std::move(place.code);
    info.country = std::move(place.country);
    info.region = std::move(place.region);
    info.city = std::move(place.city);
}
