#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Base64 text that may be damaged: characters changed, removed or added, foreign bytes among
// them. A strict or lenient decoder loses the group boundary at the first removed or foreign
// character and reads everything after it as noise; this one finds the boundary again from what
// the encoded text can hold, so that a damage spoils only the bytes around it.
struct DamagedSpan {
    std::size_t begin;
    std::size_t end;
};

struct RecoveredBytes {
    std::string bytes;
    // Spans of `bytes` that come from damaged characters, in order and apart.
    std::vector<DamagedSpan> damaged;
    // Some character was out of place, also when the place could be mended without a loss.
    bool damageFound = false;
    // Some bytes could not be trusted, or characters were lost or added: more than foreign
    // characters left out, which costs nothing.
    bool lost = false;
};

// `expected`: for each byte value, whether the encoded text can hold it; `common`: whether most
// of it is made of that byte (where the two boundaries meet, it tells noise that passes for text
// from the text). `known`: spans of
// `text` already known to be damaged (in order, apart), such as deciphered blocks of noise; the
// bytes decoded from them are damaged too.
RecoveredBytes DecodeDamagedBase64(std::string_view text, const bool (&expected)[256], const bool (&common)[256],
                                   const std::vector<DamagedSpan>& known = {});
