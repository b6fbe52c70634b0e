#include "settings/base64_recovery.h"

#include <algorithm>
#include <climits>

#include "common/base64.h"

namespace {

// Groups decoded ahead to judge a group boundary: misplaced by one to three characters, most of
// 72 decoded bytes fall outside what the text holds; in place, none or a few (a name's letters).
constexpr std::size_t LookAheadGroups = 24;
// A boundary found again is also right for the groups before the place it was found, back to
// the damage: the seam is sought this many groups back, and judged as far ahead.
constexpr std::size_t WalkBackGroups = 8;
// A boundary is changed only when it spares at least this many unexpected bytes ahead.
constexpr int ShiftMargin = 6;
// Where no boundary reads well (a run of noise), the next judgement waits this many groups.
constexpr std::size_t NoiseGroups = 8;

class Recovery {
public:
    Recovery(std::string_view text, const bool (&expected)[256], const bool (&common)[256],
             const std::vector<DamagedSpan>& known)
        : text_(text), expected_(expected), common_(common), known_(known)
    {
    }

    RecoveredBytes Run()
    {
        Collect();
        Decode();
        Merge();
        result_.lost = lengthWrong_ || !result_.damaged.empty() || shifted_;
        return std::move(result_);
    }

private:
    // The alphabet characters as their values; where foreign characters stood, and the padding
    // at the very end left out.
    void Collect()
    {
        const signed char* table = Base64ValueTable();
        std::size_t end = text_.size();
        while (end > 0 && text_[end - 1] == '=')
            --end;
        values_.reserve(end);
        auto span = known_.begin();
        for (std::size_t i = 0; i < end; ++i) {
            int value = table[static_cast<unsigned char>(text_[i])];
            while (span != known_.end() && span->end <= i)
                ++span;
            // A span known to be damaged stood for as many characters of the alphabet as it
            // holds now (noise in place of whole cipher blocks): kept in number, its foreign
            // characters do not move the group boundary of the text after it.
            if (value < 0 && span != known_.end() && span->begin <= i)
                value = 0;
            if (value < 0) {
                foreignAt_.push_back(values_.size());
                continue;
            }
            values_.push_back(static_cast<unsigned char>(value));
        }
        if (!foreignAt_.empty())
            result_.damageFound = true;
        // The writer pads to whole groups: anything else lost or gained characters.
        const std::size_t padding = text_.size() - end;
        if (padding > 2 || (values_.size() + padding) % 4 != 0) {
            result_.damageFound = true;
            lengthWrong_ = true;
        }
    }

    void GroupBytes(std::size_t g, unsigned char out[3]) const
    {
        const unsigned a = values_[g], b = values_[g + 1], c = values_[g + 2], d = values_[g + 3];
        out[0] = static_cast<unsigned char>((a << 2) | (b >> 4));
        out[1] = static_cast<unsigned char>(((b & 0x0F) << 4) | (c >> 2));
        out[2] = static_cast<unsigned char>(((c & 0x03) << 6) | d);
    }

    // How badly a group reads where the seam may be: bytes the text never holds weigh most, and
    // then those outside what most of it is made of, which tells a group of noise that passes
    // from one that belongs there.
    int SeamCost(std::size_t g) const
    {
        unsigned char bytes[3];
        GroupBytes(g, bytes);
        int cost = ForeignIn(g) ? 12 : 0;
        for (unsigned char byte : bytes)
            cost += !expected_[byte] ? 4 : (!common_[byte] ? 1 : 0);
        return cost;
    }

    int Unexpected(std::size_t g) const
    {
        unsigned char bytes[3];
        GroupBytes(g, bytes);
        return !expected_[bytes[0]] + !expected_[bytes[1]] + !expected_[bytes[2]];
    }

    // Bytes no record holds at all: control characters other than the separators.
    static bool Impossible(const unsigned char bytes[3])
    {
        for (int i = 0; i < 3; ++i)
            if ((bytes[i] < 0x20 && bytes[i] != '\b' && bytes[i] != '\t') || bytes[i] == 0x7F)
                return true;
        return false;
    }

    int Score(std::size_t g) const
    {
        int score = 0;
        for (std::size_t k = 0; k < LookAheadGroups && g + 4 <= values_.size(); ++k, g += 4)
            score += Unexpected(g);
        return score;
    }

