#pragma once
// Byte-level text helpers of the proxy core library. Everything here works on plain bytes and
// never reads past the given text, whatever it holds.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace proxycore {

using QueryList = std::vector<std::pair<std::string, std::string>>;

std::string_view Trim(std::string_view text);
std::string ToLowerAscii(std::string_view text);
bool IsDigits(std::string_view text);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
std::vector<std::string_view> SplitView(std::string_view text, char separator);

// A port or count read from text; false when the text is not a plain number in range.
bool ParseInt(std::string_view text, int64_t minValue, int64_t maxValue, int64_t* value);

// Percent-decoding; with plusIsSpace '+' becomes a blank as in form-encoded queries.
std::string UrlDecode(std::string_view text, bool plusIsSpace);
// The escaping of a URL path segment: only unreserved characters and "$&+,:;=@" stay.
std::string PathEscape(std::string_view text);
// The escaping of a query value: only unreserved characters stay.
std::string QueryEscape(std::string_view text);

// Splits "a=1&b=2" into decoded pairs in order; keys without '=' get an empty value.
QueryList ParseQuery(std::string_view query);
// The first value of a key (case-insensitive), or nullptr.
const std::string* FindQuery(const QueryList& query, std::string_view key);

// Lenient base64: standard or URL alphabet, padding optional, blanks and line breaks ignored.
// False when another character occurs or the length cannot be base64.
bool Base64Decode(std::string_view text, std::string* out);
std::string Base64Encode(std::string_view data, bool urlAlphabet = false, bool pad = true);

// True when the bytes are printable text (UTF-8 or ASCII with line breaks and tabs).
bool LooksLikeText(std::string_view data);

}  // namespace proxycore
