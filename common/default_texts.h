#pragma once
#include "common/language_table.h"

// The built-in simplified-Chinese texts; the position is the text's number. Numbers nothing
// asks for hold the empty text. Generated from the text list by scripts/gen_default_texts.py.
extern const char* const kBuiltInTexts[kDefaultTextCount];

// The built-in texts as language entries (number = position), built on first use and never
// changed, so pointers into it stay valid for the whole run.
const LanguageTable& DefaultLanguageTable();