    // The group's characters lie in a span known to be damaged.
    bool KnownDamaged(std::size_t g) const
    {
        if (known_.empty())
            return false;
        const std::size_t first = TextIndexOf(g);
        const std::size_t last = TextIndexOf(g + 3);
        const auto it = std::upper_bound(known_.begin(), known_.end(), first,
                                         [](std::size_t at, const DamagedSpan& span) { return at < span.end; });
        return it != known_.end() && it->begin <= last;
    }

    // A foreign character stood before one of the group's characters.
    bool ForeignIn(std::size_t g) const
    {
        const auto it = std::lower_bound(foreignAt_.begin(), foreignAt_.end(), g);
        return it != foreignAt_.end() && *it < g + 4;
    }

    // The decoded offset of the value index `at` (a group start of its segment, or a place in it).
    std::size_t OutAt(std::size_t at) const
    {
        for (std::size_t i = segments_.size(); i-- > 0;) {
            if (segments_[i].first <= at || i == 0) {
                const std::size_t start = segments_[i].first;
                return segments_[i].second + (at > start ? (at - start) / 4 * 3 : 0);
            }
        }
        return 0;
    }

    std::size_t TextIndexOf(std::size_t at) const
    {
        return at + static_cast<std::size_t>(std::upper_bound(foreignAt_.begin(), foreignAt_.end(), at) -
                                             foreignAt_.begin());
    }

    // Marks the decoded bytes of the values [from, to) as damaged.
    void Mark(std::size_t from, std::size_t to)
    {
        result_.damageFound = true;
        const std::size_t done = OutAt(g_);
        const std::size_t begin = std::min(OutAt(from), done);
        if (begin < done)
            result_.damaged.push_back({begin, done});
        if (to > g_)
            markUntil_ = std::max(markUntil_, to);
    }

    void Emit(std::size_t g, bool damaged)
    {
        unsigned char bytes[3];
        GroupBytes(g, bytes);
        const std::size_t at = result_.bytes.size();
        result_.bytes.append(reinterpret_cast<const char*>(bytes), 3);
        if (damaged || g < markUntil_)
            result_.damaged.push_back({at, at + 3});
    }

    void Decode()
    {
        const std::size_t count = values_.size();
        result_.bytes.reserve(count / 4 * 3 + 3);
        segments_.push_back({0, 0});
        std::size_t quietUntil = 0;
        g_ = 0;
        while (g_ + 4 <= count) {
            unsigned char bytes[3];
            GroupBytes(g_, bytes);
            const bool foreign = ForeignIn(g_);
            const int unexpected = !expected_[bytes[0]] + !expected_[bytes[1]] + !expected_[bytes[2]];
            const bool known = KnownDamaged(g_);
            if (known) {
                // Noise kept in number: it holds no boundary to find, and the text after it
                // goes on under the boundary before it.
                Emit(g_, true);
                g_ += 4;
                continue;
            }
            if (!foreign && unexpected == 0) {
                Emit(g_, known);
                g_ += 4;
                continue;
            }
            if (g_ < quietUntil) {
                Emit(g_, true);
                g_ += 4;
                continue;
            }
            int scores[4];
            int best = 0;
            for (int d = 0; d < 4; ++d) {
                scores[d] = g_ + d + 4 <= count ? Score(g_ + d) : INT_MAX;
                if (scores[d] < scores[best])
                    best = d;
            }
            // Each shift goes on from a group the walk back found clean up to the place it was
            // decided, so the next trouble lies further on: the loop ends.
            if (best != 0 && scores[best] != INT_MAX && scores[0] - scores[best] >= ShiftMargin) {
                Shift(g_ + best);
                continue;
            }
            if (scores[0] > static_cast<int>(LookAheadGroups * 3 / 2)) {
                // Noise that no boundary reads: spoilt as a whole, judged again further on.
                Mark(g_, g_ + 4 * NoiseGroups);
                quietUntil = g_ + 4 * NoiseGroups;
                Emit(g_, true);
                g_ += 4;
                continue;
            }
            // The boundary holds: a changed character, or a foreign one put in between.
            const bool damaged = (foreign && unexpected > 0) || Impossible(bytes);
            if (damaged)
                Mark(g_, g_ + 4);
            else if (foreign)
                result_.damageFound = true;
            Emit(g_, known);
            g_ += 4;
        }
        // A last group of two or three characters, as the lenient decoder takes it.
        const std::size_t rest = count - g_;
        if (rest >= 2) {
            unsigned char bytes[3];
            const unsigned a = values_[g_], b = values_[g_ + 1], c = rest > 2 ? values_[g_ + 2] : 0;
            bytes[0] = static_cast<unsigned char>((a << 2) | (b >> 4));
            bytes[1] = static_cast<unsigned char>(((b & 0x0F) << 4) | (c >> 2));
            const std::size_t at = result_.bytes.size();
            result_.bytes.append(reinterpret_cast<const char*>(bytes), rest - 1);
            if (g_ < markUntil_)
                result_.damaged.push_back({at, result_.bytes.size()});
        }
    }

