/*
 * Pulls share links, mail addresses, phone numbers and href values out of raw text by scanning it
 * byte by byte, with no real HTML parser behind it. A fetched body enters through
 * ExtractBodyLinks, which asks IsMarkupBody whether character references have to be decoded first
 * and then hands the text to the caller's extractor or to SimpleExtractLinks. The finders work on
 * their own and can be called in any order, since nothing is kept between calls. Text that does
 * not qualify is skipped without an error, so an empty list is an ordinary answer.
 */
#include "proxycore/net/page_parse.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>

#include "proxycore/net/text_parse.h"

namespace proxycore::net {

namespace {

constexpr size_t kMaxHrefsPerPage = 5000;

// The casts matter here and below: the ctype functions take an unsigned char value, and a byte
// from 0x80 up would be negative where char is signed.
bool IsEmailLocal(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-'; }
bool IsDomainChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; }

// Bytes from 0x80 up pass as well, so a node name written in raw UTF-8 stays part of its link.
bool IsLinkChar(char c) {
    return static_cast<unsigned char>(c) > ' ' && c != '"' && c != '\'' && c != '<' && c != '>' && c != '`' &&
           c != '\\' && c != '\x7f';
}

}  // namespace

std::vector<std::string> SimpleExtractLinks(const std::string& textIn) {
    std::string text = textIn;
    std::string trimmed = Trim(text);
    std::string decoded;
    // Base64 is tried only when no "://" is in sight; if decoding fails, the text is searched as
    // it came.
    if (!trimmed.empty() && trimmed.find("://") == std::string::npos && DecodeBase64Loose(trimmed, &decoded)) text = decoded;
    static const char* schemes[] = {"vmess", "vless", "trojan", "ss", "ssr", "hysteria2", "hysteria", "hy2", "tuic",
                                    "socks", "socks4", "socks4a", "socks5", "socks5h", "http", "https"};
    std::vector<std::string> out;
    std::set<std::string> seen;
    size_t pos = 0;
    while ((pos = text.find("://", pos)) != std::string::npos) {
        size_t start = pos;
        while (start > 0 && ((text[start - 1] >= 'a' && text[start - 1] <= 'z') || (text[start - 1] >= '0' && text[start - 1] <= '9') ||
                             (text[start - 1] >= 'A' && text[start - 1] <= 'Z')))
            --start;
        std::string scheme = ToLower(text.substr(start, pos - start));
        size_t end = pos + 3;
        while (end < text.size() && IsLinkChar(text[end])) ++end;
        pos = end;
        bool known = false;
        for (const char* s : schemes) known = known || scheme == s;
        if (!known || end - start > 8192) continue;
        std::string link = text.substr(start, end - start);
        // Web addresses in a page are not proxies: plain http(s) links count only with a port
        // and nothing after it.
        if (scheme == "http" || scheme == "https") {
            std::string rest = link.substr(scheme.size() + 3);
            rest = rest.substr(0, rest.find('#'));
            if (!rest.empty() && rest.back() == '/') rest.pop_back();
            std::string host;
            uint16_t port;
            if (!SplitHostPort(rest, &host, &port)) continue;
        }
        if (seen.insert(link).second) out.push_back(link);
    }
    return out;
}

std::vector<std::string> FindEmails(const std::string& text) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    // Each '@' is a candidate, and the address is grown from it in both directions: up to 64
    // characters to the left and 254 to the right. Full stops and hyphens at the right end belong
    // to the sentence and are dropped.
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
        size_t b = at;
        while (b > 0 && IsEmailLocal(text[b - 1]) && at - b < 64) --b;
        size_t e = at + 1;
        while (e < text.size() && IsDomainChar(text[e]) && e - at < 255) ++e;
        while (e > at + 1 && (text[e - 1] == '.' || text[e - 1] == '-')) --e;
        if (b == at || e == at + 1) continue;
        std::string domain = text.substr(at + 1, e - at - 1);
        size_t dot = domain.rfind('.');
        if (dot == std::string::npos || dot == 0 || domain.size() - dot - 1 < 2) continue;
        bool alphaTld = true;
        for (size_t i = dot + 1; i < domain.size(); ++i) alphaTld = alphaTld && isalpha(static_cast<unsigned char>(domain[i]));
        if (!alphaTld) continue;
        std::string mail = text.substr(b, e - b);
        // Repeats are recognised without regard to case, but the spelling met first is the one
        // returned.
        if (seen.insert(ToLower(mail)).second) out.push_back(mail);
    }
    return out;
}

