/*
 * Cuts, trims, replaces, tests and lower-cases byte strings, with no state kept between calls. The
 * query parser builds on the single-character splitter, and the lower-casing forms all end in one
 * ASCII rule. Positions and sizes count bytes, not characters; only the shortening function looks
 * at UTF-8 sequence boundaries. The Base64 test also modifies the text it is given.
 */
#include "common/strings.h"

#include <cstring>

void SplitString(const std::string& text, std::vector<std::string>& pieces, char delimiter)
{
    if (text.empty())
        return;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(delimiter, start);
        if (end == std::string::npos) {
            // The rest after the last delimiter. When the text ends in the delimiter, start equals
            // the size, which the string constructor accepts, giving the empty last piece.
            pieces.emplace_back(text, start);
            return;
        }
        pieces.emplace_back(text, start, end - start);
        start = end + 1;
    }
}

std::vector<std::string> SplitByCharStream(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    SplitString(text, pieces, delimiter);
    return pieces;
}

std::vector<std::string> SplitN(const std::string& text, const std::string& delimiter, int maxSplits)
{
    std::vector<std::string> pieces;
    if (delimiter.empty()) {
        // Every caller passes a fixed delimiter; an empty one would never advance.
        if (!text.empty())
            pieces.push_back(text);
        return pieces;
    }
    std::size_t start = 0;
    int splits = 0;
    // The limit counts cuts, not pieces: "a::b::c" with a limit of 1 gives "a" and "b::c", the
    // remainder being added uncut after the loop.
    while (maxSplits < 0 || splits < maxSplits) {
        const std::size_t found = text.find(delimiter, start);
        if (found == std::string::npos)
            break;
        pieces.emplace_back(text, start, found - start);
        start = found + delimiter.size();
        ++splits;
    }
    if (start < text.size())
        pieces.emplace_back(text, start);
    return pieces;
}

void TrimRight(std::string& text)
{
    const std::size_t last = text.find_last_not_of(" \n\r\t");
    // A text of nothing but these characters has no last kept position, so it is erased from 0 and
    // becomes empty.
    text.erase(last == std::string::npos ? 0 : last + 1);
}

void ReplaceChar(std::string& text, char from, char to)
{
    for (char& c : text) {
        if (c == from)
            c = to;
    }
}

void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement)
{
    if (search.empty())
        return;
    std::size_t position = 0;
    while ((position = text.find(search, position)) != std::string::npos) {
        text.replace(position, search.size(), replacement);
        // Stepping over the inserted text is what ends the loop when the replacement contains the
        // search text: "aba" with "a" to "aa" goes to "aaba", resumes at 2 and ends as "aabaa".
        position += replacement.size();
    }
}

void ReplaceFirstN(std::string& text, const std::string& search, const std::string& replacement, int count)
{
    if (search.empty())
        return;
    // A count of zero or less changes nothing. Because each round searches from the start, a
    // replacement can be hit again: "a" with "a" to "ba", twice, gives "bba".
    for (; count > 0; --count) {
        const std::size_t position = text.find(search);
        if (position == std::string::npos)
            return;
        text.replace(position, search.size(), replacement);
    }
}

void ParseQueryString(const std::string& url, std::unordered_map<std::string, std::string>& values)
{
    const std::size_t question = url.find('?');
    if (question == std::string::npos)
        return;
    std::vector<std::string> pieces;
    SplitString(url.substr(question + 1), pieces, '&');
    for (const std::string& piece : pieces) {
        // Only the first '=' separates, so "k=a=b" stores "a=b" under "k".
        const std::size_t equals = piece.find('=');
        if (equals == std::string::npos)
            continue;
        // emplace keeps a value already present: the first occurrence of a key wins.
        values.emplace(piece.substr(0, equals), piece.substr(equals + 1));
    }
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool HasPrefix(const std::string& text, const std::string& prefix)
{
    // The size test must come first: memcmp reads prefix.size() bytes from both sides whatever the
    // text's length.
    return text.size() >= prefix.size() &&
           std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool IsAllDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool IsDecimalNumber(const std::string& text)
{
    // Refusing a dot at either end leaves any accepted dot with a digit on both sides. Signs and
    // exponents fail in the loop.
    if (text.empty() || text.front() == '.' || text.back() == '.')
        return false;
    bool seenDot = false;
    for (char c : text) {
        if (c == '.') {
            if (seenDot)
                return false;
            seenDot = true;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

static bool IsBase64AlphabetChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '+' || c == '/';
}

bool IsBase64Text(std::string& text)
{
    if (text.size() < 4)
        return false;
    // Only LF and blank are trimmed: a CR or TAB left at the end fails the test, so a text with
    // a Windows line ending is not taken for Base64.
    const std::size_t last = text.find_last_not_of(" \n");
    // The caller's text stays trimmed even when the test then fails. The length is checked again
    // below because trimming may have shortened it.
    text.erase(last == std::string::npos ? 0 : last + 1);
    if (text.size() < 4 || text.size() % 4 != 0)
        return false;
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '=')
        --end;
    // Padding was skipped from the end only, so an '=' further in is met here and refused, as in
    // "ab=c".
    for (std::size_t i = 0; i < end; ++i) {
        if (!IsBase64AlphabetChar(text[i]))
            return false;
    }
    return true;
}

bool IsIPv4Address(const std::string& text)
{
    int values[4] = {};
    // Digits are counted apart from the values, since a value of 0 cannot tell "0" from an empty
    // part: "1..2.3" fails on digits[1] == 0.
    int digits[4] = {};
    int part = 0;
    for (char c : text) {
        if (c == '.') {
            // Returning at a fourth dot also keeps part within the two arrays.
            if (++part > 3)
                return false;
        } else if (c >= '0' && c <= '9') {
            // Three digits at most hold a value to 999, so the int cannot overflow before the 255
            // check.
            if (++digits[part] > 3)
                return false;
            values[part] = values[part] * 10 + (c - '0');
        } else {
            return false;
        }
    }
    if (part != 3)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (digits[i] == 0 || values[i] > 255)
            return false;
    }
    return true;
}

static char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ToLowerCopy(const std::string& text)
{
    std::string lower = text;
    ToLowerInPlace(lower);
    return lower;
}

std::string ToLower(const char* text)
{
    return text ? ToLowerCopy(text) : std::string();
}

void ToLowerInPlace(std::string& text)
{
    for (char& c : text)
        c = LowerAscii(c);
}

std::string ShortenUtf8(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes) return text;
    // The three dots alone would not fit.
    if (maxBytes < 3) return std::string();
    // Steps back from a continuation byte to its lead byte. With "ab" and three 3-byte characters
    // (11 bytes) and a limit of 9, cut starts at 6, inside the second character, and moves to 5;
    // the result has 5 + 3 = 8 bytes.
    std::size_t cut = maxBytes - 3;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "...";
}