    // Goes on under the group boundary of `start`, found right for the text ahead. The seam
    // between the two boundaries is put where the damage most likely is: the place before
    // which the old boundary and after which the new one read best. The groups of the old
    // boundary after it are dropped.
    void Shift(std::size_t start)
    {
        const std::size_t count = values_.size();
        const std::size_t segmentStart = segments_.back().first;
        const std::size_t dropped = start - g_;  // characters left out at the seam
        const std::size_t low = g_ >= segmentStart + 4 * WalkBackGroups ? g_ - 4 * WalkBackGroups : segmentStart;
        std::size_t newEnd = start;
        for (std::size_t k = 0; k < WalkBackGroups && newEnd + 4 <= count; ++k)
            newEnd += 4;
        // Seams at the old group boundaries from `low` to g_: the old groups before, the new
        // ones from the seam to newEnd.
        int bestCost = INT_MAX;
        std::size_t seam = g_;
        int oldCost = 0;
        for (std::size_t x = low;; x += 4) {
            int newCost = 0;
            for (std::size_t y = x + dropped; y + 4 <= newEnd; y += 4)
                newCost += SeamCost(y);
            if (oldCost + newCost <= bestCost) {
                bestCost = oldCost + newCost;
                seam = x;
            }
            if (x >= g_)
                break;
            oldCost += SeamCost(x);
        }
        const std::size_t keep = segments_.back().second + (seam - segmentStart) / 4 * 3;
        result_.bytes.resize(std::min(keep, result_.bytes.size()));
        while (!result_.damaged.empty() && result_.damaged.back().begin >= result_.bytes.size())
            result_.damaged.pop_back();
        if (!result_.damaged.empty() && result_.damaged.back().end > result_.bytes.size())
            result_.damaged.back().end = result_.bytes.size();
        g_ = seam + dropped;
        segments_.push_back({g_, result_.bytes.size()});
        // The bytes lost at the seam belonged to the records on either side of it.
        const std::size_t join = result_.bytes.size();
        result_.damaged.push_back({join > 0 ? join - 1 : 0, join + 1});
        result_.damageFound = true;
        shifted_ = true;
    }

    void Merge()
    {
        auto& spans = result_.damaged;
        const std::size_t size = result_.bytes.size();
        for (DamagedSpan& span : spans) {
            span.begin = std::min(span.begin, size);
            span.end = std::min(span.end, size);
        }
        std::sort(spans.begin(), spans.end(),
                  [](const DamagedSpan& a, const DamagedSpan& b) { return a.begin < b.begin; });
        std::vector<DamagedSpan> merged;
        for (const DamagedSpan& span : spans) {
            if (span.begin >= span.end)
                continue;
            if (!merged.empty() && span.begin <= merged.back().end)
                merged.back().end = std::max(merged.back().end, span.end);
            else
                merged.push_back(span);
        }
        spans = std::move(merged);
        if (!spans.empty())
            result_.damageFound = true;
    }

    std::string_view text_;
    const bool (&expected_)[256];
    const bool (&common_)[256];
    const std::vector<DamagedSpan>& known_;
    std::vector<unsigned char> values_;
    std::vector<std::size_t> foreignAt_;  // value index before which each foreign character stood
    // Where each run decoded under one group boundary begins: value index and decoded offset.
    std::vector<std::pair<std::size_t, std::size_t>> segments_;
    std::size_t g_ = 0;          // the group being decoded
    std::size_t markUntil_ = 0;  // groups starting before this value index are damaged
    bool lengthWrong_ = false;
    bool shifted_ = false;
    RecoveredBytes result_;
};

}  // namespace

RecoveredBytes DecodeDamagedBase64(std::string_view text, const bool (&expected)[256], const bool (&common)[256],
                                   const std::vector<DamagedSpan>& known)
{
    return Recovery(text, expected, common, known).Run();
}
