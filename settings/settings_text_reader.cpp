#include "settings/settings_text_reader.h"

#include <algorithm>
#include <cstring>

#include "common/base64.h"
#include "common/strings.h"

namespace {

const char ChannelAccountKey[] = "ChannelAccount";

// The bytes a channel-account text holds: printable characters and the separator. Names may hold
// other bytes too, but they are short beside the node lines, which are Base64.
struct AccountBytes {
    bool expected[256] = {};
    bool common[256] = {};
    AccountBytes()
    {
        for (int c = 0x20; c < 0x7F; ++c)
            expected[c] = true;
        expected[static_cast<unsigned char>('\b')] = true;
        for (const char* c = Base64Alphabet; *c != '\0'; ++c)
            common[static_cast<unsigned char>(*c)] = true;
        common[static_cast<unsigned char>('=')] = true;
        common[static_cast<unsigned char>('\b')] = true;
    }
};
const AccountBytes accountBytes;

// The longest key line there is, with room to spare: a longer line that begins with '#' is no
// key line, and after the channel-account value it is part of that, split off by a damage.
constexpr std::size_t MaxKeyLine = 64;

// The bytes a subscription line holds: printable characters, UTF-8 names; mostly printable ASCII.
struct SubscriptionBytes {
    bool expected[256] = {};
    bool common[256] = {};
    SubscriptionBytes()
    {
        for (int c = 0x20; c < 0x7F; ++c)
            expected[c] = common[c] = true;
        for (int c = 0x80; c < 0xF5; ++c)
            expected[c] = true;
        expected[static_cast<unsigned char>('\n')] = common[static_cast<unsigned char>('\n')] = true;
        expected[static_cast<unsigned char>('\t')] = true;
    }
};
const SubscriptionBytes subscriptionBytes;

// The bytes the export-template text holds: its opening control character, the Base64 of each
// field, the separators and the flags; printable text in the form written before.
struct TemplateBytes {
    bool expected[256] = {};
    bool common[256] = {};
    TemplateBytes()
    {
        for (int c = 0x20; c < 0x7F; ++c)
            expected[c] = true;
        for (int c = 0x80; c < 0xF5; ++c)
            expected[c] = true;
        expected[0x01] = expected[static_cast<unsigned char>('\t')] = true;
        for (const char* c = Base64Alphabet; *c != '\0'; ++c)
            common[static_cast<unsigned char>(*c)] = true;
        for (const char* c = "=,;\x01"; *c != '\0'; ++c)
            common[static_cast<unsigned char>(*c)] = true;
    }
};
const TemplateBytes templateBytes;

// The beginning of a line is enough to tell the channel accounts: their Base64 decodes to
// records that open with the channel marker and hold group markers.
constexpr std::size_t AccountsProbeCharacters = 64u << 10;

bool LooksLikeAccounts(const std::string& line)
{
    const std::size_t length = line.size() < AccountsProbeCharacters ? line.size() : AccountsProbeCharacters;
    const RecoveredBytes head =
        DecodeDamagedBase64(std::string_view(line.data(), length), accountBytes.expected, accountBytes.common);
    return head.bytes.find(",#channel#,") != std::string::npos ||
           head.bytes.find("\b**groupname**\b") != std::string::npos;
}

// A key line as the writer makes it: a key name, letters, digits and '_'.
bool IsKeyName(const std::string& key)
{
    if (key.empty() || key.size() > MaxKeyLine)
        return false;
    for (char c : key) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!letter)
            return false;
    }
    return true;
}

}  // namespace

const char LostPiece[] = "\x02";

SettingsTextReader::SettingsTextReader(WorkPool* pool, bool streamAccounts, NodeArena* arena)
    : pool_(pool), streamAccounts_(streamAccounts), arena_(arena)
{
}

bool SettingsTextReader::Feed(const char* text, std::size_t length)
{
    const char* begin = text;
    const char* end = text + length;
    while (text < end && !failed_) {
        if (line_ == Line::Start) {
            if (*text == '\n') {
                // An empty line is blank: after a key it leaves the key without a value.
                valueExpected_ = false;
                if (accountsOpen_)
                    accountsText_ += '\n';
                ++text;
                continue;
            }
            lineOffset_ = fed_ + (text - begin);
            StartLine(*text);
        }
        const char* feed = static_cast<const char*>(std::memchr(text, '\n', end - text));
        const char* stop = feed != nullptr ? feed : end;
        LineBytes(text, stop - text);
        text = stop;
        if (feed != nullptr) {
            EndLine();
            ++text;
        }
    }
    fed_ += text - begin;
    return !failed_;
}

