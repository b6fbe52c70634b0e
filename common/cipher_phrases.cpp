#include "common/cipher_phrases.h"

#include <mutex>

namespace {

std::mutex phrasesMutex;
// Guarded by phrasesMutex. The defaults are those every existing settings file was written with.
CipherPassPhrases phrases = {"d9@Kw3#x7%Ve5b2J", "k7Tz3490Xp81QwE5v2N6j#Hd0yGs4rB9"};

} // namespace

CipherPassPhrases GetCipherPassPhrases()
{
    std::lock_guard<std::mutex> lock(phrasesMutex);
    return phrases;
}

void SetCipherPassPhrases(const CipherPassPhrases& newPhrases)
{
    std::lock_guard<std::mutex> lock(phrasesMutex);
    phrases = newPhrases;
}
