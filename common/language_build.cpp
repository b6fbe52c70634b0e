#include "common/language_build.h"

#include "common/default_texts.h"
#include "common/language_file.h"

bool IsBuiltInLanguage(int code)
{
    return code == 1 || code == 2 || code == 10 || code == 11;
}

LanguageTable BuildLanguageTable(int code, const LanguageSources& sources)
{
    if (code == 1) return DefaultLanguageTable();
    if (IsBuiltInLanguage(code)) {
        // Converted afresh each time, so loading twice gives the same table.
        LanguageTable table = DefaultLanguageTable();
        if (sources.toTraditional)
            for (LanguageEntry& entry : table) entry.text = sources.toTraditional(entry.text);
        return table;
    }

    std::string names[] = {std::string("local\\") + LocaleNameOfLanguage(code), "local\\en-US"};
    for (const std::string& name : names) {
        std::string bytes;
        if (!sources.readFile || !sources.readFile(name, bytes)) continue;
        LanguageTable table = ParseLanguageFile(bytes);
        // An empty file would blank every label just as a missing one would.
        if (table.empty()) continue;
        ReplaceMismatchedFormats(table);
        return table;
    }
    return DefaultLanguageTable();
}
