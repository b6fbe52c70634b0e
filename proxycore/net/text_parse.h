#pragma once
// The text helpers of the networking code: case, splitting, trimming, base64, percent and JSON
// escapes, host:port and IP literals. Plain functions over bytes with no Winsock or Windows
// header, so that the parsers built on them also build natively for the fuzzers; each reads
// only inside the text it is given.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace proxycore::net {

bool IsIPv4Literal(std::string_view text);
bool IsIPv6Literal(std::string_view text);
// "a.b.c.d" into host order; false when it is not an IPv4 literal.
bool ParseIPv4(std::string_view text, uint32_t* out);
// An IPv6 literal (without brackets or zone) into its 16 bytes in network order.
bool ParseIPv6(std::string_view text, unsigned char out[16]);
// Addresses in network order as text: dotted quad, and IPv6 in the short form (longest run of
// zero groups as "::", IPv4-mapped addresses with the dotted tail).
std::string FormatIPv4(const unsigned char address[4]);
std::string FormatIPv6(const unsigned char address[16]);

// "host:port" split; brackets around IPv6 literals are removed. False when malformed.
bool SplitHostPort(std::string_view text, std::string* host, uint16_t* port);
std::string JoinHostPort(const std::string& host, uint16_t port);

std::string ToLower(std::string_view text);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
std::vector<std::string> Split(std::string_view text, std::string_view separator);
std::string Trim(std::string_view text);
bool IsDigits(std::string_view text);
// Base64 in the standard or URL alphabet, padding and line breaks optional; false on any
// other byte.
bool DecodeBase64Loose(std::string_view text, std::string* out);
std::string EncodeBase64(std::string_view data);
// Percent-decoding of a URL component ('+' stays).
std::string PercentDecode(std::string_view text);
// Every occurrence of from replaced by to, left to right, in one pass.
std::string ReplaceAllText(std::string text, const std::string& from, const std::string& to);
// JSON string escaping, quotes included.
std::string JsonQuote(std::string_view text);

}  // namespace proxycore::net
