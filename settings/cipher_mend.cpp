#include "settings/cipher_mend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/aes_cbc.h"
#include "common/base64.h"

namespace {

// Blocks judged together: the noise a shift makes is told from a damaged block or two by them.
constexpr std::size_t JudgedBlocks = 8;
// Blocks a try deciphers after the latest place it can mend: room for the text a second shift
// close behind leaves between the two, and for the text after both.
constexpr std::size_t TriedBlocks = 24;
// Blocks of text a mend needs after its place unless two of them are all printable ASCII, which
// most of the text is: noise passes for text once in twenty blocks, for ASCII once in millions.
constexpr std::size_t MendRunBlocks = 5;
// Characters a mend puts in at one place at most, and takes out: a count and the same count less
// 64 lead to the same alignment, and of the two the one nearer to 0 costs less of the text.
constexpr int MaxPutIn = 32;
constexpr int MaxTakenOut = 31;
// Counts up to this are tried at every place a mend may stand; the others only at the place where
// they would show, and at the others once they did: a short shift is most often one or two
// characters, a long run (a lost sector, a stray paste) seldom.
constexpr int ShortShiftCount = 12;
// Blocks a probe of one alignment deciphers: all of them must read as text.
constexpr std::size_t ProbeBlocks = 3;
// How far past its place the end of a run of noise is sought (an inserted run of Base64 of up to
// some 80,000 characters), doubling from TriedBlocks.
constexpr std::size_t MaxLookBlocks = 4096;
// Blocks the read deciphers at a time: few after a mend, where the next noise may be near, more
// and more while there is none.
constexpr std::size_t FirstStepBlocks = 16;
constexpr std::size_t MaxStepBlocks = std::size_t(1) << 14;

bool AsciiBlock(const char* block)
{
    for (int i = 0; i < 16; ++i) {
        const unsigned char c = static_cast<unsigned char>(block[i]);
        if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c >= 0x7F)
            return false;
    }
    return true;
}

// The noise of a shift begins at block `b` of `count`: it fails, and nearly all of the blocks
// after it fail too, or all of the few that are left.
bool NoiseAt(const std::vector<char>& plausible, std::size_t b, std::size_t count)
{
    if (plausible[b])
        return false;
    std::size_t seen = 0, failing = 0;
    for (; seen < JudgedBlocks && b + seen < count; ++seen)
        failing += plausible[b + seen] ? 0 : 1;
    return (seen == JudgedBlocks && failing + 2 >= JudgedBlocks) || (seen < JudgedBlocks && seen >= 2 && failing == seen);
}

void SextetsToBytes(const unsigned char* values, std::size_t count, std::string& bytes)
{
    bytes.resize(count / 4 * 3);
    char* out = &bytes[0];
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4, out += 3) {
        const unsigned group = (values[i] << 18) | (values[i + 1] << 12) | (values[i + 2] << 6) | values[i + 3];
        out[0] = static_cast<char>(group >> 16);
        out[1] = static_cast<char>(group >> 8);
        out[2] = static_cast<char>(group);
    }
    const std::size_t rest = count - i;
    if (rest >= 2) {
        unsigned group = (values[i] << 18) | (values[i + 1] << 12);
        if (rest == 3)
            group |= values[i + 2] << 6;
        bytes += static_cast<char>(group >> 16);
        if (rest == 3)
            bytes += static_cast<char>(group >> 8);
    }
}

std::size_t BlocksOf(std::size_t sextets)
{
    const std::size_t rest = sextets % 4;
    return (sextets / 4 * 3 + (rest >= 2 ? rest - 1 : 0)) / 16;
}

// The first sextet of output block `b`.
std::size_t SextetOfBlock(std::size_t b)
{
    return b * 16 * 4 / 3;
}

// The Base64 values of the file as mended so far: pieces of the file's values and runs of
// characters put in, which a mend after the last one splits. Nothing is moved when a mend is
// made, and each piece is copied once into the text deciphered.
class MendedValues {
public:
    MendedValues(const unsigned char* source, std::size_t size) : source_(source)
    {
        pieces_.push_back({0, 0, size, false});
    }

    std::size_t Size() const { return pieces_.back().start + pieces_.back().length; }
    // Where the last piece begins: a mend may change nothing before it.
    std::size_t Editable() const { return pieces_.back().start; }

