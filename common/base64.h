#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// RFC 4648 standard alphabet; the lenient decoder builds its table from it.
extern const char* const Base64Alphabet;

// Standard alphabet, '=' padding, no line breaks.
std::string Base64Encode(const void* bytes, std::size_t length);
std::string Base64Encode(const std::string& bytes);
// The same text appended to `out`, without a text of its own in between.
void Base64EncodeAppend(const void* bytes, std::size_t length, std::string& out);

// Never throws. Canonical text (after dropping a trailing incomplete group) is decoded
// strictly, so unpadded input loses its last partial group; anything else (blanks, line
// breaks, the URL alphabet, '=' inside) goes through the lenient decoder, which passes foreign
// bytes through and stops at the first '='. Texts under 4 characters give an empty result.
std::string Base64Decode(std::string_view text);
// The same into `out` (cleared first), whose storage is reused: for decoding line after line.
void Base64DecodeInto(std::string_view text, std::string& out);

// The pieces behind Base64Decode.
// The 6-bit value of each byte, -1 outside the alphabet.
const signed char* Base64ValueTable();
// Decodes the leading whole groups of four alphabet characters of `text` into `out`, which has
// room for length / 4 * 3 bytes, and stops before the first group holding anything else
// (padding, a foreign byte). Returns the characters decoded; 3 bytes were written for each 4.
std::size_t Base64DecodeWholeGroups(const char* text, std::size_t length, char* out);
bool IsCanonicalBase64(const std::string& text);
// Throws std::invalid_argument when '=' stands first or second in a group.
std::string Base64DecodeStandard(const std::string& text);
std::string Base64DecodeLenient(std::string_view text);
// 0..63 for alphabet characters; throws std::invalid_argument
// ("Input is not valid base64-encoded data.") for any other.
int Base64CharValue(char c);
