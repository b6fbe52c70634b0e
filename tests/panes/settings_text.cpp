// Prints the plain text of a settings file as the program wrote it (enciphered), for the
// end-to-end scripts to read stored values back: settings_text <file>. Fails for a file that is
// missing or does not decipher.
#include <cstdio>
#include <string>

#include "common/cipher_phrases.h"
#include "common/files.h"
#include "common/string_cipher.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings_text <settings file>\n");
        return 2;
    }
    std::string stored = ReadWholeFile(argv[1]);
    while (!stored.empty() && (stored.back() == '\r' || stored.back() == '\n' || stored.back() == ' '))
        stored.pop_back();
    if (stored.empty()) return 1;
    const CipherPassPhrases phrases = GetCipherPassPhrases();
    std::string plain;
    AesDecryptString(phrases.ivPhrase, phrases.keyPhrase, stored, plain);
    if (plain.empty()) return 1;
    std::fwrite(plain.data(), 1, plain.size(), stdout);
    return 0;
}
