#pragma once
#include <functional>
#include <string>

#include "common/cipher_phrases.h"
#include "settings/plain_sink.h"
#include "settings/settings_text_reader.h"

// The enciphered settings file, a hundred megabytes for a heavy user, made and read piece by
// piece so that neither the plain text nor the file is ever held whole.

// Reads `path` as this program writes it: canonical Base64 of the AES cipher text of a settings
// text, which begins with its first record. False, with nothing read into `reader` that may be
// kept, for any other file; the caller then reads the file whole by the general rules.
bool ReadEncipheredSettings(const std::string& path, const CipherPassPhrases& phrases, SettingsTextReader& reader);

// Writes the text `produce` makes, enciphered, to `path`, reads the file back as it is written,
// deciphers it and compares it with the text, and flushes the file to the disk. True only when
// the whole file was written, flushed and read back to the same text. A text holding a NUL is
// refused: the cipher's reader ends the text at a NUL. `inUse`, when given, tells whether the
// file could not be opened because another program has it open (another save writing it).
bool WriteEncipheredSettings(const std::string& path, const CipherPassPhrases& phrases,
                             const std::function<void(PlainSink&)>& produce, bool* inUse = nullptr);