void SettingsTextReader::StartLine(char first)
{
    const bool blank = first == '\r';
    text_.clear();
    if (accountsOpen_ && first != '#') {
        // The gathered value goes on: a damage put a line break into it.
        line_ = Line::Accounts;
        accountsText_ += '\n';
        return;
    }
    if (gatherOpen_ && first != '#') {
        line_ = Line::Gathered;
        return;
    }
    valueAfterKey_ = valueExpected_;
    if (valueExpected_) {
        valueExpected_ = false;
        line_ = blank ? Line::Skip : Line::Value;
    } else if (blank) {
        line_ = Line::Skip;
    } else {
        line_ = first == '#' ? Line::Key : Line::Value;
    }
    if (line_ == Line::Value && key_ == ChannelAccountKey) {
        line_ = Line::Accounts;
        accounts_ = std::make_unique<ChannelAccountReader>(pool_, arena_);
        decoder_ = Base64StreamDecoder();
        accountsBytes_ = 0;
        pendingCr_ = false;
        accountsText_.clear();
        accountsOffset_ = lineOffset_;
    }
}

void SettingsTextReader::LineBytes(const char* text, std::size_t length)
{
    switch (line_) {
    case Line::Start:
    case Line::Skip:
        return;
    case Line::Key:
    case Line::Value:
    case Line::Gathered:
        text_.append(text, length);
        return;
    case Line::Accounts:
        break;
    }
    if (!streamAccounts_) {
        accountsText_.append(text, length);
        return;
    }
    if (length == 0)
        return;
    // A CR is held back until it is known not to end the line.
    if (pendingCr_) {
        pendingCr_ = false;
        FeedAccounts("\r", 1);
    }
    if (text[length - 1] == '\r') {
        pendingCr_ = true;
        --length;
    }
    FeedAccounts(text, length);
}

void SettingsTextReader::FeedAccounts(const char* text, std::size_t length)
{
    decoded_.clear();
    if (!decoder_.Feed(text, length, decoded_)) {
        failed_ = true;
        return;
    }
    accountsBytes_ += decoded_.size();
    accounts_->Feed(decoded_.data(), decoded_.size());
}

void SettingsTextReader::EndLine()
{
    const Line line = line_;
    line_ = Line::Start;
    if (line == Line::Skip || line == Line::Start)
        return;
    if (line == Line::Gathered) {
        GatherLine();
        return;
    }
    if (line != Line::Accounts || !streamAccounts_) {
        if (!text_.empty() && text_.back() == '\r')
            text_.pop_back();
    }
    switch (line) {
    case Line::Key:
        if (gatherOpen_ && text_.size() > MaxKeyLine + 1 && !LooksLikeAccounts(text_)) {
            GatherLine();  // no key line: a damage put a line break before a '#' of the value
            return;
        }
        if (gatherOpen_)
            FinishGathered();
        if (accountsOpen_) {
            if (text_.size() > MaxKeyLine + 1) {
                accountsText_ += '\n';
                accountsText_ += text_;
                return;
            }
            FinishAccounts();
        }
        valueTaken_ = false;
        ++parsed_.keyCount;
        if (deciphered_ && shapeOf_ != nullptr && !streamAccounts_ && text_.size() > MaxKeyLine + 1 &&
            LooksLikeAccounts(text_)) {
            // The line feed after a key line was spoiled, and the channel accounts ran into it.
            StrayLine();
            key_.clear();
            shape_ = ValueShape::Unknown;
            valueExpected_ = false;
            OpenAccounts(lineOffset_);
            return;
        }
        key_.assign(text_, 1, std::string::npos);
        valueExpected_ = true;
        parsed_.lastKey = key_;
        if (streamAccounts_ && key_ == ChannelAccountKey && parsed_.headEnd == static_cast<std::size_t>(-1)) {
            parsed_.headEnd = lineOffset_ > 0 ? lineOffset_ - 1 : 0;
            parsed_.headValues = parsed_.values.size();
        }
        shape_ = shapeOf_ != nullptr ? shapeOf_(key_) : ValueShape::Text;
        if (shapeOf_ != nullptr && shape_ != ValueShape::Unknown)
            ++parsed_.knownKeyCount;
        if (deciphered_ && (shapeOf_ != nullptr ? shape_ == ValueShape::Unknown : !IsKeyName(key_)))
            Damage(lineOffset_, lineOffset_ + text_.size() + 1, true);
        return;
    case Line::Value:
        EndValue();
        text_ = std::string();
        return;
    case Line::Accounts:
        if (streamAccounts_) {
            if (!decoder_.Finish()) {
                failed_ = true;
                return;
            }
            parsed_.channels = accounts_->Finish();
            parsed_.lostRecords += accounts_->LostRecords();
            parsed_.damaged = parsed_.damaged || accounts_->LostRecords() > 0;
            parsed_.haveAccounts = accountsBytes_ > 0;
            accounts_.reset();
        } else {
            accountsOpen_ = true;
        }
        return;
    default:
        return;
    }
}