    // Appends the values from `from` to `to`.
    void Copy(std::size_t from, std::size_t to, std::vector<unsigned char>& out) const
    {
        if (from >= to)
            return;
        auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), from,
                                      [](std::size_t at, const Piece& p) { return at < p.start; }) -
                     1;
        for (; from < to && piece != pieces_.end(); ++piece) {
            const std::size_t end = std::min(to, piece->start + piece->length);
            if (end <= from)
                continue;
            if (piece->inserted)
                out.insert(out.end(), end - from, 0);
            else
                out.insert(out.end(), source_ + (piece->source + (from - piece->start)),
                           source_ + (piece->source + (end - piece->start)));
            from = end;
        }
    }

    // `count` characters put in at `at` (taken out when below 0); `at` not before Editable().
    bool Mend(std::size_t at, int count)
    {
        Piece last = pieces_.back();
        const std::size_t taken = count < 0 ? static_cast<std::size_t>(-count) : 0;
        if (at < last.start || at + taken > last.start + last.length)
            return false;
        pieces_.pop_back();
        const std::size_t before = at - last.start;
        if (before > 0)
            pieces_.push_back({last.start, last.source, before, false});
        std::size_t next = at;
        if (count > 0) {
            pieces_.push_back({at, 0, static_cast<std::size_t>(count), true});
            next += static_cast<std::size_t>(count);
        }
        pieces_.push_back({next, last.source + before + taken, last.length - before - taken, false});
        return true;
    }

private:
    struct Piece {
        std::size_t start;   // in the mended values
        std::size_t source;  // in the file's values
        std::size_t length;
        bool inserted;
    };
    const unsigned char* source_;
    std::vector<Piece> pieces_;
};

// One try: `count` characters put in at `at` (taken out when below 0); count 0 leaves all as is.
struct Edit {
    std::size_t at = 0;
    int count = 0;
};

// What a try found: the first run of text after its place, where it begins in the mended text
// (`run`, a block) and in the file's values before the try, with the characters it takes out
// (`source`, which tells a count from the same count less 64: the one that keeps more of the
// file wins), and the text around.
struct Judgement {
    bool found = false;
    std::size_t run = 0;
    std::size_t source = 0;
    int around = 0;
    Edit edit;
};

bool Better(const Judgement& a, const Judgement& b)
{
    if (!b.found)
        return a.found;
    if (!a.found)
        return false;
    // Runs that begin within three blocks of each other are told by the text around them: a
    // block or two of noise before a run pass for text now and then, and among many tries at
    // places before the damage some always do.
    constexpr std::size_t Near = 64;
    if (a.source + Near < b.source || b.source + Near < a.source)
        return a.source < b.source;
    if (a.around != b.around)
        return a.around > b.around;
    if (a.source != b.source)
        return a.source < b.source;
    return std::abs(a.edit.count) < std::abs(b.edit.count);
}

class Mender {
public:
    Mender(const unsigned char* source, std::size_t size, AesCbcCipher& cipher, CipherMendWork& work)
        : values_(source, size), cipher_(cipher), work_(work)
    {
    }

    // The Base64 values as mended.
    std::size_t Size() const { return values_.Size(); }

