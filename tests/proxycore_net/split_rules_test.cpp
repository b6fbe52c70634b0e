// The rule-split mode's matcher: rules in file order, the first match deciding, and names
// looked up for IP rules only when such a rule without "no-resolve" is reached, at most once
// per match. The resolver is a table that counts its calls, so no case touches DNS.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "proxycore/net/split_rules.h"

using namespace proxycore::net;

namespace {

struct CountingResolver {
    std::map<std::string, std::string> table;
    int calls = 0;
    HostResolver Get() {
        return [this](const std::string& name) {
            ++calls;
            auto it = table.find(name);
            return it == table.end() ? std::string() : it->second;
        };
    }
};

const std::map<std::string, std::string> kAddresses = {
    {"in-a.example", "1.2.3.4"},
    {"in-b.example", "10.9.8.7"},
    {"named.example", "1.2.3.5"},
    {"elsewhere.example", "198.51.100.1"},
};

}  // namespace

TEST(SplitRulesOrder, FirstMatchInFileOrderDecides) {
    SplitRules rules;
    ASSERT_EQ(rules.Load("payload:\n"
                         "  - DOMAIN,named.example,DIRECT\n"
                         "  - IP-CIDR,1.2.3.0/24,REJECT\n"
                         "  - DOMAIN-SUFFIX,example,PROXY\n"
                         "  - IP-CIDR,10.0.0.0/8,DIRECT\n"
                         "  - DOMAIN-KEYWORD,in-b,REJECT\n"
                         "  - DOMAIN,named.example,REJECT\n"
                         "  - MATCH,DIRECT\n"
                         "  - DOMAIN,after.final,REJECT\n"),
              8u);
    struct Case {
        const char* host;
        Route route;
        int lookUps;
    };
    const Case cases[] = {
        // A name rule before every IP rule decides without a look-up; the later rule for the
        // same name does not count.
        {"named.example", Route::Direct, 0},
        // The IP rule before the suffix rule is tried first, through one look-up.
        {"in-a.example", Route::Reject, 1},
        {"in-b.example", Route::Proxy, 1},
        {"elsewhere.example", Route::Proxy, 1},
        {"unknown.example", Route::Proxy, 1},
        // Nothing matches before MATCH; the rule after it is never reached.
        {"other.test", Route::Direct, 1},
        {"after.final", Route::Direct, 1},
        // IP literals meet the IP rules directly.
        {"1.2.3.9", Route::Reject, 0},
        {"10.1.1.1", Route::Direct, 0},
        {"8.8.8.8", Route::Direct, 0},
        {"::1", Route::Direct, 0},
        {"NAMED.EXAMPLE", Route::Direct, 0},
    };
    for (const Case& c : cases) {
        CountingResolver resolver{kAddresses};
        EXPECT_EQ(rules.Match(c.host, resolver.Get()), c.route) << c.host;
        EXPECT_EQ(resolver.calls, c.lookUps) << c.host;
    }
}

TEST(SplitRulesOrder, NoResolveRulesNeverLookUpNames) {
    SplitRules rules;
    ASSERT_EQ(rules.Load("IP-CIDR,1.2.3.0/24,PROXY,no-resolve\n"
                         "IP-CIDR,10.0.0.0/8,DIRECT,No-Resolve\n"
                         "IP-CIDR,192.168.0.0/16,no-resolve\n"
                         "DOMAIN-SUFFIX,blocked.example,REJECT\n"
                         "FINAL,PROXY\n"),
              5u);
    struct Case {
        const char* host;
        Route route;
    };
    const Case cases[] = {
        // The trailing option is no policy: PROXY stays PROXY, a rule without one proxies.
        {"1.2.3.4", Route::Proxy},
        {"10.0.0.1", Route::Direct},
        {"192.168.1.1", Route::Proxy},
        // Names skip the IP rules: the domain rule or the final rule sends them on, unresolved.
        {"in-a.example", Route::Proxy},
        {"in-b.example", Route::Proxy},
        {"x.blocked.example", Route::Reject},
    };
    for (const Case& c : cases) {
        CountingResolver resolver{kAddresses};
        EXPECT_EQ(rules.Match(c.host, resolver.Get()), c.route) << c.host;
        EXPECT_EQ(resolver.calls, 0) << c.host;
    }

    // The same list without the option resolves a name once to match it.
    SplitRules resolving;
    resolving.Load("IP-CIDR,1.2.3.0/24,PROXY\nIP-CIDR,10.0.0.0/8,DIRECT\nFINAL,REJECT\n");
    CountingResolver resolver{kAddresses};
    EXPECT_EQ(resolving.Match("in-b.example", resolver.Get()), Route::Direct);
    EXPECT_EQ(resolver.calls, 1);
    resolver.calls = 0;
    EXPECT_EQ(resolving.Match("unknown.example", resolver.Get()), Route::Reject);
    EXPECT_EQ(resolver.calls, 1);
    // Without a resolver names never meet IP rules.
    EXPECT_EQ(resolving.Match("in-b.example"), Route::Reject);
}

TEST(SplitRulesOrder, MixedOptionsResolveOnlyForRulesThatAllowIt) {
    SplitRules rules;
    rules.Load("- IP-CIDR,1.2.3.0/24,REJECT,no-resolve\n"
               "- DOMAIN-SUFFIX,named.example,DIRECT\n"
               "- IP-CIDR,1.2.3.0/24,PROXY\n");
    CountingResolver resolver{kAddresses};
    // The no-resolve rule is skipped for the name; the domain rule decides before the
    // resolving rule is reached.
    EXPECT_EQ(rules.Match("named.example", resolver.Get()), Route::Direct);
    EXPECT_EQ(resolver.calls, 0);
    EXPECT_EQ(rules.Match("in-a.example", resolver.Get()), Route::Proxy);
    EXPECT_EQ(resolver.calls, 1);
    // A literal meets the no-resolve rule first.
    EXPECT_EQ(rules.Match("1.2.3.4", resolver.Get()), Route::Reject);
    EXPECT_EQ(resolver.calls, 1);
    // A failed look-up matches no IP rule: no rule left, direct.
    CountingResolver none;
    EXPECT_EQ(rules.Match("in-a.example", none.Get()), Route::Direct);
    EXPECT_EQ(none.calls, 1);
}
