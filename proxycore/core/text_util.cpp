/*
 * Provides stateless helpers that trim, split, compare, parse, escape and decode byte strings.
 * Trim and SplitView answer views into the caller's text, so that text must outlive the result;
 * the escaping and decoding functions build new strings. Letters are compared and folded in ASCII
 * only, and bytes of 0x80 and above pass through as they are. Parsers report bad input by
 * returning false, while URL decoding keeps malformed escapes as plain text.
 */
#include "proxycore/core/text_util.h"

#include <algorithm>

namespace proxycore {

namespace {

// Unlike std::isspace, this does not depend on the locale and is defined for negative char values,
// which UTF-8 bytes can be.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// Escapes every byte that is neither unreserved nor listed in alsoKept, so a blank becomes "%20".
// '%' is escaped too: escaping a text twice turns "%20" into "%2520".
std::string Escape(std::string_view text, std::string_view alsoKept) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The bytes must be unsigned here: with a signed char, c >> 4 would be a negative index for 0xC3
  // instead of 12.
  for (unsigned char c : text) {
    if (IsUnreserved(c) || alsoKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// 0-63 for a character of either base64 alphabet, -1 otherwise.
int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

}  // namespace

// A text of blanks only gives an empty view.
std::string_view Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An empty text is not a number, which is also how ParseInt refuses a lone sign.
bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    char b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The result has at least one part, and empty parts are kept: "a,,b" gives "a", "" and "b", and an
// empty text gives one empty part.
std::vector<std::string_view> SplitView(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t pos = text.find(separator, start);
    if (pos == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

// Takes blanks around the number and one leading sign, so " -42 " reads as -42. The output is
// written only on success, which lets callers keep a default in it. Leading zeros count towards
// the digit limit.
bool ParseInt(std::string_view text, int64_t minValue, int64_t maxValue, int64_t* value) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Eighteen digits cannot overflow 64 bits; longer numbers are out of every range used here.
  if (!IsDigits(text) || text.size() > 18) return false;
  int64_t result = 0;
  for (char c : text) result = result * 10 + (c - '0');
  if (negative) result = -result;
  if (result < minValue || result > maxValue) return false;
  *value = result;
  return true;
}

std::string UrlDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both hex digits must lie inside the text. A '%' that is cut short or followed by other
    // characters is copied as it is: "100%" and "%zz" stay unchanged.
    if (c == '%' && i + 2 < text.size()) {
      int hi = HexValue(text[i + 1]);
      int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits; the loop itself steps over the '%'.
        i += 2;
        continue;
      }
    }
    out.push_back(plusIsSpace && c == '+' ? ' ' : c);
  }
  return out;
}

std::string PathEscape(std::string_view text) { return Escape(text, "$&+,:;=@"); }

std::string QueryEscape(std::string_view text) { return Escape(text, ""); }

QueryList ParseQuery(std::string_view query) {
  QueryList pairs;
  // One allocation for the list: links are parsed by the hundred thousand from one body.
  pairs.reserve(static_cast<size_t>(std::count(query.begin(), query.end(), '&')) + 1);
  size_t start = 0;
  // The "<=" allows a last empty piece after a trailing '&'. When no '&' is left, start becomes
  // size + 1, which ends the loop.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    // Only the first '=' divides, so "k=a=b" gives the value "a=b" and base64 padding in a value
    // survives.
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(UrlDecode(piece, true), std::string());
    } else {
      // '+' turns into a blank in the key but stays in the value, where it may be a base64
      // character.
      pairs.emplace_back(UrlDecode(piece.substr(0, eq), true), UrlDecode(piece.substr(eq + 1), false));
    }
  }
  return pairs;
}

// The pointer leads into the given list and is valid only while that list lives unchanged.
const std::string* FindQuery(const QueryList& query, std::string_view key) {
  for (const auto& pair : query) {
    // The equal size turns the prefix test into a full comparison: "host" does not match
    // "hostname".
    if (pair.first.size() == key.size() && StartsWithNoCase(pair.first, key)) return &pair.second;
  }
  return nullptr;
}

// Collects six bits per character and writes a byte whenever eight are there. "TWE=" brings 18
// bits: two bytes, "Ma", and two left-over bits that are dropped. The text must not be a view of
// the output string, which is resized before the text is read.
bool Base64Decode(std::string_view text, std::string* out) {
  // Written in place into a buffer of the largest possible size, cut to the real one at the
  // end: a subscription body runs to tens of megabytes.
  out->resize(text.size() / 4 * 3 + 3);
  char* write = &(*out)[0];
  uint32_t buffer = 0;
  int bits = 0;
  size_t count = 0;
  bool padding = false;
  for (unsigned char c : text) {
    if (IsBlank(static_cast<char>(c))) continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    int v = Base64Value(c);
    if (v < 0 || padding) {  // nothing may follow the padding
      out->clear();
      return false;
    }
    // Old bits fall out at the top of the unsigned buffer without harm, since at most twelve are
    // still needed.
    buffer = (buffer << 6) | static_cast<uint32_t>(v);
    bits += 6;
    ++count;
    if (bits >= 8) {
      bits -= 8;
      *write++ = static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  out->resize(static_cast<size_t>(write - out->data()));
  // One leftover character carries fewer than eight bits: no base64 text ends that way.
  return count % 4 != 1;
}

std::string Base64Encode(std::string_view data, bool urlAlphabet, bool pad) {
  const char* alphabet = urlAlphabet ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                                     : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of four: 4 bytes reserve 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    uint32_t n = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                 static_cast<unsigned char>(data[i + 2]);
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    out.push_back(alphabet[(n >> 6) & 63]);
    out.push_back(alphabet[n & 63]);
  }
  size_t rest = data.size() - i;
  // One left-over byte gives two characters and two bytes give three, with the missing bits as
  // zeros: "M" becomes "TQ==", or "TQ" without padding.
  if (rest > 0) {
    uint32_t n = static_cast<unsigned char>(data[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(data[i + 1]) << 8;
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    if (rest == 2) out.push_back(alphabet[(n >> 6) & 63]);
    if (pad) out.append(rest == 2 ? "=" : "==");
  }
  return out;
}

// Rejects control characters other than tab and line breaks. Bytes from 0x80 up are accepted
// without checking that they form valid UTF-8.
bool LooksLikeText(std::string_view data) {
  if (data.empty()) return false;
  for (unsigned char c : data) {
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') return false;
    if (c == 0x7F) return false;
  }
  return true;
}

}  // namespace proxycore