    // The plain text of every whole block, mended, and the spans of it that mends made.
    bool Run(std::string& plain, std::vector<DamagedSpan>& mended)
    {
        plain.clear();
        plain.reserve(values_.Size() / 4 * 3);
        std::size_t emitted = 0;   // blocks in `plain`
        std::size_t searched = 0;  // blocks judged not to begin noise
        std::size_t floor = 0;     // nothing before it is changed again
        bool searching = true;
        std::size_t step = FirstStepBlocks;
        std::string chunk;
        std::vector<char> plausible;
        for (;;) {
            const std::size_t total = BlocksOf(values_.Size());
            if (emitted >= total)
                break;
            const std::size_t end = std::min(total, emitted + step);
            const std::size_t look = searching ? std::min(total, end + JudgedBlocks) : end;
            if (!Decipher(Edit(), emitted, look, chunk, work_.readBlocks))
                return emitted > 0;
            const std::size_t got = chunk.size() / 16;
            std::size_t noise = total;
            if (searching) {
                plausible.resize(got);
                for (std::size_t k = 0; k < got; ++k)
                    plausible[k] = PlausibleBlock(chunk.data() + k * 16) ? 1 : 0;
                for (std::size_t b = std::max({emitted, floor, searched}); b < end && b - emitted < got; ++b) {
                    if (NoiseAt(plausible, b - emitted, got)) {
                        noise = b;
                        break;
                    }
                }
            }
            if (noise == total) {
                // Two blocks are held back while noise is sought: a mend may change them.
                const std::size_t keep = end == total || !searching ? end : std::max(emitted, end - 2);
                plain.append(chunk, 0, (keep - emitted) * 16);
                searched = end;
                emitted = keep;
                step = std::min(step * 2, MaxStepBlocks);
                continue;
            }
            const std::size_t first = std::max({noise > 2 ? noise - 2 : 0, floor, emitted});
            plain.append(chunk, 0, (first - emitted) * 16);
            emitted = first;
            std::size_t resume = 0;
            if (!Mend(noise, first, resume, mended)) {
                // Not mended, or the budget is spent: the rest is read as it stands.
                searching = false;
                continue;
            }
            floor = searched = std::max(resume, floor + 1);
            step = FirstStepBlocks;
        }
        return true;
    }

private:
    // Deciphers blocks [first, last) of the values with `edit` made, as far as they reach, into
    // `plain`; counted in `counter`.
    bool Decipher(const Edit& edit, std::size_t first, std::size_t last, std::string& plain, std::size_t& counter)
    {
        plain.clear();
        const std::size_t chainByte = first > 0 ? (first - 1) * 16 : 0;
        const std::size_t startSextet = chainByte / 3 * 4;
        const std::size_t size = values_.Size() + edit.count;
        const std::size_t endSextet = std::min(size, (last * 16 + 2) / 3 * 4);
        if (startSextet >= endSextet)
            return false;
        Gather(edit, startSextet, endSextet, local_);
        SextetsToBytes(local_.data(), local_.size(), bytes_);
        const std::size_t skip = chainByte - startSextet / 4 * 3;
        const std::size_t chain = first > 0 ? 16 : 0;
        if (skip + chain >= bytes_.size())
            return false;
        const std::size_t length = (bytes_.size() - skip - chain) / 16 * 16;
        if (length == 0)
            return false;
        cipher_.Restart(first > 0 ? bytes_.data() + skip : nullptr);
        static const char flush[16] = {};
        if (!cipher_.Update(bytes_.data() + skip + chain, length, plain) || !cipher_.Update(flush, sizeof(flush), plain))
            return false;
        counter += plain.size() / 16;
        return true;
    }

    // The values [from, to) with `edit` made.
    void Gather(const Edit& edit, std::size_t from, std::size_t to, std::vector<unsigned char>& out) const
    {
        out.clear();
        if (edit.count == 0) {
            values_.Copy(from, to, out);
            return;
        }
        const std::size_t put = edit.count > 0 ? static_cast<std::size_t>(edit.count) : 0;
        const std::size_t taken = edit.count < 0 ? static_cast<std::size_t>(-edit.count) : 0;
        values_.Copy(from, std::min(to, edit.at), out);
        if (put > 0 && to > edit.at && from < edit.at + put)
            out.insert(out.end(), std::min(to, edit.at + put) - std::max(from, edit.at), 0);
        const std::size_t after = std::max(from, edit.at + put);
        if (after < to)
            values_.Copy(after - put + taken, to - put + taken, out);
    }

    bool BudgetLeft()
    {
        if (work_.triedBlocks < MendBudgetBlocks)
            return true;
        work_.pastBudget = true;
        return false;
    }

