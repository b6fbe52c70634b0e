#pragma once
#include <string>
#include "common/language_table.h"

// A language file: UTF-8, one text per line split at LF, the first line text 0. A CR before
// the LF stays in the text; a final LF does not open another, empty line.
LanguageTable ParseLanguageFile(const std::string& bytes);

// The argument list a printf-style format expects, one token per conversion ('*' for a width
// or precision taken from the arguments, then length modifier and conversion letter, "%%"
// skipped). A '%' that does not start a valid conversion gives "!", which equals nothing.
std::string PrintfSignature(const std::string& text);

// Callers pass table texts to printf-style formatting, so a translated text is only as safe as
// its conversions: every entry whose conversions differ from those of the built-in text of the
// same number (the empty text beyond the built-in table) is replaced by the built-in text.
void ReplaceMismatchedFormats(LanguageTable& table);
