/*
 * Estimates how far a server lies from this machine and refreshes the server store from a
 * configured address. A distance needs two places, both read by ReadCoordinates from the
 * information service's JSON: the server's, asked for on every call, and the machine's own, kept
 * in one process-wide entry after the first success. DistanceKm then joins the two. Failed lookups
 * are not remembered, so the next call asks again.
 */
#include "proxycore/net/server_lookups.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "proxycore/core/stores.h"
#include "proxycore/core/value.h"
#include "proxycore/net/fetchers.h"
#include "proxycore/net/http_client.h"
#include "proxycore/net/net_base.h"
#include "proxycore/net/text_parse.h"

namespace proxycore::net {

namespace {

constexpr double kEarthRadiusKm = 6371.0;
constexpr double kPi = 3.14159265358979323846;

// A coordinate given as a JSON number or a numeric text; the whole text must be the number.
bool ReadDegrees(const Value* value, double limit, double* out) {
    // A null value stands for a missing member, so callers can pass the result of Find straight
    // in.
    if (value == nullptr || !value->IsScalar()) return false;
    const std::string& text = value->Text();
    if (text.empty() || text.size() > 40) return false;
    char* end = nullptr;
    const double degrees = std::strtod(text.c_str(), &end);
    // strtod also accepts "nan" and "inf". NaN would slip past the limit test, since every
    // comparison with it is false, hence the separate isfinite check.
    if (end == nullptr || *end != '\0' || !std::isfinite(degrees) || std::fabs(degrees) > limit) return false;
    *out = degrees;
    return true;
}

// A cache of one entry: a place found with other services replaces the previous one.
struct MachinePlace {
    std::mutex lock;  // guards the fields below
    std::string services;  // the exit-address and information services the place was found with
    bool known = false;
    double latitude = 0.0, longitude = 0.0;
};

MachinePlace& TheMachinePlace() {
    static MachinePlace* place = new MachinePlace;  // never destroyed: a lookup may end after exit starts
    return *place;
}

bool FindMachinePlace(const NetSettings& settings, double* latitude, double* longitude) {
    MachinePlace& place = TheMachinePlace();
    // Both addresses form the key, so changing either setting makes the kept place unusable and
    // forces a new lookup.
    const std::string services = settings.exitIpUrl + "\n" + settings.ipInfoUrl;
    {
        std::lock_guard<std::mutex> guard(place.lock);
        if (place.known && place.services == services) {
            *latitude = place.latitude;
            *longitude = place.longitude;
            return true;
        }
    }
    // Asked outside the lock: two lookups at once both ask, and both find the same place.
    const std::string own = LookUpExitIp("", settings, 10);
    if (own.empty()) return false;
    // Nothing is stored unless both coordinates were read, so known is never set with a
    // half-filled place.
    if (!ReadCoordinates(HostIpInfo(own, settings), latitude, longitude)) return false;
    std::lock_guard<std::mutex> guard(place.lock);
    place.services = services;
    place.known = true;
    place.latitude = *latitude;
    place.longitude = *longitude;
    return true;
}

}  // namespace

// Haversine formula. One degree of longitude on the equator gives dLon 0.01745 and c 0.01745, and
// 6371 times that is 111.19, returned as 111.
int DistanceKm(double latitude1, double longitude1, double latitude2, double longitude2) {
    const double toRadians = kPi / 180.0;
    const double dLat = (latitude2 - latitude1) * toRadians;
    const double dLon = (longitude2 - longitude1) * toRadians;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(latitude1 * toRadians) * std::cos(latitude2 * toRadians) * std::sin(dLon / 2) *
                         std::sin(dLon / 2);
    // Rounding can push a slightly above 1 for opposite points; without fmax the root would be
    // NaN.
    const double c = 2.0 * std::atan2(std::sqrt(a), std::sqrt(std::fmax(0.0, 1.0 - a)));
    return static_cast<int>(std::lround(kEarthRadiusKm * c));
}

bool ReadCoordinates(const std::string& json, double* latitude, double* longitude) {
    Value root;
    if (json.size() > 64 * 1024 || !ParseJson(Trim(json), &root) || !root.IsObject()) return false;
    double lat = 0.0, lon = 0.0;
    // A form that fails halfway may leave lat set, which is harmless: a later form overwrites it
    // or the function returns false, and the caller's outputs are written only at the end.
    const bool pair = (ReadDegrees(root.Find("lat"), 90.0, &lat) && ReadDegrees(root.Find("lon"), 180.0, &lon)) ||
                      (ReadDegrees(root.Find("latitude"), 90.0, &lat) &&
                       ReadDegrees(root.Find("longitude"), 180.0, &lon));
    if (!pair) {
        const Value* loc = root.Find("loc");
        if (loc == nullptr || !loc->IsScalar()) return false;
        const std::string& text = loc->Text();
        const size_t comma = text.find(',');
        if (comma == std::string::npos) return false;
        // Wrapping each half as a Value sends it through the same range and whole-text checks as
        // the other forms. "52.5, 13.4" gives 52.5 and 13.4, while a second comma stays in the
        // second half and makes it fail.
        const Value first = Value::String(Trim(text.substr(0, comma)));
        const Value second = Value::String(Trim(text.substr(comma + 1)));
        if (!ReadDegrees(&first, 90.0, &lat) || !ReadDegrees(&second, 180.0, &lon)) return false;
    }
    *latitude = lat;
    *longitude = lon;
    return true;
}

int IpDistanceKm(const std::string& ip, const NetSettings& settings) {
    if (settings.ipInfoUrl.empty() || ip.empty()) return -1;
    double lat = 0.0, lon = 0.0;
    // The server's place comes first, so when it is unknown the machine's exit address is not
    // looked up for nothing.
    if (!ReadCoordinates(HostIpInfo(ip, settings), &lat, &lon)) return -1;
    double hereLat = 0.0, hereLon = 0.0;
    if (!FindMachinePlace(settings, &hereLat, &hereLon)) return -1;
    return DistanceKm(hereLat, hereLon, lat, lon);
}

bool RedownloadServers(const NetSettings& settings) {
    if (settings.serversUrl.empty()) return false;
    HttpRequest req;
    req.url = settings.serversUrl;
    req.timeoutMs = 30000;
    req.maxBody = 4 * 1024 * 1024;
    HttpResponse resp = HttpFetch(req);
    if (!resp.ok || resp.status != 200) return false;
    Value root;
    // Parsing here only decides whether the body is JSON with an array or object at the top; the
    // store is given the raw text, so an error page leaves it untouched.
    if (!ParseJson(Trim(resp.body), &root) || (!root.IsArray() && !root.IsObject())) return false;
    ServerStore::Get().Import(resp.body);
    return true;
}

}  // namespace proxycore::net