std::vector<std::string> FindPhones(const std::string& text) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    size_t i = 0;
    while (i < text.size()) {
        if (!isdigit(static_cast<unsigned char>(text[i])) && text[i] != '+') {
            ++i;
            continue;
        }
        bool plus = text[i] == '+';
        // Inside a word ("C++", "a1234"): this and the digits after it are no number. The step
        // past the first character keeps a '+' from being looked at for ever.
        if (i > 0 && (isalnum(static_cast<unsigned char>(text[i - 1])))) {
            ++i;
            while (i < text.size() && isdigit(static_cast<unsigned char>(text[i]))) ++i;
            continue;
        }
        size_t j = plus ? i + 1 : i;
        while (j < text.size() && isdigit(static_cast<unsigned char>(text[j]))) ++j;
        std::string digits = text.substr(plus ? i + 1 : i, j - (plus ? i + 1 : i));
        // A letter straight after the digits disqualifies the run, just as one before it does.
        bool boundary = j >= text.size() || !isalnum(static_cast<unsigned char>(text[j]));
        // Mobile numbers of the mainland (11 digits, 13x to 19x) or international numbers.
        bool mobile = !plus && digits.size() == 11 && digits[0] == '1' && digits[1] >= '3' && digits[1] <= '9';
        bool international = plus && digits.size() >= 8 && digits.size() <= 15;
        if (boundary && (mobile || international)) {
            std::string number = (plus ? "+" : "") + digits;
            if (seen.insert(number).second) out.push_back(number);
        }
        // Going on behind the whole run means it is judged once: a 12-digit run is not searched
        // for an 11-digit number within it.
        i = j > i ? j : i + 1;
    }
    return out;
}

std::vector<std::string> FindHrefs(const std::string& html) {
    std::vector<std::string> out;
    // Positions found in the lowered copy are used on html itself, so ToLower must leave every
    // byte at its place. Values are cut from html to keep their case.
    std::string lower = ToLower(html);
    for (size_t at = lower.find("href"); at != std::string::npos && out.size() < kMaxHrefsPerPage;
         at = lower.find("href", at + 4)) {
        size_t p = at + 4;
        while (p < lower.size() && isspace(static_cast<unsigned char>(lower[p]))) ++p;
        if (p >= lower.size() || lower[p] != '=') continue;
        ++p;
        while (p < lower.size() && isspace(static_cast<unsigned char>(lower[p]))) ++p;
        if (p >= lower.size()) break;
        char quote = html[p];
        size_t b, e;
        if (quote == '"' || quote == '\'') {
            b = p + 1;
            e = html.find(quote, b);
            // A quote that is never closed ends the search; the values found so far are still
            // returned.
            if (e == std::string::npos) break;
        } else {
            b = p;
            e = b;
            while (e < html.size() && !isspace(static_cast<unsigned char>(html[e])) && html[e] != '>') ++e;
        }
        if (e - b > 4096) continue;
        // Empty values and repeats are kept, so the caller has to expect both.
        out.push_back(ReplaceAllText(html.substr(b, e - b), "&amp;", "&"));
    }
    return out;
}