bool SettingsTextReader::Spoiled(std::size_t begin, std::size_t end) const
{
    const auto it = std::upper_bound(spoiled_.begin(), spoiled_.end(), begin,
                                     [](std::size_t at, const DamagedSpan& span) { return at < span.end; });
    return it != spoiled_.end() && it->begin < end;
}

void SettingsTextReader::StrayLine()
{
    parsed_.damaged = true;
    ++parsed_.lostRecords;
}

void SettingsTextReader::EndValue()
{
    const std::size_t begin = lineOffset_;
    const std::size_t end = lineOffset_ + text_.size() + 1;
    const bool checked = deciphered_ && shapeOf_ != nullptr;
    if (!checked) {
        if (Spoiled(begin, end)) {
            StrayLine();  // a value a damage touched keeps its field as it is
            return;
        }
        if (deciphered_ && !valueAfterKey_)
            StrayLine();
        TakeValue(begin, end);
        return;
    }
    // A line after a value is the text's second line, which replaces the first; any other line
    // outside a record of ours was made by a damage, or is the channel accounts whose key line
    // the damage spoiled.
    const bool secondLine = !valueAfterKey_ && valueTaken_ && shape_ == ValueShape::Text;
    const bool outside = !valueAfterKey_ ? !secondLine : shape_ == ValueShape::Unknown;
    if ((outside || !valueAfterKey_) && !streamAccounts_ && LooksLikeAccounts(text_)) {
        OpenAccounts(begin);
        return;
    }
    if (outside) {
        // The value of a spoiled key line is whole itself; a line after a value was split off
        // by the damage.
        Damage(begin, end, !valueAfterKey_);
        return;
    }
    if (Spoiled(begin, end) || !Fits(text_)) {
        if (!streamAccounts_ && text_.size() > MaxKeyLine + 1 && LooksLikeAccounts(text_)) {
            // The line feeds between this value and the channel accounts were spoiled, and the
            // accounts ran into it: the value is lost, the accounts are read.
            StrayLine();
            OpenAccounts(begin);
            return;
        }
        if ((shape_ == ValueShape::Base64Lines || shape_ == ValueShape::Base64Pieces) && !streamAccounts_) {
            gathered_ = std::move(text_);
            text_ = std::string();
            gatheredOffset_ = begin;
            gatherOpen_ = true;
            return;
        }
        Damage(begin, end, true);
        return;
    }
    TakeValue(begin, end);
}

bool SettingsTextReader::Fits(const std::string& value) const
{
    switch (shape_) {
    case ValueShape::Number:
        return IsDecimalNumber(!value.empty() && value[0] == '-' ? value.substr(1) : value);
    case ValueShape::Flag:
        return IsDecimalNumber(value);
    case ValueShape::Text:
        return textFits_ == nullptr || textFits_(value);
    case ValueShape::Base64:
    case ValueShape::Base64Lines:
    case ValueShape::Base64Pieces:
        return value.size() % 4 == 0 && (value.empty() || IsCanonicalBase64(value));
    case ValueShape::Accounts:
    case ValueShape::Unknown:
        break;
    }
    return false;
}

