#include "common/base64.h"

#include <mutex>
#include <stdexcept>
#include <string_view>

const char* const Base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

const char kInvalidBase64[] = "Input is not valid base64-encoded data.";

// The 6-bit value of each byte, -1 outside the alphabet: the lenient decoder's table, which the
// strict decoder borrows for speed (node lists decode hundreds of thousands of fields).
// Written once under lenientTableOnce, read-only afterwards.
std::once_flag lenientTableOnce;
signed char lenientTable[256];

void BuildLenientTable()
{
    for (signed char& value : lenientTable)
        value = -1;
    for (int i = 0; i < 64; ++i)
        lenientTable[static_cast<unsigned char>(Base64Alphabet[i])] = static_cast<signed char>(i);
}

// Base64CharValue through the table.
int TableValue(char c)
{
    const int value = lenientTable[static_cast<unsigned char>(c)];
    if (value < 0)
        throw std::invalid_argument(kInvalidBase64);
    return value;
}

void EmitGroup(const int v[4], int characters, std::string& out)
{
    out.push_back(static_cast<char>((v[0] << 2) | (v[1] >> 4)));
    if (characters > 2)
        out.push_back(static_cast<char>(((v[1] & 0x0F) << 4) | (v[2] >> 2)));
    if (characters > 3)
        out.push_back(static_cast<char>(((v[2] & 0x03) << 6) | v[3]));
}

// Appends the decoded groups to `out` as it goes, so that a caller catching the error keeps the
// groups before the failing one. Whole groups of four alphabet characters are decoded straight
// into the grown buffer; settings files and node lists run to a hundred megabytes of them.
void DecodeStandardInto(std::string_view text, std::string& out)
{
    const std::size_t groups = text.size() / 4;
    const std::size_t base = out.size();
    out.resize(base + groups * 3);
    std::size_t i = Base64DecodeWholeGroups(text.data(), text.size(), &out[0] + base);
    const std::size_t written = i / 4 * 3;
    out.resize(base + written);
    for (; i + 4 <= text.size(); i += 4) {
        const char c2 = text[i + 2];
        const char c3 = text[i + 3];
        int v[4] = {TableValue(text[i]), TableValue(text[i + 1]), 0, 0};
        int characters = 2;
        if (c2 != '=') {
            v[2] = TableValue(c2);
            characters = 3;
            if (c3 != '=') {
                v[3] = TableValue(c3);
                characters = 4;
            }
        }
        EmitGroup(v, characters, out);
    }
}

// IsCanonicalBase64 of the first `length` characters, without copying them out.
bool IsCanonicalPrefix(std::string_view text, std::size_t length)
{
    if (length % 4 != 0)
        return false;
    std::call_once(lenientTableOnce, BuildLenientTable);
    std::size_t end = length;
    while (end > 0 && text[end - 1] == '=')
        --end;
    for (std::size_t i = 0; i < end; ++i) {
        if (lenientTable[static_cast<unsigned char>(text[i])] < 0)
            return false;
    }
    return true;
}

} // namespace

const signed char* Base64ValueTable()
{
    std::call_once(lenientTableOnce, BuildLenientTable);
    return lenientTable;
}

std::size_t Base64DecodeWholeGroups(const char* text, std::size_t length, char* out)
{
    const signed char* table = Base64ValueTable();
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        const int a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
        if ((a | b | c | d) < 0)
            break;  // padding or a foreign character: the caller's careful path
        *out++ = static_cast<char>((a << 2) | (b >> 4));
        *out++ = static_cast<char>(((b & 0x0F) << 4) | (c >> 2));
        *out++ = static_cast<char>(((c & 0x03) << 6) | d);
    }
    return i;
}

void Base64EncodeAppend(const void* bytes, std::size_t length, std::string& out)
{
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    if (in == nullptr || length == 0)
        return;
    const std::size_t base = out.size();
    out.resize(base + (length + 2) / 3 * 4);
    char* target = &out[0] + base;
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned triple = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        *target++ = Base64Alphabet[(triple >> 18) & 0x3F];
        *target++ = Base64Alphabet[(triple >> 12) & 0x3F];
        *target++ = Base64Alphabet[(triple >> 6) & 0x3F];
        *target++ = Base64Alphabet[triple & 0x3F];
    }
    const std::size_t rest = length - i;
    if (rest > 0) {
        const unsigned triple = (in[i] << 16) | (rest > 1 ? in[i + 1] << 8 : 0);
        *target++ = Base64Alphabet[(triple >> 18) & 0x3F];
        *target++ = Base64Alphabet[(triple >> 12) & 0x3F];
        *target++ = rest > 1 ? Base64Alphabet[(triple >> 6) & 0x3F] : '=';
        *target++ = '=';
    }
}

std::string Base64Encode(const void* bytes, std::size_t length)
{
    std::string out;
    Base64EncodeAppend(bytes, length, out);
    return out;
}

std::string Base64Encode(const std::string& bytes)
{
    return Base64Encode(bytes.data(), bytes.size());
}

int Base64CharValue(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    throw std::invalid_argument(kInvalidBase64);
}

bool IsCanonicalBase64(const std::string& text)
{
    return IsCanonicalPrefix(text, text.size());
}

std::string Base64DecodeStandard(const std::string& text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3);
    DecodeStandardInto(text, out);
    return out;
}

std::string Base64DecodeLenient(std::string_view text)
{
    std::call_once(lenientTableOnce, BuildLenientTable);
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    int group[4] = {};
    int collected = 0;
    for (char c : text) {
        if (c == '=')
            break;
        const int value = lenientTable[static_cast<unsigned char>(c)];
        if (value < 0) {
            // Foreign bytes pass through; the partial group they interrupt is dropped.
            out.push_back(c);
            collected = 0;
            continue;
        }
        group[collected++] = value;
        if (collected == 4) {
            EmitGroup(group, 4, out);
            collected = 0;
        }
    }
    if (collected > 1) {
        for (int i = collected; i < 4; ++i)
            group[i] = 0;
        EmitGroup(group, collected, out);
    }
    return out;
}

void Base64DecodeInto(std::string_view text, std::string& out)
{
    out.clear();
    if (text.size() < 4)
        return;
    // The strict decoder ignores a remainder of fewer than 4 characters by itself, so only the
    // canonical test needs the cut.
    const std::size_t cutLength = text.size() - text.size() % 4;
    if (!IsCanonicalPrefix(text, cutLength)) {
        out = Base64DecodeLenient(text);
        return;
    }
    // Canonical texts ending in three or more '=' make the strict decoder fail on their last
    // group; callers cannot handle an error, so they get the groups decoded before it.
    try {
        out.reserve(cutLength / 4 * 3);
        DecodeStandardInto(text, out);
    } catch (const std::invalid_argument&) {
    }
}

std::string Base64Decode(std::string_view text)
{
    std::string out;
    Base64DecodeInto(text, out);
    return out;
}
