#pragma once
// Finding proxies in outside text: share links anywhere in a page or a subscription body
// (also base64-encoded), and clash-style configurations or JSON lists of proxies.
#include <string>
#include <string_view>
#include <vector>

#include "proxycore/core/value.h"

namespace proxycore {

// The largest configuration document read, as much as one download brings: a larger one is
// handed on whole and unread, so that the import can say it is too large.
constexpr size_t kMaxDocumentBytes = 32 * 1024 * 1024;

// The pieces found in a text, in order of appearance and without repeats: share links, and
// for a configuration document that holds a proxy list, each of its proxies as one JSON object
// (a document over kMaxDocumentBytes: the document, whole).
std::vector<std::string> ExtractPieces(std::string_view text);
// The same pieces joined by the separator, built without a copy per piece. A link too long
// for any reader (kMaxLinkLength) is among them as well: the import that asked counts it among
// the lines it could not read instead of losing it without a word.
std::string ExtractJoined(std::string_view text, char separator);

// The proxies of a clash configuration (YAML, block or flow style), a JSON list of proxies or
// a JSON configuration with "proxies", a single JSON proxy, or a list of share links (also
// base64-encoded). Every proxy is normalised; entries that name no proxy are skipped.
std::vector<Value> ProxiesFromText(std::string_view text);

// Takes the proxies of a text one at a time, in ProxiesFromText's order. Restart: the proxies
// taken so far do not count (a document read in part turned out not to be one).
class ProxyTaker {
 public:
  virtual ~ProxyTaker() = default;
  virtual void Take(Value proxy) = 0;
  virtual void Restart() = 0;
};
void TakeProxiesFromText(std::string_view text, ProxyTaker* taker);

// Proxies from a link list separated by line feeds, in which JSON objects may stand in
// place of links; unreadable lines are skipped.
std::vector<Value> ProxiesFromLinkList(std::string_view text);

}  // namespace proxycore
