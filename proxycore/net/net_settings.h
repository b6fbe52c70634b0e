#pragma once
// The library's own settings: the addresses it tests against and fetches from, and the
// intervals the program hands over. Read as a copy, so a change never tears a running task.
#include <mutex>
#include <string>
#include <string_view>

namespace proxycore::net {

struct NetSettings {
    // Answered with status 204 by a well-connected site; used by latency tests and the
    // channels' probes.
    std::string probeUrl = "http://www.gstatic.com/generate_204";
    // The validity test's address when the caller gives none.
    std::string verifyUrl = "http://www.gstatic.com/generate_204";
    // Speed test download and upload addresses when the caller gives none.
    std::string speedUrl;
    std::string uploadUrl;
    // Where the exit address of a channel is asked for (answers the bare address).
    std::string exitIpUrl = "http://api.ipify.org";
    // IP information service, "{ip}" replaced by the address; empty: only the address is
    // answered and the program's own location database does the rest.
    std::string ipInfoUrl;
    // The default split-rule list (the base64 AutoProxy list or a rule list).
    std::string rulesUrl = "https://raw.githubusercontent.com/gfwlist/gfwlist/master/gfwlist.txt";
    // The default speed-test server list (a JSON array of server objects) that GoRedownload
    // fetches into the server store; empty: there is none to fetch.
    std::string serversUrl;
    // Search result pages for crawls of keywords: "{q}" the words, "{n}" the result offset.
    std::string searchTemplate = "https://www.bing.com/search?q={q}&first={n}";
    int intervalSeconds = 15;
    int speedIntervalSeconds = 600;
    int latencySamples = 3;
    // Upper bounds of one speed-test phase.
    long long speedMaxDownloadBytes = 200ll * 1024 * 1024;
    long long speedUploadBytes = 16ll * 1024 * 1024;
};

// The settings file "network.ini" of the data folder: "Name=value" lines (ProbeUrl,
// VerifyUrl, SpeedUrl, UploadUrl, ExitIpUrl, IpInfoUrl, RulesUrl, ServersUrl, SearchTemplate,
// LatencySamples). Unknown names and malformed lines are skipped; addresses must be http or
// https. Answers the number of values taken.
int ApplySettingsText(std::string_view text, NetSettings* settings);
extern const char* const kSettingsFileName;

class SettingsStore {
public:
    NetSettings Get() const {
        std::lock_guard<std::mutex> guard(lock);
        return settings;
    }
    template <class F>
    void Update(F change) {
        std::lock_guard<std::mutex> guard(lock);
        change(settings);
    }

private:
    // Guards settings.
    mutable std::mutex lock;
    NetSettings settings;
};

}  // namespace proxycore::net
