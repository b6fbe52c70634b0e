#include "shell/text_breaks.h"

#include <vector>

#include "imgui_internal.h"

namespace {

bool IsBlank(unsigned int c) { return c == ' ' || c == '\t' || c == 0x3000; }

// Scripts written without blanks between words: CJK, kana, Hangul and the full-width forms.
bool IsUnspaced(unsigned int c) { return c >= 0x2E80 && c <= 0xFFEF && !(c >= 0xD800 && c <= 0xF8FF); }

bool IsClosingMark(unsigned int c)
{
    static const unsigned int marks[] = {'.', ',', ';', ':', '!', '?', ')', ']', '}', '"', '\'', 0x2019, 0x201D,
                                         0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0xFF01, 0xFF09,
                                         0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D};
    for (unsigned int m : marks)
        if (c == m) return true;
    return false;
}

bool IsOpeningMark(unsigned int c)
{
    static const unsigned int marks[] = {'(', '[', '{', 0x2018, 0x201C, 0x3008, 0x300A, 0x300C,
                                         0x300E, 0x3010, 0xFF08, 0xFF3B, 0xFF5B};
    for (unsigned int m : marks)
        if (c == m) return true;
    return false;
}

bool IsAsciiPunctuation(unsigned int c)
{
    return c == '.' || c == ',' || c == ';' || c == '!' || c == '?';
}

// Whether a line may start at a character c that follows p.
bool MayBreakBetween(unsigned int p, unsigned int c)
{
    if (IsBlank(c)) return false;  // blanks stay at the end of the line they follow
    if (IsBlank(p)) return true;
    if (IsClosingMark(c) || IsOpeningMark(p)) return false;
    // After punctuation, but not inside an address or a number ("127.0.0.1", "1,000").
    const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return IsUnspaced(p) || IsUnspaced(c) || (IsAsciiPunctuation(p) && !alphanumeric);
}

struct Glyph {
    std::size_t at;      // byte offset in the line
    std::size_t length;  // bytes
    unsigned int code;
    float width;
};

void BreakLine(const std::string& line, float width, const std::function<float(unsigned int)>& advance,
               std::string& out)
{
    std::vector<Glyph> glyphs;
    const char* begin = line.c_str();
    const char* end = begin + line.size();
    for (const char* s = begin; s < end;) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, s, end);
        const std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 1;
        glyphs.push_back({static_cast<std::size_t>(s - begin), length, c, advance(c)});
        s += length;
    }
    std::size_t first = 0;  // glyph that starts the current line
    while (first < glyphs.size()) {
        float used = 0.0f;
        std::size_t next = first;
        std::size_t lastBreak = first;  // the latest glyph a new line may start at; first: none
        for (; next < glyphs.size(); ++next) {
            if (next > first && MayBreakBetween(glyphs[next - 1].code, glyphs[next].code)) lastBreak = next;
            if (!IsBlank(glyphs[next].code) && used + glyphs[next].width > width && next > first) break;
            used += glyphs[next].width;
        }
        std::size_t cut = next;
        if (next < glyphs.size() && lastBreak > first) cut = lastBreak;
        std::size_t last = cut;  // blanks before the break are not drawn
        while (last > first && IsBlank(glyphs[last - 1].code)) --last;
        const std::size_t from = glyphs[first].at;
        const std::size_t to = last > first ? glyphs[last - 1].at + glyphs[last - 1].length : from;
        out.append(line, from, to - from);
        first = cut;
        while (first < glyphs.size() && IsBlank(glyphs[first].code)) ++first;
        if (first < glyphs.size()) out.push_back('\n');
    }
}

}  // namespace

std::string BreakIntoLines(const std::string& text, float width, const std::function<float(unsigned int)>& advance)
{
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t feed = text.find('\n', start);
        BreakLine(text.substr(start, feed == std::string::npos ? std::string::npos : feed - start), width, advance, out);
        if (feed == std::string::npos) return out;
        out.push_back('\n');
        start = feed + 1;
    }
}
