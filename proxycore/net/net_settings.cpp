#include "proxycore/net/net_settings.h"

#include "proxycore/net/net_base.h"

namespace proxycore::net {

const char* const kSettingsFileName = "network.ini";

int ApplySettingsText(std::string_view text, NetSettings* s) {
    struct Address {
        const char* name;
        std::string NetSettings::*field;
    };
    static const Address addresses[] = {
        {"probeurl", &NetSettings::probeUrl},     {"verifyurl", &NetSettings::verifyUrl},
        {"speedurl", &NetSettings::speedUrl},     {"uploadurl", &NetSettings::uploadUrl},
        {"exitipurl", &NetSettings::exitIpUrl},   {"ipinfourl", &NetSettings::ipInfoUrl},
        {"rulesurl", &NetSettings::rulesUrl},     {"searchtemplate", &NetSettings::searchTemplate},
        {"serversurl", &NetSettings::serversUrl},
    };
    int taken = 0;
    for (const std::string& raw : Split(text.substr(0, 64 * 1024), "\n")) {
        std::string line = Trim(raw);
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == ';' || eq == std::string::npos) continue;
        std::string name = ToLower(Trim(line.substr(0, eq)));
        std::string value = Trim(line.substr(eq + 1));
        if (value.size() > 2048) continue;
        if (name == "latencysamples") {
            if (IsDigits(value) && value.size() <= 2 && std::stoi(value) >= 1 && std::stoi(value) <= 10) {
                s->latencySamples = std::stoi(value);
                ++taken;
            }
            continue;
        }
        for (const Address& a : addresses) {
            if (name != a.name) continue;
            // An empty value switches a service off; anything else must be a web address.
            if (!value.empty() && !StartsWithNoCase(value, "http://") && !StartsWithNoCase(value, "https://")) break;
            s->*a.field = value;
            ++taken;
            break;
        }
    }
    return taken;
}

}  // namespace proxycore::net
