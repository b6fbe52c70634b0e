/*
 * Checks and converts IP literals, host and port pairs, base64, percent escapes and JSON strings
 * by comparing bytes, without regard to the locale. The parsers answer with a bool and fill an out
 * parameter, the other helpers return a new string or vector, and nothing is kept between calls.
 * The address parsers build on each other: the IPv4 check guards the IPv4 conversion, which in
 * turn reads the dotted tail of an IPv6 literal. Letter case is folded for ASCII only, so UTF-8
 * bytes pass through unchanged.
 */
#include "proxycore/net/text_parse.h"

#include <cstdio>

namespace proxycore::net {

// Walks the text one decimal part at a time and needs exactly four. Leading zeros are accepted and
// read as decimal, so "010" counts as 10.
bool IsIPv4Literal(std::string_view text) {
    if (text.empty() || text.size() > 15) return false;
    int parts = 0;
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = i;
        int value = 0;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
            value = value * 10 + (text[j] - '0');
            // Checked after each digit, so value cannot overflow; the second test refuses a fourth
            // digit, as in "0001".
            if (value > 255 || j - i > 2) return false;
            ++j;
        }
        // An empty part: a leading dot, two dots in a row, or a trailing dot, which leaves i at
        // the end of the text.
        if (j == i) return false;
        ++parts;
        if (j == text.size()) break;
        if (text[j] != '.') return false;
        i = j + 1;
    }
    return parts == 4;
}

// The literal check comes first, so the loop can take every byte that is not a dot for a digit.
// *out is left alone on failure.
bool ParseIPv4(std::string_view text, uint32_t* out) {
    if (!IsIPv4Literal(text)) return false;
    uint32_t value = 0, part = 0;
    for (char c : text) {
        if (c == '.') {
            value = (value << 8) | part;
            part = 0;
        } else {
            part = part * 10 + static_cast<uint32_t>(c - '0');
        }
    }
    *out = (value << 8) | part;
    return true;
}

