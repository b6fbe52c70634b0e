#pragma once
#include <string>
#include <unordered_map>
#include <vector>

// Text helpers on narrow byte strings (UTF-8 inside the program). None of them throws; a
// function that cannot do its work leaves its input unchanged or gives an empty result.

// Splitting. Empty pieces are kept ("a,,b" -> "a", "", "b"; "a," -> "a", ""); an empty text
// gives no piece. SplitString appends to the caller's list without clearing it.
void SplitString(const std::string& text, std::vector<std::string>& pieces, char delimiter);
std::vector<std::string> SplitByCharStream(const std::string& text, char delimiter);

// At most maxSplits cuts at `delimiter` (negative: no limit, 0: the whole text as one piece).
// Empty inner pieces stay; an empty last piece is dropped ("a::b::" on "::" -> "a", "b").
// The delimiter must not be empty.
std::vector<std::string> SplitN(const std::string& text, const std::string& delimiter, int maxSplits);

// Trimming and replacing, all in place.
void TrimRight(std::string& text);  // trailing ' ', '\n', '\r', '\t'
void ReplaceChar(std::string& text, char from, char to);
// Searching resumes behind each inserted replacement, so a replacement holding the search text
// is not replaced again. An empty search text changes nothing.
void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement);
// Replaces the first occurrence, count times, each time searching again from the start.
void ReplaceFirstN(std::string& text, const std::string& search, const std::string& replacement, int count);

// Adds key=value pairs of the part after the first '?'; the first value of a key wins,
// pieces without '=' are skipped, nothing is percent-decoded.
void ParseQueryString(const std::string& url, std::unordered_map<std::string, std::string>& values);

// Tests.
bool StartsWith(const std::string& text, const std::string& prefix);
bool HasPrefix(const std::string& text, const std::string& prefix);
bool IsAllDigits(const std::string& text);
bool IsDecimalNumber(const std::string& text);  // "12", "1.5"; not ".5", "5.", "1.2.3", ""
// Trims trailing '\n' and ' ' from the caller's text (texts of 4 characters or more only), then
// tests for Base64 of the standard alphabet with a whole number of 4-character groups.
bool IsBase64Text(std::string& text);
bool IsIPv4Address(const std::string& text);  // dotted quad, parts 0..255, leading zeros allowed

// Lower-casing changes only 'A' to 'Z'; every other byte (UTF-8 included) is kept.
std::string ToLowerCopy(const std::string& text);
std::string ToLower(const char* text);
void ToLowerInPlace(std::string& text);

// A text for a sentence of bounded length: `text` itself when it has at most `maxBytes` bytes,
// else its head followed by "...", `maxBytes` bytes at most in all, never cut inside a UTF-8
// sequence.
std::string ShortenUtf8(const std::string& text, std::size_t maxBytes);
