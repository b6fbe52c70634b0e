#pragma once
// The rule matcher of the rule-split mode: which targets go through the channel's node and
// which go straight out. Rules are "TYPE,VALUE[,POLICY][,no-resolve]" lines as the split-rule
// file keeps them (plain, or as YAML list items under "payload:" or "rules:"). A rule without a
// policy, or with any policy but DIRECT and REJECT, sends its targets through the proxy.
// Rules are tried in file order and the first that matches decides; targets no rule names go
// direct unless a FINAL or MATCH rule says otherwise.
//
// Names meet the IP rules only through a look-up, and only when an IP rule without
// "no-resolve" is reached before any name rule decides: a list whose IP rules are all marked
// "no-resolve" never looks a name up. The look-up goes through an injected resolver, so this
// unit has no network code and builds natively for the fuzzers.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace proxycore::net {

enum class Route { Direct, Proxy, Reject };

// The first IPv4 address of a name as dotted text, or empty.
using HostResolver = std::function<std::string(const std::string& name)>;

class SplitRules {
public:
    // Replaces the rules; lines that are not rules are skipped. Answers the rules taken.
    size_t Load(std::string_view text);
    // The route of host (a name or an IP literal). Without a resolver names never match IP
    // rules; with one, a name is looked up at most once per call.
    Route Match(const std::string& host, const HostResolver& resolve = {}) const;
    size_t Size() const { return routes.size(); }

private:
    struct Cidr {
        uint32_t net;
        uint32_t mask;
        size_t rule;
        bool noResolve;
    };
    static constexpr size_t kNone = static_cast<size_t>(-1);
    std::vector<Route> routes;  // by rule, in file order
    // Name rules by value: the first rule of each value in file order.
    std::unordered_map<std::string, size_t> exact;
    std::unordered_map<std::string, size_t> suffix;
    std::vector<std::pair<std::string, size_t>> keywords;
    std::vector<Cidr> cidrs;  // in file order
    size_t finalRule = kNone;  // the first MATCH or FINAL rule
};

}  // namespace proxycore::net