// Collects the written groups from left to right, remembers where "::" stood, and spreads them
// over eight groups at the end. out is written only on success. The upper limit of 45 is the
// length of six full groups followed by a full dotted tail.
bool ParseIPv6(std::string_view text, unsigned char out[16]) {
    if (text.size() < 2 || text.size() > 45) return false;
    uint16_t groups[8] = {};
    int count = 0;
    int gap = -1;  // where "::" stands, in groups
    size_t i = 0;
    if (text.compare(0, 2, "::") == 0) {
        gap = 0;
        i = 2;
        if (i == text.size()) {
            for (int k = 0; k < 16; ++k) out[k] = 0;
            return true;
        }
    }
    for (;;) {
        // A dotted IPv4 tail takes the last two groups.
        size_t end = text.find(':', i);
        std::string_view piece = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        if (end == std::string_view::npos && piece.find('.') != std::string_view::npos) {
            uint32_t v4 = 0;
            // The tail needs two free groups, so at most six may stand before it.
            if (count > 6 || !ParseIPv4(piece, &v4)) return false;
            groups[count++] = static_cast<uint16_t>(v4 >> 16);
            groups[count++] = static_cast<uint16_t>(v4 & 0xffff);
            break;
        }
        // An empty piece is a stray colon, as in ":1" or "1:::2"; the count check keeps the write
        // to groups in bounds.
        if (piece.empty() || piece.size() > 4 || count >= 8) return false;
        unsigned value = 0;
        for (char c : piece) {
            int digit = c >= '0' && c <= '9' ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return false;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        groups[count++] = static_cast<uint16_t>(value);
        if (end == std::string_view::npos) break;
        i = end + 1;
        // A second colon right here makes "::", which may appear once. gap keeps the number of
        // groups before it, and a text may end on it, as "1::" does.
        if (i < text.size() && text[i] == ':') {
            if (gap >= 0) return false;
            gap = count;
            ++i;
            if (i == text.size()) break;
        } else if (i == text.size()) {
            return false;  // a single trailing colon
        }
    }
    // Without "::" all eight groups must be written; with it at most seven, so that it stands for
    // at least one zero group.
    if (gap < 0 ? count != 8 : count > 7) return false;
    uint16_t full[8] = {};
    // The groups after the gap move to the end and the middle stays zero: "1::2" has count 2 and
    // gap 1, so tail is 1, full[0] is 1 and full[7] is 2.
    int tail = gap < 0 ? 0 : count - gap;
    for (int k = 0; k < count - tail; ++k) full[k] = groups[k];
    for (int k = 0; k < tail; ++k) full[8 - tail + k] = groups[gap + k];
    for (int k = 0; k < 8; ++k) {
        out[2 * k] = static_cast<unsigned char>(full[k] >> 8);
        out[2 * k + 1] = static_cast<unsigned char>(full[k] & 0xff);
    }
    return true;
}

// Runs the whole parse and drops the bytes, so the check and the conversion cannot disagree.
bool IsIPv6Literal(std::string_view text) {
    unsigned char address[16];
    return ParseIPv6(text, address);
}

std::string FormatIPv4(const unsigned char a[4]) {
    char text[16];
    snprintf(text, sizeof text, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return text;
}

std::string FormatIPv6(const unsigned char a[16]) {
    unsigned groups[8];
    for (int k = 0; k < 8; ++k) groups[k] = static_cast<unsigned>(a[2 * k] << 8 | a[2 * k + 1]);
    bool mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0 &&
                  groups[5] == 0xffff;
    if (mapped) return "::ffff:" + FormatIPv4(a + 12);
    // The longest run of two or more zero groups, the first of equals, becomes "::".
    int bestAt = -1, bestLen = 1;
    for (int k = 0; k < 8;) {
        int run = 0;
        while (k + run < 8 && groups[k + run] == 0) ++run;
        // bestLen starts at 1, so a single zero group is never shortened, and the strict
        // comparison keeps the first of equal runs.
        if (run > bestLen) {
            bestAt = k;
            bestLen = run;
        }
        k += run ? run : 1;
    }
    std::string out;
    char piece[8];
    for (int k = 0; k < 8; ++k) {
        if (k == bestAt) {
            out += "::";
            // The loop's own step adds the last one: a run of 3 at k = 4 moves k to 6 here and to
            // 7 for the next group.
            k += bestLen - 1;
            continue;
        }
        // No separator at the start or right after "::", which already ends in a colon.
        if (!out.empty() && out.back() != ':') out += ':';
        snprintf(piece, sizeof piece, "%x", groups[k]);
        out += piece;
    }
    return out;
}

// Brackets are taken off but what stands in them is not checked as an address. host and port are
// written only when the whole text is accepted.
bool SplitHostPort(std::string_view text, std::string* host, uint16_t* port) {
    size_t colon;
    std::string_view h;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        h = text.substr(1, close - 1);
        colon = close + 1;
    } else {
        // Without brackets the last colon divides host from port.
        colon = text.rfind(':');
        if (colon == std::string_view::npos) return false;
        h = text.substr(0, colon);
    }
    std::string_view p = text.substr(colon + 1);
    // Five digits at most keep the sum below 100000, so it cannot overflow before the range check.
    // Port 0 is refused there too.
    if (h.empty() || p.empty() || p.size() > 5 || !IsDigits(p)) return false;
    unsigned value = 0;
    for (char c : p) value = value * 10 + static_cast<unsigned>(c - '0');
    if (value == 0 || value > 65535) return false;
    *host = std::string(h);
    *port = static_cast<uint16_t>(value);
    return true;
}

// A colon in host is taken as the sign of an IPv6 literal; host must come without brackets, or it
// gets a second pair.
std::string JoinHostPort(const std::string& host, uint16_t port) {
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

std::string ToLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return ToLower(text.substr(0, prefix.size())) == ToLower(prefix);
}

// Empty pieces are kept, so "a,,b" gives three pieces and an empty text gives one empty piece. The
// result always has one piece more than there are separators.
std::vector<std::string> Split(std::string_view text, std::string_view separator) {
    std::vector<std::string> out;
    // An empty separator would be found at every position without moving start on, so the text
    // comes back whole.
    if (separator.empty()) {
        out.emplace_back(text);
        return out;
    }
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

// Strips every byte up to the space, control bytes and NUL included. The unsigned comparison keeps
// UTF-8 bytes, which a signed char would make negative.
std::string Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return std::string(text.substr(b, e - b));
}

bool IsDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Shifts six bits in per symbol and takes a byte out whenever eight are there. Bits already used
// simply run off the top of acc. On failure out may hold the bytes decoded so far.
bool DecodeBase64Loose(std::string_view text, std::string* out) {
    out->clear();
    uint32_t acc = 0;
    int bits = 0;
    size_t symbols = 0;
    bool padding = false;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+' || c == '-') v = 62;
        else if (c == '/' || c == '_') v = 63;
        else if (c == '=') { padding = true; continue; }
        else if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
        else return false;
        if (padding) return false;  // data after padding
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        ++symbols;
        if (bits >= 8) {
            bits -= 8;
            out->push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    // Left-over bits are dropped: "TWE" carries 18 bits and gives the two bytes "Ma". A single
    // symbol over carries only six bits, too few for a byte, so that length is refused.
    return symbols % 4 != 1;
}

std::string EncodeBase64(std::string_view data) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        // The casts to uint8_t stop bytes from 0x80 up from spreading their sign bit over the
        // others.
        uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // One byte left gives two symbols and "==", so "M" becomes "TQ=="; two bytes left give three
    // symbols and one "=".
    if (i < data.size()) {
        uint32_t v = uint8_t(data[i]) << 16;
        if (i + 1 < data.size()) v |= uint8_t(data[i + 1]) << 8;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += i + 1 < data.size() ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Escapes that are cut short or not hex stay as they are. The text is gone through once, so
// "%2541" becomes "%41" and not "A".
std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int a = hex(text[i + 1]), b = hex(text[i + 2]);
            if (a >= 0 && b >= 0) {
                out.push_back(static_cast<char>(a * 16 + b));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string ReplaceAllText(std::string text, const std::string& from, const std::string& to) {
    // An empty from would match at every position and the loop would never end.
    if (from.empty()) return text;
    // Going on behind the inserted text keeps a replacement that contains from, such as "a" by
    // "aa", from being replaced again.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

std::string JsonQuote(std::string_view text) {
    std::string out = "\"";
    // Read as unsigned, so UTF-8 bytes do not count as control characters and are copied
    // unescaped.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace proxycore::net
