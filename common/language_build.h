#pragma once
#include <functional>
#include <string>
#include "common/language_table.h"

// The pieces of LoadLanguage, apart so that the choice of texts is tested without files on
// disk, the traditional map or an ImGui context.

struct LanguageSources {
    // Reads the whole language file of a name relative to the executable ("local\fr-FR"),
    // bytes unchanged; false when it cannot be opened.
    std::function<bool(const std::string& name, std::string& bytes)> readFile;
    // Simplified to traditional Chinese; texts stay unchanged when it is empty.
    std::function<std::string(const std::string& text)> toTraditional;
};

// Codes whose texts come from the built-in table: 1, 2, 10 and 11.
bool IsBuiltInLanguage(int code);

// The texts `code` would load. A file language whose file and fallback file are both missing
// or hold no line gets the built-in texts, so labels never go blank.
LanguageTable BuildLanguageTable(int code, const LanguageSources& sources);

// Makes `table` the one GetText reads and returns it as published. Tables are kept for the rest
// of the run (an equal earlier table is reused instead of kept twice), so texts handed out
// before never dangle. Serialised against other publishers; readers take no lock.
const LanguageTable* PublishLanguageTable(LanguageTable table);

// Hands texts 0 to 7 of a published table to ImGui's current context as its localised texts,
// keyed by their stored numbers. Does nothing without a current context.
void RegisterImGuiTexts(const LanguageTable& table);
