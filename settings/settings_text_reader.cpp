#include "settings/settings_text_reader.h"

#include <cstring>

#include "common/base64.h"

namespace {

const char ChannelAccountKey[] = "ChannelAccount";

}  // namespace

SettingsTextReader::SettingsTextReader(WorkPool* pool, bool streamAccounts, NodeArena* arena)
    : pool_(pool), streamAccounts_(streamAccounts), arena_(arena)
{
}

bool SettingsTextReader::Feed(const char* text, std::size_t length)
{
    const char* end = text + length;
    while (text < end && !failed_) {
        if (line_ == Line::Start) {
            if (*text == '\n') {
                // An empty line is blank: after a key it leaves the key without a value.
                valueExpected_ = false;
                ++text;
                continue;
            }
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
    return !failed_;
}

void SettingsTextReader::StartLine(char first)
{
    const bool blank = first == '\r';
    if (valueExpected_) {
        valueExpected_ = false;
        line_ = blank ? Line::Skip : Line::Value;
    } else if (blank) {
        line_ = Line::Skip;
    } else {
        line_ = first == '#' ? Line::Key : Line::Value;
    }
    text_.clear();
    if (line_ == Line::Value && key_ == ChannelAccountKey) {
        line_ = Line::Accounts;
        accounts_ = std::make_unique<ChannelAccountReader>(pool_, arena_);
        decoder_ = Base64StreamDecoder();
        accountsBytes_ = 0;
        pendingCr_ = false;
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
        text_.append(text, length);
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
        key_.assign(text_, 1, std::string::npos);
        valueExpected_ = true;
        ++parsed_.keyCount;
        return;
    case Line::Value:
        parsed_.values.emplace_back(key_, std::move(text_));
        text_ = std::string();
        return;
    case Line::Accounts:
        if (streamAccounts_) {
            if (!decoder_.Finish()) {
                failed_ = true;
                return;
            }
        } else {
            const std::string decoded = Base64Decode(text_);
            text_ = std::string();
            accountsBytes_ = decoded.size();
            accounts_->Feed(decoded.data(), decoded.size());
        }
        parsed_.channels = accounts_->Finish();
        parsed_.haveAccounts = accountsBytes_ > 0;
        accounts_.reset();
        return;
    default:
        return;
    }
}

bool SettingsTextReader::Finish(ParsedSettings& parsed)
{
    if (failed_)
        return false;
    if (line_ != Line::Start)
        EndLine();
    if (failed_)
        return false;
    parsed = std::move(parsed_);
    parsed_ = ParsedSettings();
    return true;
}
