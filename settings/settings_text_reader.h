#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/base64_stream.h"
#include "settings/channel_account_reader.h"

class NodeArena;
class WorkPool;

// The records of a plain settings text, read and not yet applied.
struct ParsedSettings {
    // Every record but the channel accounts, in the order read: key, value.
    std::vector<std::pair<std::string, std::string>> values;
    // The last channel-account value decoded to a text that is not empty; its channels.
    bool haveAccounts = false;
    std::vector<StoredChannel> channels;
    // Key lines read: a text that is not empty yet holds none is not a settings text.
    std::size_t keyCount = 0;
};

// Reads the plain settings text ("\n#Key\nValue" records, one value line after each key) as it
// arrives. The value line after a key is the value even when it begins with '#'; a blank line
// there leaves the key without a value; a line that is neither a key nor right after one is
// another value of the last key. One CR at a line's end is not part of it.
class SettingsTextReader {
public:
    // `streamAccounts`: the channel-account value is decoded as it arrives, which only a
    // canonical Base64 value allows (anything else fails the read). Otherwise the value is
    // gathered and decoded whole with the lenient rules.
    SettingsTextReader(WorkPool* pool, bool streamAccounts, NodeArena* arena = nullptr);

    // False once the read failed.
    bool Feed(const char* text, std::size_t length);
    bool Finish(ParsedSettings& parsed);

private:
    enum class Line { Start, Skip, Key, Value, Accounts };

    void StartLine(char first);
    void LineBytes(const char* text, std::size_t length);
    void EndLine();
    void FeedAccounts(const char* text, std::size_t length);

    WorkPool* pool_;
    bool streamAccounts_;
    NodeArena* arena_;
    bool failed_ = false;
    Line line_ = Line::Start;
    bool valueExpected_ = false;
    std::string key_;
    std::string text_;  // the key or value line being read
    bool pendingCr_ = false;
    std::unique_ptr<ChannelAccountReader> accounts_;
    Base64StreamDecoder decoder_;
    std::string decoded_;
    std::size_t accountsBytes_ = 0;
    ParsedSettings parsed_;
};