namespace {

constexpr size_t kMarkupSniffBytes = 1024;

// Expects a code point already checked by ReadReference. The lead byte tells the length and each
// further byte carries six bits: 0x20AC becomes E2 82 AC.
void AppendUtf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The reference at text[at] ('&'): its length and what it stands for, or 0.
size_t ReadReference(const std::string& text, size_t at, std::string* decoded) {
    static const struct {
        const char* name;
        char c;
    } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
    for (const auto& n : kNamed) {
        size_t len = strlen(n.name);
        // compare clips at the end of the text, so a cut-off "&am" simply fails to match. Names
        // match in lower case only.
        if (text.compare(at, len, n.name) == 0) {
            decoded->assign(1, n.c);
            return len;
        }
    }
    size_t p = at + 1;
    if (p >= text.size() || text[p] != '#') return 0;
    ++p;
    bool hex = p < text.size() && (text[p] == 'x' || text[p] == 'X');
    if (hex) ++p;
    // Seven decimal or six hex digits reach past the last code point; longer runs are not read.
    const size_t maxDigits = hex ? 6 : 7;
    size_t start = p;
    uint32_t value = 0;
    while (p < text.size() && p - start < maxDigits && (hex ? isxdigit(static_cast<unsigned char>(text[p])) != 0
                                                           : isdigit(static_cast<unsigned char>(text[p])) != 0)) {
        char c = static_cast<char>(tolower(static_cast<unsigned char>(text[p])));
        // The digit limit keeps value within 32 bits. "&#x41;" gives 4, then 4 * 16 + 1 = 65, the
        // letter A.
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        ++p;
    }
    if (p == start || p >= text.size() || text[p] != ';') return 0;
    // Zero, values past the last code point and the surrogate range name no character and stay as
    // written.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    decoded->clear();
    AppendUtf8(value, decoded);
    return p + 1 - at;
}

}  // namespace

std::string DecodeCharacterReferences(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::string decoded;
    size_t i = 0;
    for (;;) {
        size_t amp = text.find('&', i);
        if (amp == std::string::npos) {
            out.append(text, i, std::string::npos);
            return out;
        }
        out.append(text, i, amp - i);
        size_t used = ReadReference(text, amp, &decoded);
        if (used == 0) {
            out.push_back('&');
            i = amp + 1;
        } else {
            out += decoded;
            // Continuing behind the reference is what decodes only once: "&amp;lt;" becomes "&lt;"
            // and is not read again.
            i = amp + used;
        }
    }
}

bool IsMarkupBody(const std::string& contentType, const std::string& body) {
    // Parameters are cut off first: "Text/HTML; charset=utf-8" is compared as "text/html".
    std::string type = ToLower(Trim(contentType.substr(0, contentType.find(';'))));
    if (!type.empty()) {
        auto endsWith = [&](const char* tail) {
            size_t n = strlen(tail);
            return type.size() >= n && type.compare(type.size() - n, n, tail) == 0;
        };
        // A stated type decides alone; the body is not looked at, even if it opens with a tag.
        // "application/xhtml+xml" is caught by its ending.
        return type == "text/html" || endsWith("/xml") || endsWith("+xml");
    }
    // Without a type, a body that opens with a tag is markup; a subscription never does.
    size_t i = body.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const size_t end = std::min(body.size(), kMarkupSniffBytes);
    while (i < end && isspace(static_cast<unsigned char>(body[i]))) ++i;
    return i < end && body[i] == '<';
}

std::vector<std::string> ExtractBodyLinks(const std::string& contentType, const std::string& body,
                                          const LinkExtractor& extract) {
    const auto find = [&](const std::string& text) { return extract ? extract(text) : SimpleExtractLinks(text); };
    if (!IsMarkupBody(contentType, body)) return find(body);
    // Decoding comes before the search, so a "&quot;" or "&lt;" right behind a link turns into a
    // character that SimpleExtractLinks stops at.
    return find(DecodeCharacterReferences(body));
}

}  // namespace proxycore::net
