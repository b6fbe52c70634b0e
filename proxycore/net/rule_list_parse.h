#pragma once
// The conversion of a downloaded split-rule list into the rule file's form. A plain function
// over text with no Winsock or Windows header, so that the fuzzers drive it natively.
#include <string>

namespace proxycore::net {

// The list as the rule file holds it ("payload:" and one "- TYPE,value" line per rule). The
// AutoProxy list (base64 or plain) is turned into DOMAIN-SUFFIX rules; a text that already
// holds rules is kept as it is. Empty when the text holds neither.
std::string ConvertRuleList(const std::string& body);

}  // namespace proxycore::net
