/*
 * Prepares the texts a node is shown by. CleanNodeName rewrites the raw name, while
 * BuildNodeDisplayName derives the display name from the node's location and the remarks from its
 * user id and name, overwriting both. Since the remarks copy the name, a name cleaned or set later
 * does not reach them until they are built again.
 */
#include "engine/node_names.h"

#include <cctype>

#include "common/traditional_map.h"
#include "settings/app_settings.h"

namespace {

constexpr std::size_t MaxNameBytes = 259;

// The Chinese interface languages write place names without blanks; three of them show
// traditional characters.
bool IsCompactLanguage(int language)
{
    return language == 1 || language == 2 || language == 10 || language == 11;
}

bool IsTraditionalLanguage(int language)
{
    return language == 2 || language == 10 || language == 11;
}

bool IsLetter(char c)
{
    // The cast matters: isalpha is undefined for the negative values a plain char can hold in
    // UTF-8 text.
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

void CleanNodeName(ProxyNode& node)
{
    const std::string& name = node.name;
    if (name.empty()) return;
    std::string cleaned;
    std::size_t i = 0;
    while (i < name.size() && cleaned.size() < MaxNameBytes) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // The bound requires all four bytes to be present; a cut-off sequence at the end is copied
        // like other bytes.
        if (i + 3 < name.size() && c == 0xF0 && static_cast<unsigned char>(name[i + 1]) == 0x9F) {
            i += 4;
        } else if (cleaned.empty() && c == '_') {
            // Underscores go only while nothing has been kept yet: "__A_B+C" becomes "A_B/C".
            ++i;
        } else {
            cleaned += c == '+' ? '/' : static_cast<char>(c);
            ++i;
        }
    }
    node.name = cleaned;
}

void BuildNodeDisplayName(ProxyNode& node)
{
    BuildNodeDisplayName(node, GetSettings().language);
}

void BuildNodeDisplayName(ProxyNode& node, int language)
{
    const LocationInfo& where = node.location;
    // Without an exit IP the display name ends up empty, which UpdateNodeLocationsThread takes as
    // still to be located.
    node.displayName = where.ip;
    if (!where.ip.empty() && where.country != "-") {
        // A letter at either end counts as a host name, which is then repeated inside the brackets
        // before the place.
        const bool hostName = IsLetter(where.ip.front()) || IsLetter(where.ip.back());
        const bool placeKnown = !where.country.empty() || !where.region.empty() || !where.city.empty();
        if (IsCompactLanguage(language)) {
            if (hostName)
                node.displayName += "(" + where.ip + where.country + where.region + where.city + ")";
            else if (placeKnown)
                node.displayName += "(" + where.country + where.region + where.city + ")";
        } else if (hostName || placeKnown) {
            node.displayName += hostName ? " (" + where.ip + " " : " (";
            node.displayName += where.country + " " + where.region;
            if (!where.city.empty()) node.displayName += " " + where.city;
            node.displayName += ")";
        }
    }

    std::string remarks;
    if (node.name.size() < 260) {
        if (!node.uuid.empty() && !node.name.empty()) remarks = node.uuid + "," + node.name;
        else if (!node.uuid.empty()) remarks = node.uuid;
        else remarks = node.name;
    } else {
        remarks = node.name;
    }
    // A 36-byte user id, the comma and a 250-byte name make 287 bytes, cut here to 259. The limit
    // applies before the conversion below.
    if (remarks.size() > MaxNameBytes) remarks.resize(MaxNameBytes);
    if (IsTraditionalLanguage(language)) remarks = ToTraditionalChinese(remarks);
    node.remarks = remarks;
}
