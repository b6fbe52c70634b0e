#pragma once
#include <cstddef>
#include <string>

// Base64 of a byte stream that arrives in pieces: the same text Base64EncodeAppend writes for
// the whole, without holding the whole.
class Base64StreamEncoder {
public:
    void Append(const void* bytes, std::size_t length, std::string& out);
    // Writes the last, padded group.
    void Finish(std::string& out);

private:
    unsigned char carry_[3] = {};
    std::size_t carryLength_ = 0;
};

// Decoding of canonical Base64 (standard alphabet, whole groups, one or two '=' only at the
// very end) arriving in pieces. Any other text makes Feed or Finish answer false; such texts
// are left to the whole-text decoders and their rules.
class Base64StreamDecoder {
public:
    bool Feed(const char* text, std::size_t length, std::string& out);
    // False when the text did not end on a whole group.
    bool Finish();
    bool Failed() const { return failed_; }

private:
    char group_[4] = {};
    std::size_t groupLength_ = 0;
    bool padded_ = false;  // the last group was seen; nothing may follow it
    bool failed_ = false;
};
