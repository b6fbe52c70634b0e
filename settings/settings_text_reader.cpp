#include "settings/settings_text_reader.h"

#include <algorithm>
#include <cstring>

#include "common/base64.h"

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

// A key line as the writer makes it: a key name, letters, digits and '_'. Anything else after
// the channel-account value is part of it, split off by a damage.
bool IsKeyName(const std::string& key)
{
    if (key.empty() || key.size() > 64)
        return false;
    for (char c : key) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!letter)
            return false;
    }
    return true;
}

}  // namespace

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
    if (line != Line::Accounts || !streamAccounts_) {
        if (!text_.empty() && text_.back() == '\r')
            text_.pop_back();
    }
    switch (line) {
    case Line::Key:
        if (accountsOpen_) {
            if (!IsKeyName(text_.substr(1))) {
                accountsText_ += '\n';
                accountsText_ += text_;
                return;
            }
            FinishAccounts();
        }
        key_.assign(text_, 1, std::string::npos);
        valueExpected_ = true;
        ++parsed_.keyCount;
        if (knownKey_ != nullptr && knownKey_(key_))
            ++parsed_.knownKeyCount;
        if (deciphered_ && !IsKeyName(key_))
            StrayLine();
        return;
    case Line::Value:
        if (Spoiled(lineOffset_, lineOffset_ + text_.size() + 1)) {
            // A value a damage touched keeps its field as it is.
            StrayLine();
            text_ = std::string();
            return;
        }
        if (deciphered_ && !valueAfterKey_)
            StrayLine();
        parsed_.values.emplace_back(key_, std::move(text_));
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

void SettingsTextReader::FinishAccounts()
{
    accountsOpen_ = false;
    std::string text = std::move(accountsText_);
    accountsText_ = std::string();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    // The spoiled spans within the value, in its own places.
    std::vector<DamagedSpan> known;
    for (const DamagedSpan& span : spoiled_) {
        if (span.end <= accountsOffset_ || span.begin >= accountsOffset_ + text.size())
            continue;
        known.push_back({span.begin > accountsOffset_ ? span.begin - accountsOffset_ : 0,
                         std::min(span.end - accountsOffset_, text.size())});
    }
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
        if (recovered.damageFound) {
            parsed_.damaged = true;
            accounts_->SetDamaged();
        }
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
    if (accountsOpen_)
        FinishAccounts();
    if (failed_)
        return false;
    parsed = std::move(parsed_);
    parsed_ = ParsedSettings();
    return true;
}
