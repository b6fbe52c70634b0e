#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Every visible text is fetched by its number from the run-time text table; the number is the
// stable key across languages (line N of a language file is text N).

constexpr int kDefaultTextCount = 464;

struct LanguageEntry {
    std::int32_t number = 0;
    std::string text;

    bool operator==(const LanguageEntry& other) const
    {
        return number == other.number && text == other.text;
    }
};

// Looked up by position, not by the stored number.
using LanguageTable = std::vector<LanguageEntry>;

// Settings language codes: 0 en-US, 1 zh-CN, 2 zh-TW, 3 fr-FR, 4 ja-JP, 5 de-DE, 6 es-ES,
// 7 pt-PT, 8 ru-RU, 9 ko-KR, 10 and 11 traditional Chinese (locale "en-US"), 12 it-IT;
// any other code gives "en-US".
const char* LocaleNameOfLanguage(int code);

// The text of `number` in the loaded language, or "" when nothing is loaded, the number is
// outside the table, or it is kDefaultTextCount or more and allowAnyNumber is clear.
// Safe on any thread. The pointer stays valid for the rest of the run: replaced tables are
// retired, never freed, so a worker holding a text across a language switch reads the old one.
const char* GetText(int number, bool allowAnyNumber = false);

// Replaces the loaded texts with those of `code`: the built-in table for 1; the built-in table
// through the traditional map for 2, 10 and 11; otherwise the file "local\<locale>" beside the
// executable, then "local\en-US", then the built-in table. A built-in language also registers
// texts 0 to 7 as Dear ImGui's own localised texts (needs the current ImGui context; skipped
// without one). Call on the UI thread.
void LoadLanguage(int code);
