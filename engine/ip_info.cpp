#include "engine/ip_info.h"

#include <json/json.h>

#include "common/json_text.h"

namespace {

void ReadMember(const Json::Value& root, const char* member, std::string& field)
{
    const Json::Value& value = root[member];
    // Only plain values carry a text; an object or array in a member's place is ignored
    // rather than allowed to throw out of jsoncpp.
    if (value.isString() || value.isNumeric() || value.isBool()) field = value.asString();
}

}  // namespace

void ParseIpInfo(const std::string& text, LocationInfo& location)
{
    if (text.empty()) return;
    Json::Value root;
    if (!ParseJsonText(text, root)) return;
    if (!root.isObject() || root.empty()) return;
    ReadMember(root, "ip", location.ip);
    ReadMember(root, "lat", location.latitude);
    ReadMember(root, "lon", location.longitude);
    ReadMember(root, "isp", location.isp);
    ReadMember(root, "country", location.country);
    ReadMember(root, "region", location.region);
    ReadMember(root, "code", location.code);
    ReadMember(root, "city", location.city);
    ReadMember(root, "zipcode", location.zipcode);
    ReadMember(root, "timezone", location.timezone);
}
