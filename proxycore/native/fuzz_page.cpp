// A fetched page as the crawler reads it: share links, e-mail addresses, phone numbers and the
// references it follows, each resolved against the page's address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "proxycore/net/http_parse.h"
#include "proxycore/net/page_parse.h"

using namespace proxycore::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  SimpleExtractLinks(text);
  // A page of markup is read decoded; decoding never makes a text longer.
  std::string decoded = DecodeCharacterReferences(text);
  if (decoded.size() > text.size()) abort();
  IsMarkupBody(text.substr(0, 40), text);
  SimpleExtractLinks(decoded);
  FindEmails(text);
  FindPhones(text);
  Url base;
  if (!base.Parse("http://example.com:8080/dir/page.html?x=1")) abort();
  for (const std::string& href : FindHrefs(text)) {
    std::string next = ResolveUrl(base, href);
    Url url;
    if (!next.empty() && !url.Parse(next)) abort();
  }
  return 0;
}
