/*
 * Turns a downloaded block or proxy list into rule lines: the text is base64-decoded if it can be,
 * returned unchanged if SplitRules already finds a rule in it, and otherwise reduced line by line
 * to bare domains.
 */
#include "proxycore/net/rule_list_parse.h"

#include <cctype>
#include <set>

#include "proxycore/net/split_rules.h"
#include "proxycore/net/text_parse.h"

namespace proxycore::net {

std::string ConvertRuleList(const std::string& bodyIn) {
    std::string body = bodyIn;
    std::string decoded;
    std::string trimmed = Trim(body);
    // Rule lines contain commas and base64 does not, so a comma means the text is already plain.
    if (!trimmed.empty() && trimmed.find(',') == std::string::npos && DecodeBase64Loose(trimmed, &decoded)) body = decoded;
    SplitRules probe;
    if (probe.Load(body) > 0) return body;  // already a rule list
    std::set<std::string> domains;
    for (std::string line : Split(body, "\n")) {
        line = Trim(line);
        if (line.empty() || line[0] == '!' || line[0] == '[' || line.compare(0, 2, "@@") == 0 || line[0] == '/') continue;
        if (line.compare(0, 2, "||") == 0) line = line.substr(2);
        else if (line[0] == '|') line = line.substr(1);
        else if (line[0] == '.') line = line.substr(1);
        size_t scheme = line.find("://");
        if (scheme != std::string::npos) line = line.substr(scheme + 3);
        // Cuts path, port, wildcard and options: "||Example.com^$third-party" has become
        // "Example.com^$third-party" and leaves "Example.com", stored as "example.com".
        line = line.substr(0, line.find_first_of("/^*:%?"));
        if (line.empty() || line.find('.') == std::string::npos || line.size() > 253) continue;
        bool ok = true;
        for (char c : line) ok = ok && (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-');
        // The set drops duplicates and makes the output order alphabetical.
        if (ok) domains.insert(ToLower(line));
    }
    if (domains.empty()) return {};
    std::string out = "payload:\n";
    for (const std::string& d : domains) out += "  - DOMAIN-SUFFIX," + d + "\n";
    return out;
}

}  // namespace proxycore::net