// A line lost to a damage. `inLine`: the damage is in the line itself. In a deciphered text a
// damage spoils whole cipher blocks and flips bits in the block after them: unless a span known
// to be spoiled explains it, the line's blocks were noise that passed for text, and they and the
// next block are spoiled; a value taken before that lies in them is given up again.
void SettingsTextReader::Damage(std::size_t begin, std::size_t end, bool inLine)
{
    valueTaken_ = false;
    if (streamAccounts_) {
        // Before the channel accounts the fast reading goes on, and those records alone are read
        // again; after, it gives up, and the whole file is read again, block by block.
        if (FindsDamage() && parsed_.headEnd == static_cast<std::size_t>(-1)) {
            parsed_.headDamaged = true;
            return;
        }
        StrayLine();
        failed_ = true;
        return;
    }
    StrayLine();
    if (!deciphered_ || !inLine || Spoiled(begin, end))
        return;
    SpoilBlocks(begin, end > begin ? end - 1 : begin);
}

// The cipher blocks from the one holding `first` to the one holding `last`, and the next one.
void SettingsTextReader::SpoilBlocks(std::size_t first, std::size_t last)
{
    const DamagedSpan span{first / 16 * 16, (last / 16 + 2) * 16};
    auto at = std::upper_bound(spoiled_.begin(), spoiled_.end(), span.begin,
                               [](std::size_t value, const DamagedSpan& s) { return value < s.begin; });
    at = spoiled_.insert(at, span);
    // Merged with its neighbours, the spans stay in order and apart.
    if (at != spoiled_.begin() && (at - 1)->end >= at->begin) {
        (at - 1)->end = std::max((at - 1)->end, at->end);
        at = spoiled_.erase(at) - 1;
    }
    while (at + 1 != spoiled_.end() && (at + 1)->begin <= at->end) {
        at->end = std::max(at->end, (at + 1)->end);
        spoiled_.erase(at + 1);
    }
    for (std::size_t i = recent_.size(); i-- > 0;) {
        const Taken taken = recent_[i];
        if (taken.end <= span.begin || taken.begin >= span.end)
            continue;
        parsed_.values.erase(parsed_.values.begin() + static_cast<std::ptrdiff_t>(taken.index));
        ++parsed_.lostRecords;
        recent_.erase(recent_.begin() + static_cast<std::ptrdiff_t>(i));
        for (std::size_t j = i; j < recent_.size(); ++j)
            --recent_[j].index;
    }
}

void SettingsTextReader::TakeValue(std::size_t begin, std::size_t end)
{
    if (recent_.size() >= 4)
        recent_.erase(recent_.begin());
    recent_.push_back({parsed_.values.size(), begin, end});
    parsed_.values.emplace_back(key_, std::move(text_));
    valueTaken_ = true;
}

// A line after a gathered value: its continuation, unless the channel accounts, whose key line
// the damage spoiled, ran into it.
void SettingsTextReader::GatherLine()
{
    if (text_.size() > MaxKeyLine + 1 && LooksLikeAccounts(text_)) {
        FinishGathered();
        StrayLine();
        OpenAccounts(lineOffset_);
        return;
    }
    gathered_.resize(lineOffset_ - gatheredOffset_, '\n');
    gathered_ += text_;
    text_ = std::string();
}

void SettingsTextReader::FinishGathered()
{
    gatherOpen_ = false;
    std::string line = std::move(text_);
    text_ = std::move(gathered_);
    gathered_ = std::string();
    TakeRecoveredLines(gatheredOffset_);
    text_ = std::move(line);
}

