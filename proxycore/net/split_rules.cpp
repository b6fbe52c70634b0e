/*
 * Loads a text rule list and picks the route for a host, the earliest matching rule winning. Load
 * gives each accepted rule the next index in routes and files that index under exact names,
 * suffixes, keywords or IPv4 ranges. Match searches those groups separately and keeps the lowest
 * index found, which restores the list's order. Load replaces everything held before, while Match
 * changes nothing.
 */
#include "proxycore/net/split_rules.h"

#include <algorithm>

#include "proxycore/net/text_parse.h"

namespace proxycore::net {

namespace {

constexpr size_t kMaxName = 253;

// Any policy other than the direct and reject words, such as a proxy group's name, means Proxy.
Route PolicyRoute(const std::string& policy) {
    std::string p = ToLower(Trim(policy));
    if (p == "direct") return Route::Direct;
    if (p == "reject" || p == "reject-drop") return Route::Reject;
    return Route::Proxy;
}

std::string Unquote(std::string text) {
    text = Trim(text);
    // The size test keeps a lone quote character from counting as both its opening and closing
    // quote.
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    return Trim(text);
}

bool IsNoResolve(const std::string& part) { return ToLower(Trim(part)) == "no-resolve"; }

}  // namespace

size_t SplitRules::Load(std::string_view text) {
    *this = SplitRules{};
    for (std::string line : Split(text, "\n")) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '-') line = line.substr(1);
        line = Unquote(line);
        // Only a hash after a space starts a trailing comment, so one inside a value is kept.
        size_t hash = line.find(" #");
        if (hash != std::string::npos) line = Trim(line.substr(0, hash));
        std::vector<std::string> parts = Split(line, ",");
        std::string type = ToLower(Trim(parts[0]));
        // The index must equal the position of the route pushed for this line. A skipped line
        // therefore leaves before anything is stored or pushed.
        size_t rule = routes.size();
        if ((type == "match" || type == "final") && parts.size() >= 2) {
            // Only the first catch-all counts, but a later one still pushes a route and so uses up
            // an index.
            if (finalRule == kNone) finalRule = rule;
            routes.push_back(PolicyRoute(parts[1]));
            continue;
        }
        if (parts.size() < 2) continue;
        std::string value = ToLower(Trim(parts[1]));
        if (value.empty() || value.size() > kMaxName) continue;
        // "no-resolve" is an option that may stand where the policy would: it is never one.
        bool noResolve = false;
        for (size_t i = 2; i < parts.size(); ++i) noResolve = noResolve || IsNoResolve(parts[i]);
        Route route = parts.size() >= 3 && !IsNoResolve(parts[2]) ? PolicyRoute(parts[2]) : Route::Proxy;
        if (type == "domain") {
            // emplace keeps an existing entry, so a repeated name stays with its earlier rule.
            exact.emplace(value, rule);
        } else if (type == "domain-suffix") {
            if (value[0] == '.') value = value.substr(1);
            suffix.emplace(value, rule);
        } else if (type == "domain-keyword") {
            keywords.emplace_back(value, rule);
        } else if (type == "ip-cidr") {
            size_t slash = value.find('/');
            uint32_t net = 0;
            if (!ParseIPv4(value.substr(0, slash), &net)) continue;
            int bits = 32;
            if (slash != std::string::npos) {
                std::string b = value.substr(slash + 1);
                if (!IsDigits(b) || b.size() > 2) continue;
                bits = b.size() == 1 ? b[0] - '0' : (b[0] - '0') * 10 + (b[1] - '0');
                if (bits > 32) continue;
            }
            uint32_t mask = bits == 0 ? 0 : 0xffffffffu << (32 - bits);
            cidrs.push_back({net & mask, mask, rule, noResolve});
        } else {
            continue;
        }
        routes.push_back(route);
    }
    return routes.size();
}

Route SplitRules::Match(const std::string& hostIn, const HostResolver& resolve) const {
    std::string host = ToLower(hostIn);
    // Rules past the first MATCH are never reached.
    size_t best = finalRule;
    uint32_t ip = 0;
    bool isV4 = ParseIPv4(host, &ip);
    if (isV4) {
        for (const Cidr& c : cidrs) {
            // Ranges were added in index order, so once one reaches best, no later one can win.
            // The keyword loop and the second range loop stop for the same reason.
            if (c.rule >= best) break;
            if ((ip & c.mask) == c.net) best = c.rule;
        }
    } else if (!IsIPv6Literal(host)) {
        // The name rules: the earliest that matches.
        if (host.size() <= kMaxName) {
            auto it = exact.find(host);
            // The maps carry no order between them, so each hit is compared with best instead of
            // ending the search.
            if (it != exact.end()) best = std::min(best, it->second);
            // Every label boundary: "a.b.example.com" tries itself, "b.example.com", ...
            for (size_t at = 0; at != std::string::npos;) {
                auto s = suffix.find(host.substr(at));
                if (s != suffix.end()) best = std::min(best, s->second);
                at = host.find('.', at);
                if (at != std::string::npos) ++at;
            }
        }
        for (const auto& k : keywords) {
            if (k.second >= best) break;
            if (host.find(k.first) != std::string::npos) best = k.second;
        }
        // The IP rules before it: the first that may resolve looks the name up, once.
        bool looked = false, resolved = false;
        // Example: with a suffix hit at rule 3 and a resolvable range at rule 1, the name is still
        // looked up, because rule 1 would win. With the range at rule 5 no lookup happens.
        for (const Cidr& c : cidrs) {
            if (c.rule >= best) break;
            if (c.noResolve || !resolve) continue;
            if (!looked) {
                looked = true;
                resolved = ParseIPv4(resolve(host), &ip);
            }
            // Without an IPv4 address no remaining range can match, so the name rule or catch-all
            // found so far stands.
            if (!resolved) break;
            if ((ip & c.mask) == c.net) {
                best = c.rule;
                break;
            }
        }
    }
    // With no matching rule and no catch-all the host goes direct.
    return best == kNone ? Route::Direct : routes[best];
}

}  // namespace proxycore::net
