#include "proxycore/net/split_rules.h"

#include "proxycore/net/net_base.h"

namespace proxycore::net {

bool ParseIPv4(std::string_view text, uint32_t* out) {
    if (!IsIPv4Literal(text)) return false;
    uint32_t value = 0;
    for (const std::string& part : Split(text, ".")) value = (value << 8) | static_cast<uint32_t>(std::stoul(part));
    *out = value;
    return true;
}

namespace {

Route PolicyRoute(const std::string& policy) {
    std::string p = ToLower(Trim(policy));
    if (p == "direct") return Route::Direct;
    if (p == "reject" || p == "reject-drop") return Route::Reject;
    return Route::Proxy;
}

std::string Unquote(std::string text) {
    text = Trim(text);
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    return Trim(text);
}

}  // namespace

size_t SplitRules::Load(std::string_view text) {
    *this = SplitRules{};
    for (std::string line : Split(text, "\n")) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '-') line = line.substr(1);
        line = Unquote(line);
        size_t hash = line.find(" #");
        if (hash != std::string::npos) line = Trim(line.substr(0, hash));
        std::vector<std::string> parts = Split(line, ",");
        if (parts.empty()) continue;
        std::string type = ToLower(Trim(parts[0]));
        if ((type == "match" || type == "final") && parts.size() >= 2) {
            final = PolicyRoute(parts[1]);
            ++count;
            continue;
        }
        if (parts.size() < 2) continue;
        std::string value = ToLower(Trim(parts[1]));
        Route route = parts.size() >= 3 ? PolicyRoute(parts[2]) : Route::Proxy;
        if (value.empty() || value.size() > 253) continue;
        if (type == "domain") {
            exact[value] = route;
        } else if (type == "domain-suffix") {
            if (value[0] == '.') value = value.substr(1);
            suffix[value] = route;
        } else if (type == "domain-keyword") {
            keywords.emplace_back(value, route);
        } else if (type == "ip-cidr") {
            std::vector<std::string> cidr = Split(value, "/");
            uint32_t net = 0;
            if (!ParseIPv4(cidr[0], &net)) continue;
            int bits = 32;
            if (cidr.size() == 2) {
                if (!IsDigits(cidr[1]) || cidr[1].size() > 2) continue;
                bits = std::stoi(cidr[1]);
                if (bits > 32) continue;
            }
            uint32_t mask = bits == 0 ? 0 : 0xffffffffu << (32 - bits);
            cidrs.push_back({net & mask, mask, route});
        } else {
            continue;
        }
        ++count;
    }
    return count;
}

Route SplitRules::Match(const std::string& hostIn, bool resolveForIp) const {
    std::string host = ToLower(hostIn);
    uint32_t ip = 0;
    bool isIp = ParseIPv4(host, &ip);
    if (!isIp) {
        auto it = exact.find(host);
        if (it != exact.end()) return it->second;
        // Every label boundary: "a.b.example.com" tries itself, "b.example.com", ...
        for (size_t at = 0; at != std::string::npos;) {
            auto s = suffix.find(host.substr(at));
            if (s != suffix.end()) return s->second;
            at = host.find('.', at);
            if (at != std::string::npos) ++at;
        }
        for (const auto& k : keywords) {
            if (host.find(k.first) != std::string::npos) return k.second;
        }
        if (cidrs.empty() || !resolveForIp) return final;
        std::string resolved = ResolveIPv4Text(host);
        if (resolved.empty() || !ParseIPv4(resolved, &ip)) return final;
    }
    for (const auto& c : cidrs) {
        if ((ip & c.mask) == c.net) return c.route;
    }
    return final;
}

}  // namespace proxycore::net