// A damaged Base64 value of lines: the lines the damage did not touch, and the last one only
// when its line feed is there (a line cut off is lost, never read shortened). Pieces likewise,
// a run of them lost kept as one LostPiece.
void SettingsTextReader::TakeRecoveredLines(std::size_t begin)
{
    const bool pieces = shape_ == ValueShape::Base64Pieces;
    const char end = pieces ? ';' : '\n';
    if (deciphered_) {
        // The writer's Base64 holds nothing but its alphabet: a character outside it lies in a
        // block of noise, also one that passed for text.
        const signed char* table = Base64ValueTable();
        const std::size_t padded = text_.find_last_not_of('=') + 1;
        for (std::size_t i = 0; i < text_.size(); ++i) {
            if (table[static_cast<unsigned char>(text_[i])] < 0 && i < padded && !Spoiled(begin + i, begin + i + 1)) {
                SpoilBlocks(begin + i, begin + i);
                i = (begin + i) / 16 * 16 + 15 - begin;  // the rest of this block is spoiled already
            }
        }
        parsed_.damaged = true;
    }
    const RecoveredBytes recovered =
        DecodeDamagedBase64(text_, pieces ? templateBytes.expected : subscriptionBytes.expected,
                            pieces ? templateBytes.common : subscriptionBytes.common, SpoiledWithin(begin, text_.size()));
    std::string kept;
    bool lostBefore = false;  // the piece kept last is LostPiece
    std::size_t lineStart = 0;
    auto span = recovered.damaged.begin();
    const std::string& bytes = recovered.bytes;
    while (lineStart < bytes.size()) {
        const std::size_t feed = bytes.find(end, lineStart);
        if (feed == std::string::npos)
            break;
        while (span != recovered.damaged.end() && span->end <= lineStart)
            ++span;
        const bool touched = span != recovered.damaged.end() && span->begin <= feed;
        if (!touched)
            kept.append(bytes, lineStart, feed + 1 - lineStart);
        else if (pieces && !lostBefore)
            (kept += LostPiece) += end;
        lostBefore = touched;
        lineStart = feed + 1;
    }
    if (pieces && !lostBefore && lineStart < bytes.size())
        (kept += LostPiece) += end;
    if (recovered.lost || lineStart < bytes.size()) {
        parsed_.damaged = true;
        ++parsed_.lostRecords;
    }
    text_ = Base64Encode(kept);
    TakeValue(begin, begin + 1);
}

// A line of the channel accounts' shape outside their record: their key line was spoiled.
void SettingsTextReader::OpenAccounts(std::size_t begin)
{
    accounts_ = std::make_unique<ChannelAccountReader>(pool_, arena_);
    accountsText_ = std::move(text_);
    text_ = std::string();
    accountsOffset_ = begin;
    accountsOpen_ = true;
    valueTaken_ = false;
}

std::vector<DamagedSpan> SettingsTextReader::SpoiledWithin(std::size_t offset, std::size_t length) const
{
    std::vector<DamagedSpan> known;
    for (const DamagedSpan& span : spoiled_) {
        if (span.end <= offset || span.begin >= offset + length)
            continue;
        known.push_back({span.begin > offset ? span.begin - offset : 0, std::min(span.end - offset, length)});
    }
    return known;
}

void SettingsTextReader::FinishAccounts()
{
    accountsOpen_ = false;
    std::string text = std::move(accountsText_);
    accountsText_ = std::string();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    const std::vector<DamagedSpan> known = SpoiledWithin(accountsOffset_, text.size());
    if (known.empty() && text.size() % 4 == 0 && IsCanonicalBase64(text)) {
        // As the writer made it.
        const std::string decoded = Base64Decode(text);
        text = std::string();
        accountsBytes_ = decoded.size();
        accounts_->Feed(decoded.data(), decoded.size());
    } else {
        const RecoveredBytes recovered =
            DecodeDamagedBase64(text, accountBytes.expected, accountBytes.common, known);
        text = std::string();
        // Foreign characters left out cost nothing; anything more is damage.
        if (recovered.damageFound)
            accounts_->SetDamaged();
        if (recovered.lost)
            parsed_.damaged = true;
        const std::string& bytes = recovered.bytes;
        std::size_t at = 0;
        for (const DamagedSpan& span : recovered.damaged) {
            accounts_->Feed(bytes.data() + at, span.begin - at);
            accounts_->Feed(bytes.data() + span.begin, span.end - span.begin, true);
            at = span.end;
        }
        accounts_->Feed(bytes.data() + at, bytes.size() - at);
        accountsBytes_ = bytes.size();
    }
    parsed_.channels = accounts_->Finish();
    parsed_.lostRecords += accounts_->LostRecords();
    parsed_.damaged = parsed_.damaged || accounts_->LostRecords() > 0;
    parsed_.haveAccounts = accountsBytes_ > 0;
    accounts_.reset();
}

bool SettingsTextReader::Finish(ParsedSettings& parsed)
{
    if (failed_)
        return false;
    if (line_ != Line::Start)
        EndLine();
    if (gatherOpen_)
        FinishGathered();
    if (accountsOpen_)
        FinishAccounts();
    if (failed_)
        return false;
    parsed = std::move(parsed_);
    parsed_ = ParsedSettings();
    return true;
}