    // One try, deciphered from block first_ to `windowEnd`.
    Judgement Judge(const Edit& edit, std::size_t windowEnd)
    {
        Judgement result;
        result.edit = edit;
        if (!BudgetLeft())
            return result;
        ++work_.tries;
        if (!Decipher(edit, first_, windowEnd, tried_, work_.triedBlocks))
            return result;
        const signed char* alphabet = Base64ValueTable();
        const std::size_t n = tried_.size() / 16;
        plausible_.resize(n);
        ascii_.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            const char* block = tried_.data() + k * 16;
            plausible_[k] = PlausibleBlock(block) ? 1 : 0;
            ascii_[k] = plausible_[k] && AsciiBlock(block) ? 1 : 0;
            // Among tries alike, the one whose blocks hold the most Base64 characters, which
            // nearly all the text is: a block of noise now and then passes for text, seldom for
            // that.
            if (plausible_[k] && first_ + k < aroundEnd_) {
                result.around += 100;
                for (int i = 0; i < 16; ++i)
                    result.around += alphabet[static_cast<unsigned char>(block[i])] >= 0 ? 1 : 0;
            }
        }
        const std::size_t place = edit.count == 0 ? noise_ : std::max(edit.at * 6 / 8 / 16, first_);
        const bool windowAtEnd = windowEnd >= BlocksOf(values_.Size() + edit.count);
        for (std::size_t k = place - first_; k < n;) {
            if (!plausible_[k]) {
                ++k;
                continue;
            }
            std::size_t score = 0, strong = 0, j = k;
            for (; j < n && !NoiseAt(plausible_, j, n); ++j) {
                score += plausible_[j] ? 1 : 0;
                strong += ascii_[j] ? 1 : 0;
            }
            // Where the window ends with the file, a shift in its last blocks leaves few to judge.
            const bool fileEnd = j == n && windowAtEnd;
            if (strong >= 2 || score >= MendRunBlocks || (fileEnd && score >= 2)) {
                result.found = true;
                result.run = first_ + k;
                const std::size_t sextet = SextetOfBlock(result.run);
                result.source = sextet;
                if (edit.count != 0 && sextet >= edit.at)
                    result.source = sextet - edit.count < edit.at ? edit.at : sextet - edit.count;
                // Characters taken out are lost to the text too, unless they were put in.
                if (edit.count < 0)
                    result.source += static_cast<std::size_t>(-edit.count);
                return result;
            }
            k = j + 1;
        }
        return result;
    }

    // The counts of `counts` at `at` whose blocks from `fromBlock` (past what the count puts
    // in) all read as text: each alignment deciphered for a few blocks, all in one go.
    std::vector<int> Probe(std::size_t at, const std::vector<int>& counts, std::size_t fromBlock)
    {
        std::vector<int> promising;
        if (!BudgetLeft())
            return promising;
        batch_.clear();
        std::vector<int> placed;
        for (int count : counts) {
            const std::size_t put = count > 0 ? static_cast<std::size_t>(count) : 0;
            const std::size_t block = std::max(fromBlock, (at + put) * 6 / 8 / 16 + 2);
            const Edit edit{at, count};
            const std::size_t size = values_.Size() + count;
            const std::size_t chainByte = (block - 1) * 16;
            const std::size_t startSextet = chainByte / 3 * 4;
            const std::size_t endSextet = ((block + ProbeBlocks) * 16 + 2) / 3 * 4;
            if (endSextet > size)
                continue;
            Gather(edit, startSextet, endSextet, local_);
            SextetsToBytes(local_.data(), local_.size(), bytes_);
            const std::size_t skip = chainByte - startSextet / 4 * 3;
            if (skip + (ProbeBlocks + 1) * 16 > bytes_.size())
                continue;
            batch_.append(bytes_, skip, (ProbeBlocks + 1) * 16);
            placed.push_back(count);
        }
        if (placed.empty())
            return promising;
        // Deciphered as one text: each piece's first block chains its others and is dropped.
        static const char flush[16] = {};
        cipher_.Restart(nullptr);
        tried_.clear();
        if (!cipher_.Update(batch_.data(), batch_.size(), tried_) || !cipher_.Update(flush, sizeof(flush), tried_))
            return promising;
        work_.triedBlocks += tried_.size() / 16;
        ++work_.tries;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            bool text = true;
            for (std::size_t k = 1; k <= ProbeBlocks && text; ++k)
                text = PlausibleBlock(tried_.data() + (i * (ProbeBlocks + 1) + k) * 16);
            if (text)
                promising.push_back(placed[i]);
        }
        return promising;
    }

    // Puts in or takes out characters at the noise that begins at block `noise`, or leaves all
    // as it is (a damaged stretch that ends by itself). A try is judged by the first run of
    // blocks after its place that reads as text up to where noise begins again: a second shift
    // may lie close behind the first, and starts its own noise there, which the next mend takes
    // on. The try whose run begins soonest in the file wins, and among those the one with the
    // most text around, which puts the mend where the damage is. Nothing before block `first` is
    // changed. On success, `resume` is the block from which on the text is in place up to the
    // next damage.
    bool Mend(std::size_t noise, std::size_t first, std::size_t& resume, std::vector<DamagedSpan>& mended)
    {
        noise_ = noise;
        first_ = first;
        aroundEnd_ = noise + 3 + JudgedBlocks;
        const std::size_t size = values_.Size();
        const std::size_t firstAt = std::max(SextetOfBlock(first), values_.Editable());
        const std::size_t lastAt = std::min(size, SextetOfBlock(noise + 1) + 1);
        std::size_t windowEnd = noise + 3 + TriedBlocks;
        Judgement best = Judge(Edit(), windowEnd);
        auto consider = [&](const Judgement& judgement) {
            if (Better(judgement, best))
                best = judgement;
        };
        std::vector<int> counts;
        for (int count = -MaxTakenOut; count <= MaxPutIn; ++count)
            if (count != 0)
                counts.push_back(count);
        // A mend can only win where the stretch left as is holds room for a run before its text.
        if (firstAt <= lastAt && (!best.found || best.run > noise + 2)) {
            // Where text reads again after the latest place, with the counts that do it.
            for (int count : Probe(lastAt, counts, 0))
                consider(Judge(Edit{lastAt, count}, windowEnd));
            if (!best.found) {
                // Short counts everywhere: a second shift close behind may leave too little text
                // between the two for a probe.
                for (std::size_t at = firstAt; at <= lastAt; ++at)
                    for (int size = 1; size <= ShortShiftCount; ++size)
                        for (int count : {size, -size})
                            consider(Judge(Edit{at, count}, windowEnd));
            }
            // A long run put in: its end lies further on.
            std::vector<int> all = counts;
            all.push_back(0);
            for (std::size_t look = 2 * TriedBlocks; !best.found && look <= MaxLookBlocks && BudgetLeft(); look *= 2) {
                windowEnd = noise + look + TriedBlocks;
                for (int count : Probe(lastAt, all, noise + look))
                    consider(Judge(Edit{lastAt, count}, windowEnd));
            }
            if (best.found && best.edit.count != 0) {
                // The count found, at each place.
                const int count = best.edit.count;
                for (std::size_t at = firstAt; at <= lastAt; ++at)
                    consider(Judge(Edit{at, count}, windowEnd));
            }
        }
        if (!best.found)
            return false;
        resume = best.run;
        if (best.edit.count == 0)
            return true;
        if (!values_.Mend(best.edit.at, best.edit.count))
            return false;
        ++work_.mends;
        // The blocks the mend made (noise even where one passes for text) and the one after.
        const std::size_t put = best.edit.count > 0 ? static_cast<std::size_t>(best.edit.count) : 0;
        const std::size_t from = best.edit.at * 6 / 8 / 16;
        const std::size_t to = (best.edit.at + put) * 6 / 8 / 16 + 2;
        mended.push_back({from * 16, to * 16});
        resume = std::max(resume, to - 1);
        return true;
    }

    MendedValues values_;
    AesCbcCipher& cipher_;
    CipherMendWork& work_;
    std::size_t noise_ = 0;
    std::size_t first_ = 0;
    std::size_t aroundEnd_ = 0;
    std::vector<unsigned char> local_;
    std::string bytes_;
    std::string batch_;
    std::string tried_;
    std::vector<char> plausible_;
    std::vector<char> ascii_;
};

}  // namespace

