#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "common/cipher_phrases.h"
#include "settings/base64_recovery.h"

// The mending of an enciphered settings file that did not decipher as a whole: the reading
// pipeline hands it the file's text and reads the plain text it gives, with the spans of it that
// deciphered to noise.
//
// Characters lost from the Base64 text, or put into it, put every later cipher block out of
// place: from there on everything deciphers to noise. 64 Base64 characters are 48 bytes, three
// whole blocks, so after a run of any length only its length modulo 64 matters: at the place
// where noise begins the mending tries each of the 64 alignments, puts in or takes out
// characters for the one that reads as text again, and goes on deciphering from there. The
// tries are few per place and their work is bounded for the whole file (MendBudgetBlocks): the
// read of a file of noise costs a constant times its size, plus that budget, and past the
// budget the rest of the file is deciphered as it stands.

// What a read cost, in cipher blocks deciphered: by the read itself (each block of the file once,
// again after a mend from the place mended, and a few ahead to judge where noise begins) and by
// the tries.
struct CipherMendWork {
    std::size_t fileBlocks = 0;
    std::size_t readBlocks = 0;
    std::size_t triedBlocks = 0;
    std::size_t tries = 0;
    std::size_t mends = 0;
    bool pastBudget = false;  // the budget ran out and the rest was read as it stands
};

// Blocks all tries of one file may decipher together.
constexpr std::size_t MendBudgetBlocks = std::size_t(1) << 21;

// Deciphers `text`: the Base64 characters are taken with any others among them left out,
// characters lost or added are found by the noise they make, and every whole cipher block is
// deciphered, the padding removed only where it is whole. `damaged` tells whether anything was out
// of place; `spoiled` are the spans of the plain text that deciphered to noise or were mended,
// each with the block after it (a damaged block also flips bits in the next one). False when not
// one block could be deciphered. `work`, when given, receives what the read cost.
bool DecipherDamaged(const std::string& text, const CipherPassPhrases& phrases, std::string& plain, bool& damaged,
                     std::vector<DamagedSpan>& spoiled, CipherMendWork* work = nullptr);
// The same, with `text` used up: its memory holds the Base64 values while they are read, and is
// given back before the plain text is judged.
bool DecipherDamaged(std::string&& text, const CipherPassPhrases& phrases, std::string& plain, bool& damaged,
                     std::vector<DamagedSpan>& spoiled, CipherMendWork* work = nullptr);

// A plain block of a settings text: no control character but line ends and tabs, and no byte
// that UTF-8 never holds. Noise fails this nineteen times in twenty.
bool PlausibleBlock(const char* block, std::size_t length = 16);
// The noise a shift makes: of the first 8 whole blocks of `plain`, nearly all fail.
bool ShiftNoiseIn(const char* plain, std::size_t length);
