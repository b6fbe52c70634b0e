#pragma once
// Finding proxies in outside text: share links anywhere in a page or a subscription body
// (also base64-encoded), and clash-style configurations or JSON lists of proxies.
#include <string>
#include <string_view>
#include <vector>

#include "proxycore/core/value.h"

namespace proxycore {

// The pieces found in a text, in order of appearance and without repeats: share links, and
// whole configuration documents that hold a proxy list (one piece each).
std::vector<std::string> ExtractPieces(std::string_view text);
// The same pieces joined by the separator, built without a copy per piece. A link too long
// for any reader (kMaxLinkLength) is among them as well: the import that asked counts it among
// the lines it could not read instead of losing it without a word.
std::string ExtractJoined(std::string_view text, char separator);

// The proxies of a clash configuration (YAML, block or flow style), a JSON list of proxies or
// a JSON configuration with "proxies", a single JSON proxy, or a list of share links (also
// base64-encoded). Every proxy is normalised; entries that name no proxy are skipped.
std::vector<Value> ProxiesFromText(std::string_view text);

// Proxies from a link list separated by line feeds, in which JSON objects may stand in
// place of links; unreadable lines are skipped.
std::vector<Value> ProxiesFromLinkList(std::string_view text);

}  // namespace proxycore