bool PlausibleBlock(const char* block, std::size_t length)
{
    static const struct Table {
        bool refused[256] = {};
        Table()
        {
            for (int c = 0; c < 0x20; ++c)
                refused[c] = c != '\n' && c != '\r' && c != '\t';
            refused[0x7F] = refused[0xC0] = refused[0xC1] = true;
            for (int c = 0xF5; c < 0x100; ++c)
                refused[c] = true;
        }
    } table;
    for (std::size_t i = 0; i < length; ++i)
        if (table.refused[static_cast<unsigned char>(block[i])])
            return false;
    return true;
}

bool ShiftNoiseIn(const char* plain, std::size_t length)
{
    const std::size_t blocks = length / 16;
    std::size_t failing = 0;
    std::size_t seen = 0;
    // A window of JudgedBlocks slid over the blocks: NoiseAt's rule without keeping them all.
    std::vector<char> window(JudgedBlocks, 1);
    for (std::size_t b = 0; b < blocks; ++b) {
        const char fails = PlausibleBlock(plain + b * 16) ? 0 : 1;
        failing += fails;
        failing -= seen >= JudgedBlocks ? window[b % JudgedBlocks] : 0;
        window[b % JudgedBlocks] = fails;
        ++seen;
        if (seen >= JudgedBlocks && failing + 2 >= JudgedBlocks)
            return true;
    }
    return false;
}

