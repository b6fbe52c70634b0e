/*
 * Encodes and decodes Base64 across arbitrary piece boundaries by keeping the unfinished group
 * between calls: up to two bytes when encoding, up to three characters when decoding. Whole groups
 * go straight to the shared Base64 routines. Finish closes either stream, and a decoding error
 * lasts for the rest of the decoder's life.
 */
#include "common/base64_stream.h"

#include "common/base64.h"

void Base64StreamEncoder::Append(const void* bytes, std::size_t length, std::string& out)
{
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    // Completes the carried group first: with 1 byte carried and 7 arriving, 2 fill the group, 3
    // are encoded directly and 2 are carried on.
    while (carryLength_ > 0 && carryLength_ < 3 && length > 0) {
        carry_[carryLength_++] = *in++;
        --length;
    }
    if (carryLength_ == 3) {
        Base64EncodeAppend(carry_, 3, out);
        carryLength_ = 0;
    }
    const std::size_t whole = length / 3 * 3;
    Base64EncodeAppend(in, whole, out);
    for (std::size_t i = whole; i < length; ++i)
        carry_[carryLength_++] = in[i];
}

void Base64StreamEncoder::Finish(std::string& out)
{
    // An empty carry writes nothing, so a length divisible by three gets no padding.
    Base64EncodeAppend(carry_, carryLength_, out);
    carryLength_ = 0;
}

bool Base64StreamDecoder::Feed(const char* text, std::size_t length, std::string& out)
{
    if (failed_)
        return false;
    const signed char* table = Base64ValueTable();
    std::size_t i = 0;
    const std::size_t base = out.size();
    // Room for every group that can be completed now, plus 3 spare bytes; the surplus is cut off
    // at the end.
    out.resize(base + (groupLength_ + length) / 4 * 3 + 3);
    char* target = &out[0] + base;
    std::size_t written = 0;
    while (i < length) {
        // The fast routine may start only on a group boundary. It stops before padding or a
        // foreign character, which the code below then judges.
        if (groupLength_ == 0 && !padded_) {
            const std::size_t decoded = Base64DecodeWholeGroups(text + i, length - i, target + written);
            i += decoded;
            written += decoded / 4 * 3;
            if (i == length)
                break;
        }
        if (padded_) {
            failed_ = true;
            break;
        }
        group_[groupLength_++] = text[i++];
        if (groupLength_ < 4)
            continue;
        groupLength_ = 0;
        int v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = table[static_cast<unsigned char>(group_[k])];
        // '=' may stand only third and fourth ("xx==") or fourth ("xxx="), in the last group.
        if (v[0] < 0 || v[1] < 0 || (v[2] < 0 && (group_[2] != '=' || group_[3] != '=')) ||
            (v[3] < 0 && group_[3] != '=')) {
            failed_ = true;
            break;
        }
        // "TQ==" gives the values 19 and 16, so this byte is 76 | 1 = 77, 'M', and no others
        // follow.
        target[written++] = static_cast<char>((v[0] << 2) | (v[1] >> 4));
        if (v[2] >= 0)
            target[written++] = static_cast<char>(((v[1] & 0x0F) << 4) | (v[2] >> 2));
        if (v[3] >= 0)
            target[written++] = static_cast<char>(((v[2] & 0x03) << 6) | v[3]);
        else
            padded_ = true;
    }
    // After a failure, the groups decoded before the bad one remain in `out`.
    out.resize(base + written);
    return !failed_;
}

bool Base64StreamDecoder::Finish()
{
    if (groupLength_ != 0)
        failed_ = true;
    return !failed_;
}
