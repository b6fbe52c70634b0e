/*
 * Turns the bytes of a language file into a table and checks its printf-style texts.
 * ParseLanguageFile numbers the lines from 0. ReplaceMismatchedFormats then reduces each text and
 * the built-in one at the same position to signatures with PrintfSignature, and puts the built-in
 * text back where they differ.
 */
#include "common/language_file.h"

#include <cstring>

#include "common/default_texts.h"

LanguageTable ParseLanguageFile(const std::string& bytes)
{
    LanguageTable table;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        LanguageEntry entry;
        entry.number = static_cast<std::int32_t>(table.size());
        entry.text.assign(bytes, start, end - start);
        table.push_back(std::move(entry));
        // An empty line in the middle still makes an entry, which keeps later numbers aligned.
        // Without a final LF, start ends one past the size and the loop stops.
        start = end + 1;
    }
    return table;
}

// Flags, literal widths and literal precisions are dropped because they take no argument:
// "%-5.*lld" gives "*lld;", and "%.2f" and "%.3f" both give "f;".
std::string PrintfSignature(const std::string& text)
{
    std::string signature;
    const char* p = text.c_str();
    const char* const end = p + text.size();
    while (p < end) {
        if (*p++ != '%') continue;
        if (p < end && *p == '%') {
            ++p;
            continue;
        }
        while (p < end && *p != '\0' && std::strchr("-+ #0'", *p) != nullptr) ++p;
        if (p < end && *p == '*') {
            signature += '*';
            ++p;
        } else {
            while (p < end && *p >= '0' && *p <= '9') ++p;
        }
        if (p < end && *p == '.') {
            ++p;
            if (p < end && *p == '*') {
                signature += '*';
                ++p;
            } else {
                while (p < end && *p >= '0' && *p <= '9') ++p;
            }
        }
        // Longest modifiers first, so "ll" is not read as "l" followed by a stray 'l'.
        static const char* const kLengths[] = {"I64", "I32", "hh", "ll", "h", "l", "L", "j", "z", "t", "I", "q", "w"};
        for (const char* length : kLengths) {
            std::size_t n = std::strlen(length);
            if (static_cast<std::size_t>(end - p) >= n && std::strncmp(p, length, n) == 0) {
                signature.append(length, n);
                p += n;
                break;
            }
        }
        if (p < end && *p != '\0' && std::strchr("diouxXeEfFgGaAcspnCS", *p) != nullptr) {
            signature += *p++;
            signature += ';';
        } else {
            // A positional "%1$s", a stray '%' or one at the very end: nothing a caller's
            // argument list can be checked against.
            signature += "!;";
        }
    }
    return signature;
}

void ReplaceMismatchedFormats(LanguageTable& table)
{
    for (std::size_t i = 0; i < table.size(); ++i) {
        const char* builtIn = i < static_cast<std::size_t>(kDefaultTextCount) ? kBuiltInTexts[i] : "";
        std::string translated = PrintfSignature(table[i].text);
        // Two equal signatures holding '!' would still pass the comparison, hence the separate
        // search. Beyond the built-in table a text without conversions matches the empty signature
        // and stays.
        if (translated != PrintfSignature(builtIn) || translated.find('!') != std::string::npos)
            table[i].text = builtIn;
    }
}
