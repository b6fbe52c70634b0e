#include "common/ip_lookup.h"

#include "common/ip2location_reader.h"
#include "common/paths.h"
#include "common/strings.h"

namespace {
// Texts this long are no address and are not handed to the database.
constexpr std::size_t kMaxIpText = 260;
}  // namespace

std::string IpDatabasePath() { return MakeAbsolutePath("data\\db11.bin"); }

std::string StripLeadingZeros(const std::string& ip) {
    std::string result;
    result.reserve(ip.size());
    bool partStart = true;
    for (std::size_t i = 0; i < ip.size(); ++i) {
        // Skipping one '0' leaves the next character at the part's start again.
        if (partStart && ip[i] == '0' && i + 1 < ip.size() && ip[i + 1] != '.') continue;
        result += ip[i];
        partStart = ip[i] == '.';
    }
    return result;
}

bool LookupIpPlace(const std::string& databasePath, const std::string& ip, int language,
                   PlaceNames& place) {
    // The database handle lives in `database` and is closed on every return below.
    std::unique_ptr<Ip2LocationDatabase> database = Ip2LocationDatabase::Open(databasePath);
    if (!database) return false;
    if (ip.empty() || ip.size() >= kMaxIpText) return false;

    IpLocationRecord record = database->QueryAll(StripLeadingZeros(ip));
    // Unplaced addresses come back with an error text in place of the code.
    if (record.countryShort.size() > 3) return false;
    database.reset();

    PlaceNames found;
    found.code = record.countryShort;
    found.country = record.countryLong;
    found.region = record.region;
    found.city = record.city;
    ReplaceChar(found.code, ',', ' ');
    ReplaceChar(found.country, ',', ' ');
    ReplaceChar(found.region, ',', ' ');
    ReplaceChar(found.city, ',', ' ');
    if (found.region == found.country) found.region.clear();
    if (found.city == found.country || found.city == found.region) found.city.clear();

    if (found.code == "US") found.country = "America";
    else if (found.code == "GB") found.country = "Britain";
    std::size_t bracket = found.country.find('(', 1);
    if (bracket != std::string::npos) found.country.erase(bracket);

    if (!found.code.empty() && language != 0) TranslatePlaceNames(found, language);
    place = std::move(found);
    return true;
}