bool DecipherDamaged(std::string&& text, const CipherPassPhrases& phrases, std::string& plain, bool& damaged,
                     std::vector<DamagedSpan>& spoiled, CipherMendWork* work)
{
    CipherMendWork ownWork;
    CipherMendWork& counted = work != nullptr ? *work : ownWork;
    counted = CipherMendWork();
    spoiled.clear();
    plain.clear();
    const signed char* table = Base64ValueTable();
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '=')
        --end;
    // The values take the place of the characters they come from, in the text's own memory: a
    // heavy user's file is a hundred megabytes, and fresh memory as large costs about as much as
    // its read.
    unsigned char* values = reinterpret_cast<unsigned char*>(&text[0]);
    std::size_t count = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const int value = table[static_cast<unsigned char>(text[i])];
        if (value >= 0)
            values[count++] = static_cast<unsigned char>(value);
    }
    // Foreign characters left out cost nothing when all the rest is in place.
    const std::size_t padding = text.size() - end;
    damaged = padding > 2 || (count + padding) % 4 != 0;
    counted.fileBlocks = BlocksOf(count);
    AesCbcCipher cipher;
    if (!cipher.Open(phrases.ivPhrase, phrases.keyPhrase, AesCbcCipher::Direction::Decipher))
        return false;
    std::vector<DamagedSpan> mended;
    {
        Mender mender(values, count, cipher, counted);
        if (!mender.Run(plain, mended) || plain.empty()) {
            plain.clear();
            return false;
        }
        // Bytes after the last whole block were cut off, or came from characters out of place.
        const std::size_t sextets = mender.Size();
        const std::size_t rest = sextets % 4;
        if ((sextets / 4 * 3 + (rest >= 2 ? rest - 1 : 0)) % 16 != 0)
            damaged = true;
    }
    if (!mended.empty())
        damaged = true;
    std::string().swap(text);
    const unsigned char pad = static_cast<unsigned char>(plain.back());
    bool padded = pad >= 1 && pad <= 16 && pad <= plain.size();
    for (std::size_t i = 0; padded && i < pad; ++i)
        padded = static_cast<unsigned char>(plain[plain.size() - 1 - i]) == pad;
    if (padded)
        plain.resize(plain.size() - pad);
    else
        damaged = true;
    // A damaged block, and the next one, whose bits it flips; the blocks of noise after it are
    // that next one, or blocks of their own. A mend spoils the blocks it made even where they
    // pass for text.
    auto mend = mended.begin();
    for (std::size_t b = 0; b * 16 < plain.size(); ++b) {
        while (mend != mended.end() && mend->end <= b * 16)
            ++mend;
        const bool atMend = mend != mended.end() && mend->begin <= b * 16;
        if (!atMend && PlausibleBlock(plain.data() + b * 16, std::min<std::size_t>(16, plain.size() - b * 16)))
            continue;
        if (!spoiled.empty() && b * 16 <= spoiled.back().end)
            spoiled.back().end = std::max(spoiled.back().end, (b + 1) * 16);
        else
            spoiled.push_back({b * 16, (b + (atMend ? 1 : 2)) * 16});
    }
    // Without its padding the text was cut off (or its last block spoiled): the line it ends in
    // is not whole.
    if (!padded && !plain.empty()) {
        if (!spoiled.empty() && spoiled.back().end >= plain.size() - 1)
            spoiled.back().end = std::max(spoiled.back().end, plain.size());
        else
            spoiled.push_back({plain.size() - 1, plain.size()});
    }
    if (!spoiled.empty())
        damaged = true;
    if (plain.find('\0') != std::string::npos)
        damaged = true;
    return true;
}

bool DecipherDamaged(const std::string& text, const CipherPassPhrases& phrases, std::string& plain, bool& damaged,
                     std::vector<DamagedSpan>& spoiled, CipherMendWork* work)
{
    return DecipherDamaged(std::string(text), phrases, plain, damaged, spoiled, work);
}
