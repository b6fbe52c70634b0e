/*
 * Applies the JSON the engine reports for a speed test to one node and to the shared local
 * address. Up to three sections, for the local address, the test server and the exit address, are
 * each applied on their own when their marker member is there. Members are read through helpers
 * that turn a missing or unsuitable value into an empty text or 0. The ticks, the fallback exit
 * IP, the location lookups and the display name are then worked out from the merged node, so they
 * have to follow the sections.
 */
#include "engine/speed_test_result.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <json/json.h>

#include "common/ip_lookup.h"
#include "common/json_text.h"
#include "common/strings.h"
#include "engine/node_names.h"
#include "settings/app_settings.h"

namespace {

// The engine reports every latency in nanoseconds.
constexpr double NanosecondsToMilliseconds = 0.000001;

// True only for a member that exists and is not null. The object test comes first because
// isMember() is not allowed on other JSON types; with it, callers may pass any value.
bool Present(const Json::Value& object, const char* name)
{
    return object.isObject() && object.isMember(name) && !object[name].isNull();
}

// A member as text. A number or flag where a text is expected keeps its value as text; any
// other type (or absence) gives "".
std::string Text(const Json::Value& object, const char* name)
{
    if (!Present(object, name))
        return std::string();
    const Json::Value& value = object[name];
    // asString() throws for arrays and objects, so only types it can convert get there: 5 gives
    // "5" and true gives "true".
    if (value.isString() || value.isNumeric() || value.isBool())
        return value.asString();
    return std::string();
}

double Number(const Json::Value& object, const char* name)
{
    if (!Present(object, name) || !object[name].isNumeric())
        return 0.0;
    const double value = object[name].asDouble();
    // Infinity and NaN become 0, so callers can multiply and compare the result without a check of
    // their own.
    return std::isfinite(value) ? value : 0.0;
}

// A fraction is cut toward zero. A value beyond 9.0e18 gives 0, since casting a double outside the
// 64-bit range is undefined.
std::int64_t Integer64(const Json::Value& object, const char* name)
{
    if (!Present(object, name) || !object[name].isNumeric())
        return 0;
    const Json::Value& value = object[name];
    // Whole numbers are taken directly, because a double holds them exactly only up to 2^53.
    if (value.isInt64())
        return value.asInt64();
    const double number = value.asDouble();
    if (!std::isfinite(number) || std::fabs(number) > 9.0e18)
        return 0;
    return static_cast<std::int64_t>(number);
}

// Any double to an int32 without undefined behaviour: out-of-range values saturate.
std::int32_t SaturatedInt32(double value)
{
    if (!std::isfinite(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

std::string FormatRounded(double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.0f", value);
    return text;
}

// The "%.0f" text read back as a base-10 integer.
std::int32_t RoundedInteger(double value)
{
    // Going through the text rounds where a plain cast would cut: 12.7 becomes "13" and then 13,
    // not 12.
    return SaturatedInt32(std::strtod(FormatRounded(value).c_str(), nullptr));
}

void ApplyLocalAddress(const Json::Value& local)
{
    // Speed tests report on several engine threads at once, while speed logs read the address.
    AppSettings& settings = GetSettings();
    // Held while all the fields are replaced, so a reader using the same lock cannot see the IP of
    // one result beside the city of another.
    std::lock_guard<std::mutex> lock(settings.localLocationLock);
    LocationInfo& location = settings.localLocation;
    // Member names are case-sensitive, and this section's are capitalised, unlike those of the
    // other two. Its coordinates go to `lat` and `lon`, where the other sections fill `latitude`
    // and `longitude`.
    location.ip = Text(local, "IP");
    location.isp = Text(local, "Isp");
    location.lat = Text(local, "Lat");
    location.lon = Text(local, "Lon");
    location.code = Text(local, "Code");
    location.region = Text(local, "Region");
    location.country = Text(local, "Country");
    location.city = Text(local, "City");
    location.zipcode = Text(local, "Zipcode");
    location.timezone = Text(local, "Timezone");
}

void ApplyServer(const Json::Value& server, ProxyNode& node)
{
    SpeedServer& target = node.speedServer;
    // The text fields are overwritten even when their member is missing, which clears the old
    // value. The latencies and the jitter further down keep theirs in that case.
    target.url = Text(server, "url");
    target.id = Text(server, "id");
    target.url2 = Text(server, "uurl");
    target.host = Text(server, "host");
    // Kept as rounded text: 12.7 gives "13", and a missing distance gives "0".
    target.distance = FormatRounded(Number(server, "distance"));
    LocationInfo& location = target.location;
    location.ip = Text(server, "ip");
    location.latitude = Text(server, "lat");
    location.longitude = Text(server, "lon");
    location.name = Text(server, "name");
    location.code = Text(server, "cc");
    location.country = Text(server, "country");
    location.region = Text(server, "province");
    location.city = Text(server, "city");
    location.zipcode = Text(server, "zipcode");
    location.timezone = Text(server, "timezone");
    location.sponsor = Text(server, "sponsor");
    // Only the low 32 bits are kept: an amount of 3000000000 is stored as -1294967296, and casting
    // it back to unsigned gives 3000000000 again.
    target.downloadUsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(Integer64(server, "dl_Used")));
    target.uploadUsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(Integer64(server, "ul_Used")));
    target.downloadSpeed = static_cast<float>(Number(server, "dl_speed"));
    target.uploadSpeed = static_cast<float>(Number(server, "ul_speed"));
    // 35500000 ns times 0.000001 is 35.5 ms, stored as 35 because the server's fields are whole
    // numbers.
    if (Present(server, "latency"))
        target.latency = SaturatedInt32(Number(server, "latency") * NanosecondsToMilliseconds);
    if (Present(server, "max_latency"))
        target.maxLatency = SaturatedInt32(Number(server, "max_latency") * NanosecondsToMilliseconds);
    if (Present(server, "min_latency"))
        target.minLatency = SaturatedInt32(Number(server, "min_latency") * NanosecondsToMilliseconds);
    if (Present(server, "jitter"))
        target.jitter = SaturatedInt32(Number(server, "jitter") * NanosecondsToMilliseconds);
    // Decided anew by each server section, so a result without a download speed also takes away a
    // mark set earlier.
    node.globalweb = target.downloadSpeed > 0.0f ? 1 : 0;
}

void ApplyExitAddress(const Json::Value& proxy, ProxyNode& node)
{
    LocationInfo& location = node.location;
    location.ip = Text(proxy, "ip");
    location.latitude = Text(proxy, "lat");
    location.longitude = Text(proxy, "lon");
    location.code = Text(proxy, "cc");
    // The exit's "sponsor" is kept as its `isp`, while for a server the same member fills
    // `sponsor`.
    location.isp = Text(proxy, "sponsor");
    location.country = Text(proxy, "country");
    location.region = Text(proxy, "province");
    location.city = Text(proxy, "city");
    location.zipcode = Text(proxy, "zipcode");
    location.timezone = Text(proxy, "timezone");
    // Maximum, minimum and jitter are taken only along with a latency; without one the node keeps
    // its earlier figures. These fields are floats, so 35500000 ns stays about 35.5 ms.
    if (Present(proxy, "latency")) {
        node.latency = static_cast<float>(Number(proxy, "latency") * NanosecondsToMilliseconds);
        if (Present(proxy, "max_latency"))
            node.maxLatency = static_cast<float>(Number(proxy, "max_latency") * NanosecondsToMilliseconds);
        if (Present(proxy, "min_latency"))
            node.minLatency = static_cast<float>(Number(proxy, "min_latency") * NanosecondsToMilliseconds);
        if (Present(proxy, "jitter"))
            node.jitter = static_cast<float>(Number(proxy, "jitter") * NanosecondsToMilliseconds);
    }
    // Spelled so by the engine.
    if (Present(proxy, "loacl_proxydistance"))
        location.distance = RoundedInteger(Number(proxy, "loacl_proxydistance"));
    // Stored with the server although it arrives in the exit's section. The full speed report uses
    // this number for its last stretch, while the short one uses the text set by ApplyServer.
    if (Present(proxy, "distance"))
        node.speedServer.location.distance = RoundedInteger(Number(proxy, "distance"));
}

}  // namespace

void ApplySpeedTestResult(const std::string& json, ProxyNode& node)
{
    if (json.empty())
        return;
    Json::Value root;
    // Unreadable text or a root that is not an object ends here, with the node unchanged and its
    // display name not rebuilt.
    if (!ParseJsonText(json, root) || !root.isObject())
        return;

    // The marker members keep an empty section from blanking out the values of an earlier result.
    if (Present(root, "localIP") && Present(root["localIP"], "IP"))
        ApplyLocalAddress(root["localIP"]);
    if (Present(root, "server") && Present(root["server"], "url"))
        ApplyServer(root["server"], node);
    if (Present(root, "ProxyIP") && Present(root["ProxyIP"], "url"))
        ApplyExitAddress(root["ProxyIP"], node);

    // This looks at the node's current speed, which may date from an earlier result when this one
    // had no server section. A speed above 0 without a timestamp leaves the old tick alone. The
    // timestamp only has to be present; the value stored is the local tick count.
    if (node.speedServer.downloadSpeed <= 0.0f)
        node.speedServer.location.resultTick = 0;
    else if (Present(root, "timestamp"))
        node.speedServer.location.resultTick = GetTickCount();

    // With no exit IP known, the node's own address stands in, but only when it is IPv4; a host
    // name is not resolved here. This has to precede the lookup, which is skipped for an empty IP.
    if (node.location.ip.empty() && IsIPv4Address(node.server))
        node.location.ip = node.server;
    const int language = GetSettings().language;
    if (!node.location.ip.empty())
        LookupIpLocation(node.location, language);
    if (!node.speedServer.location.ip.empty())
        LookupIpLocation(node.speedServer.location, language);
    // Comes last because the name is built from the location that the steps above fill in.
    BuildNodeDisplayName(node);
}
