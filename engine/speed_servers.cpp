/*
 * Converts speed-test servers between the settings' list and the JSON the engine uses. A reload
 * clears the list, parses the engine's array into new server objects and then looks up each
 * location. In the other direction a server is written out member by member, and that writer is
 * registered with the settings code during static initialisation, so saving reaches it through the
 * registered function. Reader and writer use the same member names and have to be changed
 * together.
 */
#include "engine/speed_servers.h"

#include <json/json.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "common/ip_lookup.h"
#include "common/json_text.h"
#include "common/strings.h"
#include "engine/engine_binding.h"
#include "settings/app_settings.h"
#include "settings/settings_file.h"

namespace {

// The settings writer hands every server back to the engine in this form. Installed when this
// file is part of the program, which is whenever the list can be filled at all.
[[maybe_unused]] const bool jsonWriterInstalled = (SetSpeedServerJsonWriter(SpeedServerToJson), true);

// Writes the text as a quoted JSON string. Bytes from 0x80 up pass through unchanged, so UTF-8
// text stays as it is.
void AppendJsonText(std::string& out, const std::string& text)
{
    out += '"';
    for (char c : text) {
        // A plain char may be signed: a UTF-8 byte such as 0xE4 would then be negative and pass
        // for a control character in the test against 0x20.
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// The name goes in without escaping, so it must be a plain literal; only the value is escaped.
void AppendTextMember(std::string& out, const char* name, const std::string& value)
{
    // The object starts as "{", so a length above 1 means that a member is already there and a
    // comma is due.
    if (out.size() > 1) out += ',';
    out += '"';
    out += name;
    out += "\":";
    AppendJsonText(out, value);
}

// "distance" is written bare from its text; a text that is not a whole number would make the
// object unreadable, so it is written as 0.
std::string DistanceNumber(const std::string& text)
{
    // The sign is taken off for the check only: "-12" is tested as "12" but written with its sign.
    const std::string digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
    // Up to 18 digits always fit a signed 64-bit integer, so the reader gets the same number back.
    return IsAllDigits(digits) && digits.size() <= 18 ? text : std::string("0");
}

// The field keeps its value when the member is missing or not a string. JsonCpp's const operator[]
// gives a null value for an absent name and adds nothing to the object.
void ReadText(const Json::Value& element, const char* member, std::string& field)
{
    const Json::Value& value = element[member];
    if (value.isString()) field = value.asString();
}

// Reads one server object; members of the wrong type are passed over.
void ReadServer(const Json::Value& element, SpeedServer& server)
{
    // JsonCpp does not allow member access by name on a number, text or array, so such an element
    // is turned away before the first read.
    if (!element.isObject()) return;
    LocationInfo& place = server.location;
    ReadText(element, "url", server.url);
    ReadText(element, "url2", server.url2);
    ReadText(element, "name", place.name);
    ReadText(element, "id", server.id);
    ReadText(element, "sponsor", place.sponsor);
    ReadText(element, "host", server.host);
    ReadText(element, "ip", place.ip);
    ReadText(element, "lat", place.latitude);
    ReadText(element, "lon", place.longitude);
    ReadText(element, "isp", place.isp);
    ReadText(element, "country", place.country);
    ReadText(element, "region", place.region);
    ReadText(element, "code", place.code);
    ReadText(element, "city", place.city);
    ReadText(element, "zipcode", place.zipcode);
    ReadText(element, "timezone", place.timezone);
    ReadText(element, "preferred", server.preferred);
    ReadText(element, "https", server.https);
    const Json::Value& distance = element["distance"];
    // The integer tests come first because isDouble() is true for integers as well, and a double
    // would lose digits of whole numbers above 2^53.
    if (distance.isInt64()) {
        server.distance = std::to_string(distance.asInt64());
    } else if (distance.isUInt64()) {
        server.distance = std::to_string(distance.asUInt64());
    } else if (distance.isDouble()) {
        // A fractional distance keeps its whole kilometres; one beyond any 64-bit number is
        // not a distance.
        const double kilometres = distance.asDouble();
        // The cast cuts toward zero: 12.9 is kept as "12". Outside the bounds it would be
        // undefined, so the field then keeps its default.
        if (kilometres > -9.2e18 && kilometres < 9.2e18) server.distance = std::to_string(static_cast<long long>(kilometres));
    }
    const Json::Value& selected = element["selected"];
    if (selected.isBool()) server.selected = selected.asBool() ? 1 : 0;
    const Json::Value& stop = element["stop"];
    // isInt() also turns down numbers outside the int range, for which asInt() would throw.
    if (stop.isInt()) server.stop = stop.asInt();
}

}  // namespace

void ParseSpeedServer(const std::string& text)
{
    if (text.empty()) return;
    Json::Value root;
    if (!ParseJsonText(text, root)) return;
    if (!root.isArray()) return;
    auto& servers = GetSettings().speedServers;
    for (const Json::Value& element : root) {
        // A server is added for every element, even one that is not an object; that one just keeps
        // its defaults.
        auto server = std::make_shared<SpeedServer>();
        ReadServer(element, *server);
        servers.push_back(server);
    }
}

void ReloadSpeedServers()
{
    AppSettings& settings = GetSettings();
    std::lock_guard<std::mutex> lock(settings.listLock);
    // Cleared before the engine is asked, so the list ends up empty when there is no engine or its
    // answer cannot be parsed.
    settings.speedServers.clear();
    EngineBinding* engine = GetEngine();
    if (engine != nullptr) ParseSpeedServer(engine->GetServers());
    // Runs after parsing because the lookup works from the IP that the JSON supplied.
    for (const auto& server : settings.speedServers)
        if (server) LookupIpLocation(server->location, settings.language);
}

std::string SpeedServerToJson(const SpeedServer& server)
{
    const LocationInfo& place = server.location;
    std::string out = "{";
    AppendTextMember(out, "url", server.url);
    AppendTextMember(out, "url2", server.url2);
    AppendTextMember(out, "name", place.name);
    AppendTextMember(out, "id", server.id);
    AppendTextMember(out, "sponsor", place.sponsor);
    AppendTextMember(out, "host", server.host);
    AppendTextMember(out, "ip", place.ip);
    AppendTextMember(out, "lat", place.latitude);
    AppendTextMember(out, "lon", place.longitude);
    AppendTextMember(out, "isp", place.isp);
    AppendTextMember(out, "country", place.country);
    AppendTextMember(out, "region", place.region);
    AppendTextMember(out, "code", place.code);
    AppendTextMember(out, "city", place.city);
    AppendTextMember(out, "zipcode", place.zipcode);
    AppendTextMember(out, "timezone", place.timezone);
    AppendTextMember(out, "preferred", server.preferred);
    AppendTextMember(out, "https", server.https);
    // The last three members are a bare number, a flag and a number, matching the types the reader
    // tests for; as quoted text they would be passed over.
    out += ",\"distance\":" + DistanceNumber(server.distance);
    out += std::string(",\"selected\":") + (server.selected ? "true" : "false");
    out += ",\"stop\":" + std::to_string(server.stop);
    out += '}';
    return out;
}
