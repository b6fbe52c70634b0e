#pragma once
// What is found in a fetched page or subscription body: share links, e-mail addresses, phone
// numbers and the references a crawl follows. Plain functions over text with no Winsock or
// Windows header, so that the fuzzers drive them natively; each reads only inside the text.
#include <functional>
#include <string>
#include <vector>

namespace proxycore::net {

// Finds share links in a text (a subscription body, a web page).
using LinkExtractor = std::function<std::vector<std::string>(const std::string& text)>;

// A small extractor for when no better one is given: the body decoded from base64 when it is
// base64, then every "scheme://..." of a known family up to the next blank or quote.
std::vector<std::string> SimpleExtractLinks(const std::string& text);

// The crawler's finders: addresses and numbers in order of appearance without repeats, and the
// href values of a page (at most a few thousand, "&amp;" decoded).
std::vector<std::string> FindEmails(const std::string& text);
std::vector<std::string> FindPhones(const std::string& text);
std::vector<std::string> FindHrefs(const std::string& html);

// A page's text as a browser shows it: "&amp;", "&lt;", "&gt;", "&quot;" and numeric
// references (decimal or hex, as UTF-8) decoded once. Anything else, a reference without its
// ';' or one that names no character, stays as written. The answer is never longer.
std::string DecodeCharacterReferences(const std::string& text);
// Whether a fetched body is markup, whose links write '&' as a reference: its content type
// says HTML or XML or, without a type, it opens with a tag.
bool IsMarkupBody(const std::string& contentType, const std::string& body);
// The links of a fetched body, found by extract (SimpleExtractLinks when none is given). A
// page of markup is read with its character references decoded: read as written, a link's
// later parameters would stay behind "&amp;" and be lost to the node. Plain texts (a
// subscription) mean what they say and are read as they came.
std::vector<std::string> ExtractBodyLinks(const std::string& contentType, const std::string& body,
                                          const LinkExtractor& extract);

}  // namespace proxycore::net
