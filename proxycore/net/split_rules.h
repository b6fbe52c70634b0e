#pragma once
// The rule matcher of the rule-split mode: which targets go through the channel's node and
// which go straight out. Rules are "TYPE,VALUE[,POLICY]" lines as the split-rule file keeps
// them (plain, or as YAML list items under "payload:" or "rules:"). A rule without a policy,
// or with any policy but DIRECT and REJECT, sends its targets through the proxy; targets no
// rule names go direct unless a FINAL or MATCH rule says otherwise.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace proxycore::net {

enum class Route { Direct, Proxy, Reject };

class SplitRules {
public:
    // Replaces the rules; lines that are not rules are skipped. Answers the rules taken.
    size_t Load(std::string_view text);
    // The route of host (a name or an IPv4 literal). Names are resolved for the IP rules only
    // when no name rule decided and resolveForIp is set.
    Route Match(const std::string& host, bool resolveForIp = true) const;
    size_t Size() const { return count; }

private:
    struct Cidr {
        uint32_t net;
        uint32_t mask;
        Route route;
    };
    std::unordered_map<std::string, Route> exact;
    std::unordered_map<std::string, Route> suffix;
    std::vector<std::pair<std::string, Route>> keywords;
    std::vector<Cidr> cidrs;
    Route final = Route::Direct;
    size_t count = 0;
};

// Parses "a.b.c.d" into host order; false when it is not an IPv4 literal.
bool ParseIPv4(std::string_view text, uint32_t* out);

}  // namespace proxycore::net
